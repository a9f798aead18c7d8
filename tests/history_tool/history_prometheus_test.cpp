// loomtabulator-history --format prometheus: the figures of the other
// documents as metrics, read by the real exporter, with hostile group
// names and keys.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "campus.h"
#include "output/prometheus_text.h"
#include "support/node_exporter.h"

namespace {

using campustest::Campus;
using campustest::runTool;

// Runs the tool on the campus's store with the Prometheus format added last and returns its
// standard output. A wrong exit status is only recorded, with the error output, because gtest's
// fatal ASSERT macros cannot be used in a function that returns a value.
std::string metricsOf(const Campus& c, std::vector<std::string> more, int status = 0) {
  more.insert(more.end(), {"--format", "prometheus"});
  campustest::ToolRun r = runTool(c.args(more));
  EXPECT_EQ(r.status, status) << r.err.str();
  return r.out.str();
}

// Matches a whole line: the newline on each side keeps an expected value of 450 from being found
// in 4500. The very first line of the text has no newline before it and so is not found.
bool has(const std::string& text, const std::string& line) {
  return text.find("\n" + line + "\n") != std::string::npos;
}

TEST(HistoryPrometheus, EachDocumentsFiguresAsMetrics) {
  Campus c("office=192.168.1.0/25, lab=192.168.1.64/26");
  const std::string base = "router=\"gw1\",period=\"2024-01-01..2024-01-31\"";
  const struct {
    std::vector<std::string> args;
    // 3 in the cases where --over finds a key above its limit, 0 in the others.
    int status;
    std::vector<std::string> lines;
  } cases[] = {
      {{},
       0,
       {"loomtabulator_history_stored_days{" + base + "} 2",
        "loomtabulator_history_top_traffic_bytes{" + base +
            ",table=\"source_address\",rank=\"1\",key=\"192.168.1.70\"} 4500"}},
      {{"--host", "192.168.1.10"},
       0,
       {"loomtabulator_history_host_sent_bytes{" + base +
            ",kind=\"host\",name=\"192.168.1.10\"} 3600",
        "loomtabulator_history_host_received_bytes{" + base +
            ",kind=\"host\",name=\"192.168.1.10\"} 1200",
        "loomtabulator_history_host_top_bytes{" + base +
            ",kind=\"host\",name=\"192.168.1.10\",list=\"partners\",rank=\"1\",key=\"10.1.1.1\"}"
            " 4000"}},
      {{"--group", "office", "--over", "5000"},
       3,
       {"loomtabulator_history_host_top_bytes{" + base +
            ",kind=\"group\",name=\"office\",list=\"hosts\",rank=\"1\",key=\"192.168.1.10\"} 4800",
        "loomtabulator_history_over_limit_bytes{" + base +
            ",kind=\"group\",key=\"office\"} 9300"}},
      {{"--groups"},
       0,
       {"loomtabulator_history_group_sent_bytes{" + base + ",group=\"office\"} 8100",
        "loomtabulator_history_group_received_bytes{" + base + ",group=\"ungrouped\"} 0"}},
      {{"--prefix", "24", "--over", "1000"},
       3,
       {"loomtabulator_history_over_limit_bytes{" + base +
        ",kind=\"source_network\",key=\"192.168.1.0/24\"} 8300"}},
  };
  for (const auto& k : cases) {
    const std::string text = metricsOf(c, k.args, k.status);
    for (const std::string& line : k.lines) EXPECT_TRUE(has(text, line)) << line << "\n" << text;
  }
}

// Counts occurrences that do not overlap, going on behind each match. `what` must not be empty, or
// the search would stay in place for ever.
std::size_t countOf(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
  return n;
}

// However many services the store holds, the busiest --top and one
// "other" series, as the run's own metrics are bounded.
TEST(HistoryPrometheus, ServiceSeriesAreBoundedByTop) {
  Campus c;
  std::vector<campustest::Flow> flows;
  double rest = 0;
  // Service 1000 + i gets 10000 - i bytes, from 9999 for 1001 down to 9960 for 1040, so no two are
  // equal and the ranking is fixed.
  for (int i = 1; i <= 40; ++i) {
    // Service 1001 is the busiest; 1004 on are the rest.
    flows.push_back({"192.168.1.10", "10.1.1.1", std::to_string(1000 + i), 10, 10000.0 - i});
    // With --top 3 the services 1004 to 1040 fall into "other": 37 values that add up to 369186.
    if (i > 3) rest += 10000.0 - i;
  }
  // The day must lie in January 2024, the period that the expected labels name.
  c.write({campustest::dayOf("2024-01-25", flows)});
  const std::string base = "router=\"gw1\",period=\"2024-01-01..2024-01-31\"";
  const std::string host = base + ",kind=\"host\",name=\"192.168.1.10\"";
  const struct {
    std::vector<std::string> args;
    std::string family, labels;
    double rest;
  } cases[] = {
      // The period's rest has the campus's own services too.
      {{"--top", "3"}, "loomtabulator_history_service_traffic_bytes", base, rest + 9300},
      {{"--top", "3", "--host", "192.168.1.10"}, "loomtabulator_history_host_service_traffic_bytes",
       host, rest + 4800},
  };
  for (const auto& k : cases) {
    const std::string text = metricsOf(c, k.args);
    // Three services and "other" make 4. The newline before and the brace after the name count
    // only sample lines, not the HELP and TYPE lines, which start with "#".
    EXPECT_EQ(countOf(text, "\n" + k.family + "{"), 4u) << text;
    EXPECT_TRUE(has(text, k.family + "{" + k.labels + ",service=\"1001\"} 9999")) << text;
    std::string other = k.family + "{" + k.labels + ",service=\"other\"} ";
    // The library's own formatting is used because std::to_string would add six decimals.
    loom::appendPrometheusNumber(other, k.rest);
    EXPECT_TRUE(has(text, other)) << other << "\n" << text;
  }
}

// The over-limit series holds the whole bytes of what is above the limit,
// and says so.
TEST(HistoryPrometheus, OverLimitHoldsTheWholeBytesAndSaysSo) {
  Campus c;
  // Only the bytes above the limit would be 500; the series must show 4500.
  const std::string text = metricsOf(c, {"--over", "4000"}, 3);
  EXPECT_TRUE(has(text, "# HELP loomtabulator_history_over_limit_bytes Bytes in the period of "
                        "each key above the --over limit (all its bytes, not the excess)."))
      << text;
  EXPECT_TRUE(has(text, "loomtabulator_history_over_limit_bytes{router=\"gw1\",period=\""
                        "2024-01-01..2024-01-31\",kind=\"source_address\",key=\"192.168.1.70\"} "
                        "4500"))
      << text;
}

TEST(HistoryPrometheus, TheExporterTakesHostileGroupsAndKeys) {
  // The literal is split after \xff because a hex escape would take the following "ab" as more
  // digits. A lone 0xff byte is not valid UTF-8.
  Campus c("o\"ff\\ice=192.168.1.0/25, l\xff" "ab=192.168.1.64/26");
  // Declared before the exporter, so the directory is removed only after the exporter is gone.
  loomtest::TempDir dir;
  const struct {
    const char* file;
    std::vector<std::string> args;
  } documents[] = {{"period.prom", {}},
                   {"host.prom", {"--host", "192.168.1.10"}},
                   {"group.prom", {"--group", "o\"ff\\ice"}},
                   {"groups.prom", {"--groups"}}};
  for (const auto& d : documents) {
    // All four documents go into one directory, so the exporter has to accept them side by side in
    // one scrape.
    loomtest::writeFile(dir.file(d.file), metricsOf(c, d.args));
  }
  loomtest::NodeExporter exporter(dir.path());
  // Without a usable exporter the rest is skipped, but the tool's exit statuses have been checked
  // by then.
  if (!exporter.reason().empty()) GTEST_SKIP() << exporter.reason();
  const std::string scrape = exporter.scrape();
  // The textfile collector sets this to 1 when it could not read or parse a file, so 0 covers all
  // four.
  EXPECT_NE(scrape.find("node_textfile_scrape_error 0\n"), std::string::npos) << scrape;
  // In the text format a quote in a label value is written as \" and a backslash as \\.
  EXPECT_NE(scrape.find("group=\"o\\\"ff\\\\ice\""), std::string::npos) << scrape;
  // The byte 0xff comes out as c3 bf, the UTF-8 form of U+00FF.
  EXPECT_NE(scrape.find("group=\"l\xc3\xbf" "ab\""), std::string::npos) << scrape;
  EXPECT_NE(scrape.find("loomtabulator_history_host_sent_bytes{"), std::string::npos);
}

}  // namespace

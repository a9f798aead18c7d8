// The metrics file's text: label values of any bytes stay one well-formed
// value each, numbers read back as they were, and no series comes twice.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "output/prometheus_text.h"
#include "support/files.h"
#include "support/node_exporter.h"

namespace loom {
namespace {

// Checks the text from its smallest piece up. The first two tests append one label value or one
// number to an empty string and compare the bytes; the third opens families with family(), adds
// series with sample() and compares the whole of text(). The last one writes such a text into a
// temporary directory and scrapes an exporter that reads it, so a parser from outside the program
// judges the escaping.
TEST(PrometheusText, LabelValuesOfAnyBytesAreEscaped) {
  const struct {
    // A std::string, since the NUL case is built with its length of 8; a const char* would end
    // after three bytes.
    std::string bytes;
    std::string written;
  } cases[] = {
      {"10.0.0.1", "10.0.0.1"},
      {"a\"b", "a\\\"b"},
      {"back\\slash", "back\\\\slash"},
      {"two\nlines", "two\\nlines"},
      {"}{,=", "}{,="},
      {std::string("caf\xc3\xa9"), std::string("caf\xc3\xa9")},
      // a byte that starts no UTF-8 sequence is taken as its Latin-1 letter
      {std::string("\xff"), std::string("\xc3\xbf")},
      {std::string("nul\0byte", 8), std::string("nul\0byte", 8)},
  };
  for (const auto& c : cases) {
    std::string out;
    appendPrometheusLabelValue(out, c.bytes);
    EXPECT_EQ(out, c.written) << c.bytes;
  }
}

TEST(PrometheusText, NumbersReadBackExactly) {
  const struct {
    double value;
    const char* written;
  } cases[] = {
      {0, "0"},
      {35200, "35200"},
      {9007199254740991.0, "9007199254740991"},
      {1.5e9, "1500000000"},
      {-2, "-2"},
      {9007199254740992.0, "9007199254740992"},
      {1e17, "1e+17"},
      {0.1, "0.1"},
      {1e300, "1e+300"},
      {std::numeric_limits<double>::infinity(), "+Inf"},
      {-std::numeric_limits<double>::infinity(), "-Inf"},
      {std::nan(""), "NaN"},
  };
  for (const auto& c : cases) {
    std::string out;
    appendPrometheusNumber(out, c.value);
    // Comparing text and not values lets NaN sit in the table, as NaN is not equal even to itself.
    EXPECT_EQ(out, c.written);
  }
}

TEST(PrometheusText, FamiliesWithTheirSeriesEachSeriesOnce) {
  PrometheusText t;
  t.family("x_bytes", "gauge", "Bytes.");
  // The lone byte E9 is written as C3 A9, which makes the next sample the same series; the first
  // value, 1, stays.
  t.sample({{"router", "gw"}, {"key", std::string_view("\xe9")}}, 1);
  // the same label values after the mapping: left out
  t.sample({{"router", "gw"}, {"key", "\xc3\xa9"}}, 2);
  t.sample({{"router", "gw"}, {"key", "b"}}, 3);
  t.family("y_total", "counter", "Count.");
  t.sample({}, 4);
  // Without labels the name stands without braces, and a second such sample is a repeat too, so 4
  // stays.
  t.sample({}, 5);
  EXPECT_EQ(t.text(),
            "# HELP x_bytes Bytes.\n# TYPE x_bytes gauge\n"
            "x_bytes{router=\"gw\",key=\"\xc3\xa9\"} 1\n"
            "x_bytes{router=\"gw\",key=\"b\"} 3\n"
            "# HELP y_total Count.\n# TYPE y_total counter\n"
            "y_total 4\n");
}

}  // namespace
}  // namespace loom

namespace loom {
namespace {

// What the exporter says of its textfile collector and of one series.
bool exporterReadTheFiles(const std::string& scrape) {
  return scrape.find("node_textfile_scrape_error 0\n") != std::string::npos &&
         scrape.find("node_scrape_collector_success{collector=\"textfile\"} 1\n") !=
             std::string::npos;
}

TEST(PrometheusText, TheExporterTakesEveryHostileLabel) {
  loomtest::TempDir dir;
  PrometheusText t;
  t.family("loomtabulator_test_bytes", "gauge", "Bytes of hostile keys.");
  // Written raw, the fourth key would close the label set and start a line for a series named
  // fake.
  const std::string keys[] = {"\"quoted\"",      "back\\slash\\",        "new\nline",
                              "} 1\nfake 2",     std::string("\xff\xfe"), "\xc3\xa9t\xc3\xa9",
                              "# HELP x y",      "tab\there",            ""};
  for (std::size_t i = 0; i < std::size(keys); ++i) {
    t.sample({{"router", "gw \"1\""}, {"key", keys[i]}}, static_cast<double>(i));
  }
  ASSERT_TRUE(loomtest::writeFile(dir.file("loom.prom"), t.text()));
  loomtest::NodeExporter exporter(dir.path());
  if (!exporter.reason().empty()) GTEST_SKIP() << exporter.reason();
  const std::string scrape = exporter.scrape();
  EXPECT_TRUE(exporterReadTheFiles(scrape)) << scrape;
  std::size_t series = 0;
  // The leading line feed ties a match to the start of a line, and at + 1 steps past the match
  // just counted.
  for (std::size_t at = scrape.find("\nloomtabulator_test_bytes{"); at != std::string::npos;
       at = scrape.find("\nloomtabulator_test_bytes{", at + 1)) {
    ++series;
  }
  EXPECT_EQ(series, std::size(keys));
  EXPECT_NE(scrape.find("key=\"new\\nline\""), std::string::npos);
  EXPECT_EQ(scrape.find("\nfake 2"), std::string::npos);
}

}  // namespace
}  // namespace loom

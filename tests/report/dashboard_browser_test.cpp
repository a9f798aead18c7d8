// The dashboard page in a real browser: headless Chromium opens the page
// from its file with every way to the network shut, and the document it
// builds has a bar per day, service and top-ten place, with the labels and
// figures of the text report. Skipped when Chromium is not installed
// (scripts/install-deps.sh installs it).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <regex>

#include "dashboard_run.h"
#include "support/test_support.h"

namespace {

using reporttest::DashboardRun;

bool haveChromium() { return std::system("command -v chromium >/dev/null 2>&1") == 0; }

// Runs headless Chromium on a page with `what` ("--dump-dom" or
// "--screenshot=FILE") and returns what it prints on standard output.
// Paths come from the tests' own temporary directories.
std::string chromium(const loomtest::TempDir& dir, const std::string& page,
                     const std::string& what) {
  const std::string command =
      "timeout 120 chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run "
      "--disable-background-networking --disable-component-update --disable-sync "
      "--disable-default-apps --disable-extensions --no-pings "
      "--host-resolver-rules='MAP * ~NOTFOUND' --proxy-server=127.0.0.1:9 "
      "--window-size=1200,1600 --user-data-dir='" + dir.file("profile") + "' " + what +
      " 'file://" + page + "' 2>'" + dir.file("chromium.err") + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  std::string out;
  char buf[65536];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  ::pclose(pipe);
  return out;
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
}

std::string figure(const std::string& dom, const std::string& id) {
  const std::size_t start = dom.find("id=\"" + id + "\"");
  if (start == std::string::npos) return {};
  return dom.substr(start, dom.find("</figure>", start) - start);
}

double bytesOf(std::string text) {
  std::erase(text, '.');
  return std::stod(text);
}

std::string trim(const std::string& s) {
  const std::size_t a = s.find_first_not_of(' ');
  return a == std::string::npos ? "" : s.substr(a, s.find_last_not_of(' ') - a + 1);
}

// What the text report lists: the service lines (MISC included) and, per
// table, the numbered top-ten lines, each as name and byte count.
struct TextReport {
  using Line = std::pair<std::string, std::string>;
  explicit TextReport(const std::string& text) {
    static const std::regex service(R"(^ *(.*) : +([0-9.]+) Bytes \( *[0-9.]+%\)$)");
    static const std::regex place(R"(^ ?\d+\.: +(.*) : +([0-9.]+) Bytes \( *[0-9.]+%\)$)");
    std::istringstream in(text);
    std::string line;
    int block = -1;  // -2: services, 0..3: the top tens
    while (std::getline(in, line)) {
      std::smatch m;
      if (line == " Traffic by service:") {
        block = -2;
      } else if (line.starts_with(" Top-Ten traffic by ")) {
        ++topTens;
        block = topTens - 1;
      } else if (line.starts_with(" ----")) {
        if (block == -2) block = -1;
      } else if (line.starts_with("     TOTAL : ") && std::regex_match(line, m, service)) {
        total = bytesOf(m[2]);
      } else if (block == -2 && std::regex_match(line, m, service)) {
        services.push_back({trim(m[1]), m[2]});
      } else if (block >= 0 && std::regex_match(line, m, place)) {
        places[block].push_back({trim(m[1]), m[2]});
      }
    }
  }
  std::vector<Line> services;
  std::vector<Line> places[4];
  int topTens = 0;
  double total = 0;
};

TEST(DashboardInABrowser, ShowsTheBarsAndLabelsOfTheTextReport) {
  if (!haveChromium()) GTEST_SKIP() << "chromium is not installed (scripts/install-deps.sh)";
  // The example's month, January 1999: its log has traffic on three days.
  DashboardRun e("COMPACT", "ACC_DATE_DAY =\nOUTPUT_FORMAT = TEXT\n");
  ASSERT_EQ(e.run(), 0) << e.r.err.str();
  const TextReport report(e.file("r.txt"));
  ASSERT_EQ(report.topTens, 4);
  ASSERT_FALSE(report.services.empty());

  const std::string dom = chromium(e.r.dir, e.r.dir.file("d.html"), "--dump-dom");
  ASSERT_NE(dom.find("</html>"), std::string::npos)
      << dom << loomtest::readFile(e.r.dir.file("chromium.err"));

  // Every day of the month, three of them with traffic, summing to the total.
  const std::string days = figure(dom, "days");
  EXPECT_EQ(count(days, "<rect class=\"bar\""), 31u);
  EXPECT_EQ(count(days, "<text class=\"date\""), 31u);
  EXPECT_NE(days.find(">15</text>"), std::string::npos);
  EXPECT_NE(days.find("Days of 01.1999"), std::string::npos);
  static const std::regex dayTitle(R"(<title>\d\d\.01\.1999: ([0-9.]+) Bytes)");
  double sum = 0;
  int withTraffic = 0;
  for (std::sregex_iterator it(days.begin(), days.end(), dayTitle), end; it != end; ++it) {
    sum += bytesOf((*it)[1]);
    withTraffic += bytesOf((*it)[1]) > 0;
  }
  EXPECT_EQ(withTraffic, 3);
  EXPECT_EQ(sum, report.total);

  const std::string services = figure(dom, "services");
  EXPECT_EQ(count(services, "<rect class=\"bar\""), report.services.size());
  for (const auto& [name, bytes] : report.services) {
    EXPECT_NE(services.find("<td class=\"name\">" + name + "<svg"), std::string::npos) << name;
    EXPECT_NE(services.find("<td class=\"num\">" + bytes + "</td>"), std::string::npos) << name;
  }

  const char* ids[] = {"top-source-address", "top-destination-address", "top-source-interface",
                       "top-destination-interface"};
  for (int t = 0; t < 4; ++t) {
    const std::string top = figure(dom, ids[t]);
    ASSERT_FALSE(report.places[t].empty()) << ids[t];
    EXPECT_EQ(count(top, "<rect class=\"bar\""), report.places[t].size()) << ids[t];
    const auto& [name, bytes] = report.places[t].front();
    EXPECT_NE(top.find("<td class=\"num\">1.</td><td class=\"name\">" + name), std::string::npos)
        << ids[t] << ": " << name;
    EXPECT_NE(top.find("<td class=\"num\">" + bytes + "</td>"), std::string::npos) << ids[t];
  }

  // It is drawn, too.
  const std::string png = e.r.dir.file("page.png");
  chromium(e.r.dir, e.r.dir.file("d.html"), "--screenshot='" + png + "'");
  const std::string image = loomtest::readFile(png);
  EXPECT_GT(image.size(), 10000u);
  EXPECT_EQ(image.substr(0, 8), "\x89PNG\r\n\x1a\n");
}

TEST(DashboardInABrowser, MarkupInKeysStaysText) {
  if (!haveChromium()) GTEST_SKIP() << "chromium is not installed (scripts/install-deps.sh)";
  reporttest::ReportFixture f;
  loom::Settings& s = f.ctx->settings;
  s.CFG_BRICK_NAME = "<script>document.title='x'</script>";
  s.CFG_OUTPUT_DASHBOARD_FILENAME = f.dir.file("d.html");
  f.record("10.0.0.1", "1", "<img src=x onerror=alert(1)>", "2", "<script>", 1000);
  f.runReportsOk();
  const std::string dom = chromium(f.dir, f.dir.file("d.html"), "--dump-dom");
  ASSERT_NE(dom.find("</html>"), std::string::npos) << loomtest::readFile(f.dir.file("chromium.err"));
  EXPECT_EQ(dom.find("<script"), std::string::npos);
  EXPECT_EQ(dom.find("<img"), std::string::npos);
  EXPECT_NE(dom.find("<dd>&lt;script&gt;document.title='x'&lt;/script&gt;</dd>"), std::string::npos);
  EXPECT_NE(dom.find("&lt;img src=x onerror=alert(1)&gt;"), std::string::npos);
  EXPECT_NE(dom.find("<td class=\"name\">&lt;SCRIPT&gt;<svg"), std::string::npos);
}

}  // namespace

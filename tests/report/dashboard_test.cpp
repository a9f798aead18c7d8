// The dashboard page: the figures it draws (service breakdown, days, top
// tens), its texts, a golden page for the bundled example, its key and
// run-log line, files that cannot be opened or written, and keys of markup
// that stay text.
#include <gtest/gtest.h>

#include <regex>

#include "dashboard/dashboard_figures.h"
#include "dashboard/dashboard_page.h"
#include "dashboard/page_text.h"
#include "dashboard/run_dashboard.h"
#include "dashboard_run.h"
#include "support/test_support.h"

namespace {

using loomtest::readFile;
using loomtest::writeFile;
using reporttest::DashboardRun;
using reporttest::matchesGolden;

// Checks the dashboard from its parts to whole runs: hand-made run figures go through the
// breakdown, day and top-ten functions, texts go through the formatters, and complete runs are
// judged by their page, reports, run log and exit code. Page checks are text searches; figure cuts
// out one figure by its id and count works on that slice, so a match elsewhere on the page cannot
// satisfy them. Whole runs work in the temporary directory of a DashboardRun, whose configuration
// and host names have to be in place before run() is called.
std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  // The search resumes one character after the last match, so overlapping matches count: "aaa"
  // holds "aa" twice.
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
}

// The part of a page from the element with `id` to the end of its figure.
std::string figure(const std::string& page, const std::string& id) {
  // The closing quote is part of the pattern, so an id does not match a longer id that begins with
  // it.
  const std::size_t start = page.find("id=\"" + id + "\"");
  // An unknown id gives an empty text, so a check that expects content fails instead of searching
  // the whole page.
  if (start == std::string::npos) return {};
  // If no closing tag follows, the length computed from npos exceeds what is left and substr stops
  // at the end of the page.
  return page.substr(start, page.find("</figure>", start) - start);
}

// ---------------------------------------------------------------------------
// Figures

// Run figures of services (key, name the breakdown shows) and days.
struct Figures {
  Figures(double total, double watermark,
          std::vector<std::tuple<const char*, const char*, double>> services = {},
          std::vector<std::pair<const char*, double>> days = {}) {
    run.totalBytes = total;
    run.servicesWatermark = watermark;
    for (auto [key, name, bytes] : services) {
      // A null name leaves the optional unset, and the breakdown then has to use the key as the
      // label.
      loom::ServiceFigure s{key, std::nullopt, bytes, 0};
      if (name) s.name = name;
      run.services.push_back(s);
    }
    for (auto [date, bytes] : days) run.days.push_back({date, bytes});
  }
  loom::RunFigures run;
};

TEST(DashboardFigures, ServiceBreakdownListsWhatTheReportLists) {
  struct Case {
    const char* what;
    Figures figures;
    std::vector<std::tuple<std::string, double, bool>> bars;  // label, bytes, misc
  };
  // The watermark is a percentage of the total and is compared inclusively. In the first case 900
  // and 50 of 1000 are 90% and 5%, so both are listed at watermark 5, while 40 and 10 bytes (4%
  // and 1%) add up to the 50 bytes of MISC.
  const Case cases[] = {
      {"names, keys without a name, MISC last",
       Figures(1000, 5, {{"110", nullptr, 40}, {"21", "FTP", 900}, {"25", nullptr, 50},
                         {"8080", "HTTP-ALT", 10}}),
       {{"FTP", 900, false}, {"25", 50, false}, {"MISC", 50, true}}},
      {"the watermark itself is reached",
       Figures(200, 50, {{"21", "FTP", 100}, {"25", "SMTP", 100}}),
       {{"FTP", 100, false}, {"SMTP", 100, false}}},
      {"no MISC when the services below sum to 0",
       Figures(100, 1, {{"21", "FTP", 100}, {"25", nullptr, 0}}), {{"FTP", 100, false}}},
      {"a total of 0: every share is 0, below any watermark above 0",
       Figures(0, 0.5, {{"21", "FTP", 0}, {"25", nullptr, 0}}), {}},
      {"a total of 0 and the watermark 0 list every service",
       Figures(0, 0, {{"21", "FTP", 0}, {"25", nullptr, 0}}),
       {{"FTP", 0, false}, {"25", 0, false}}},
  };
  for (const Case& c : cases) {
    std::vector<std::tuple<std::string, double, bool>> got;
    for (const loom::ServiceLine& b : loom::serviceBreakdown(c.figures.run)) {
      got.emplace_back(b.label, b.bytes, b.misc);
    }
    // Comparing whole vectors also fixes the order of the bars and rules out extra ones.
    EXPECT_EQ(got, c.bars) << c.what;
  }
}

TEST(DashboardFigures, SharesPrintAsInTheReport) {
  // Thirds do not divide evenly, so these shares show the rounding to two decimals, down for 1 of
  // 3 and up for 2 of 3.
  Figures f(3, 0, {{"21", "FTP", 1}, {"25", nullptr, 2}});
  const auto bars = loom::serviceBreakdown(f.run);
  ASSERT_EQ(bars.size(), 2u);
  EXPECT_EQ(loom::percentText(bars[0].percent), "33.33%");
  EXPECT_EQ(loom::percentText(bars[1].percent), "66.67%");
}

TEST(DashboardFigures, DaysInCalendarOrderWithSilentDaysAtZero) {
  struct Case {
    const char* what;
    std::optional<std::string> date;  // the run's date setting
    std::vector<std::pair<const char*, double>> days;
    std::size_t count;
    std::vector<std::pair<std::string, double>> some;  // index-free spot checks
    std::string first, last;
  };
  // A month setting yields each of its days: 29 for 02.2000, and for 04.2001 the 30 calendar days
  // plus the unreadable 15/04/2001, kept at the end, make 31. Without a setting the span from
  // earliest to latest day is filled, so 30.12.2000 to 02.01.2001 gives 4 bars. The span from
  // 01.01.2000 to 02.01.2001 would need 368 bars, and there only the two logged days remain.
  const Case cases[] = {
      {"a day's run", "15.01.1999", {{"15.01.1999", 7}}, 1, {{"15.01.1999", 7}}, "15.01.1999",
       "15.01.1999"},
      {"a month of a leap year",
       "02.2000",
       {{"14.02.2000", 5}, {"03.02.2000", 2}},
       29,
       {{"03.02.2000", 2}, {"14.02.2000", 5}, {"29.02.2000", 0}, {"01.02.2000", 0}},
       "01.02.2000",
       "29.02.2000"},
      {"a month with a text that is no date",
       "04.2001",
       {{"15/04/2001", 3}, {"02.04.2001", 1}},
       31,
       {{"15/04/2001", 3}, {"30.04.2001", 0}},
       "01.04.2001",
       "15/04/2001"},
      {"all dates: the gap between the first and last day, over a year's end",
       std::nullopt,
       {{"02.01.2001", 4}, {"30.12.2000", 1}},
       4,
       {{"31.12.2000", 0}, {"01.01.2001", 0}},
       "30.12.2000",
       "02.01.2001"},
      {"all dates over more than a leap year: only the days of the log",
       std::nullopt,
       {{"01.01.2000", 1}, {"02.01.2001", 1}},
       2,
       {},
       "01.01.2000",
       "02.01.2001"},
      {"a day that does not exist is kept and fills nothing",
       std::nullopt,
       {{"31.02.1999", 1}},
       1,
       {},
       "31.02.1999",
       "31.02.1999"},
  };
  for (const Case& c : cases) {
    Figures f(0, 0, {}, c.days);
    f.run.date = c.date;
    const std::vector<loom::DayBar> days = loom::daySeries(f.run);
    // The size has to be asserted before front() and back(), which are undefined on an empty
    // vector.
    ASSERT_EQ(days.size(), c.count) << c.what;
    EXPECT_EQ(days.front().date, c.first) << c.what;
    EXPECT_EQ(days.back().date, c.last) << c.what;
    for (const auto& [date, bytes] : c.some) {
      // The capture gives the lambda a variable of its own, because C++17 does not allow a
      // structured binding to be captured directly.
      auto it = std::find_if(days.begin(), days.end(),
                             [&date = date](const loom::DayBar& d) { return d.date == date; });
      ASSERT_NE(it, days.end()) << c.what << ": " << date;
      EXPECT_EQ(it->bytes, bytes) << c.what << ": " << date;
    }
  }
}

TEST(DashboardFigures, TopTenPlacesWithTheirNames) {
  reporttest::ReportFixture f;
  f.ctx->settings.CFG_RESOLVE_SRC_IP = "YES";
  f.names.hosts["10.0.0.1"] = "one.lan";
  // Hosts 1 to 4 get 100, 200, 300 and 400 bytes and the other eight get 7 each. The total is 1000
  // + 56 = 1056, and since equal subtotals share a place, twelve hosts fill only five places.
  for (int i = 1; i <= 12; ++i) {
    // Keys 10.0.0.1 .. 10.0.0.12; .5 to .12 share the smallest subtotal.
    f.record("10.0.0." + std::to_string(i), "1", "2.2.2.2", "2", "80", i < 5 ? 100 * i : 7);
  }
  // The callback holds the fixture by reference, so f has to outlive the table.
  loom::TableFigures table(loom::TableKind::SourceAddress, f.ctx->tables.accS, f.ctx->settings,
                           [&](std::string_view a) { return f.names.reverseLookup(a); });
  const loom::TopTenChart chart = loom::topTenChart(table);
  ASSERT_EQ(chart.places.size(), 5u);
  EXPECT_EQ(chart.places[0].place, 1);
  EXPECT_EQ(chart.places[0].names[0].key, "10.0.0.4");
  EXPECT_EQ(chart.places[3].names[0].name, "one.lan");
  const loom::TopTenBar& last = chart.places[4];
  EXPECT_EQ(last.bytes, 7);
  EXPECT_EQ(last.names.size(), loom::kNamesPerPlace);
  EXPECT_EQ(last.moreNames, 8 - loom::kNamesPerPlace);
  EXPECT_EQ(last.names[0].key, "10.0.0.10");  // byte-wise key order
  EXPECT_EQ(loom::percentText(chart.places[0].percent), "37.88%");  // 400 of 1056
}

// ---------------------------------------------------------------------------
// Texts

TEST(PageText, LogTextsBecomeSafeUtf8) {
  // Valid UTF-8 is kept and other bytes are read as Latin-1, so 0xe4 becomes c3 a4. Control
  // characters, the line break included, turn into U+FFFD (ef bf bd). The length 6 keeps the NUL
  // inside the string, and the expected literal is split before "b" because b is a hex digit and
  // would extend the escape before it.
  const std::pair<std::string, std::string> cases[] = {
      {"<script>alert('x')</script>", "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;"},
      {"a&b \"c\"", "a&amp;b &quot;c&quot;"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},                  // UTF-8 stays
      {"gw\xe4", "gw\xc3\xa4"},                        // Latin-1 byte
      {std::string("a\0b\x01\n\x7f", 6), "a\xef\xbf\xbd" "b\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {"\x85", "\xef\xbf\xbd"},                        // C1 as a lone byte
      {"\xc2\x85", "\xef\xbf\xbd"},                    // C1 in UTF-8
      {"\xc0\xaf", "\xc3\x80\xc2\xaf"},                // overlong form: two Latin-1 bytes
  };
  for (const auto& [in, want] : cases) {
    // appendPageText adds to what the string already holds, so each case needs a fresh one.
    std::string out;
    loom::appendPageText(out, in);
    EXPECT_EQ(out, want) << in;
  }
}

TEST(PageText, ReadableBytes) {
  // Units step by 1000, so 4294967296 is 4.3 GB. The unit has to fit the rounded figure: 999949
  // stays at 999.9 kB, but 999950 would round to 1000.0 kB and moves on to 1.0 MB. YB is the last
  // unit, so 1.5e27 keeps four digits before the point.
  const std::pair<double, const char*> cases[] = {
      {0, "0 B"},          {999, "999 B"},         {1000, "1.0 kB"},
      {38700000, "38.7 MB"}, {999949, "999.9 kB"},  {999950, "1.0 MB"},
      {1e15, "1.0 PB"},    {4294967296, "4.3 GB"}, {1.5e27, "1500.0 YB"},
  };
  for (const auto& [bytes, want] : cases) EXPECT_EQ(loom::readableBytes(bytes), want) << bytes;
}

// ---------------------------------------------------------------------------
// Whole runs

TEST(DashboardGolden, BundledExample) {
  DashboardRun e("LONG");
  ASSERT_EQ(e.run(), 0) << e.r.err.str();
  const std::string page = e.file("d.html");
  EXPECT_TRUE(matchesGolden(page, "example_dashboard.html"));
  // No request to anywhere: the only URL is the SVG namespace, which is a
  // name, never fetched.
  std::string rest = std::regex_replace(page, std::regex("xmlns=\"http://www.w3.org/2000/svg\""), "");
  // The namespace had to be removed first, since it contains "http" itself.
  EXPECT_EQ(rest.find("http"), std::string::npos);
  EXPECT_EQ(rest.find("<script"), std::string::npos);
  EXPECT_EQ(rest.find("url("), std::string::npos);
  EXPECT_EQ(rest.find("@import"), std::string::npos);

  // The page reads only totals, top tens and days: every level gives it.
  for (const char* level : {"COMPACT", "SHORT"}) {
    DashboardRun other(level);
    ASSERT_EQ(other.run(), 0) << other.r.err.str();
    // Byte equality between separate runs also means that the page may hold nothing that changes
    // from one run to the next.
    EXPECT_EQ(other.file("d.html"), page) << level;
  }
}

// The run-log block of a run with exports is the one without them plus the
// exports line right before the CPU-time line.
std::string withoutExportsLine(std::string log) {
  // The pattern stops at the first line break, so the lines around the exports line survive. A log
  // without such a line comes back unchanged.
  static const std::regex line("Exports written: [^\n]*\n");
  return std::regex_replace(log, line, "");
}

TEST(DashboardRuns, ReportsAndLookupCountsStayTheSame) {
  const std::string resolving = "RESOLVE_SRC_IP = YES\nRESOLVE_DEST_IP = YES\n";
  for (const char* level : {"COMPACT", "LONG"}) {
    // The two runs differ only in the last argument, so a difference in reports, log or lookup
    // count comes from the dashboard.
    DashboardRun plain(level, resolving, false);
    DashboardRun drawn(level, resolving, true);
    // Both runs get the same host names, and get them before run(), because the lookups happen
    // during the run.
    for (DashboardRun* run : {&plain, &drawn}) {
      run->r.names.hosts["192.168.1.10"] = "alice.office.lan";
      run->r.names.hosts["203.0.113.80"] = "ftp.example.net";
      ASSERT_EQ(run->run(), 0) << run->r.err.str();
    }
    EXPECT_EQ(drawn.file("r.txt"), plain.file("r.txt")) << level;
    EXPECT_EQ(drawn.file("r.html"), plain.file("r.html")) << level;
    EXPECT_EQ(withoutExportsLine(drawn.r.runLog()), plain.r.runLog()) << level;
    // The names the report's top ten shows, and no lookup of its own.
    EXPECT_EQ(drawn.r.names.reverseCalls, plain.r.names.reverseCalls) << level;
    const std::string page = drawn.file("d.html");
    // A resolved address is shown as its name, followed by the address itself in a key span.
    EXPECT_NE(figure(page, "top-source-address").find("alice.office.lan <span class=\"key\">"
                                                      "192.168.1.10</span>"),
              std::string::npos)
        << level;
    EXPECT_NE(figure(page, "top-destination-address").find("ftp.example.net"), std::string::npos)
        << level;
  }
}

TEST(DashboardRuns, OnlyAConfiguredDashboardIsWrittenAndNamed) {
  struct Case {
    const char* lines;  // DIR is the temporary directory
    bool dashboard;
    const char* logLine;
  };
  // Blanks around the value are dropped, and 0, an empty value or a missing one leaves the
  // dashboard off. The second row sets the dashboard first, yet the log names it last, so the
  // order in the log does not follow the configuration.
  const Case cases[] = {
      {"OUTPUT_DASHBOARD_FILENAME = DIR/d.html\n", true, "Exports written: dashboard DIR/d.html\n"},
      {"OUTPUT_DASHBOARD_FILENAME =   DIR/d.html  \nOUTPUT_JSON_FILENAME = DIR/a.json\n"
       "OUTPUT_CSV_FILENAME = DIR/a.csv\n",
       true, "Exports written: JSON DIR/a.json, CSV DIR/a.csv, dashboard DIR/d.html\n"},
      {"OUTPUT_DASHBOARD_FILENAME = 0\n", false, ""},
      {"OUTPUT_DASHBOARD_FILENAME =\n", false, ""},
      {"OUTPUT_DASHBOARD_FILENAME\n", false, ""},
  };
  for (const Case& c : cases) {
    // With false the constructor adds no dashboard line of its own, so the lines of the case
    // decide.
    DashboardRun e("COMPACT", "", false);
    const std::string dir = e.r.dir.path();
    // The constructor has already written loom.conf, so it is read back and extended. DIR can be
    // filled in only now, because the temporary directory belongs to e.
    writeFile(e.r.dir.file("loom.conf"),
              readFile(e.r.dir.file("loom.conf")) + std::regex_replace(c.lines, std::regex("DIR"), dir));
    ASSERT_EQ(e.run(), 0) << e.r.err.str();
    EXPECT_EQ(loomtest::fileExists(dir + "/d.html"), c.dashboard) << c.lines;
    const std::string log = e.r.runLog();
    const std::string want = std::regex_replace(c.logLine, std::regex("DIR"), dir);
    if (*c.logLine) {
      // Searching for both texts joined together proves that the exports line stands directly
      // before the finishing line.
      EXPECT_NE(log.find(want + "LOOMtabulator has finished accounting"), std::string::npos) << log;
    } else {
      EXPECT_EQ(log.find("Exports written"), std::string::npos) << log;
    }
  }
}

TEST(DashboardRuns, AFileThatCannotBeOpenedStopsTheRunBeforeAnythingIsWritten) {
  // The last argument has to be false: otherwise the constructor would add a dashboard line after
  // this one and override the path.
  DashboardRun e("LONG", "OUTPUT_DASHBOARD_FILENAME = /nonexistent-dir/d.html\n", false);
  // The exit code is the errno of the failed open, here ENOENT for the missing directory.
  EXPECT_EQ(e.run(), ENOENT);
  EXPECT_EQ(e.r.err.str(),
            "Couldn't open dashboard-output-file for writing. Not enough rights? Exiting...\n");
  EXPECT_NE(e.r.runLog().find("Could not open dashboard-output file for writing. Not enough "
                              "rights? Exiting.\nLOOMtabulator has ended the accounting-process "
                              "at "),
            std::string::npos)
      << e.r.runLog();
  // The reports have to be without content here; whether the files exist is not checked.
  EXPECT_EQ(e.file("r.txt"), "");
  EXPECT_EQ(e.file("r.html"), "");
}

TEST(DashboardRuns, AWriteErrorIsAFatalStop) {
  // /dev/full opens normally and fails writes with ENOSPC, which reaches the error after a
  // successful open. Systems without this device skip the test.
  if (!loomtest::fileExists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  DashboardRun e("COMPACT", "OUTPUT_DASHBOARD_FILENAME = /dev/full\n", false);
  EXPECT_EQ(e.run(), ENOSPC);
  EXPECT_EQ(e.r.err.str(),
            "Couldn't write dashboard-output-file completely. Disk full? Exiting...\n");
  EXPECT_NE(e.r.runLog().find("Could not write dashboard-output file completely. Exiting.\n"),
            std::string::npos);
}

TEST(DashboardRuns, ANameOfAnotherFileIsRefusedBeforeAnythingIsWritten) {
  struct Case {
    const char* lines;  // DIR is the temporary directory, RUNLOG the run log
    const char* message;
  };
  // Names are compared by the file they lead to: DIR/x and DIR/./x are spelled differently but
  // collide, and the message keeps each spelling. The third row pairs a report with the CSV
  // export, so the check does not depend on a dashboard being configured.
  const Case cases[] = {
      {"OUTPUT_DASHBOARD_FILENAME = DIR/r.txt\n",
       "Error: text report file DIR/r.txt and dashboard file DIR/r.txt are the same file. "
       "Exiting.\n"},
      {"OUTPUT_JSON_FILENAME = DIR/x\nOUTPUT_DASHBOARD_FILENAME = DIR/./x\n",
       "Error: JSON export file DIR/x and dashboard file DIR/./x are the same file. Exiting.\n"},
      {"OUTPUT_CSV_FILENAME = DIR/r.html\n",
       "Error: HTML report file DIR/r.html and CSV export file DIR/r.html are the same file. "
       "Exiting.\n"},
      {"OUTPUT_DASHBOARD_FILENAME = RUNLOG\n",
       "Error: dashboard file RUNLOG is the run log. Exiting.\n"},
      {"OUTPUT_DASHBOARD_FILENAME = DIR/router.log\n",
       "Error: dashboard file DIR/router.log is the log file being read. Exiting.\n"},
  };
  for (const Case& c : cases) {
    DashboardRun e("COMPACT", "", false);
    const std::string dir = e.r.dir.path();
    // The same replacement serves the configuration lines and the expected messages, so both carry
    // identical paths.
    auto fill = [&](std::string text) {
      text = std::regex_replace(text, std::regex("RUNLOG"), e.r.runLogPath);
      return std::regex_replace(text, std::regex("DIR"), dir);
    };
    // A copy of the example's log, so a failing check harms nothing.
    writeFile(dir + "/router.log", readFile(reporttest::kRepoRoot + "/examples/router.log"));
    // The log file is the last argument the constructor sets, so replacing back() points the run
    // at the copy.
    e.r.args.back() = dir + "/router.log";
    writeFile(e.r.dir.file("loom.conf"), readFile(e.r.dir.file("loom.conf")) + fill(c.lines));
    // The run log exists and is empty before the run, so the collision is tried on a file already
    // there and the search below sees only text of this run.
    writeFile(e.r.runLogPath, "");
    EXPECT_EQ(e.run(), 255) << c.lines;
    EXPECT_EQ(e.r.err.str(), fill(c.message));
    // The files have to be absent, not just empty, so the refusal has to come before an output is
    // created.
    EXPECT_FALSE(loomtest::fileExists(dir + "/r.txt")) << c.lines;
    EXPECT_FALSE(loomtest::fileExists(dir + "/x")) << c.lines;
    // Opening the log for writing would have emptied it, so its content is compared with the
    // original.
    EXPECT_EQ(readFile(dir + "/router.log"),
              readFile(reporttest::kRepoRoot + "/examples/router.log"));
    EXPECT_NE(e.r.runLog().find(fill(c.message) + "LOOMtabulator has ended"), std::string::npos)
        << e.r.runLog();
  }
}

// ---------------------------------------------------------------------------
// Markup in the log and the configuration

struct MarkupKeys {
  // Places markup in settings, a log file name, looked-up names, record keys and a day, so that
  // one run carries it to the page along many routes.
  MarkupKeys() {
    loom::Settings& s = f.ctx->settings;
    f.level("COMPACT");
    s.CFG_RESOLVE_SRC_IP = "YES";
    s.CFG_BRICK_NAME = "<b>gw</b>";
    // The leading quote and bracket would close an attribute value, so this text tests the
    // escaping of quotes as well as of tags.
    s.CFG_DATE = "\"><script>x()</script>";
    s.CFG_PROZENT = "0";
    s.logfiles = {"<img src=x onerror=alert(1)>.log"};
    s.CFG_OUTPUT_DASHBOARD_FILENAME = f.dir.file("d.html");
    f.names.hosts["10.0.0.1"] = "<script>alert(1)</script>";
    f.names.services[{80, "tcp"}] = "<i>http</i>";
    f.record("10.0.0.1", "<iframe>", "<script>alert(2)</script>", "'&'", "80", 1000);
    f.record("10.0.0.2", "1", "2.2.2.2", "0 (BRICK)", "<svg onload=x>", 500);
    // The 1500 bytes of this day equal the sum of the two records, 1000 + 500.
    f.ctx->tables.days.add("<script>d</script>", 1500);
  }
  std::string page() const { return readFile(f.dir.file("d.html")); }
  reporttest::ReportFixture f;
};

TEST(DashboardMarkup, TextsFromTheLogAndTheConfigurationStayText) {
  MarkupKeys m;
  // This has to come before page(), since the run writes the file that page() reads.
  m.f.runReportsOk();
  const std::string page = m.page();
  std::string lower = page;
  // Lowercase text lets one search find a tag in either case, which matters because service names
  // appear in capitals. The cast is needed because tolower is undefined for negative values, which
  // a char above 0x7f can have.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(count(lower, "<script"), 0u);
  for (const char* tag : {"<b>", "<i>", "<img", "<iframe", "<svg onload"}) {
    EXPECT_EQ(count(lower, tag), 0u) << tag;
  }
  // The absence of tags would also hold if the texts had been dropped, so their escaped forms have
  // to be present. The search uses page and not lower, because some of them contain capitals.
  for (const char* text : {
           "&lt;script&gt;alert(1)&lt;/script&gt; <span class=\"key\">10.0.0.1</span>",
           "&lt;script&gt;alert(2)&lt;/script&gt;",
           "&lt;iframe&gt;",
           "&#39;&amp;&#39;",
           "&lt;I&gt;HTTP&lt;/I&gt;",
           "&lt;SVG ONLOAD=X&gt;",
           "<dd>&lt;b&gt;gw&lt;/b&gt;</dd>",
           "&quot;&gt;&lt;script&gt;x()&lt;/script&gt;",
           "&lt;img src=x onerror=alert(1)&gt;.log",
           "&lt;script&gt;d&lt;/script&gt;",
       }) {
    EXPECT_NE(page.find(text), std::string::npos) << text;
  }
}

// ---------------------------------------------------------------------------
// The drawing

TEST(DashboardPage, OneBarPerDayServiceAndPlace) {
  loom::RunFigures run;
  run.version = "v1";
  run.created = "now";
  run.date = "02.2000";
  run.totalBytes = 300;
  // Against the total of 300, 90 bytes are 30% and reach this watermark, while 10 bytes are 3.3%
  // and fall below it.
  run.servicesWatermark = 10;
  run.services = {{"21", "FTP", 200, 0}, {"25", std::nullopt, 90, 0}, {"80", std::nullopt, 10, 0}};
  run.days = {{"03.02.2000", 100}, {"14.02.2000", 200}};
  loom::DashboardFigures f{run, loom::serviceBreakdown(run), loom::daySeries(run), {}};
  // The second place lists two names and counts 4 more. Its 100 bytes are half of the 200 in first
  // place, which gives the bar width of 50.00% checked below.
  f.tables[0].places = {{1, {{"10.0.0.1", std::nullopt}}, 0, 200, 66.7},
                        {2, {{"10.0.0.2", "two.lan"}, {"10.0.0.3", std::nullopt}}, 4, 100, 33.3}};
  // Table 0 keeps the kind it was created with, and the others are given theirs so that their
  // figures get ids of their own.
  for (std::size_t i = 1; i < 4; ++i) f.tables[i].kind = loom::kTableKinds[i];
  const std::string page = loom::dashboardPage(f);

  EXPECT_EQ(count(figure(page, "days"), "<rect class=\"bar\""), 29u);
  EXPECT_NE(figure(page, "days").find("Days of 02.2000"), std::string::npos);
  // FTP, 25 and MISC (the 10 bytes of 80).
  EXPECT_EQ(count(figure(page, "services"), "<rect class=\"bar\""), 3u);
  EXPECT_NE(figure(page, "services").find("<tr class=\"misc\"><td class=\"name\">MISC"),
            std::string::npos);
  const std::string top = figure(page, "top-source-address");
  EXPECT_EQ(count(top, "<rect class=\"bar\""), 2u);
  EXPECT_NE(top.find("two.lan <span class=\"key\">10.0.0.2</span>, 10.0.0.3 <span "
                     "class=\"more\">and 4 more</span>"),
            std::string::npos);
  EXPECT_NE(top.find("width=\"50.00%\""), std::string::npos);  // scaled to the largest
  // A table without places still has its figure, with a note instead of bars.
  EXPECT_NE(figure(page, "top-source-interface").find("No traffic"), std::string::npos);
}

}  // namespace

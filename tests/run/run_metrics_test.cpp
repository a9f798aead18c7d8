// The metrics file of a run: its figures against the report's, read by the
// real exporter, written whole, refused on an input or another output (and
// then not written at the end either), a symlink at its name replaced
// without creating its target, a failed run told as such, and the number
// of series bounded whatever the log holds.
#include <gtest/gtest.h>

#include <dirent.h>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>

#include "support/acct_line.h"
#include "support/node_exporter.h"
#include "support/test_support.h"

namespace {

using loomtest::acctLine;
using loomtest::InProcessRun;
using loomtest::readFile;
using loomtest::writeFile;

struct MetricsRun {
  explicit MetricsRun(const std::string& log, const std::string& extra = "") {
    ::mkdir(r.dir.file("metrics").c_str(), 0755);
    writeFile(r.dir.file("router.log"), log);
    writeFile(r.dir.file("loom.conf"),
              "NETS_TO_ACCOUNT = 192.168.1.0/24\nBRICK_NAME = gw1\nACC_DATE_DAY = 15\n"
              "ACC_DATE_MONTH = 1\nACC_DATE_YEAR = 1999\nOUTPUT_FORMAT = TEXT\n"
              "OUTPUT_TEXT_FILENAME = " + r.dir.file("r.txt") +
                  "\nOUTPUT_PROMETHEUS_FILENAME = " + metrics() + "\n" + extra);
    r.args = {"-c", r.dir.file("loom.conf"), r.dir.file("router.log")};
    r.prepare = [](loom::RunContext& ctx) { ctx.platform.wallClockSeconds = [] { return 1.5e9; }; };
  }
  std::string metrics() const { return r.dir.file("metrics/loom.prom"); }
  InProcessRun r{std::vector<std::string>{}};
};

std::string lines(std::initializer_list<std::string> all) {
  std::string log;
  for (const std::string& l : all) log += l + "\n";
  return log;
}

std::vector<std::string> filesIn(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(d);
  }
  return names;
}

std::size_t countOf(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
}

TEST(RunMetrics, FiguresOfTheRunReadByTheExporter) {
  MetricsRun m(lines({acctLine("192.168.1.10:1025/3", "10.1.2.3:80/0"),
                      acctLine("192.168.1.11:1025/3", "10.1.2.4:443/0", "100", "200"),
                      acctLine("10.9.9.9:1025/3", "10.1.2.4:443/0")}),
               "NETS_TO_DROP = 10.9.0.0/16\n");
  ASSERT_EQ(m.r.run(), 0) << m.r.err.str();
  const std::string text = readFile(m.metrics());
  const std::string labels = "{router=\"gw1\",period=\"15.01.1999\"";
  EXPECT_NE(text.find("loomtabulator_run_success" + labels + "} 1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("loomtabulator_run_end_timestamp_seconds" + labels + "} 1500000000\n"),
            std::string::npos);
  EXPECT_NE(text.find("loomtabulator_records" + labels + ",state=\"analyzed\"} 3\n"),
            std::string::npos);
  EXPECT_NE(text.find("loomtabulator_records" + labels + ",state=\"matched\"} 2\n"),
            std::string::npos);
  EXPECT_NE(text.find("loomtabulator_records" + labels + ",state=\"dropped\"} 1\n"),
            std::string::npos);
  EXPECT_NE(text.find("loomtabulator_traffic_bytes" + labels + "} 35500\n"), std::string::npos);
  EXPECT_NE(text.find("loomtabulator_service_traffic_bytes" + labels + ",service=\"80\"} 35200\n"),
            std::string::npos);
  EXPECT_NE(text.find("loomtabulator_top_traffic_bytes" + labels +
                      ",table=\"source_address\",rank=\"1\",key=\"192.168.1.10\"} 35200\n"),
            std::string::npos);
  EXPECT_NE(m.r.runLog().find("Metrics written: " + m.metrics() + "\n"), std::string::npos);
  // Only the file itself: the new one it was written as is renamed away.
  EXPECT_EQ(filesIn(m.r.dir.file("metrics")), std::vector<std::string>{"loom.prom"});
  EXPECT_EQ(::access(m.metrics().c_str(), R_OK), 0);
  struct stat info {};
  ASSERT_EQ(::stat(m.metrics().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);

  loomtest::NodeExporter exporter(m.r.dir.file("metrics"));
  if (!exporter.reason().empty()) GTEST_SKIP() << exporter.reason();
  const std::string scrape = exporter.scrape();
  EXPECT_NE(scrape.find("node_textfile_scrape_error 0\n"), std::string::npos) << scrape;
  EXPECT_NE(scrape.find("loomtabulator_traffic_bytes{period=\"15.01.1999\",router=\"gw1\"} 35500"),
            std::string::npos)
      << scrape;
}

TEST(RunMetrics, HostileRouterAndKeysStayOneSeriesEach) {
  // Interfaces and ports of any bytes become keys; the router pattern is
  // searched in the line.
  const std::string router = "gw\"1";
  MetricsRun m(lines({acctLine("192.168.1.10:1025/a\"b", "10.1.2.3:80/}\xff", "1", "2", router),
                      acctLine("192.168.1.10:1025/3", "10.1.2.3:x\\y/0", "1", "2", router)}),
               "BRICK_NAME = " + router + "\n");
  ASSERT_EQ(m.r.run(), 0) << m.r.err.str();
  loomtest::NodeExporter exporter(m.r.dir.file("metrics"));
  if (!exporter.reason().empty()) GTEST_SKIP() << exporter.reason();
  const std::string scrape = exporter.scrape();
  EXPECT_NE(scrape.find("node_textfile_scrape_error 0\n"), std::string::npos) << scrape;
  EXPECT_NE(scrape.find("router=\"gw\\\"1\""), std::string::npos) << scrape;
  EXPECT_NE(scrape.find("key=\"a\\\"b\""), std::string::npos) << scrape;
  EXPECT_NE(scrape.find("service=\"x\\\\y\""), std::string::npos) << scrape;
  EXPECT_NE(scrape.find("key=\"}\xc3\xbf\""), std::string::npos) << scrape;
}

TEST(RunMetrics, SeriesAreBoundedWhateverTheLogHolds) {
  std::string log;
  for (int i = 0; i < 400; ++i) {
    log += acctLine("192.168.1." + std::to_string(i % 250) + ":1/3",
                    "10.1." + std::to_string(i) + ".1:" + std::to_string(1000 + i) + "/0",
                    "10", "0") + "\n";
  }
  MetricsRun m(log, "SERVICES_WATERMARK = 0\n");
  ASSERT_EQ(m.r.run(), 0) << m.r.err.str();
  const std::string text = readFile(m.metrics());
  EXPECT_EQ(countOf(text, "\nloomtabulator_service_traffic_bytes{"), 101u);
  EXPECT_NE(text.find("service=\"MISC\"} 3000\n"), std::string::npos);
  // Ten entries of each address table, though every address of the source
  // table ties; one interface each.
  EXPECT_EQ(countOf(text, "\nloomtabulator_top_traffic_bytes{"), 22u);
}

TEST(RunMetrics, AFailedRunSaysSo) {
  // A record of another day: nothing matches.
  MetricsRun m(lines({acctLine("192.168.1.10:1025/3", "10.1.2.3:80/0", "1", "2", "gw1",
                               "16.01.1999")}));
  EXPECT_EQ(m.r.run(), 255);
  const std::string text = readFile(m.metrics());
  EXPECT_NE(text.find("loomtabulator_run_success{router=\"gw1\",period=\"15.01.1999\"} 0\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("state=\"analyzed\"} 1\n"), std::string::npos);
  EXPECT_EQ(text.find("loomtabulator_traffic_bytes"), std::string::npos);
  EXPECT_NE(m.r.runLog().find("Metrics written: "), std::string::npos);
}

TEST(RunMetrics, AnOldFileIsReplacedWholeNotRewritten) {
  MetricsRun m(lines({acctLine("192.168.1.10:1025/3", "10.1.2.3:80/0")}));
  writeFile(m.metrics(), "old_metric 1\n");
  // A second name of the old file keeps what it held.
  ASSERT_EQ(::link(m.metrics().c_str(), m.r.dir.file("old.prom").c_str()), 0);
  ASSERT_EQ(m.r.run(), 0) << m.r.err.str();
  EXPECT_EQ(readFile(m.r.dir.file("old.prom")), "old_metric 1\n");
  EXPECT_NE(readFile(m.metrics()).find("loomtabulator_run_success"), std::string::npos);
}

TEST(RunMetrics, AnInputIsRefusedBeforeAnyDocument) {
  MetricsRun m(lines({acctLine("192.168.1.10:1025/3", "10.1.2.3:80/0")}));
  const std::string log = readFile(m.r.dir.file("router.log"));
  writeFile(m.r.dir.file("loom.conf"),
            readFile(m.r.dir.file("loom.conf")) + "OUTPUT_PROMETHEUS_FILENAME = " +
                m.r.dir.file("router.log") + "\n");
  EXPECT_EQ(m.r.run(), 255);
  EXPECT_NE(m.r.err.str().find("Error: prometheus output file " + m.r.dir.file("router.log") +
                               " is the log file being read. Exiting.\n"),
            std::string::npos)
      << m.r.err.str();
  EXPECT_EQ(readFile(m.r.dir.file("router.log")), log);
  EXPECT_FALSE(loomtest::fileExists(m.r.dir.file("r.txt")));
}

// How a name stands: its kind and file, without following a link there.
struct Entry {
  mode_t kind = 0;
  ino_t ino = 0;
  friend bool operator==(const Entry&, const Entry&) = default;
};

Entry entryOf(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return {};
  return {info.st_mode & S_IFMT, info.st_ino};
}

// The metrics file named as the history database or a document of the run,
// in any spelling: the run refuses it before any document is written, and
// at its end writes nothing over it, so the database keeps its stored days
// and the old report stays; so does a run that stops before its documents.
TEST(RunMetrics, NeverWrittenOverTheDatabaseOrAnotherOutput) {
  struct Case {
    const char* what;
    const char* metrics;  // in the run's directory
    bool stopsBeforeDocuments;
  };
  const Case cases[] = {
      {"database", "h.db", false},
      {"database with a dot", "./h.db", false},
      {"database through a directory", "sub/../h.db", false},
      {"symlink to the database", "link.db", false},
      {"hard link of the database", "hard.db", false},
      {"text report", "r.txt", false},
      {"JSON export", "./r.json", false},
      {"database, run stopped before the documents", "h.db", true},
      {"report, run stopped before the documents", "r.txt", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string line = acctLine("192.168.1.10:1025/3", "10.1.2.3:80/0");
    MetricsRun m(lines({line}));
    const std::string conf = readFile(m.r.dir.file("loom.conf")) + "HISTORY_DATABASE = " +
                             m.r.dir.file("h.db") + "\nOUTPUT_JSON_FILENAME = " +
                             m.r.dir.file("r.json") + "\n";
    ASSERT_TRUE(writeFile(m.r.dir.file("loom.conf"), conf));
    // A first run stores its day and writes its documents.
    ASSERT_EQ(m.r.run(), 0) << m.r.err.str();
    ASSERT_NE(m.r.runLog().find("History written: "), std::string::npos);
    const std::size_t firstBlock = m.r.runLog().size();
    ASSERT_EQ(::mkdir(m.r.dir.file("sub").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("h.db", m.r.dir.file("link.db").c_str()), 0);
    ASSERT_EQ(::link(m.r.dir.file("h.db").c_str(), m.r.dir.file("hard.db").c_str()), 0);
    const std::vector<std::string> kept = {"h.db", "r.txt", "r.json", "link.db", "hard.db"};
    std::vector<std::string> before;
    std::vector<Entry> entries;
    for (const std::string& name : kept) {
      before.push_back(readFile(m.r.dir.file(name)));
      entries.push_back(entryOf(m.r.dir.file(name)));
    }
    ASSERT_EQ(before[0].compare(0, 16, std::string("SQLite format 3\0", 16)), 0);

    if (c.stopsBeforeDocuments) {
      // A record of another day: nothing matches, the run stops after the
      // log is read.
      writeFile(m.r.dir.file("router.log"),
                lines({acctLine("192.168.1.10:1025/3", "10.1.2.3:80/0", "1", "2", "gw1",
                                "16.01.1999")}));
    }
    writeFile(m.r.dir.file("loom.conf"), conf + "OUTPUT_PROMETHEUS_FILENAME = " +
                                              m.r.dir.file(c.metrics) + "\n");
    EXPECT_EQ(m.r.run(), 255) << m.r.err.str();
    for (std::size_t i = 0; i < kept.size(); ++i) {
      EXPECT_EQ(readFile(m.r.dir.file(kept[i])), before[i]) << kept[i];
      EXPECT_EQ(entryOf(m.r.dir.file(kept[i])), entries[i]) << kept[i];
    }
    const std::string runLog = m.r.runLog().substr(firstBlock);
    EXPECT_EQ(runLog.find("Metrics written: "), std::string::npos) << runLog;
    EXPECT_NE(m.r.err.str().find(" are the same file. Exiting.\n"), std::string::npos)
        << m.r.err.str();
    if (c.stopsBeforeDocuments) {
      EXPECT_NE(runLog.find("Metrics not written: " + m.r.dir.file(c.metrics) + ": "),
                std::string::npos)
          << runLog;
    }
  }
}

// A symbolic link at the name is replaced by the file; the place it points
// to is never created, also for a run that stops before its documents.
TEST(RunMetrics, ADanglingLinkIsReplacedItsTargetNeverCreated) {
  struct Case {
    const char* target;  // relative to the metrics directory
    const char* log;     // the record's date
    int status;
  };
  const Case cases[] = {
      {"gone.prom", "15.01.1999", 0},
      {"../elsewhere/gone.prom", "15.01.1999", 0},
      {"gone.prom", "16.01.1999", 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.target) + " " + c.log);
    MetricsRun m(lines({acctLine("192.168.1.10:1025/3", "10.1.2.3:80/0", "1", "2", "gw1",
                                 c.log)}));
    ::mkdir(m.r.dir.file("elsewhere").c_str(), 0755);
    ASSERT_EQ(::symlink(c.target, m.metrics().c_str()), 0);
    EXPECT_EQ(m.r.run(), c.status) << m.r.err.str();
    EXPECT_FALSE(loomtest::fileExists(m.r.dir.file("metrics/gone.prom")));
    EXPECT_FALSE(loomtest::fileExists(m.r.dir.file("elsewhere/gone.prom")));
    EXPECT_EQ(entryOf(m.metrics()).kind, S_IFREG);
    EXPECT_NE(readFile(m.metrics()).find("loomtabulator_run_success"), std::string::npos);
    EXPECT_EQ(filesIn(m.r.dir.file("metrics")), std::vector<std::string>{"loom.prom"});
  }
}

// A name the rename would replace although it is no file the run keeps:
// refused before anything is written.
TEST(RunMetrics, ADirectoryOrDeviceAtTheNameIsRefused) {
  MetricsRun m(lines({acctLine("192.168.1.10:1025/3", "10.1.2.3:80/0")}));
  ASSERT_EQ(::mkdir(m.metrics().c_str(), 0755), 0);
  EXPECT_EQ(m.r.run(), EISDIR);
  EXPECT_NE(m.r.err.str().find("Couldn't open prometheus-output-file"), std::string::npos);
  EXPECT_FALSE(loomtest::fileExists(m.r.dir.file("r.txt")));
  ASSERT_EQ(::rmdir(m.metrics().c_str()), 0);
  ASSERT_EQ(::mkfifo(m.metrics().c_str(), 0644), 0);
  EXPECT_EQ(m.r.run(), EEXIST);
  EXPECT_EQ(entryOf(m.metrics()).kind, S_IFIFO);
  EXPECT_FALSE(loomtest::fileExists(m.r.dir.file("r.txt")));
}

TEST(RunMetrics, AFileThatCannotBeWrittenIsAFailure) {
  MetricsRun m(lines({acctLine("192.168.1.10:1025/3", "10.1.2.3:80/0")}));
  writeFile(m.r.dir.file("loom.conf"),
            readFile(m.r.dir.file("loom.conf")) + "OUTPUT_PROMETHEUS_FILENAME = " +
                m.r.dir.file("missing/loom.prom") + "\n");
  EXPECT_EQ(m.r.run(), ENOENT);
  EXPECT_NE(m.r.err.str().find("Couldn't open prometheus-output-file"), std::string::npos)
      << m.r.err.str();
  EXPECT_FALSE(loomtest::fileExists(m.r.dir.file("r.txt")));
}

}  // namespace

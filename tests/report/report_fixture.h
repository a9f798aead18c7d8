#pragma once
// Shared by the report tests: a run context with report files in a
// temporary directory and a fake resolver, a way to fill the tables as
// accounting would, and byte-for-byte golden comparison.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "report/report.h"
#include "run/context.h"
#include "run/phases.h"
#include "output/fatal.h"
#include "support/test_support.h"

namespace reporttest {

using loomtest::readFile;

// The settings of a configured run; each test changes what it is about.
struct ReportFixture {
  // `stdoutSink` replaces the captured standard output (a failing one).
  explicit ReportFixture(loom::Sink* stdoutSink = nullptr) {
    loom::Platform p;
    p.names = &names;
    ctx = std::make_unique<loom::RunContext>(std::vector<std::string>{}, dir.file("run.log"),
                                             stdoutSink ? *stdoutSink : out, err, in,
                                             std::move(p));
    loom::Settings& s = ctx->settings;
    s.CFG_OUTPUT_LEVEL = "COMPACT";
    s.CFG_OUTPUT_FORMAT = "TEXT";
    s.CFG_PROZENT = "0.5";
    s.CFG_OUTPUT_TEXT_FILENAME = textPath();
    s.CFG_OUTPUT_HTML_FILENAME = htmlPath();
    s.CFG_RESOLVE_SRC_IP = "NO";
    s.CFG_RESOLVE_DEST_IP = "NO";
    ctx->lokalzeit = loomtest::kFakeDate;
    format("TEXT");
  }

  // Sets the format and the two switches as the run driver does.
  void format(const std::string& f) {
    ctx->settings.CFG_OUTPUT_FORMAT = f;
    ctx->TEXT = f == "TEXT" || f == "BOTH";
    ctx->HTML = f == "HTML" || f == "BOTH";
  }
  void level(const std::string& l) { ctx->settings.CFG_OUTPUT_LEVEL = l; }

  // One accepted record, added in forward orientation to all four tables.
  void record(const std::string& srcIp, const std::string& srcIf, const std::string& destIp,
              const std::string& destIf, const std::string& dienst, double bytes) {
    auto add = [&](loom::TrafficTable& t, const std::string& row, const std::string& col) {
      t.add(row, col, bytes);
      t.add(row, loom::SUMME, bytes);
      t.add(loom::SUMME, loom::GESAMT, bytes);
      t.add(loom::SUMME, dienst, bytes);
    };
    add(ctx->tables.accS, srcIp, destIp);
    add(ctx->tables.accD, destIp, srcIp);
    add(ctx->tables.accSI, srcIf, destIf);
    add(ctx->tables.accDI, destIf, srcIf);
  }

  // The four calls of the run driver. Returns the fatal stop, if any.
  std::optional<loom::FatalStop> runReports() {
    try {
      loom::ausgabe(*ctx, ctx->tables.accS);
      loom::ausgabe(*ctx, ctx->tables.accD);
      loom::ausgabe(*ctx, ctx->tables.accSI);
      loom::ausgabe(*ctx, ctx->tables.accDI);
    } catch (const loom::FatalStop& stop) {
      // The driver closes what is open after a fatal stop.
      ctx->reports.ownedText.reset();
      ctx->reports.ownedHtml.reset();
      return stop;
    }
    return std::nullopt;
  }
  // For tests that expect the reports to be written.
  void runReportsOk() {
    auto stop = runReports();
    ASSERT_FALSE(stop) << stop->message;
  }

  std::string textPath() const { return dir.file("report.txt"); }
  std::string htmlPath() const { return dir.file("report.html"); }
  std::string text() const { return readFile(textPath()); }
  std::string html() const { return readFile(htmlPath()); }

  loomtest::TempDir dir;
  loom::StringSink out;
  loom::StringSink err;
  std::istringstream in;
  loomtest::FakeNameLookup names;
  std::unique_ptr<loom::RunContext> ctx;
};

inline std::vector<std::string> splitLines(const std::string& s) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < s.size()) {
    std::size_t nl = s.find('\n', start);
    if (nl == std::string::npos) nl = s.size();
    lines.push_back(s.substr(start, nl - start));
    start = nl + 1;
  }
  return lines;
}

// Compares with tests/report/golden/<name> byte for byte and, on a
// difference, shows the first differing line with some context.
// LOOM_UPDATE_GOLDEN=1 rewrites the file instead (review the diff!).
inline ::testing::AssertionResult matchesGolden(const std::string& actual,
                                                const std::string& name) {
  const std::string path = std::string(LOOM_TEST_DATA_DIR) + "/report/golden/" + name;
  const char* update = std::getenv("LOOM_UPDATE_GOLDEN");
  if (update && *update && std::string(update) != "0") {
    loomtest::writeFile(path, actual);
    return ::testing::AssertionSuccess();
  }
  if (!loomtest::fileExists(path)) {
    return ::testing::AssertionFailure() << "no golden file " << path;
  }
  const std::string expected = readFile(path);
  if (expected == actual) return ::testing::AssertionSuccess();

  auto want = splitLines(expected);
  auto got = splitLines(actual);
  std::size_t i = 0;
  while (i < want.size() && i < got.size() && want[i] == got[i]) ++i;
  auto result = ::testing::AssertionFailure();
  result << name << " differs (" << expected.size() << " bytes expected, " << actual.size()
         << " written), first at line " << i + 1 << ":\n";
  std::size_t from = i >= 2 ? i - 2 : 0;
  for (std::size_t k = from; k < i; ++k) result << "    " << want[k] << "\n";
  for (std::size_t k = i; k < want.size() && k < i + 4; ++k) result << "  - " << want[k] << "\n";
  for (std::size_t k = i; k < got.size() && k < i + 4; ++k) result << "  + " << got[k] << "\n";
  if (i == want.size() && i == got.size()) result << "  (line ends differ)\n";
  return result;
}

// Lines joined with "\n" after each: readable expectations of report parts.
inline std::string lines(std::initializer_list<const char*> ls) {
  std::string s;
  for (const char* l : ls) (s += l) += '\n';
  return s;
}

}  // namespace reporttest

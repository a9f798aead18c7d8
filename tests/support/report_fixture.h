#pragma once
// What the report tests look at: the settings of a configured run with
// report files in a temporary directory and a fake resolver, tables filled
// as accounting would fill them, and the four report sections run as the
// driver runs them.

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "output/fatal.h"
#include "output/sink.h"
#include "run/context.h"
#include "support/fake_name_lookup.h"
#include "support/files.h"

namespace reporttest {

using loomtest::readFile;

// Each test changes what it is about.
struct ReportFixture {
  // `stdoutSink` replaces the captured standard output (a failing one).
  explicit ReportFixture(loom::Sink* stdoutSink = nullptr);

  // Sets the output format.
  void format(const std::string& f);
  void level(const std::string& l) { ctx->settings.CFG_OUTPUT_LEVEL = l; }

  // One accepted record, added in forward orientation to all four tables.
  void record(const std::string& srcIp, const std::string& srcIf, const std::string& destIp,
              const std::string& destIf, const std::string& dienst, double bytes);

  // The documents as the run driver writes them. Returns the fatal stop,
  // if any.
  std::optional<loom::FatalStop> runReports();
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

// The lines of a text, without their "\n".
std::vector<std::string> splitLines(const std::string& s);

// Lines joined with "\n" after each: readable expectations of report parts.
std::string lines(std::initializer_list<const char*> ls);

}  // namespace reporttest

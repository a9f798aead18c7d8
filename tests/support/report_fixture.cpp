/*
 * Builds a run context on temporary paths, fills its traffic tables directly and writes the
 * reports from them. A test constructs the fixture, adjusts settings through format() or level(),
 * adds traffic with record() and then calls runReports(); the options are derived from the
 * settings only in that last call, so earlier changes count. splitLines and lines convert between
 * a text and its lines for comparisons.
 */
#include "support/report_fixture.h"

#include "config/run_options.h"
#include "run/documents.h"
#include "support/in_process_run.h"

namespace reporttest {

ReportFixture::ReportFixture(loom::Sink* stdoutSink) {
  loom::Platform p;
  // The platform gets a pointer to the fixture's own resolver; ctx is the last member, so it is
  // destroyed before the resolver.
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

void ReportFixture::format(const std::string& f) {
  ctx->settings.CFG_OUTPUT_FORMAT = f;
}

void ReportFixture::record(const std::string& srcIp, const std::string& srcIf,
                           const std::string& destIp, const std::string& destIf,
                           const std::string& dienst, double bytes) {
  auto add = [&](loom::TrafficTable& t, const std::string& row, const std::string& col) {
    // For 100 bytes, four cells get 100 each: the row's column, the row's SUMME, and in the SUMME
    // row both GESAMT and the service.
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

std::optional<loom::FatalStop> ReportFixture::runReports() {
  try {
    // The options as the run driver derives them once the settings are
    // complete.
    ctx->options = loom::runOptionsOf(ctx->settings);
    loom::ausgabe(*ctx);
  } catch (const loom::FatalStop& stop) {
    // The driver closes what is open after a fatal stop.
    loom::closeDocumentsAfterStop(*ctx);
    return stop;
  }
  return std::nullopt;
}

std::vector<std::string> splitLines(const std::string& s) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < s.size()) {
    std::size_t nl = s.find('\n', start);
    // A last line without "\n" still counts: "a\nb" and "a\nb\n" both give two lines, and "" gives
    // none.
    if (nl == std::string::npos) nl = s.size();
    lines.push_back(s.substr(start, nl - start));
    start = nl + 1;
  }
  return lines;
}

std::string lines(std::initializer_list<const char*> ls) {
  std::string s;
  for (const char* l : ls) (s += l) += '\n';
  return s;
}

}  // namespace reporttest

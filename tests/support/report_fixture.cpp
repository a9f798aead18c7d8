#include "support/report_fixture.h"

#include "report/report.h"
#include "run/phases.h"
#include "support/in_process_run.h"

namespace reporttest {

ReportFixture::ReportFixture(loom::Sink* stdoutSink) {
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

void ReportFixture::format(const std::string& f) {
  ctx->settings.CFG_OUTPUT_FORMAT = f;
  ctx->TEXT = f == "TEXT" || f == "BOTH";
  ctx->HTML = f == "HTML" || f == "BOTH";
}

void ReportFixture::record(const std::string& srcIp, const std::string& srcIf,
                           const std::string& destIp, const std::string& destIf,
                           const std::string& dienst, double bytes) {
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

std::optional<loom::FatalStop> ReportFixture::runReports() {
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

std::vector<std::string> splitLines(const std::string& s) {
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

std::string lines(std::initializer_list<const char*> ls) {
  std::string s;
  for (const char* l : ls) (s += l) += '\n';
  return s;
}

}  // namespace reporttest

// The configuration reader, first on its own, then as parseConfig with the
// input as the configuration file.
#include <initializer_list>
#include <sstream>
#include <string>
#include <string_view>

#include "config/config_file.h"
#include "config/text_value.h"
#include "fuzz_runs.h"
#include "fuzz_targets.h"
#include "output/fatal.h"
#include "output/sink.h"
#include "run/context.h"
#include "config/config_file.h"
#include "support/in_process_run.h"
#include "support/messages.h"

namespace loomfuzz {

// Runs one input through two stages. The text first goes straight to readConfigLines, and each
// resulting key and value is checked for leftover comment signs, line ends and outer blanks. The
// same text then becomes the input stream of a run context whose configfile is "-", and
// parseConfig fills that context's settings. Either parseConfig stops with the one accepted
// message, or the finished settings must satisfy the checks at the end.
int configRead(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxConfigInput) return 0;
  // The explicit size keeps NUL bytes in the text instead of ending it at the first one.
  const std::string text(reinterpret_cast<const char*>(data), size);

  loom::ConfigMap config;
  loom::readConfigLines(text, config);
  auto isSpace = [](char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
  };
  for (const auto& [key, value] : config) {
    // A line "= x" has the empty key.
    LOOMFUZZ_CHECK(key.find_first_of("#\n") == std::string::npos);
    LOOMFUZZ_CHECK(key.empty() || (!isSpace(key.front()) && !isSpace(key.back())));
    if (value) {
      LOOMFUZZ_CHECK(value->find_first_of("#\n") == std::string::npos);
      LOOMFUZZ_CHECK(value->empty() || (!isSpace(value->front()) && !isSpace(value->back())));
      for (const std::string& entry : loom::splitNetworkList(*value)) {
        LOOMFUZZ_CHECK(entry.find(',') == std::string::npos);
      }
      LOOMFUZZ_CHECK(loom::numericPrefixLength(*value) <= value->size());
      (void)loom::numericValue(*value);
    }
  }

  loom::StringSink out, err;
  std::istringstream in(text);
  loom::Platform p;
  // A fixed date keeps the outcome dependent on the input alone.
  p.dateCommand = [] { return loom::DateText{loomtest::kFakeDate, 0}; };
  ListedNames none({});
  // The platform keeps a pointer to this local, so it is declared before ctx and destroyed after
  // it.
  p.names = &none;
  loom::RunContext ctx({}, "/dev/null", out, err, in, std::move(p));
  // A std::string, not the literal: GCC 12 warns falsely (-Wrestrict) on that.
  ctx.settings.configfile = std::string("-");
  LOOMFUZZ_CHECK(ctx.runLog.open("/dev/null"));
  try {
    loom::parseConfig(ctx.settings, ctx.runLog, ctx.in);
  } catch (const loom::FatalStop& stop) {
    // A FatalStop with any other message fails here, and this one is accepted only if CFG_NETS_ACC
    // counts as false.
    LOOMFUZZ_CHECK(stop.message == loomtest::kNoNetsMessage);
    LOOMFUZZ_CHECK(loom::countsAsFalse(ctx.settings.CFG_NETS_ACC));
    return 0;
  }
  const loom::Settings& s = ctx.settings;
  auto oneOf = [](const loom::OptText& v, std::initializer_list<std::string_view> words) {
    // An unset setting fails too, so the later dereference of CFG_OUTPUT_FORMAT relies on this
    // check.
    if (!v) return false;
    for (std::string_view w : words) {
      if (*v == w) return true;
    }
    return false;
  };
  LOOMFUZZ_CHECK(oneOf(s.CFG_OUTPUT_FORMAT, {"TEXT", "HTML", "BOTH"}));
  LOOMFUZZ_CHECK(oneOf(s.CFG_OUTPUT_LEVEL, {"COMPACT", "SHORT", "LONG"}));
  LOOMFUZZ_CHECK(oneOf(s.CFG_RESOLVE_SRC_IP, {"YES", "NO"}));
  LOOMFUZZ_CHECK(oneOf(s.CFG_RESOLVE_DEST_IP, {"YES", "NO"}));
  // "NETS_TO_ACCOUNT = ," counts as true but lists nothing: a run then
  // accounts no record, which is no error.
  LOOMFUZZ_CHECK(!s.nothingToDrop || s.netsToDrop.empty());
  LOOMFUZZ_CHECK(s.CFG_PROZENT.has_value());
  const double watermark = loom::numericValue(*s.CFG_PROZENT);
  // Both ends are allowed; a NaN fails, since its comparisons are false.
  LOOMFUZZ_CHECK(watermark >= 0 && watermark <= 100);
  const std::string& format = *s.CFG_OUTPUT_FORMAT;
  // "BOTH" meets this condition and the next, so it needs both file names.
  if (format != "HTML") LOOMFUZZ_CHECK(!loom::isEmpty(s.CFG_OUTPUT_TEXT_FILENAME));
  if (format != "TEXT") LOOMFUZZ_CHECK(!loom::isEmpty(s.CFG_OUTPUT_HTML_FILENAME));
  return 0;
}

}  // namespace loomfuzz

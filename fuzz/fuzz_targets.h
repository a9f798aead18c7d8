#pragma once
// The bodies of the fuzz targets, header-only so that the libFuzzer
// executables and the regression replay test (tests/e2e) run exactly the
// same code on an input. Each body checks properties that must hold for
// any input and calls LOOMFUZZ_FAIL when one does not; libFuzzer sees an
// abort, the replay test an exception.

#include <re2/re2.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "accounting/compression.h"
#include "accounting/network_filter.h"
#include "export_check.h"
#include "config/config_file.h"
#include "config/text_value.h"
#include "report/name_lookup.h"
#include "run/context.h"
#include "run/driver.h"
#include "run/phases.h"
#include "output/fatal.h"
#include "output/sink.h"

#include "compressors.h"

#ifndef LOOMFUZZ_FAIL
#define LOOMFUZZ_FAIL(what)                                   \
  do {                                                        \
    std::fprintf(stderr, "property violated: %s\n", (what)); \
    std::abort();                                             \
  } while (0)
#endif

#define LOOMFUZZ_CHECK(cond) \
  do {                       \
    if (!(cond)) LOOMFUZZ_FAIL(#cond); \
  } while (0)

namespace loomfuzz {

// Inputs above these sizes are skipped: long inputs only slow the search
// down, and the tests cover huge lines and files separately.
inline constexpr std::size_t kMaxRunInput = 256 * 1024;
inline constexpr std::size_t kMaxConfigInput = 64 * 1024;
inline constexpr std::size_t kMaxFilterInput = 4096;

inline constexpr std::string_view kNoRecordMessage =
    "Sorry, but the logfile doesn't contain any accounting information\n";
inline constexpr std::string_view kSeparator =
    "-------------------------------------------------------------------------------\n";
inline constexpr std::string_view kTextTrailer =
    "End of the LOOMtabulator accounting reports\n\n";
inline constexpr std::string_view kHtmlTrailer = "</BODY>\n</HTML>\n";

// One scratch directory per process, in memory when /dev/shm exists.
class Scratch {
 public:
  static Scratch& get() {
    static Scratch s;
    return s;
  }
  std::string file(const char* name) const { return path_ + "/" + name; }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }

 private:
  Scratch() {
    const char* base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : nullptr;
    if (!base) base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/loomfuzz-XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr) LOOMFUZZ_FAIL("mkdtemp");
    path_ = tmpl;
  }
  std::string path_;
};

inline void writeFile(const std::string& path, std::string_view content) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!f) LOOMFUZZ_FAIL("cannot write a scratch file");
}

inline std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline bool endsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// Host and service names as a hostile name server might hand them out:
// taken in turn from a list, an empty entry being a failed lookup.
class ListedNames final : public loom::NameLookup {
 public:
  explicit ListedNames(std::vector<std::string> names) : names_(std::move(names)) {}
  std::optional<std::string> reverseLookup(std::string_view) override {
    return pick(next_++);
  }
  std::optional<std::string> serviceByPort(unsigned port, const char*) override {
    return pick(port);
  }

 private:
  std::optional<std::string> pick(std::size_t i) const {
    if (names_.empty()) return std::nullopt;
    const std::string& n = names_[i % names_.size()];
    if (n.empty()) return std::nullopt;
    return n;
  }
  std::vector<std::string> names_;
  std::size_t next_ = 0;
};

struct RunResult {
  int status = -1;
  std::string out, err, runLog;
  loom::Counters counters;
};

// A whole run in this process: `configText` as the configuration file,
// `logText` as the router log, the run log in the scratch directory.
// With `halves` every log, however small, is read as two halves at once
// when the sums allow it.
inline RunResult runWhole(std::string_view configText, std::string_view logText,
                          std::vector<std::string> options, loom::NameLookup& names,
                          bool halves = false) {
  Scratch& s = Scratch::get();
  const std::string config = s.file("fuzz.conf");
  const std::string log = s.file("router.log");
  const std::string runLog = s.file("run.log");
  writeFile(config, configText);
  writeFile(log, logText);
  ::unlink(runLog.c_str());

  std::vector<std::string> args{"-c", config};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(log);

  loom::StringSink out, err;
  std::istringstream in;
  loom::Platform p;
  p.dateCommand = [] { return loom::DateText{"24.12.1999 13:05:09", 0}; };
  p.userCpuSeconds = [] { return 0.0; };
  p.names = &names;
  RunResult r;
  {
    loom::RunContext ctx(args, runLog, out, err, in, std::move(p));
    if (halves) ctx.accounting.halvesFromSize = 0;
    r.status = loom::runLoomtabulator(ctx);
    r.counters = ctx.counters;
  }
  r.out = out.str();
  r.err = err.str();
  r.runLog = readFile(runLog);
  return r;
}

// What every run must leave behind: one whole run-log block, and either a
// status of 0 or a message on standard error. A run whose log was damaged
// completes its reports and still ends with a non-zero status.
inline void checkRunShape(const RunResult& r) {
  LOOMFUZZ_CHECK(r.runLog.rfind("LOOMtabulator is starting the accounting-process at ", 0) == 0);
  LOOMFUZZ_CHECK(endsWith(r.runLog, std::string("LOOMtabulator has ended the accounting-process at "
                                                "24.12.1999 13:05:09\n") +
                                        std::string(kSeparator)));
  LOOMFUZZ_CHECK(r.runLog.find(kSeparator) == r.runLog.size() - kSeparator.size());
  if (r.status == 0) {
    LOOMFUZZ_CHECK(r.err.empty());
    LOOMFUZZ_CHECK(r.runLog.find("LOOMtabulator has finished accounting") != std::string::npos);
  } else {
    LOOMFUZZ_CHECK(!r.err.empty() && r.err.back() == '\n');
    LOOMFUZZ_CHECK(r.runLog.find("LOOMtabulator has finished accounting") == std::string::npos ||
                   r.err.rfind("Error reading ", 0) == 0);
  }
  const loom::Counters& c = r.counters;
  LOOMFUZZ_CHECK(c.matchedacctzeilen + c.countDropped <= c.anzahlacctzeilen);
  LOOMFUZZ_CHECK(c.mindestensEiner == (c.matchedacctzeilen > 0));
}

// Standard error without the line that names the fault of a damaged
// compressed log, which must be one of the reader's texts. False when the
// first line is no such line.
inline bool withoutFaultLine(std::string& err) {
  const std::string head = "Error reading " + Scratch::get().file("router.log") + ": ";
  if (err.rfind(head, 0) != 0) return true;
  const std::size_t nl = err.find('\n');
  if (nl == std::string::npos) return false;
  const std::string fault = err.substr(head.size(), nl - head.size());
  bool known = fault == "Cannot allocate memory";
  for (const char* name : {"gzip", "zstd", "xz", "bzip2"}) {
    known = known || fault == "corrupt " + std::string(name) + " data" ||
            fault == "unexpected end of " + std::string(name) + " data";
  }
  err.erase(0, nl + 1);
  return known;
}

// The configuration lines that write both exports into the scratch
// directory, and reading them back (empty when a file is missing).
inline std::string exportLines() {
  Scratch& s = Scratch::get();
  ::unlink(s.file("export.json").c_str());
  ::unlink(s.file("export.csv").c_str());
  ::unlink(s.file("dashboard.html").c_str());
  return "\nOUTPUT_JSON_FILENAME = " + s.file("export.json") +
         "\nOUTPUT_CSV_FILENAME = " + s.file("export.csv") +
         "\nOUTPUT_DASHBOARD_FILENAME = " + s.file("dashboard.html") + "\n";
}
struct Exports {
  std::string json, csv, dashboard;
};
inline Exports readExports() {
  Scratch& s = Scratch::get();
  return Exports{readFile(s.file("export.json")), readFile(s.file("export.csv")),
                 readFile(s.file("dashboard.html"))};
}

// The run log of a run with exports, without its one line about them.
inline std::string withoutExportsLine(std::string runLog) {
  const std::size_t at = runLog.find("Exports written: JSON ");
  LOOMFUZZ_CHECK(at != std::string::npos);
  runLog.erase(at, runLog.find('\n', at) + 1 - at);
  return runLog;
}

// What both exports of a finished run must be, whatever the log held: a
// JSON text with the members of the format in their order, an RFC 4180
// file of seven columns, every text valid UTF-8, and one CSV row for every
// entry, partner, service and day of the JSON document.
inline void checkExports(const Exports& e, bool partners) {
  using exportcheck::Json;
  const std::optional<Json> doc = exportcheck::JsonParser::parse(e.json);
  LOOMFUZZ_CHECK(doc && doc->kind == Json::Object);
  static constexpr std::string_view kMembers[] = {
      "format", "format_version", "generator", "created", "generated_at", "logs",
      "router", "date", "output_level", "output_format", "records", "total_bytes",
      "services_watermark", "services", "days", "tables"};
  LOOMFUZZ_CHECK(doc->names.size() == std::size(kMembers));
  for (std::size_t i = 0; i < std::size(kMembers); ++i) {
    LOOMFUZZ_CHECK(doc->names[i] == kMembers[i]);
  }
  auto numberOrNull = [](const Json* v) {
    return v && (v->kind == Json::Number || v->kind == Json::Null);
  };
  LOOMFUZZ_CHECK(numberOrNull(doc->member("total_bytes")));
  const Json& services = *doc->member("services");
  const Json& days = *doc->member("days");
  const Json& tables = *doc->member("tables");
  LOOMFUZZ_CHECK(services.kind == Json::Array && days.kind == Json::Array);
  LOOMFUZZ_CHECK(tables.kind == Json::Array && tables.items.size() == 4);
  std::size_t rows = services.items.size() + days.items.size();
  static constexpr std::string_view kTables[] = {"source_address", "destination_address",
                                                 "source_interface", "destination_interface"};
  for (std::size_t t = 0; t < 4; ++t) {
    const Json& table = tables.items[t];
    LOOMFUZZ_CHECK(table.member("table") && table.member("table")->text == kTables[t]);
    const Json* entries = table.member("entries");
    LOOMFUZZ_CHECK(entries && entries->kind == Json::Array);
    for (const Json& entry : entries->items) {
      ++rows;
      LOOMFUZZ_CHECK(entry.member("key") && entry.member("key")->kind == Json::String);
      LOOMFUZZ_CHECK(numberOrNull(entry.member("bytes")) && numberOrNull(entry.member("share")));
      const Json* list = entry.member("partners");
      LOOMFUZZ_CHECK((list != nullptr) == partners);
      if (list) rows += list->items.size();
    }
  }

  // The dashboard: one whole UTF-8 page whose log texts stayed text, with
  // a bar for every day of the document (and maybe silent days between).
  const std::string& page = e.dashboard;
  LOOMFUZZ_CHECK(page.ends_with("</html>\n") && exportcheck::validUtf8(page));
  LOOMFUZZ_CHECK(page.find("<script") == std::string::npos);
  for (char c : page) LOOMFUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 || c == '\n');
  std::size_t bars = 0;
  const std::size_t daysStart = page.find("id=\"days\"");
  const std::size_t daysEnd = page.find("</figure>", daysStart);
  LOOMFUZZ_CHECK(daysStart != std::string::npos && daysEnd != std::string::npos);
  for (std::size_t at = page.find("<rect class=\"bar\"", daysStart); at < daysEnd;
       at = page.find("<rect class=\"bar\"", at + 1)) {
    ++bars;
  }
  LOOMFUZZ_CHECK(bars >= days.items.size());

  const auto records = exportcheck::readCsv(e.csv);
  LOOMFUZZ_CHECK(records && !records->empty());
  LOOMFUZZ_CHECK(((*records)[0] == std::vector<std::string>{"table", "key", "name", "partner",
                                                             "partner_name", "bytes", "share"}));
  LOOMFUZZ_CHECK(records->size() == rows + 1);
  for (const auto& record : *records) {
    LOOMFUZZ_CHECK(record.size() == 7);
    for (const std::string& field : record) LOOMFUZZ_CHECK(exportcheck::validUtf8(field));
  }
}

// The log reader and the accumulation: a fixed configuration, the input as
// the router log, the report in memory. An input that starts like a
// compressed file is decoded; every other input is also compressed, in a
// format and into a number of parts picked by its size, and must then give
// the very same run. Both exports go along and must not change the run.
inline int logRun(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxRunInput) return 0;
  const std::string_view logText(reinterpret_cast<const char*>(data), size);
  static const std::string kConfig =
      "NETS_TO_ACCOUNT = 192.168.1.0/24, 10.0.0.0:255.0.0.0, 0.0.0.0/0\n"
      "NETS_TO_DROP = 172.16.0.0/12\n"
      "BRICK_NAME = gw\n"
      "OUTPUT_FORMAT = TEXT\n"
      "OUTPUT_LEVEL = SHORT\n"
      "OUTPUT_TEXT_FILENAME = -\n"
      "RESOLVE_SRC_IP = NO\n"
      "RESOLVE_DEST_IP = NO\n";
  ListedNames none({});
  RunResult r = runWhole(kConfig, logText, {}, none);
  checkRunShape(r);
  // With both exports the report and the messages stay as they are; the
  // run log gains one line when the reports were written.
  RunResult e = runWhole(kConfig + exportLines(), logText, {}, none);
  const Exports inOrder = readExports();
  const bool exported = e.runLog.find("Exports written: JSON ") != std::string::npos;
  LOOMFUZZ_CHECK(e.status == r.status && e.out == r.out && e.err == r.err);
  LOOMFUZZ_CHECK((exported ? withoutExportsLine(e.runLog) : e.runLog) == r.runLog);
  if (exported) checkExports(inOrder, false);
  // Read as two halves at once, the same log gives the same run and the
  // same exports, days included.
  RunResult h = runWhole(kConfig + exportLines(), logText, {}, none, true);
  LOOMFUZZ_CHECK(h.status == r.status && h.out == r.out && h.err == r.err &&
                 h.runLog == e.runLog);
  const Exports halves = readExports();
  LOOMFUZZ_CHECK(halves.json == inOrder.json && halves.csv == inOrder.csv &&
                 halves.dashboard == inOrder.dashboard);
  const bool compressedInput = loom::detectCompression(logText) != loom::Compression::None;
  std::string err = r.err;
  if (compressedInput) LOOMFUZZ_CHECK(withoutFaultLine(err));
  if (r.status == 0 || err.empty()) {
    // A damaged log's reports are complete but for what was lost.
    LOOMFUZZ_CHECK(r.counters.matchedacctzeilen > 0);
    LOOMFUZZ_CHECK(endsWith(r.out, kTextTrailer));
  } else {
    // With this configuration nothing but an empty result can stop a run.
    LOOMFUZZ_CHECK(err == kNoRecordMessage);
    LOOMFUZZ_CHECK(r.counters.matchedacctzeilen == 0);
  }
  if (!compressedInput) {
    static constexpr loom::Compression kFormats[] = {
        loom::Compression::Gzip, loom::Compression::Zstd, loom::Compression::Xz,
        loom::Compression::Bzip2};
    const std::string packed = compressed(kFormats[size % 4], logText, 1 + size / 4 % 3);
    RunResult z = runWhole(kConfig, packed, {}, none);
    LOOMFUZZ_CHECK(z.status == r.status && z.out == r.out && z.err == r.err &&
                   z.runLog == r.runLog);
  }
  return 0;
}

// The configuration reader, first on its own, then as parseConfig with the
// input as the configuration file.
inline int configRead(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxConfigInput) return 0;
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
  p.dateCommand = [] { return loom::DateText{"24.12.1999 13:05:09", 0}; };
  ListedNames none({});
  p.names = &none;
  loom::RunContext ctx({}, "/dev/null", out, err, in, std::move(p));
  ctx.settings.configfile = "-";
  if (!ctx.runLog.open("/dev/null")) LOOMFUZZ_FAIL("cannot open /dev/null");
  try {
    loom::parseConfig(ctx);
  } catch (const loom::FatalStop& stop) {
    LOOMFUZZ_CHECK(stop.message ==
                   "Sorry, but without any NETS_TO_ACCOUNT there is no work to do.\n");
    LOOMFUZZ_CHECK(loom::countsAsFalse(ctx.settings.CFG_NETS_ACC));
    return 0;
  }
  const loom::Settings& s = ctx.settings;
  auto oneOf = [](const loom::OptText& v, std::initializer_list<std::string_view> words) {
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
  LOOMFUZZ_CHECK(watermark >= 0 && watermark <= 100);
  const std::string& format = *s.CFG_OUTPUT_FORMAT;
  if (format != "HTML") LOOMFUZZ_CHECK(!loom::isEmpty(s.CFG_OUTPUT_TEXT_FILENAME));
  if (format != "TEXT") LOOMFUZZ_CHECK(!loom::isEmpty(s.CFG_OUTPUT_HTML_FILENAME));
  return 0;
}

// ipToInt as its rule reads: cut at ".", the first four pieces, each the
// whole part of its numeric value modulo 256.
inline std::optional<std::uint32_t> referenceIpToInt(std::string_view text) {
  std::vector<std::string_view> pieces;
  if (!text.empty()) {
    std::size_t start = 0;
    for (;;) {
      std::size_t dot = text.find('.', start);
      pieces.push_back(text.substr(start, dot == text.npos ? text.npos : dot - start));
      if (dot == text.npos) break;
      start = dot + 1;
    }
  }
  std::uint32_t number = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    double v = i < pieces.size() ? loom::numericValue(pieces[i]) : 0.0;
    if (!std::isfinite(v)) return std::nullopt;  // the rule does not say
    double m = std::fmod(std::trunc(v), 256.0);
    if (m < 0) m += 256.0;
    number = number * 256 + static_cast<std::uint32_t>(m);
  }
  return number;
}

// The network filter parser against the two forms written as regular
// expressions, and ipToInt against its rule.
inline int networkFilter(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxFilterInput) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  static const loom::DotMaskBits table = [] {
    loom::DotMaskBits t;
    loom::fillDotMaskBits(t);
    return t;
  }();
  static const RE2 prefixForm(R"(^(\d+\.\d+\.\d+\.\d+)/(\d+)$)");
  static const RE2 maskForm(R"(^(\d+\.\d+\.\d+\.\d+):(\d+\.\d+\.\d+\.\d+)$)");

  const std::uint32_t number = loom::ipToInt(text);
  if (auto expected = referenceIpToInt(text)) LOOMFUZZ_CHECK(number == *expected);

  std::optional<loom::NetworkFilter> f = loom::parseNetworkFilter(text, table);
  std::string netz, second;
  const re2::StringPiece piece(text.data(), text.size());
  std::optional<int> bits;
  if (RE2::FullMatch(piece, prefixForm, &netz, &second)) {
    // Digits as written, leading zeros allowed; above 32 is refused.
    std::size_t nz = second.find_first_not_of('0');
    std::string_view sig = nz == std::string::npos ? "0" : std::string_view(second).substr(nz);
    if (sig.size() <= 2 && std::stoi(std::string(sig)) <= 32) bits = std::stoi(std::string(sig));
  } else if (RE2::FullMatch(piece, maskForm, &netz, &second)) {
    auto it = table.find(second);
    if (it != table.end()) bits = it->second;
  }
  LOOMFUZZ_CHECK(f.has_value() == bits.has_value());
  if (f) {
    LOOMFUZZ_CHECK(f->netz == netz);
    const std::uint32_t mask = *bits == 0 ? 0u : ~std::uint32_t{0} << (32 - *bits);
    LOOMFUZZ_CHECK(f->mask == mask);
    LOOMFUZZ_CHECK((f->intNetz & ~mask) == 0);
    LOOMFUZZ_CHECK(f->intNetz == (loom::ipToInt(netz) & mask));
    LOOMFUZZ_CHECK(loom::networkContains(*f, loom::ipToInt(netz)));
    LOOMFUZZ_CHECK(loom::networkContains(*f, f->intNetz | ~mask));
    if (*bits > 0) LOOMFUZZ_CHECK(!loom::networkContains(*f, f->intNetz ^ 0x80000000u));
  }

  // The same text as a configured network list.
  for (const std::string& entry : loom::splitNetworkList(text)) {
    (void)loom::parseNetworkFilter(entry, table);
    (void)loom::ipToInt(entry);
  }
  return 0;
}

// A whole run, LONG and BOTH: the input is the configuration, the router
// log and the names the resolver hands out, separated by lines "%%".
inline int wholeRun(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxRunInput) return 0;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::string_view parts[3];
  for (int i = 0; i < 3; ++i) {
    std::size_t cut = i < 2 ? rest.find("\n%%\n") : std::string_view::npos;
    parts[i] = rest.substr(0, cut);
    if (cut == std::string_view::npos) {
      rest = {};
      break;
    }
    rest.remove_prefix(cut + 4);
  }
  std::vector<std::string> names;
  if (!parts[2].empty()) {
    std::string_view n = parts[2];
    for (;;) {
      std::size_t nl = n.find('\n');
      names.emplace_back(n.substr(0, nl));
      if (nl == std::string_view::npos) break;
      n.remove_prefix(nl + 1);
    }
  }

  // The reports go into the scratch directory whatever the input says: the
  // last line of a key wins.
  Scratch& s = Scratch::get();
  const std::string text = s.file("report.txt");
  const std::string html = s.file("report.html");
  ::unlink(text.c_str());
  ::unlink(html.c_str());
  std::string config(parts[0]);
  config += "\nOUTPUT_TEXT_FILENAME = " + text + "\nOUTPUT_HTML_FILENAME = " + html +
            "\nRESOLVE_SRC_IP = YES\nRESOLVE_DEST_IP = YES\n" + exportLines();

  ListedNames resolver(std::move(names));
  RunResult r = runWhole(config, parts[1], {"-l", "LONG", "-f", "BOTH"}, resolver);
  checkRunShape(r);
  if (r.status == 0) {
    const std::string textReport = readFile(text);
    const std::string htmlReport = readFile(html);
    LOOMFUZZ_CHECK(endsWith(textReport, kTextTrailer));
    LOOMFUZZ_CHECK(endsWith(htmlReport, kHtmlTrailer));
    LOOMFUZZ_CHECK(htmlReport.rfind("<HTML>\n", 0) == 0);
    // Host names of any bytes from the resolver end up in the exports too.
    checkExports(readExports(), true);
  }
  return 0;
}

}  // namespace loomfuzz

#include "export/export.h"

#include <array>
#include <charconv>
#include <cstring>

#include "export/csv_writer.h"

namespace loom {

namespace {

constexpr std::size_t kChunk = 1 << 20;
// The last column tells the rows apart: "entry", "partner", "service" or
// "day". Without it a partner with an empty key looked like its entry.
constexpr std::string_view kCsvHeader =
    "table,key,name,partner,partner_name,bytes,share,row\r\n";

void appendCsvName(std::string& out, const std::optional<std::string>& name) {
  if (name) appendCsvField(out, *name);
}

// ,"name":NAME-OR-NULL
void appendJsonName(std::string& out, const std::optional<std::string>& name) {
  if (name) {
    out += ",\"name\":";
    appendJsonString(out, *name);
  } else {
    out += ",\"name\":null";
  }
}

// A number as the JSON document writes it, formatted once for both
// documents (the shortest form of a share costs more than the rest of its
// row).
struct NumberText {
  explicit NumberText(double value) : size(formatJsonNumber(buf, value)) {}
  std::string_view text() const { return {buf, size}; }
  char buf[kJsonNumberSize];
  std::size_t size;
};

// The same number in the CSV file: an empty field where JSON has null.
std::string_view csvNumber(std::string_view jsonNumber) {
  return jsonNumber == "null" ? std::string_view() : jsonNumber;
}

// table,key,name,,,bytes,share,row: a row without a partner; an empty share
// leaves the field empty.
void appendCsvRow(std::string& out, std::string_view table, std::string_view key,
                  const std::optional<std::string>& name, double bytes, std::string_view share,
                  std::string_view row) {
  out += table;
  out.push_back(',');
  appendCsvField(out, key);
  out.push_back(',');
  appendCsvName(out, name);
  out += ",,,";
  appendCsvNumber(out, bytes);
  out.push_back(',');
  out += csvNumber(share);
  out.push_back(',');
  out += row;
  out += kCsvLineEnd;
}

// Two rows per group of HOST_GROUPS: the bytes its hosts sent, then those
// they received.
void appendCsvGroups(std::string& out, const RunFigures& f) {
  for (const GroupFigure& g : f.groups) {
    appendCsvRow(out, "group", g.name, std::nullopt, g.sent, {}, "group_sent");
    appendCsvRow(out, "group", g.name, std::nullopt, g.received, {}, "group_received");
  }
}

// Partners are written on a fast path when the whole row allows it: keys
// of at most this many bytes, all plain, whole byte counts, no names.
constexpr std::size_t kLongestFastKey = 64;
// The most a fast partner takes in each document, the CSV row's prefix
// aside.
constexpr std::size_t kFastJsonPartner = 128;
constexpr std::size_t kFastCsvPartner = 112;

// Bytes that need nothing done in either document: printable ASCII but
// the quote, the backslash and the comma.
constexpr std::array<bool, 256> kPlainInBoth = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x7F; ++c) {
    plain[static_cast<std::size_t>(c)] = c != '"' && c != '\\' && c != ',';
  }
  return plain;
}();

bool wholeBytes(double bytes) {
  return bytes >= 0 && bytes < 9007199254740992.0 &&
         static_cast<double>(static_cast<std::uint64_t>(bytes)) == bytes;
}

// Whether any of the eight bytes of `w` is outside 0x20..0x7E or one of
// '"', ',' and '\\', tested on the whole word at once.
bool wordNeedsCare(std::uint64_t w) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  auto hasZero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHigh; };
  const std::uint64_t below = (w - kOnes * 0x20) & ~w & kHigh;    // a byte < 0x20
  const std::uint64_t above = ((w + kOnes * (127 - 0x7E)) | w) & kHigh;  // a byte > 0x7E
  return (below | above | hasZero(w ^ (kOnes * '"')) | hasZero(w ^ (kOnes * ',')) |
          hasZero(w ^ (kOnes * '\\'))) != 0;
}

// A key the fast path takes as it is. Keys are mostly addresses of 7 to 15
// bytes: tested a word at a time, the last word overlapping.
bool plainKey(std::string_view key) {
  const std::size_t n = key.size();
  if (n > kLongestFastKey) return false;
  if (n < 8) {
    for (char c : key) {
      if (!kPlainInBoth[static_cast<unsigned char>(c)]) return false;
    }
    return true;
  }
  std::uint64_t w;
  for (std::size_t i = 0; i + 8 <= n; i += 8) {
    std::memcpy(&w, key.data() + i, 8);
    if (wordNeedsCare(w)) return false;
  }
  std::memcpy(&w, key.data() + n - 8, 8);
  return !wordNeedsCare(w);
}

template <std::size_t N>
char* put(char* at, const char (&literal)[N]) {
  std::memcpy(at, literal, N - 1);
  return at + N - 1;
}

// Copies at most 64 bytes with a few fixed-size, overlapping moves instead
// of a call to memcpy of a variable size.
inline char* putShort(char* at, const char* from, std::size_t n) {
  if (n >= 16) {
    for (std::size_t i = 0; i + 16 <= n; i += 16) std::memcpy(at + i, from + i, 16);
    std::memcpy(at + n - 16, from + n - 16, 16);
  } else if (n >= 8) {
    std::memcpy(at, from, 8);
    std::memcpy(at + n - 8, from + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(at, from, 4);
    std::memcpy(at + n - 4, from + n - 4, 4);
  } else {
    for (std::size_t i = 0; i < n; ++i) at[i] = from[i];
  }
  return at + n;
}

inline char* putLong(char* at, std::string_view text) {
  if (text.size() <= 64) return putShort(at, text.data(), text.size());
  std::memcpy(at, text.data(), text.size());
  return at + text.size();
}

// Text written through a pointer into a buffer on the stack and appended
// to `out` when the buffer fills: no zero-filling, no size checks per
// piece.
class StackText {
 public:
  explicit StackText(std::string* out) : out_(out) {}
  ~StackText() { flush(); }
  StackText(const StackText&) = delete;
  StackText& operator=(const StackText&) = delete;

  // Where the next `n` bytes may be written.
  char* room(std::size_t n) {
    if (static_cast<std::size_t>(buf_ + sizeof buf_ - at_) < n) flush();
    if (n > sizeof buf_) {
      big_.resize(n);
      return big_.data();
    }
    return at_;
  }
  // Hands what was written so far on to `out`.
  void flush() {
    if (out_ && at_ != buf_) out_->append(buf_, static_cast<std::size_t>(at_ - buf_));
    at_ = buf_;
  }
  // The end of what was written since room().
  void done(char* end) {
    if (!big_.empty()) {
      out_->append(big_.data(), static_cast<std::size_t>(end - big_.data()));
      big_.clear();
      return;
    }
    at_ = end;
  }

 private:
  std::string* out_;
  char buf_[16384];
  char* at_ = buf_;
  std::string big_;  // a piece longer than the buffer
};

}  // namespace

// The partners of one entry row. Nearly all have a plain key, a whole
// byte count and no name: those go through a buffer on the stack with
// fixed-size moves. Any other partner (names, keys to escape or map, other
// byte counts) is written piece by piece, in its place.
void TrafficExport::partners(std::string* json, std::string_view csvPrefix,
                             const TrafficRow& row) {
  const bool names = table_->namesPartners();
  StackText j(json), c(csvSink_ ? &csv_ : nullptr);
  const std::size_t csvRoom = csvPrefix.size() + kFastCsvPartner;
  bool first = true;
  for (const TrafficCell& cell : row.cells()) {
    if (cell.key == SUMME) continue;
    if (names || !wholeBytes(cell.value) || !plainKey(cell.key)) {
      j.flush();
      c.flush();
      slowPartner(json, csvPrefix, table_->partner(cell), first);
      first = false;
      continue;
    }
    char digits[24];
    const std::size_t length = static_cast<std::size_t>(
        std::to_chars(digits, digits + sizeof digits, static_cast<std::uint64_t>(cell.value))
            .ptr -
        digits);
    if (json) {
      char* at = j.room(kFastJsonPartner);
      at = first ? put(at, "{\"key\":\"") : put(at, ",{\"key\":\"");
      at = putShort(at, cell.key.data(), cell.key.size());
      at = put(at, "\",\"name\":null,\"bytes\":");
      at = putShort(at, digits, length);
      *at++ = '}';
      j.done(at);
    }
    if (csvSink_) {
      char* at = c.room(csvRoom);
      at = putLong(at, csvPrefix);
      at = putShort(at, cell.key.data(), cell.key.size());
      at = put(at, ",,");
      at = putShort(at, digits, length);
      at = put(at, ",,partner\r\n");
      c.done(at);
    }
    first = false;
  }
}

void TrafficExport::slowPartner(std::string* json, std::string_view csvPrefix,
                                const PartnerFigure& p, bool first) {
  if (json) {
    *json += first ? "{\"key\":" : ",{\"key\":";
    appendJsonString(*json, p.key);
    appendJsonName(*json, p.name);
    *json += ",\"bytes\":";
    appendJsonNumber(*json, p.bytes);
    json->push_back('}');
  }
  if (csvSink_) {
    csv_ += csvPrefix;
    appendCsvField(csv_, p.key);
    csv_.push_back(',');
    appendCsvName(csv_, p.name);
    csv_.push_back(',');
    appendCsvNumber(csv_, p.bytes);
    csv_ += ",,partner";
    csv_ += kCsvLineEnd;
  }
}

TrafficExport::TrafficExport(Sink* json, Sink* csv, bool partners)
    : jsonSink_(json), csvSink_(csv), partners_(partners), w_(json_) {}

void TrafficExport::begin(const RunFigures& f) {
  if (csvSink_) csv_ += kCsvHeader;
  if (!jsonSink_) {
    // The service and day rows close the CSV file; they are formatted here
    // (with the JSON document's when there is one) and kept until then.
    for (const ServiceFigure& s : f.services) {
      appendCsvRow(csvTail_, "service", s.key, s.name, s.bytes, NumberText(s.share).text(),
                   "service");
    }
    for (const DayFigure& d : f.days) {
      appendCsvRow(csvTail_, "day", d.date, std::nullopt, d.bytes, {}, "day");
    }
    appendCsvGroups(csvTail_, f);
    return;
  }
  writeRunHead(f);
  writeServices(f);
  writeDays(f);
  writeGroups(f);
  w_.newLine();
  w_.key("tables");
  w_.beginArray();
}

void TrafficExport::writeRunHead(const RunFigures& f) {
  w_.beginObject();
  w_.newLine();
  w_.key("format");
  w_.string("loomtabulator-traffic");
  w_.newLine();
  w_.key("format_version");
  // 2: the CSV file's last column "row".
  w_.integer(2);
  w_.newLine();
  w_.key("generator");
  w_.beginObject();
  w_.key("name");
  w_.string("LOOMtabulator");
  w_.key("version");
  w_.string(f.version);
  w_.endObject();
  w_.newLine();
  w_.key("created");
  w_.string(f.created);
  w_.newLine();
  w_.key("generated_at");
  w_.optionalString(f.generatedAt);
  w_.newLine();
  w_.key("logs");
  w_.beginArray();
  for (const std::string& log : f.logs) w_.string(log);
  w_.endArray();
  w_.newLine();
  w_.key("router");
  w_.optionalString(f.router);
  w_.newLine();
  w_.key("date");
  w_.optionalString(f.date);
  w_.newLine();
  w_.key("output_level");
  w_.string(f.level);
  w_.newLine();
  w_.key("output_format");
  w_.string(f.format);
  w_.newLine();
  w_.key("records");
  w_.beginObject();
  w_.key("analyzed");
  w_.integer(f.records.analyzed);
  w_.key("matched");
  w_.integer(f.records.matched);
  w_.key("dropped");
  w_.integer(f.records.dropped);
  w_.endObject();
  w_.newLine();
  w_.key("total_bytes");
  w_.number(f.totalBytes);
  w_.newLine();
  w_.key("services_watermark");
  w_.number(f.servicesWatermark);
}

void TrafficExport::writeServices(const RunFigures& f) {
  w_.newLine();
  w_.key("services");
  w_.beginArray();
  // Up to 65536 of them: formatted directly, like the entries.
  for (const ServiceFigure& s : f.services) {
    const NumberText share(s.share);
    w_.newLine();
    std::string& o = w_.valueText();
    o += "{\"service\":";
    appendJsonString(o, s.key);
    appendJsonName(o, s.name);
    o += ",\"bytes\":";
    appendJsonNumber(o, s.bytes);
    o += ",\"share\":";
    o += share.text();
    o.push_back('}');
    if (csvSink_) appendCsvRow(csvTail_, "service", s.key, s.name, s.bytes, share.text(), "service");
  }
  w_.newLine();
  w_.endArray();
}

void TrafficExport::writeDays(const RunFigures& f) {
  w_.newLine();
  w_.key("days");
  w_.beginArray();
  for (const DayFigure& d : f.days) {
    w_.newLine();
    w_.beginObject();
    w_.key("date");
    w_.string(d.date);
    w_.key("bytes");
    w_.number(d.bytes);
    w_.endObject();
    if (csvSink_) appendCsvRow(csvTail_, "day", d.date, std::nullopt, d.bytes, {}, "day");
  }
  w_.newLine();
  w_.endArray();
}

void TrafficExport::writeGroups(const RunFigures& f) {
  if (f.groups.empty()) return;
  w_.newLine();
  w_.key("groups");
  w_.beginArray();
  for (const GroupFigure& g : f.groups) {
    w_.newLine();
    w_.beginObject();
    w_.key("group");
    w_.string(g.name);
    w_.key("sent");
    w_.number(g.sent);
    w_.key("received");
    w_.number(g.received);
    w_.endObject();
  }
  w_.newLine();
  w_.endArray();
  if (csvSink_) appendCsvGroups(csvTail_, f);
}

void TrafficExport::beginTable(const TableFigures& table) {
  table_ = &table;
  if (!jsonSink_) return;
  w_.newLine();
  w_.beginObject();
  w_.key("table");
  w_.string(tableName(table_->kind()));
  w_.key("entries");
  w_.beginArray();
}

void TrafficExport::entry(std::string_view key, const TrafficRow& row) {
  // The hot path of a LONG export: each entry and partner is formatted
  // straight into both documents in one pass over the row's cells.
  const EntryFigure e = table_->entry(key, row);
  const std::string_view table = tableName(table_->kind());
  std::string* json = nullptr;
  if (jsonSink_) {
    w_.newLine();
    json = &w_.valueText();
    *json += "{\"key\":";
    appendJsonString(*json, e.key);
    appendJsonName(*json, e.name);
    *json += ",\"bytes\":";
    appendJsonNumber(*json, e.bytes);
  }
  const NumberText share(e.share);
  if (json) {
    *json += ",\"share\":";
    *json += share.text();
  }
  if (csvSink_) appendCsvRow(csv_, table, e.key, e.name, e.bytes, share.text(), "entry");

  if (partners_) {
    if (json) *json += ",\"partners\":[";
    // table,key,name, of every partner row of the entry.
    std::string csvPrefix;
    if (csvSink_) {
      csvPrefix += table;
      csvPrefix.push_back(',');
      appendCsvField(csvPrefix, e.key);
      csvPrefix.push_back(',');
      appendCsvName(csvPrefix, e.name);
      csvPrefix.push_back(',');
    }
    partners(json, csvPrefix, row);
    if (json) json->push_back(']');
  }
  if (json) json->push_back('}');
  flushSome();
}

void TrafficExport::endTable() {
  if (jsonSink_) {
    w_.newLine();
    w_.endArray();
    w_.endObject();
  }
  table_ = nullptr;
}

void TrafficExport::finish() {
  if (jsonSink_) {
    w_.newLine();
    w_.endArray();  // tables
    w_.newLine();
    w_.endObject();
    json_.push_back('\n');
  }
  if (csvSink_) {
    csv_ += csvTail_;
    csvTail_.clear();
  }
  if (jsonSink_ && !json_.empty()) jsonSink_->write(json_);
  if (csvSink_ && !csv_.empty()) csvSink_->write(csv_);
  json_.clear();
  csv_.clear();
}

void TrafficExport::flushSome() {
  if (json_.size() >= kChunk) {
    jsonSink_->write(json_);
    json_.clear();
  }
  if (csv_.size() >= kChunk) {
    csvSink_->write(csv_);
    csv_.clear();
  }
}

}  // namespace loom

// parseLogfile: one pass over the router's log, from the accounting lines
// through the router, date, drop and account stages into the tables.
#include <memory>
#include <optional>
#include <string>

#include "accounting/record_reader.h"
#include "accounting/endpoint.h"
#include "accounting/field_cutter.h"
#include "accounting/filter_stages.h"
#include "accounting/line_pattern.h"
#include "accounting/rfc3339_stamp.h"
#include "config/text_value.h"
#include "input/log_files.h"
#include "output/sink.h"

namespace loom {

namespace {

constexpr std::string_view kMarker = "ACCT: INET:";

// Whether `text` is the short `word`, compared byte by byte: for a few
// bytes a call to memcmp costs more than the comparison.
template <std::size_t N>
bool isWord(std::string_view text, const char (&word)[N]) {
  if (text.size() != N - 1) return false;
  bool same = true;
  for (std::size_t i = 0; i + 1 < N; ++i) same &= text[i] == word[i];
  return same;
}

std::string_view interfaceKey(std::string_view text) {
  return isWord(text, "0") ? kBrickInterface : text;
}

// The service key: FTP data (port 20) counts as FTP (21), and every
// connection from an NNTP port (119) as NNTP.
std::string_view serviceKey(std::string_view srcPort, std::string_view destPort) {
  if (isWord(srcPort, "20")) destPort = "21";
  if (isWord(destPort, "20")) destPort = "21";
  if (isWord(srcPort, "119")) destPort = "119";
  return destPort;
}

// The hour of a timestamp field "HH:MM:SS", -1 when it has another form.
int hourOf(std::string_view time) {
  if (time.size() < 3 || time[2] != ':') return -1;
  const unsigned tens = static_cast<unsigned char>(time[0] - '0');
  const unsigned ones = static_cast<unsigned char>(time[1] - '0');
  if (tens > 9 || ones > 9) return -1;
  const int hour = static_cast<int>(tens * 10 + ones);
  return hour < 24 ? hour : -1;
}

// The records of one reader's lines, from the router test to the account
// stage, into `counters` and through `stages`.
void readRecords(const RecordFilters& f, AccountingCounters& counters, MarkerLineReader& reader,
                 FilterStages& stages) {
  std::optional<LinePattern> router;
  if (f.router) {
    router.emplace(*f.router, "Error: Incorrect regular expression for BRICK_NAME. Exiting.\n");
  }
  std::optional<LinePattern> date;
  if (f.date) {
    date.emplace(*f.date, "Error: Incorrect regular expression for the date. Exiting.\n");
  }
  std::string_view zeile;  // without its "\n"; a "\r" stays
  Fields felder;
  std::string twin;  // the traditional text of a line stamped in RFC 3339 form
  while (reader.next(zeile)) {
    const std::optional<Rfc3339Stamp> stamp = leadingRfc3339Stamp(zeile);
    if (router && !router->search(stamp ? traditionalLine(*stamp, twin) : zeile)) continue;
    ++counters.anzahlacctzeilen;

    if (stamp) {
      cutTraditionalFields(*stamp, felder);
    } else {
      cutFields(zeile, felder);
    }
    if (date && !date->search(felder[kDateField])) continue;

    // The fields lie in the line, whose bytes around them may be loaded.
    const AddressedEndpoint src = readEndpoint(felder[kSourceField], zeile);
    const AddressedEndpoint dest = readEndpoint(felder[kDestinationField], zeile);
    const double connectionsumme = numericValue(felder[kFirstBytesField], zeile) +
                                   numericValue(felder[kSecondBytesField], zeile);
    // Both stages test the same two numbers.
    const std::uint32_t aktSrc = src.ip;
    const std::uint32_t aktDest = dest.ip;

    if (!f.nothingToDrop && stages.checkDropFilters(aktSrc, aktDest)) continue;

    counters.mindestensEiner = true;
    ++counters.matchedacctzeilen;

    AccountingRecord eintrag;
    eintrag.SRCIP = src.address;
    eintrag.SRCIF = interfaceKey(src.interface);
    eintrag.DESTIP = dest.address;
    eintrag.DESTIF = interfaceKey(dest.interface);
    eintrag.DIENST = serviceKey(src.port, dest.port);
    eintrag.BYTES = connectionsumme;
    eintrag.DATE = felder[kDateField];
    eintrag.HOUR = hourOf(felder[kTimeField]);
    eintrag.quadsRead = true;
    eintrag.srcIsQuad = src.quad;
    eintrag.destIsQuad = dest.quad;
    eintrag.srcQuad = src.ip;
    eintrag.destQuad = dest.ip;
    stages.noteMatched(eintrag);
    stages.accountRecord(eintrag, aktSrc, aktDest);
  }
}

// The skipped lines are counted as they are told, not here.
void addCounters(AccountingCounters& to, const AccountingCounters& from) {
  to.anzahlacctzeilen += from.anzahlacctzeilen;
  to.matchedacctzeilen += from.matchedacctzeilen;
  to.countDropped += from.countDropped;
  to.mindestensEiner = to.mindestensEiner || from.mindestensEiner;
}

// The records of one slice of a big file: counted, summed and written on
// their own until they are merged.
struct SliceRecords final : LineConsumer {
  explicit SliceRecords(const LogReading& r)
      : filters(r.filters), stages(r.filters, r.keep, r.state.dotMaskBits, counters, tables, out) {}
  void read(MarkerLineReader& lines) override { readRecords(filters, counters, lines, stages); }

  const RecordFilters& filters;
  AccountingCounters counters;
  TrafficTables tables;
  StringSink out;
  FilterStages stages;
};

// The records of the whole log, into the run's counters and, through
// `stages`, its tables.
class LogRecords final : public LogLines {
 public:
  LogRecords(LogReading& r, FilterStages& stages) : r_(r), stages_(stages) {}

  void read(MarkerLineReader& lines) override {
    readRecords(r_.filters, r_.counters, lines, stages_);
  }
  void lineSkipped() override { ++r_.counters.overlongLines; }
  bool orderFree() override { return stages_.accumulator().orderFree(); }
  std::unique_ptr<LineConsumer> slice() override { return std::make_unique<SliceRecords>(r_); }
  bool merge(LineConsumer& slice) override {
    SliceRecords& next = static_cast<SliceRecords&>(slice);
    TrafficAccumulator& sums = stages_.accumulator();
    TrafficAccumulator& nextSums = next.stages.accumulator();
    if (!sums.orderFree() || !nextSums.orderFree() ||
        !(sums.absoluteSum() + nextSums.absoluteSum() <= 9007199254740992.0)) {
      return false;
    }
    sums.mergeFrom(nextSums);
    addCounters(r_.counters, next.counters);
    return true;
  }
  void addCounts(LineConsumer& slice) override {
    addCounters(r_.counters, static_cast<SliceRecords&>(slice).counters);
  }
  void passOnStop(LineConsumer& slice) override {
    r_.out.write(static_cast<SliceRecords&>(slice).out.str());
  }

 private:
  LogReading& r_;
  FilterStages& stages_;
};

}  // namespace

void parseLogfile(const std::vector<std::string>& names, LogReading& r) {
  // The files are one log: one set of sums and counters over all of them.
  FilterStages stages(r.filters, r.keep, r.state.dotMaskBits, r.counters, r.tables, r.out);
  LogRecords records(r, stages);
  readLogFiles(names, LogFilesReading{kMarker, r.state, r.err, r.stderrIsTerminal}, records);
  stages.finish();
}

}  // namespace loom

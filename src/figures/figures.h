#pragma once
// The run's figures, computed once per run and read by every document: what
// the run was, its record counts, the grand total, every service and the
// breakdown's rule, the bytes per day, and per table its entries with names
// and shares, their partners and the top ten. Entries are read from the
// tables as they stand and never copied, so the cells of a LONG run are
// held in memory only once.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/host_groups.h"
#include "tables/traffic_table.h"
#include "config/run_options.h"
#include "config/settings.h"
#include "figures/name_cache.h"
#include "figures/name_lookup.h"

namespace loom {

// The four tables in the order of the report's sections.
enum class TableKind { SourceAddress, DestinationAddress, SourceInterface, DestinationInterface };
inline constexpr std::array<TableKind, 4> kTableKinds = {
    TableKind::SourceAddress, TableKind::DestinationAddress, TableKind::SourceInterface,
    TableKind::DestinationInterface};

// "source_address", "destination_address", "source_interface",
// "destination_interface".
std::string_view tableName(TableKind kind);
const TrafficTable& tableOf(const TrafficTables& tables, TableKind kind);

// Whether a table's entry keys / partner keys are shown by host name: the
// address tables follow RESOLVE_SRC_IP and RESOLVE_DEST_IP, each for the
// side it lists; interfaces are never looked up.
bool resolvesRows(TableKind kind, const RunOptions& options);
bool resolvesColumns(TableKind kind, const RunOptions& options);

// A host name for an address text, nullopt when there is none.
using HostNameFunction = std::function<std::optional<std::string>(std::string_view address)>;
// The services database's name of a service key, or the key itself.
using ServiceNameFunction = std::function<std::string(std::string_view key)>;

struct RecordCounts {
  std::uint64_t analyzed = 0;  // accounting lines of the router
  std::uint64_t matched = 0;   // lines past the date and the drop networks
  std::uint64_t dropped = 0;   // lines a drop network left out
};

// `share` is always bytes / total bytes as a fraction, 0 when the total is 0.
struct ServiceFigure {
  std::string_view key;
  // The name the breakdown shows for the service when it differs from the
  // key; none for services summed into MISC.
  std::optional<std::string> name;
  double bytes = 0;
  double share = 0;
};

struct DayFigure {
  std::string_view date;  // the records' date text
  double bytes = 0;
};

// A group of HOST_GROUPS, or the ungrouped local hosts, over the run.
struct GroupFigure {
  std::string name;  // the group's name, or kUngrouped
  double sent = 0;      // the bytes its hosts sent
  double received = 0;  // ... and received
};

// The groups of `groups` in their order, then kUngrouped: the sums of the
// local hosts of every date of `detail`, a host of several groups counted
// in each and a host of none in kUngrouped.
std::vector<GroupFigure> groupFigures(const HostGroups& groups, const DayDetail& detail);

struct RunFigures {
  std::string version;                     // the program's version text
  std::string created;                     // the date text of the titles
  std::optional<std::string> generatedAt;  // the same moment in ISO 8601
  std::vector<std::string> logs;           // log file names as given
  std::optional<std::string> router;       // BRICK_NAME when it is set
  std::optional<std::string> date;         // the analysed date when it is set
  std::string level;                       // COMPACT, SHORT, LONG
  std::string format;                      // TEXT, HTML, BOTH
  RecordCounts records;
  double totalBytes = 0;
  double servicesWatermark = 0;            // percent
  std::vector<ServiceFigure> services;     // ascending key order, no MISC
  std::vector<DayFigure> days;             // calendar order, then other texts
  bool hasServices = false;                // the tables have their "SUMME" row
  std::vector<GroupFigure> groups;         // with HOST_GROUPS only (groupFigures)
};

// `lokalzeit` is the run's date text; the figures point into `tables`.
// `groups` is HOST_GROUPS when it is set.
RunFigures collectRunFigures(std::string_view version, const RunOptions& options,
                             std::string_view lokalzeit,
                             const RecordCounts& records, const TrafficTables& tables,
                             const ServiceNameFunction& serviceName,
                             const HostGroups* groups = nullptr);

// Whether a service of this share (in percent) gets a line of its own in
// the breakdown; the others are summed as MISC.
inline bool listedService(double percent, double watermark) { return percent >= watermark; }

// One line of the service breakdown. Shares here are percentOfTotal's, so
// they print exactly as in the reports.
struct ServiceLine {
  std::string label;  // the service's name in capitals, its key, or "MISC"
  double bytes = 0;
  double percent = 0;
  bool misc = false;
};

// The breakdown as every document shows it: every service whose share
// reaches the watermark in key order, then MISC when its sum is above 0.
// The shares are of the run's grand total.
std::vector<ServiceLine> serviceBreakdown(const RunFigures& run);

struct EntryFigure {
  std::string_view key;
  std::optional<std::string> name;  // the host name shown, when it differs
  double bytes = 0;                 // the entry's subtotal
  double share = 0;
};

struct PartnerFigure {
  std::string_view key;
  std::optional<std::string> name;
  double bytes = 0;
};

// One place of a top ten: the entries sharing one subtotal, in key order.
struct TopPlace {
  std::string text;  // the subtotal's text form, which the group shares
  double bytes = 0;
  double share = 0;
  std::vector<std::string_view> keys;
};

class TableFigures {
 public:
  // `hostName` is asked only for the sides that the options resolve.
  TableFigures(TableKind kind, const TrafficTable& table, const RunOptions& options,
               HostNameFunction hostName);
  TableFigures(TableKind kind, const TrafficTable& table, const Settings& settings,
               HostNameFunction hostName);

  TableKind kind() const { return kind_; }
  const TrafficTable& table() const { return *table_; }
  double total() const { return total_; }
  // Whether entry keys / partner keys are shown by host name.
  bool resolvesRows() const { return resolveRows_; }
  bool resolvesColumns() const { return resolveColumns_; }

  // Whether partners may carry a host name.
  bool namesPartners() const { return resolveColumns_ && hostName_ != nullptr; }

  // An entry row: every row but "SUMME".
  EntryFigure entry(std::string_view key, const TrafficRow& row) const;
  // A partner cell of an entry row: every cell but "SUMME".
  PartnerFigure partner(const TrafficCell& cell) const;

  // The entry rows in ascending key order, the order of the listings.
  template <typename F>
  void forEachEntryRow(F f) const {
    for (const TrafficRow& row : table_->rows()) {
      if (row.key() != SUMME) f(row.key(), row);
    }
  }
  template <typename F>
  void forEachPartner(const TrafficRow& row, F f) const {
    for (const TrafficCell& cell : row.cells()) {
      if (cell.key != SUMME) f(partner(cell));
    }
  }

  // The ten largest subtotals, largest first: entries are grouped by the
  // text form of their subtotal, a group's bytes are read back from that
  // text, and equal values rank by the text. Worked out on the first call.
  const std::vector<TopPlace>& topTen() const;

 private:
  std::optional<std::string> nameOf(std::string_view key, bool resolve) const;

  TableKind kind_;
  const TrafficTable* table_;
  double total_;
  bool resolveRows_;
  bool resolveColumns_;
  HostNameFunction hostName_;
  mutable std::optional<std::vector<TopPlace>> topTen_;
};

// Everything the documents of a run read, in one place: the run's figures
// and the four tables in the report's order.
struct Figures {
  RunFigures run;
  std::vector<TableFigures> tables;
};

// The figures of a run. Host names come from `cache`, asking `lookup` only
// for addresses it has no answer for yet (no lookup: no names); they add
// nothing to the run log's counts.
Figures collectFigures(std::string_view version, const RunOptions& options,
                       std::string_view lokalzeit, const RecordCounts& records,
                       const TrafficTables& tables, NameLookup* lookup, NameCache& cache,
                       const HostGroups* groups = nullptr);

// A share as the documents give it: value / total, 0 when the total is 0.
inline double shareOf(double value, double total) { return total == 0 ? 0.0 : value / total; }

}  // namespace loom

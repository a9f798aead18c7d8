#include "figures/figures.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "config/text_value.h"
#include "output/calendar.h"
#include "figures/format.h"
#include "figures/iso_time.h"
#include "figures/names.h"

namespace loom {

namespace {

// The subtotal a top-ten group's text stands for. The text form of a sum
// past the range of a double is "inf", which numericValue reads as 0; it is
// the largest of all.
double groupValue(const std::string& text) {
  return text == "inf" ? std::numeric_limits<double>::infinity() : numericValue(text);
}

}  // namespace

std::string_view tableName(TableKind kind) {
  switch (kind) {
    case TableKind::SourceAddress: return "source_address";
    case TableKind::DestinationAddress: return "destination_address";
    case TableKind::SourceInterface: return "source_interface";
    case TableKind::DestinationInterface: return "destination_interface";
  }
  return {};
}

const TrafficTable& tableOf(const TrafficTables& tables, TableKind kind) {
  switch (kind) {
    case TableKind::SourceAddress: return tables.accS;
    case TableKind::DestinationAddress: return tables.accD;
    case TableKind::SourceInterface: return tables.accSI;
    case TableKind::DestinationInterface: break;
  }
  return tables.accDI;
}

// The source address table lists source addresses against destinations,
// the destination table the reverse.
bool resolvesRows(TableKind kind, const RunOptions& o) {
  if (kind == TableKind::SourceAddress) return o.resolveSrc;
  if (kind == TableKind::DestinationAddress) return o.resolveDest;
  return false;
}

bool resolvesColumns(TableKind kind, const RunOptions& o) {
  if (kind == TableKind::SourceAddress) return o.resolveDest;
  if (kind == TableKind::DestinationAddress) return o.resolveSrc;
  return false;
}

std::vector<GroupFigure> groupFigures(const HostGroups& groups, const DayDetail& detail) {
  std::vector<GroupFigure> figures;
  for (const HostGroup& g : groups.groups()) figures.push_back(GroupFigure{g.name, 0, 0});
  figures.push_back(GroupFigure{std::string(kUngrouped), 0, 0});
  // A host comes back on every date: its groups are found once.
  std::unordered_map<std::string_view, std::vector<std::size_t>> groupsOf;
  for (const auto& day : detail.days()) {
    for (const DayDetail::Host& h : day->hosts) {
      auto it = groupsOf.find(h.host);
      if (it == groupsOf.end()) {
        std::vector<std::size_t> in = groups.groupsOf(h.host);
        if (in.empty()) in.push_back(figures.size() - 1);
        it = groupsOf.emplace(h.host, std::move(in)).first;
      }
      for (std::size_t g : it->second) {
        figures[g].sent += h.sent;
        figures[g].received += h.received;
      }
    }
  }
  return figures;
}

RunFigures collectRunFigures(std::string_view version, const RunOptions& options,
                             std::string_view lokalzeit, const RecordCounts& records,
                             const TrafficTables& tables,
                             const ServiceNameFunction& serviceName, const HostGroups* groups) {
  RunFigures f;
  f.version = std::string(version);
  f.created = std::string(lokalzeit);
  f.generatedAt = isoLocalTime(lokalzeit);
  f.logs = options.logs;
  f.router = options.router;
  f.date = options.date;
  f.level = levelName(options.level);
  f.format = formatName(options.format);
  f.records = records;
  f.servicesWatermark = options.watermark;
  if (groups != nullptr) f.groups = groupFigures(*groups, tables.detail);

  // Every table has the same "SUMME" row; the report reads the first.
  if (const TrafficRow* summe = tables.accS.findRow(SUMME)) {
    f.hasServices = true;
    f.totalBytes = summe->get(GESAMT).value_or(0.0);
    for (const TrafficCell& cell : summe->cells()) {
      if (cell.key == GESAMT) continue;
      ServiceFigure service{cell.key, std::nullopt, cell.value, shareOf(cell.value, f.totalBytes)};
      // Only the services the breakdown lists are named. Naming every port
      // of a big log would cost seconds in the services database.
      if (listedService(percentOfTotal(cell.value, f.totalBytes), f.servicesWatermark)) {
        std::string name = upperAscii(serviceName(cell.key));
        if (name != cell.key) service.name = std::move(name);
      }
      f.services.push_back(std::move(service));
    }
  }

  for (const auto& [date, bytes] : tables.days.sums()) f.days.push_back({date, bytes});
  std::sort(f.days.begin(), f.days.end(),
            [](const DayFigure& a, const DayFigure& b) { return dayBefore(a.date, b.date); });
  return f;
}

std::vector<ServiceLine> serviceBreakdown(const RunFigures& run) {
  std::vector<ServiceLine> lines;
  double sonstiges = 0;  // the bytes of the services below the watermark
  for (const ServiceFigure& s : run.services) {
    const double percent = percentOfTotal(s.bytes, run.totalBytes);
    if (listedService(percent, run.servicesWatermark)) {
      lines.push_back({s.name ? *s.name : std::string(s.key), s.bytes, percent, false});
    } else {
      sonstiges += s.bytes;
    }
  }
  if (sonstiges > 0) {
    lines.push_back({"MISC", sonstiges, percentOfTotal(sonstiges, run.totalBytes), true});
  }
  return lines;
}

TableFigures::TableFigures(TableKind kind, const TrafficTable& table, const RunOptions& options,
                           HostNameFunction hostName)
    : kind_(kind),
      table_(&table),
      total_(table.get(SUMME, GESAMT).value_or(0.0)),
      resolveRows_(loom::resolvesRows(kind, options)),
      resolveColumns_(loom::resolvesColumns(kind, options)),
      hostName_(std::move(hostName)) {}

TableFigures::TableFigures(TableKind kind, const TrafficTable& table, const Settings& settings,
                           HostNameFunction hostName)
    : TableFigures(kind, table, runOptionsOf(settings), std::move(hostName)) {}

std::optional<std::string> TableFigures::nameOf(std::string_view key, bool resolve) const {
  if (!resolve || !hostName_) return std::nullopt;
  std::optional<std::string> name = hostName_(key);
  if (name && (name->empty() || *name == key)) name.reset();
  return name;
}

EntryFigure TableFigures::entry(std::string_view key, const TrafficRow& row) const {
  const double bytes = row.get(SUMME).value_or(0.0);
  return EntryFigure{key, nameOf(key, resolveRows_), bytes, shareOf(bytes, total_)};
}

PartnerFigure TableFigures::partner(const TrafficCell& cell) const {
  return PartnerFigure{cell.key, nameOf(cell.key, resolveColumns_), cell.value};
}

namespace {

// The entry rows that can be among the ten largest subtotals, in table
// order. The text form of a subtotal below 10^15 in size is the value
// rounded to fifteen digits, which never falls as the value grows: the
// groups of the ten largest texts are then among the rows of the largest
// values, taken from the top until the text's value falls with ten groups
// in hand. Every row, with a subtotal that is not finite or that large.
std::vector<const TrafficRow*> topCandidates(std::vector<const TrafficRow*> rows,
                                             std::size_t places) {
  std::vector<std::pair<double, std::size_t>> byBytes;
  byBytes.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const double bytes = rows[i]->get(SUMME).value_or(0.0);
    if (!(std::fabs(bytes) < 1e15)) return rows;
    byBytes.emplace_back(bytes, i);
  }
  std::sort(byBytes.begin(), byBytes.end(),
            [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<std::size_t> kept;
  std::vector<std::string> texts;
  double last = 0;
  for (const auto& [bytes, i] : byBytes) {
    std::string text = textForm(bytes);
    const double value = groupValue(text);
    if (texts.size() >= places && value < last) break;
    if (std::find(texts.begin(), texts.end(), text) == texts.end()) {
      texts.push_back(std::move(text));
    }
    last = value;
    kept.push_back(i);
  }
  std::sort(kept.begin(), kept.end());
  std::vector<const TrafficRow*> candidates;
  candidates.reserve(kept.size());
  for (std::size_t i : kept) candidates.push_back(rows[i]);
  return candidates;
}

}  // namespace

const std::vector<TopPlace>& TableFigures::topTen() const {
  if (topTen_) return *topTen_;
  struct Group {
    std::string text;
    TopPlace place;
  };
  constexpr std::size_t kPlaces = 10;
  std::vector<const TrafficRow*> rows;
  forEachEntryRow([&](std::string_view, const TrafficRow& row) { rows.push_back(&row); });
  std::unordered_map<std::string, std::size_t> groupOf;
  std::vector<Group> groups;
  for (const TrafficRow* row : topCandidates(std::move(rows), kPlaces)) {
    std::string text = textForm(row->get(SUMME).value_or(0.0));
    auto [it, inserted] = groupOf.try_emplace(text, groups.size());
    if (inserted) groups.push_back(Group{text, TopPlace{text, groupValue(text), 0.0, {}}});
    groups[it->second].place.keys.push_back(row->key());
  }
  const std::size_t shown = std::min(groups.size(), kPlaces);
  std::partial_sort(groups.begin(), groups.begin() + static_cast<std::ptrdiff_t>(shown),
                    groups.end(), [](const Group& a, const Group& b) {
                      if (a.place.bytes != b.place.bytes) return a.place.bytes > b.place.bytes;
                      return a.text < b.text;
                    });
  std::vector<TopPlace> places;
  places.reserve(shown);
  for (std::size_t i = 0; i < shown; ++i) {
    places.push_back(std::move(groups[i].place));
    places.back().share = shareOf(places.back().bytes, total_);
  }
  topTen_ = std::move(places);
  return *topTen_;
}

Figures collectFigures(std::string_view version, const RunOptions& options,
                       std::string_view lokalzeit, const RecordCounts& records,
                       const TrafficTables& tables, NameLookup* lookup, NameCache& cache,
                       const HostGroups* groups) {
  // Host names as the reports show them, from the run's cache of answers.
  // The run log counts the lookups of the reports; these add nothing to it.
  HostNameFunction hostName;
  if (lookup != nullptr) {
    hostName = [lookup, &cache](std::string_view address) { return cache.lookup(*lookup, address); };
  }
  Figures f{collectRunFigures(version, options, lokalzeit, records, tables,
                              [lookup](std::string_view key) { return serviceName(lookup, key); },
                              groups),
            {}};
  f.tables.reserve(kTableKinds.size());
  for (TableKind kind : kTableKinds) {
    f.tables.emplace_back(kind, tableOf(tables, kind), options, hostName);
  }
  return f;
}

}  // namespace loom

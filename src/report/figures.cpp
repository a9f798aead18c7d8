/*
 * Gathers the numbers behind the reports from the settings and traffic tables. collectRunFigures
 * makes the figures of the whole run: its head data, services and sorted days. A TableFigures
 * wraps one table and works out entries, partners and the top ten on demand, with shares of the
 * table's total and with names where the settings ask for them. Both read the totals from the
 * table's "SUMME" row, so that row must be complete before they are used.
 */
#include "report/figures.h"

#include <algorithm>
#include <unordered_map>

#include "config/text_value.h"
#include "report/format.h"
#include "report/iso_time.h"

namespace loom {

namespace {

// Only the exact text "YES" counts; an unset setting or "yes" means no.
bool yes(const OptText& setting) { return setting && *setting == "YES"; }

// Day, month and year of a DD.MM.YYYY text.
bool calendarDate(std::string_view s, int& year, int& month, int& day) {
  if (s.size() != 10 || s[2] != '.' || s[5] != '.') return false;
  auto number = [&](std::size_t at, std::size_t count, int& value) {
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
      if (s[i] < '0' || s[i] > '9') return false;
      value = value * 10 + (s[i] - '0');
    }
    return true;
  };
  // Reading stops at the first part that fails. Only ranges are tested, not whether the day
  // exists: 31.02.2024 passes.
  return number(0, 2, day) && number(3, 2, month) && number(6, 4, year) && day >= 1 &&
         day <= 31 && month >= 1 && month <= 12;
}

}  // namespace

// These words go into the JSON and CSV exports as they stand, so changing one changes the output
// format.
std::string_view tableName(TableKind kind) {
  switch (kind) {
    case TableKind::SourceAddress: return "source_address";
    case TableKind::DestinationAddress: return "destination_address";
    case TableKind::SourceInterface: return "source_interface";
    case TableKind::DestinationInterface: return "destination_interface";
  }
  return {};
}

// Runs count from 1 and repeat after four: runs 1 and 5 both give the first kind. The cast comes
// before the remainder, so run 0 wraps round to index 3 instead of a negative one.
TableKind tableKindOfRun(int run) { return kTableKinds[static_cast<std::size_t>(run - 1) % 4]; }

const TrafficTable& tableOf(const TrafficTables& tables, TableKind kind) {
  switch (kind) {
    case TableKind::SourceAddress: return tables.accS;
    case TableKind::DestinationAddress: return tables.accD;
    case TableKind::SourceInterface: return tables.accSI;
    // Leaves the switch for the return below, so that each path returns a table.
    case TableKind::DestinationInterface: break;
  }
  return tables.accDI;
}

// The source address table lists source addresses against destinations,
// the destination table the reverse.
bool resolvesRows(TableKind kind, const Settings& s) {
  if (kind == TableKind::SourceAddress) return yes(s.CFG_RESOLVE_SRC_IP);
  if (kind == TableKind::DestinationAddress) return yes(s.CFG_RESOLVE_DEST_IP);
  return false;
}

// The mirror image of resolvesRows: the columns of one address table are the rows of the other, so
// the two settings change places. Interfaces are never looked up.
bool resolvesColumns(TableKind kind, const Settings& s) {
  if (kind == TableKind::SourceAddress) return yes(s.CFG_RESOLVE_DEST_IP);
  if (kind == TableKind::DestinationAddress) return yes(s.CFG_RESOLVE_SRC_IP);
  return false;
}

// An ordering fit for the sort functions: dates come before other texts, dates go by year, month
// and day, and the rest by their bytes. So 02.01.2024 comes before 01.02.2024, although plain text
// order would say the reverse.
bool dayBefore(std::string_view a, std::string_view b) {
  int ya = 0, ma = 0, da = 0, yb = 0, mb = 0, db = 0;
  const bool dateA = calendarDate(a, ya, ma, da);
  const bool dateB = calendarDate(b, yb, mb, db);
  if (dateA != dateB) return dateA;
  if (dateA && (ya != yb || ma != mb || da != db)) {
    if (ya != yb) return ya < yb;
    if (ma != mb) return ma < mb;
    return da < db;
  }
  return a < b;
}

RunFigures collectRunFigures(std::string_view version, const Settings& settings,
                             std::string_view lokalzeit, const RecordCounts& records,
                             const TrafficTables& tables,
                             const ServiceNameFunction& serviceName) {
  RunFigures f;
  f.version = std::string(version);
  f.created = std::string(lokalzeit);
  f.generatedAt = isoLocalTime(lokalzeit);
  if (settings.logfile) f.logs.push_back(*settings.logfile);
  // The title's rules: a router name counts when it is not empty, a date
  // when it counts as true.
  if (!isEmpty(settings.CFG_BRICK_NAME)) f.router = settings.CFG_BRICK_NAME;
  if (countsAsTrue(settings.CFG_DATE)) f.date = settings.CFG_DATE;
  f.level = settings.CFG_OUTPUT_LEVEL.value_or("");
  f.format = settings.CFG_OUTPUT_FORMAT.value_or("");
  f.records = records;
  f.servicesWatermark = numericValue(settings.CFG_PROZENT.value_or(""));

  // Every table has the same "SUMME" row; the report reads the first.
  if (const TrafficRow* summe = tables.accS.findRow(SUMME)) {
    f.totalBytes = summe->get(GESAMT).value_or(0.0);
    for (const TrafficCell& cell : summe->cells()) {
      // This cell is the total itself; as a service it would count all traffic a second time.
      if (cell.key == GESAMT) continue;
      ServiceFigure service{cell.key, std::nullopt, cell.value, shareOf(cell.value, f.totalBytes)};
      // The breakdown's own test: only services at or above the watermark
      // are named there. Naming every port of a big log would cost seconds
      // in the services database.
      if (percentOfTotal(cell.value, f.totalBytes) >= f.servicesWatermark) {
        std::string name = upperAscii(serviceName(cell.key));
        // A name that only repeats the key is dropped, so a name that is set tells the reader
        // something new.
        if (name != cell.key) service.name = std::move(name);
      }
      f.services.push_back(std::move(service));
    }
  }

  for (const auto& [date, bytes] : tables.days.sums()) f.days.push_back({date, bytes});
  // Sorted here once, so the exports can write the days in the order they find them.
  std::sort(f.days.begin(), f.days.end(),
            [](const DayFigure& a, const DayFigure& b) { return dayBefore(a.date, b.date); });
  return f;
}

// Keeps the address of the table, which must outlive this object. The total is read once here;
// rows added to the table later would not change it.
TableFigures::TableFigures(TableKind kind, const TrafficTable& table, const Settings& settings,
                           HostNameFunction hostName)
    : kind_(kind),
      table_(&table),
      total_(table.get(SUMME, GESAMT).value_or(0.0)),
      resolveRows_(resolvesRows(kind, settings)),
      resolveColumns_(resolvesColumns(kind, settings)),
      hostName_(std::move(hostName)) {}

// Gives no name when lookups are off, when there is no function for them, or when the answer is
// empty or just the key. Callers can show any name they get without testing it again.
std::optional<std::string> TableFigures::nameOf(std::string_view key, bool resolve) const {
  if (!resolve || !hostName_) return std::nullopt;
  std::optional<std::string> name = hostName_(key);
  if (name && (name->empty() || *name == key)) name.reset();
  return name;
}

// An entry without a "SUMME" cell counts as 0 bytes. The share is of the whole table's total.
EntryFigure TableFigures::entry(std::string_view key, const TrafficRow& row) const {
  const double bytes = row.get(SUMME).value_or(0.0);
  return EntryFigure{key, nameOf(key, resolveRows_), bytes, shareOf(bytes, total_)};
}

// Only the name and the bytes are given: a partner has no share. Its name follows the column
// setting, not the row setting.
PartnerFigure TableFigures::partner(const TrafficCell& cell) const {
  return PartnerFigure{cell.key, nameOf(cell.key, resolveColumns_), cell.value};
}

// A place is a group of entries with the same subtotal, not one entry: subtotals 900, 500 and 500
// give two places, the second with two keys. Up to ten places are returned, fewer when there are
// fewer distinct subtotals, and none for a table without entries.
std::vector<TopPlace> TableFigures::topTen() const {
  // The report groups entries by the text form of their subtotal, reads a
  // group's bytes back from that text, and ranks equal values by the text.
  struct Group {
    std::string text;
    TopPlace place;
  };
  std::unordered_map<std::string, std::size_t> groupOf;
  std::vector<Group> groups;
  forEachEntryRow([&](std::string_view key, const TrafficRow& row) {
    std::string text = textForm(row.get(SUMME).value_or(0.0));
    // The map stores a position, not a pointer, since groups may move its elements as it grows.
    // groups.size() is the position the new group takes in the next line.
    auto [it, inserted] = groupOf.try_emplace(text, groups.size());
    if (inserted) groups.push_back(Group{text, TopPlace{numericValue(text), 0.0, {}}});
    groups[it->second].place.keys.push_back(key);
  });
  constexpr std::size_t kPlaces = 10;
  const std::size_t shown = std::min(groups.size(), kPlaces);
  // Puts only the places shown in order, which is cheaper than sorting all groups. Each text
  // occurs in one group only, so comparing it settles every tie the same way each time.
  std::partial_sort(groups.begin(), groups.begin() + static_cast<std::ptrdiff_t>(shown),
                    groups.end(), [](const Group& a, const Group& b) {
                      if (a.place.bytes != b.place.bytes) return a.place.bytes > b.place.bytes;
                      return a.text < b.text;
                    });
  std::vector<TopPlace> places;
  places.reserve(shown);
  for (std::size_t i = 0; i < shown; ++i) {
    places.push_back(std::move(groups[i].place));
    // The share was set to 0 when the group was made and is worked out only for the places
    // returned.
    places.back().share = shareOf(places.back().bytes, total_);
  }
  return places;
}

}  // namespace loom

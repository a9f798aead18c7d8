// The ten largest subtotals of a table: entries grouped by the text of
// their subtotal, against a plain grouping of every row, for tables of
// ties, of values that share a text only after rounding, and of values
// that are not finite or too large for a short cut.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "config/text_value.h"
#include "figures/figures.h"
#include "figures/format.h"

namespace {

using loom::TopPlace;

// Every row's text form grouped, ranked by the text's value and then the
// text, the first ten kept; keys in table order.
std::vector<TopPlace> plainTopTen(const loom::TrafficTable& table) {
  std::map<std::string, TopPlace> groups;
  for (const loom::TrafficRow& row : table.rows()) {
    if (row.key() == loom::SUMME) continue;
    const std::string text = loom::textForm(row.get(loom::SUMME).value_or(0.0));
    TopPlace& place = groups[text];
    place.text = text;
    place.bytes = text == "inf" ? std::numeric_limits<double>::infinity()
                                : loom::numericValue(text);
    place.keys.push_back(row.key());
  }
  std::vector<TopPlace> places;
  for (auto& [text, place] : groups) places.push_back(place);
  std::stable_sort(places.begin(), places.end(), [](const TopPlace& a, const TopPlace& b) {
    if (a.bytes != b.bytes) return a.bytes > b.bytes;
    return a.text < b.text;
  });
  if (places.size() > 10) places.resize(10);
  return places;
}

TEST(TopTenGroups, EqualsAGroupingOfEveryRow) {
  std::mt19937_64 rng(17);
  const std::vector<std::function<double()>> kinds = {
      // few distinct values: many ties
      [&] { return double(rng() % 12); },
      // whole counts of a busy log
      [&] { return double(rng() % 1000000); },
      // fractions near 10^14: many share a text only after rounding
      [&] { return 1e14 + double(rng() % 200) / 10.0; },
      // negative and fractional sums
      [&] { return (double(rng() % 2000) - 1000.0) / 8.0; },
      // near and past the short cut's bound
      [&] { return 9.99999999999999e14 + double(rng() % 4) * 0.25; },
  };
  const std::vector<double> oddOnes = {std::nan(""), std::numeric_limits<double>::infinity(),
                                       -std::numeric_limits<double>::infinity(), 3e15, -0.0};
  for (int round = 0; round < 300; ++round) {
    loom::TrafficTable table;
    const std::size_t rows = 1 + rng() % 60;
    const auto& kind = kinds[static_cast<std::size_t>(round) % kinds.size()];
    for (std::size_t r = 0; r < rows; ++r) {
      const double bytes = round % 7 == 6 && r == 0 ? oddOnes[rng() % oddOnes.size()] : kind();
      table.add("key" + std::to_string(rng() % 100000), loom::SUMME, bytes);
    }
    table.add(loom::SUMME, loom::GESAMT, 0);
    const loom::TableFigures figures(loom::TableKind::SourceAddress, table, loom::RunOptions{},
                                     nullptr);
    const std::vector<TopPlace>& got = figures.topTen();
    const std::vector<TopPlace> want = plainTopTen(table);
    ASSERT_EQ(got.size(), want.size()) << "round " << round;
    for (std::size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(got[i].text, want[i].text) << "round " << round << " place " << i;
      EXPECT_EQ(got[i].keys, want[i].keys) << "round " << round << " place " << i;
    }
  }
}

}  // namespace

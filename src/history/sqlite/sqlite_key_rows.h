#pragma once
// Rows of a key table (day_keys, day_services, month_keys, year_keys)
// inserted many to a statement.

#include <cstddef>
#include <string>

#include "history/sqlite/sqlite_database.h"

namespace loom {

// Rows of a key table inserted many to a statement: one statement run
// puts kRowsPerStatement rows into the b-tree through one cursor, where a
// statement per row pays for its start, its seek from the root and its
// reset every time. `shared` parameters (?1..?shared) are bound once per
// batch of rows; each row adds a key text and its bytes.
class KeyRows {
 public:
  static constexpr int kRowsPerStatement = 32;

  // `into` is "table (columns)", `head` the VALUES of the shared columns
  // ("?1,?2"), `onConflict` what follows the rows.
  KeyRows(SqliteDatabase& db, const std::string& into, const std::string& head, int shared,
          const std::string& onConflict)
      : shared_(shared),
        many_(db.prepare(sql(into, head, shared, kRowsPerStatement, onConflict))),
        one_(db.prepare(sql(into, head, shared, 1, onConflict))) {}

  // The shared values of the rows to come.
  template <typename... V>
  void share(const V&... values) {
    int index = 1;
    ((one_.bind(index, values), many_.bind(index, values), ++index), ...);
  }

  // Each of rows 0..count-1 that `wanted(i)` takes, in their order:
  // `row(i)` gives its key text and bytes (first, second), whose text must
  // stay alive until the call returns.
  template <typename Row, typename Wanted>
  void insert(std::size_t count, Row row, Wanted wanted) {
    std::size_t batch[kRowsPerStatement];
    std::size_t n = 0;
    for (std::size_t r = 0; r < count; ++r) {
      if (!wanted(r)) continue;
      batch[n++] = r;
      if (n < kRowsPerStatement) continue;
      int index = shared_ + 1;
      for (std::size_t b : batch) {
        const auto& value = row(b);
        many_.bindStatic(index, value.first).bind(index + 1, value.second);
        index += 2;
      }
      many_.run();
      n = 0;
    }
    for (std::size_t i = 0; i < n; ++i) {
      const auto& value = row(batch[i]);
      one_.bindStatic(shared_ + 1, value.first).bind(shared_ + 2, value.second).run();
    }
  }

 private:
  static std::string sql(const std::string& into, const std::string& head, int shared,
                         int rows, const std::string& onConflict) {
    std::string text = "INSERT INTO " + into + " VALUES ";
    int index = shared + 1;
    for (int r = 0; r < rows; ++r) {
      text += (r == 0 ? "(" : ",(") + head + ",?" + std::to_string(index) + ",?" +
              std::to_string(index + 1) + ")";
      index += 2;
    }
    return text + " " + onConflict;
  }

  int shared_;
  SqliteStatement many_, one_;
};

}  // namespace loom

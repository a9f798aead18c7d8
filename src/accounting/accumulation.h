#pragma once
// Adding one record to the four traffic tables: sixteen additions, four
// per table, in the order accS, accD, accSI, accDI.

#include "accounting/accounting_record.h"
#include "accounting/traffic_table.h"

namespace loom {

class Accumulator {
 public:
  explicit Accumulator(TrafficTables& tables);
  Accumulator(const Accumulator&) = delete;
  Accumulator& operator=(const Accumulator&) = delete;

  // The source is the accounted side.
  void forward(const AccountingRecord& eintrag);
  // The destination is the accounted side.
  void reverse(const AccountingRecord& eintrag);

 private:
  struct Slot {
    TrafficTable* table;
    // The "SUMME" row and its "GESAMT" cell, found at the first addition;
    // map nodes never move, so they stay valid.
    TrafficRow* summe = nullptr;
    double* gesamt = nullptr;
  };
  void add(Slot& slot, std::string_view row, std::string_view column,
           std::string_view dienst, double bytes);

  Slot accS_, accD_, accSI_, accDI_;
};

// One-off additions, for callers without a long-lived Accumulator.
void accumulateForward(TrafficTables& tables, const AccountingRecord& eintrag);
void accumulateReverse(TrafficTables& tables, const AccountingRecord& eintrag);

}  // namespace loom

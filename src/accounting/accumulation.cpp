#include "accounting/accumulation.h"

namespace loom {

Accumulator::Accumulator(TrafficTables& t)
    : accS_{&t.accS}, accD_{&t.accD}, accSI_{&t.accSI}, accDI_{&t.accDI} {}

void Accumulator::add(Slot& slot, std::string_view row, std::string_view column,
                      std::string_view dienst, double bytes) {
  TrafficRow& entry = slot.table->row(row);
  entry.cell(column) += bytes;
  entry.cell(SUMME) += bytes;
  if (slot.summe == nullptr) {
    slot.summe = &slot.table->row(SUMME);
    slot.gesamt = &slot.summe->cell(GESAMT);
  }
  *slot.gesamt += bytes;
  slot.summe->cell(dienst) += bytes;
}

void Accumulator::forward(const AccountingRecord& e) {
  add(accS_, e.SRCIP, e.DESTIP, e.DIENST, e.BYTES);
  add(accD_, e.DESTIP, e.SRCIP, e.DIENST, e.BYTES);
  add(accSI_, e.SRCIF, e.DESTIF, e.DIENST, e.BYTES);
  add(accDI_, e.DESTIF, e.SRCIF, e.DIENST, e.BYTES);
}

void Accumulator::reverse(const AccountingRecord& e) {
  add(accS_, e.DESTIP, e.SRCIP, e.DIENST, e.BYTES);
  add(accD_, e.SRCIP, e.DESTIP, e.DIENST, e.BYTES);
  add(accSI_, e.DESTIF, e.SRCIF, e.DIENST, e.BYTES);
  add(accDI_, e.SRCIF, e.DESTIF, e.DIENST, e.BYTES);
}

void accumulateForward(TrafficTables& tables, const AccountingRecord& eintrag) {
  Accumulator(tables).forward(eintrag);
}

void accumulateReverse(TrafficTables& tables, const AccountingRecord& eintrag) {
  Accumulator(tables).reverse(eintrag);
}

}  // namespace loom

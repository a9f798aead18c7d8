#pragma once
// The report writer: one call per traffic table, in the order accS, accD,
// accSI, accDI. Call 1 opens the reports, call 4 writes the trailer and
// closes them.

namespace loom {

struct RunContext;
class TrafficTable;

void ausgabe(RunContext& ctx, const TrafficTable& table);

}  // namespace loom

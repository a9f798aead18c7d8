#pragma once
// The top-ten block closing every section: the ten largest subtotals, each
// with every entry that carries it.

#include "report/section.h"

namespace loom {

void writeTopTen(Section& s);

}  // namespace loom

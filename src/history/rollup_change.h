#pragma once
// What a run does to one key of a month's or a year's sums, the same for
// both stores: the sums are brought along by the difference of the days
// the run replaces, each key written once however many of its days the
// run brings.

namespace loom {

struct RollupChange {
  double bytes = 0;    // new minus old bytes, summed in the order of the days
  bool counted = false;
  bool old = false;    // a replaced day had the key: its row of the sums exists
  bool gone = false;   // a replaced day had it and has it no more

  // One day's part (or one month's, folded into its year): `difference`
  // its new minus old bytes; `hadOld` whether it had the key before;
  // `lost` whether it had it and has it no more.
  void add(double difference, bool hadOld, bool lost) {
    bytes = counted ? bytes + difference : difference;
    counted = true;
    old = old || hadOld;
    gone = gone || lost;
  }
  void fold(const RollupChange& month) { add(month.bytes, month.old, month.gone); }

  // Whether the row of the sums gets the difference: one that exists and
  // comes out the same is not written. A gone key's row goes when its
  // bytes came to 0 and no day (month) of its period has the key any more.
  bool writes() const { return !(old && bytes == 0); }

  bool operator==(const RollupChange&) const = default;
};

}  // namespace loom

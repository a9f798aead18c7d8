// A line that begins with an RFC 3339 timestamp reads as its traditional
// twin; a first field that only looks like one leaves the line as it is.
#include <gtest/gtest.h>

#include "accounting/rfc3339_stamp.h"

namespace {

using loom::Fields;

struct StampCase {
  std::string line;
  std::string twin;  // empty: the line has no timestamp of that form
};

void PrintTo(const StampCase& c, std::ostream* os) { *os << '"' << c.line << '"'; }

class Rfc3339Line : public ::testing::TestWithParam<StampCase> {};

TEST_P(Rfc3339Line, ReadsAsItsTraditionalTwin) {
  const StampCase& c = GetParam();
  const std::optional<loom::Rfc3339Stamp> stamp = loom::leadingRfc3339Stamp(c.line);
  if (c.twin.empty()) {
    EXPECT_FALSE(stamp.has_value());
    return;
  }
  ASSERT_TRUE(stamp.has_value());
  // Longer than any twin, so a stale tail would show.
  std::string buffer(200, 'x');
  EXPECT_EQ(loom::traditionalLine(*stamp, buffer), c.twin);

  Fields read, twin;
  read.fill("stale");
  loom::cutTraditionalFields(*stamp, read);
  loom::cutFields(c.twin, twin);
  for (std::size_t i = 0; i < loom::kFieldCount; ++i) {
    EXPECT_EQ(read[i], twin[i]) << "field " << i;
  }
}

const std::string kMessage =
    " gw1 ACCT: INET: 15.01.1999 f7 f8 f9 192.168.1.10:1025/3 f11 10.1.2.3:80/0 f13 1200 f15 "
    "34000 f17";

INSTANTIATE_TEST_SUITE_P(
    Stamps, Rfc3339Line,
    ::testing::Values(
        StampCase{"2025-01-15T10:42:07Z" + kMessage, "Jan 15 10:42:07" + kMessage},
        StampCase{"2025-01-15T10:42:07.123456+01:00" + kMessage, "Jan 15 10:42:07" + kMessage},
        StampCase{"1999-01-15t10:42:07.5z" + kMessage, "Jan 15 10:42:07" + kMessage},
        StampCase{"2025-01-05T10:42:07-05:30 gw1 x", "Jan  5 10:42:07 gw1 x"},
        StampCase{"2025-12-31T23:59:60+23:59   gw1  x\r", "Dec 31 23:59:60   gw1  x\r"},
        StampCase{"2025-10-01T00:00:00.000000000Z", "Oct  1 00:00:00"},
        StampCase{"0000-02-30T00:00:00Z x", "Feb 30 00:00:00 x"}));

// First fields that only look like a timestamp: the line stays as it is.
INSTANTIATE_TEST_SUITE_P(
    Lookalikes, Rfc3339Line,
    ::testing::Values(
        StampCase{"", ""}, StampCase{"2025-01-15" + kMessage, ""},
        StampCase{"2025-01-15T99" + kMessage, ""},
        StampCase{"2025-01-15 10:42:07+01:00" + kMessage, ""},  // a space splits it
        StampCase{" 2025-01-15T10:42:07Z" + kMessage, ""},      // the field 0 is empty
        StampCase{"2025-13-01T10:42:07Z" + kMessage, ""},
        StampCase{"2025-00-01T10:42:07Z" + kMessage, ""},
        StampCase{"2025-01-32T10:42:07Z" + kMessage, ""},
        StampCase{"2025-01-00T10:42:07Z" + kMessage, ""},
        StampCase{"2025-01-15T24:00:00Z" + kMessage, ""},
        StampCase{"2025-01-15T10:60:00Z" + kMessage, ""},
        StampCase{"2025-01-15T10:42:61Z" + kMessage, ""},
        StampCase{"2025-01-15T10:42:07" + kMessage, ""},        // no zone
        StampCase{"2025-01-15T10:42:07.Z" + kMessage, ""},      // no fraction digits
        StampCase{"2025-01-15T10:42:07.123" + kMessage, ""},
        StampCase{"2025-01-15T10:42:07.123", ""},
        StampCase{"2025-01-15T10:42:07+0100" + kMessage, ""},
        StampCase{"2025-01-15T10:42:07+24:00" + kMessage, ""},
        StampCase{"2025-01-15T10:42:07+01:60" + kMessage, ""},
        StampCase{"2025-01-15T10:42:07+01:0", ""},
        StampCase{"2025-01-15T10:42:07+01:00x" + kMessage, ""},
        StampCase{"2025-01-15T10:42:07Z\tgw1" + kMessage, ""},  // a tab joins two fields
        StampCase{"2025-01-15T10:42:07Z\r", ""},
        StampCase{"2025-01-15X10:42:07Z" + kMessage, ""},
        StampCase{"2025/01/15T10:42:07Z" + kMessage, ""},
        StampCase{"2025-1-15T10:42:07Z" + kMessage, ""},
        StampCase{"20250115T104207Z" + kMessage, ""},
        StampCase{"+2025-01-15T10:42:07Z" + kMessage, ""},
        StampCase{"15.01.1999" + kMessage, ""}));

}  // namespace

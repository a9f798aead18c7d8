// Whole runs: which lines count, what a line becomes, how the networks
// orient and drop records, and how a run ends without records. Logs that
// are no plain readable files are in tests/e2e/robustness_test.cpp.
#include <gtest/gtest.h>

#include "support/test_support.h"

namespace {

using acctest::acctLine;
using acctest::dump;
using acctest::kExampleLine;
using acctest::LogRun;
using loomtest::kBadDatePattern;
using loomtest::kBadDropNets;
using loomtest::kBadRouterPattern;

// The network list under test and the dumps expected of the four tables after one log line has
// been read. An empty string expects a dump with no rows, not even the SUMME row.
struct OrientationCase {
  std::string nets;
  std::string accS, accD, accSI, accDI;
};

class WorkedExample : public ::testing::TestWithParam<OrientationCase> {};

// Runs the same single line against each network list, so the differences between the cases come
// from the list alone. An entry that holds the source adds the record forward. One that holds just
// the destination adds it with the two ends swapped, and one that holds neither adds nothing.
TEST_P(WorkedExample, FillsTheFourTables) {
  LogRun run("NETS_TO_ACCOUNT = " + GetParam().nets, kExampleLine + "\n");
  EXPECT_EQ(run.run(), 0) << run.r.err.str();
  EXPECT_EQ(dump(run.tables().accS), GetParam().accS);
  EXPECT_EQ(dump(run.tables().accD), GetParam().accD);
  EXPECT_EQ(dump(run.tables().accSI), GetParam().accSI);
  EXPECT_EQ(dump(run.tables().accDI), GetParam().accDI);
  // Both counters stay at 1 even when three networks add the record three times and the tables
  // reach 105600 bytes.
  EXPECT_EQ(run.counters().anzahlacctzeilen, 1u);
  EXPECT_EQ(run.counters().matchedacctzeilen, 1u) << "lines, not additions";
}

// 35200 is the sum of the line's two byte fields, 1200 + 34000. The SUMME row holds one column per
// service, here destination port 80, and the grand total under GESAMT.
const std::string kSumme1 = "SUMME: 80=35200 GESAMT=35200\n";
// The totals after two networks each added the record: 2 * 35200 = 70400. The direction makes no
// difference to this row.
const std::string kSumme2 = "SUMME: 80=70400 GESAMT=70400\n";
// A dumped row is its key, the bytes for each partner and the row's own sum. This one has the
// source as key; the next constant is the same record seen from the destination.
const std::string kSrcRow = "192.168.1.10: 10.1.2.3=35200 SUMME=35200\n";
const std::string kDestRow = "10.1.2.3: 192.168.1.10=35200 SUMME=35200\n";
// The interface tables use the part after the slash as key. Interface 0 appears as "0 (BRICK)", so
// the source is 3 and the destination is the router itself.
const std::string kSrcIfRow = "3: 0 (BRICK)=35200 SUMME=35200\n";
const std::string kDestIfRow = "0 (BRICK): 3=35200 SUMME=35200\n";

INSTANTIATE_TEST_SUITE_P(
    Orientations, WorkedExample,
    ::testing::Values(
        OrientationCase{"192.168.1.0/24",  // forward: the source is accounted
                        kSrcRow + kSumme1, kDestRow + kSumme1, kSrcIfRow + kSumme1,
                        kDestIfRow + kSumme1},
        OrientationCase{"10.0.0.0/8",  // reverse: the destination is accounted
                        kDestRow + kSumme1, kSrcRow + kSumme1, kDestIfRow + kSumme1,
                        kSrcIfRow + kSumme1},
        OrientationCase{"192.168.1.0/24, 10.0.0.0:255.0.0.0",  // forward, then reverse
                        kDestRow + kSrcRow + kSumme2, kDestRow + kSrcRow + kSumme2,
                        kDestIfRow + kSrcIfRow + kSumme2, kDestIfRow + kSrcIfRow + kSumme2},
        OrientationCase{"10.0.0.0/8, 10.1.0.0/16",  // reverse twice
                        "10.1.2.3: 192.168.1.10=70400 SUMME=70400\n" + kSumme2,
                        "192.168.1.10: 10.1.2.3=70400 SUMME=70400\n" + kSumme2,
                        "0 (BRICK): 3=70400 SUMME=70400\n" + kSumme2,
                        "3: 0 (BRICK)=70400 SUMME=70400\n" + kSumme2},
        OrientationCase{"192.168.1.0/24, 10.1.2.3/8, 0.0.0.0/0",  // both lie in 0/0: forward
                        kDestRow + "192.168.1.10: 10.1.2.3=70400 SUMME=70400\n" +
                            "SUMME: 80=105600 GESAMT=105600\n",
                        "10.1.2.3: 192.168.1.10=70400 SUMME=70400\n" + kSrcRow +
                            "SUMME: 80=105600 GESAMT=105600\n",
                        kDestIfRow + "3: 0 (BRICK)=70400 SUMME=70400\n" +
                            "SUMME: 80=105600 GESAMT=105600\n",
                        "0 (BRICK): 3=70400 SUMME=70400\n" + kSrcIfRow +
                            "SUMME: 80=105600 GESAMT=105600\n"},
        OrientationCase{"172.16.0.0/12", "", "", "", ""}));  // matched, added nowhere

struct SelectionCase {
  // Becomes the last part of the test's name through the lambda at the end of the instantiation,
  // so it must be unique there and keep to letters, digits and underscores.
  std::string name;
  std::string config;
  std::vector<std::string> lines;
  std::vector<std::string> args;
  // Analyzed lines passed the marker and router tests. They then fail the date, are dropped or
  // match, so analyzed minus matched minus dropped is the number of date failures.
  std::uint64_t analyzed, matched, dropped;
};

class LineSelection : public ::testing::TestWithParam<SelectionCase> {};

// Checks the order of the tests through the counters: marker, router name, date, drop list. A line
// stops at the first test it fails, which decides the counters it can still raise.
TEST_P(LineSelection, CountsWhatPassesEachTest) {
  const SelectionCase& c = GetParam();
  std::string log;
  for (const std::string& l : c.lines) log += l + "\n";
  LogRun run("NETS_TO_ACCOUNT = 0.0.0.0/0\n" + c.config, log, c.args);
  // The status is left unchecked because some cases match nothing, and such a run ends with 255
  // instead of 0. The counters are what matters here.
  run.run();
  EXPECT_EQ(run.counters().anzahlacctzeilen, c.analyzed);
  EXPECT_EQ(run.counters().matchedacctzeilen, c.matched);
  EXPECT_EQ(run.counters().countDropped, c.dropped);
  // The flag has to agree with the matched counter: lines that were analyzed but then dropped or
  // refused by date must not set it.
  EXPECT_EQ(run.counters().mindestensEiner, c.matched > 0);
}

const std::string kGw2 = acctLine("1.1.1.1:1/1", "2.2.2.2:2/2", "1", "1", "gw2");
// The name gw10 contains gw1, so a search for gw1 finds this line too, while gw2 stays out. That
// gives the count of 2 in the unanchored case.
const std::string kGw10 = acctLine("1.1.1.1:1/1", "2.2.2.2:2/2", "1", "1", "gw10");
// Differs from the default date by one day: it fails "-d 15.01.1999" but passes "-d 01.1999".
const std::string kDay16 = acctLine("1.1.1.1:1/1", "2.2.2.2:2/2", "1", "1", "gw1", "16.01.1999");
const std::string kDaySlashes =
    acctLine("1.1.1.1:1/1", "2.2.2.2:2/2", "1", "1", "gw1", "15/01/1999");
// A traditional line with its timestamp "Jan 15 10:42:07" replaced by `stamp`.
std::string stamped(const std::string& stamp, const std::string& line) {
  // The traditional timestamp is 15 characters long, so the rest starts with the space before the
  // router name. A line shorter than that would make substr throw.
  return stamp + line.substr(15);
}
// Carries a fraction and a zone offset. The clock time is taken as written and not converted: the
// router pattern below expects 10:42:07 for it despite the +01:00.
const std::string kRfcStamp = "2025-01-15T10:42:07.123456+01:00";

// Fields are counted from zero and parted by single spaces, so the date is field 6. A leading
// space makes an empty field 0 and moves the date to 7. The lookalike "2025-01-15T99" stands as
// one field where the timestamp has three, which moves the date to 4. Such lines are still
// analyzed but fail the date test. In the last case the 16th fails the date and the 15th is
// dropped, hence 2 analyzed, 0 matched, 1 dropped.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineSelection,
    ::testing::Values(
        SelectionCase{"OnlyMarkerLinesCount", "",
                      {"Jan 15 gw1 kernel: link up", "gw1 acct: inet: 15.01.1999",
                       "gw1 ACCT:  INET: x", kExampleLine},
                      {}, 1, 1, 0},
        SelectionCase{"NoRouterNameTakesEveryRouter", "", {kExampleLine, kGw2, kGw10}, {}, 3, 3,
                      0},
        SelectionCase{"RouterNameIsSearchedUnanchored", "BRICK_NAME = gw1",
                      {kExampleLine, kGw2, kGw10}, {}, 2, 2, 0},
        SelectionCase{"RouterNameAnywhereInTheLine", "BRICK_NAME = 10.1.2.3:80",
                      {kExampleLine, kGw2}, {}, 1, 1, 0},
        SelectionCase{"RouterNameIsAPattern", "BRICK_NAME = ^Jan 15 10:42:07 gw(2|10) ",
                      {kExampleLine, kGw2, kGw10}, {}, 2, 2, 0},
        SelectionCase{"DateFailureStillCountsTheLine", "", {kExampleLine, kDay16},
                      {"-d", "15.01.1999"}, 2, 1, 0},
        SelectionCase{"MonthDateMatchesAnyDaySeparator", "", {kExampleLine, kDaySlashes, kDay16},
                      {"-d", "01.1999"}, 3, 3, 0},
        SelectionCase{"DateOnlyInFieldSix", "",
                      {"Jan 15 10:42:07 ACCT: INET: 15.01.1999 x",
                       "Jan 15 10:42:07 gw1 ACCT: INET: x 15.01.1999", kExampleLine},
                      {"-d", "15.01.1999"}, 3, 1, 0},
        SelectionCase{"LeadingSpaceShiftsTheDateField", "", {" " + kExampleLine},
                      {"-d", "15.01.1999"}, 1, 0, 0},
        // A line stamped in RFC 3339 form reads as its traditional twin; a
        // first field that only looks like such a stamp leaves it as it is.
        SelectionCase{"Rfc3339StampCountsAsThreeFields", "",
                      {stamped(kRfcStamp, kExampleLine), stamped("2025-01-15", kExampleLine),
                       stamped("2025-01-15T99", kExampleLine),
                       stamped("2025-13-15T10:42:07Z", kExampleLine),
                       stamped("2025-01-15 10:42:07Z", kExampleLine)},
                      {"-d", "15.01.1999"}, 5, 1, 0},
        SelectionCase{"RouterNameSeesTheTraditionalStamp",
                      "BRICK_NAME = ^Jan 15 10:42:07 gw(2|10) ",
                      {stamped(kRfcStamp, kExampleLine), stamped(kRfcStamp, kGw2),
                       stamped("2025-01-15t10:42:07z", kGw10)},
                      {}, 2, 2, 0},
        SelectionCase{"RouterNameSeesAPaddedDay", "BRICK_NAME = ^Jan  5 10:42:07 gw1 ",
                      {stamped("2025-01-05T10:42:07Z", kExampleLine),
                       stamped("2025-01-15T10:42:07Z", kExampleLine)},
                      {}, 1, 1, 0},
        SelectionCase{"RouterNameNeverSeesTheRfc3339Stamp", "BRICK_NAME = ^2025-01-",
                      {stamped(kRfcStamp, kExampleLine), stamped("2025-01-15T99", kExampleLine)},
                      {}, 1, 1, 0},
        SelectionCase{"DateKeysOfTheConfiguration",
                      "ACC_DATE_DAY = 15\nACC_DATE_MONTH = 1\nACC_DATE_YEAR = 1999",
                      {kExampleLine, kDay16}, {}, 2, 1, 0},
        SelectionCase{"DropBySourceOrDestination", "NETS_TO_DROP = 192.168.1.0/24",
                      {kExampleLine, acctLine("10.9.9.9:5/1", "192.168.1.10:80/2"),
                       acctLine("10.9.9.9:5/1", "10.1.1.1:80/2")},
                      {}, 3, 1, 2},
        SelectionCase{"DropListZeroDropsNothing", "NETS_TO_DROP = 0", {kExampleLine}, {}, 1, 1,
                      0},
        SelectionCase{"DroppedLinesSkipTheDateFailures", "NETS_TO_DROP = 0.0.0.0/0",
                      {kExampleLine, kDay16}, {"-d", "15.01.1999"}, 2, 0, 1}),
    [](const auto& info) { return info.param.name; });

// One accounting line, preceded by a long line that is dropped after its
// fields were cut, so nothing of it may leak into the next line.
struct RecordCase {
  std::string name;
  // Used as the end of the log with no newline added, so most cases also show that an unterminated
  // last line is read. The CRLF case brings its own line end.
  std::string line;
  // The keys expected after the endpoints are split into address, port and interface. A piece that
  // the line lacks is expected as an empty key, not as a missing record.
  std::string srcIp, destIp, srcIf, destIf, dienst;
  // The sum of fields 14 and 16. A field that is absent or doesn't start with a number counts as
  // 0.
  double bytes;
};

class RecordFromLine : public ::testing::TestWithParam<RecordCase> {};

TEST_P(RecordFromLine, BuildsTheRecord) {
  const RecordCase& c = GetParam();
  // Fills every field that a record is built from: endpoints in 10 and 12, bytes in 14 and 16. A
  // leaked address would fall into the drop network and raise the dropped count to 2. A leaked
  // byte field would show in the sum, for example 1205 instead of 1200 for the line that ends
  // after field 14.
  const std::string noise =
      "Jan 15 10:42:07 gw1 ACCT: INET: 15.01.1999 f7 f8 f9 172.16.0.1:119/9 f11 "
      "172.16.0.2:20/9 f13 5 f15 5 f17 f18";
  LogRun run("NETS_TO_ACCOUNT = 0.0.0.0/0\nNETS_TO_DROP = 172.16.0.0/12",
             noise + "\n" + c.line);
  EXPECT_EQ(run.run(), 0) << run.r.err.str();
  EXPECT_EQ(run.counters().countDropped, 1u);
  // Stops the test here if the line under test didn't match, as the table checks below would then
  // say nothing useful.
  ASSERT_EQ(run.counters().matchedacctzeilen, 1u);
  // 0.0.0.0/0 holds every source: the record is added forward, once.
  const loom::TrafficTables& t = run.tables();
  EXPECT_EQ(t.accS.get(c.srcIp, c.destIp), c.bytes) << dump(t.accS);
  EXPECT_EQ(t.accSI.get(c.srcIf, c.destIf), c.bytes) << dump(t.accSI);
  // The service is a column of the SUMME row. With one record added once, its column and GESAMT
  // must both equal the record's bytes.
  EXPECT_EQ(t.accS.get("SUMME", c.dienst), c.bytes) << dump(t.accS);
  EXPECT_EQ(t.accS.get("SUMME", "GESAMT"), c.bytes);
}

// The service is 119 if the source port is 119, else 21 if either port is 20, else the destination
// port as text. So 119 to 20 gives 119, but 20 to 119 gives 21, and 020 is not 20. Byte fields are
// read up to the first character that doesn't fit: "12abc" and "x7" give 12 + 0, "1.5e3" and
// "-0.5" give 1499.5. A tab doesn't part fields, so f11 and f13 slide into the endpoint positions.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecordFromLine,
    ::testing::Values(
        RecordCase{"Example", kExampleLine, "192.168.1.10", "10.1.2.3", "3", "0 (BRICK)", "80",
                   35200},
        RecordCase{"Rfc3339Stamp", stamped(kRfcStamp, kExampleLine), "192.168.1.10", "10.1.2.3",
                   "3", "0 (BRICK)", "80", 35200},
        // Read as it stands: two fields fewer before the endpoints.
        RecordCase{"Rfc3339Lookalike", stamped("2025-01-15T99", kExampleLine), "10.1.2.3",
                   "1200", "0 (BRICK)", "", "", 34000},
        RecordCase{"CrLfKeepsByteCount", kExampleLine + "\r\n", "192.168.1.10", "10.1.2.3", "3",
                   "0 (BRICK)", "80", 35200},
        RecordCase{"EightFieldsOnly", "Jan 15 10:42:07 gw1 ACCT: INET: 15.01.1999 f7", "", "",
                   "", "", "", 0},
        RecordCase{"EndsAfterFieldFourteen",
                   "Jan 15 10:42:07 gw1 ACCT: INET: 15.01.1999 f7 f8 f9 1.1.1.1:5/1 f11 "
                   "2.2.2.2:6/2 f13 1200",
                   "1.1.1.1", "2.2.2.2", "1", "2", "6", 1200},
        RecordCase{"NonNumericByteFields", acctLine("1.1.1.1:5/1", "2.2.2.2:6/2", "12abc", "x7"),
                   "1.1.1.1", "2.2.2.2", "1", "2", "6", 12},
        RecordCase{"FractionAndExponentBytes",
                   acctLine("1.1.1.1:5/1", "2.2.2.2:6/2", "1.5e3", "-0.5"), "1.1.1.1",
                   "2.2.2.2", "1", "2", "6", 1499.5},
        RecordCase{"TabJoinsTwoFields",
                   "Jan 15 10:42:07 gw1 ACCT: INET: 15.01.1999 f7\tf8 f9 1.1.1.1:5/1 f11 "
                   "2.2.2.2:6/2 f13 1200 f15 34000",
                   "f11", "f13", "", "", "", 0},
        RecordCase{"DestinationWithoutPort", acctLine("1.1.1.1:5/1", "10.1.2.3"), "1.1.1.1",
                   "10.1.2.3", "1", "", "", 35200},
        RecordCase{"FourthPieceIgnored", acctLine("1.1.1.1:5/1", "10.1.2.3:80/0/7"), "1.1.1.1",
                   "10.1.2.3", "1", "0 (BRICK)", "80", 35200},
        RecordCase{"OnlyExactZeroIsTheRouter", acctLine("1.1.1.1:5/00", "2.2.2.2:6/0"),
                   "1.1.1.1", "2.2.2.2", "00", "0 (BRICK)", "6", 35200},
        RecordCase{"NewsFromPort119", acctLine("1.1.1.1:119/1", "2.2.2.2:20/2"), "1.1.1.1",
                   "2.2.2.2", "1", "2", "119", 35200},
        RecordCase{"FtpDataFromPort20", acctLine("1.1.1.1:20/1", "2.2.2.2:119/2"), "1.1.1.1",
                   "2.2.2.2", "1", "2", "21", 35200},
        RecordCase{"FtpDataToPort20", acctLine("1.1.1.1:80/1", "2.2.2.2:20/2"), "1.1.1.1",
                   "2.2.2.2", "1", "2", "21", 35200},
        RecordCase{"OtherPortsStay", acctLine("1.1.1.1:80/1", "2.2.2.2:1025/2"), "1.1.1.1",
                   "2.2.2.2", "1", "2", "1025", 35200},
        RecordCase{"PortsAreTexts", acctLine("1.1.1.1:020/1", "2.2.2.2:080/2"), "1.1.1.1",
                   "2.2.2.2", "1", "2", "080", 35200},
        RecordCase{"NulAndHighBytesAreKeyBytes",
                   acctLine(std::string("1.1.1.1\0x:5/\xff", 13), "gw\xfe:6/2"),
                   std::string("1.1.1.1\0x", 9), "gw\xfe", "\xff", "2", "6", 35200}),
    [](const auto& info) { return info.param.name; });

TEST(ParseLogfile, SummaryLinesCarryTheCounters) {
  LogRun run("NETS_TO_ACCOUNT = 192.168.1.0/24\nNETS_TO_DROP = 10.9.0.0/16",
             kExampleLine + "\n" + acctLine("10.9.9.9:5/1", "192.168.1.10:80/2") + "\n" +
                 acctLine("10.8.9.9:5/1", "192.168.1.10:80/2") + "\n" + kDay16 + "\n",
             {"-d", "15.01.1999"});
  EXPECT_EQ(run.run(), 0);
  // Searched as one string, so the three lines must follow each other directly and in this order.
  EXPECT_NE(run.r.runLog().find("4 accounting records analyzed\n"
                                "2 records matched date and filters\n"
                                "1 records have been dropped from accounting by your filter.\n"),
            std::string::npos)
      << run.r.runLog();
}

// A date pattern with "." takes any byte, also one that is not UTF-8.
TEST(ParseLogfile, DateDotMatchesAnyByte) {
  // The date literal is split after each hex escape, because a following digit such as the 0 of 01
  // would otherwise be read as part of the escape.
  LogRun run("NETS_TO_ACCOUNT = 0.0.0.0/0",
             acctLine("1.1.1.1:1/1", "2.2.2.2:2/2", "1", "1", "gw1", "15\xff" "01\x80" "1999"),
             {"-d", "15.01.1999"});
  EXPECT_EQ(run.run(), 0);
  EXPECT_EQ(run.counters().matchedacctzeilen, 1u);
}

// Runs that end without a matched record, or on a bad pattern.
struct StopCase {
  std::string name;
  // The whole configuration: unlike in the selection cases, nothing is put in front of it.
  std::string config;
  std::string log;
  std::vector<std::string> args;
  std::string message;    // on stderr
  std::string runLogLine; // the last before the end lines
};

class RunStops : public ::testing::TestWithParam<StopCase> {};

// A run without any matched record and a run halted by a bad setting end alike: status 255,
// nothing on stdout, no summary lines and no text report. The two messages tell them apart.
TEST_P(RunStops, WithItsMessages) {
  const StopCase& c = GetParam();
  LogRun run(c.config, c.log, c.args);
  EXPECT_EQ(run.run(), 255);
  EXPECT_EQ(run.r.err.str(), c.message);
  EXPECT_EQ(run.r.out.str(), "");
  EXPECT_EQ(acctest::lastRunLogLine(run.r.runLog()), c.runLogLine) << run.r.runLog();
  EXPECT_EQ(run.r.runLog().find("accounting records analyzed"), std::string::npos);
  EXPECT_FALSE(loomtest::fileExists(run.textReport));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunStops,
    ::testing::Values(
        StopCase{"EmptyLog", "NETS_TO_ACCOUNT = 10.0.0.0/8", "", {}, acctest::kNoRecordMessage,
                 acctest::kNoRecordLog},
        StopCase{"NoAccountingLines", "NETS_TO_ACCOUNT = 10.0.0.0/8",
                 "Jan 15 gw1 kernel: up\nACCT: INEt:\n", {}, acctest::kNoRecordMessage,
                 acctest::kNoRecordLog},
        StopCase{"EveryLineDropped", "NETS_TO_ACCOUNT = 10.0.0.0/8\nNETS_TO_DROP = 0.0.0.0/0",
                 kExampleLine, {}, acctest::kNoRecordMessage, acctest::kNoRecordLog},
        StopCase{"BadRouterName", "NETS_TO_ACCOUNT = 10.0.0.0/8\nBRICK_NAME = gw(1",
                 kExampleLine, {},
                 "Error: Incorrect regular expression \"gw(1\": missing ): gw(1\n",
                 kBadRouterPattern},
        StopCase{"BadRouterNameNeverReached", "NETS_TO_ACCOUNT = 10.0.0.0/8\nBRICK_NAME = gw(1",
                 "Jan 15 gw1 kernel: up\n", {}, acctest::kNoRecordMessage, acctest::kNoRecordLog},
        StopCase{"BadDate", "NETS_TO_ACCOUNT = 10.0.0.0/8\nACC_DATE_YEAR = 1999[",
                 kExampleLine, {},
                 "Error: Incorrect regular expression \"1999[\": missing ]: [\n",
                 kBadDatePattern},
        StopCase{"BadDateNeverReached",
                 "NETS_TO_ACCOUNT = 10.0.0.0/8\nACC_DATE_YEAR = 1999[\nBRICK_NAME = gw9",
                 kExampleLine, {}, acctest::kNoRecordMessage, acctest::kNoRecordLog},
        StopCase{"BadDropEntry", "NETS_TO_ACCOUNT = 10.0.0.0/8\nNETS_TO_DROP = 172.16.0.0/12, junk",
                 kExampleLine, {}, kBadDropNets, kBadDropNets},
        StopCase{"BadDropEntryBehindDropAll",
                 "NETS_TO_ACCOUNT = 10.0.0.0/8\nNETS_TO_DROP = 0.0.0.0/0, junk", kExampleLine, {},
                 acctest::kNoRecordMessage, acctest::kNoRecordLog},
        StopCase{"BadDropEntryNeverReached",
                 "NETS_TO_ACCOUNT = 10.0.0.0/8\nNETS_TO_DROP = junk", kDay16,
                 {"-d", "15.01.1999"}, acctest::kNoRecordMessage, acctest::kNoRecordLog},
        StopCase{"BadAccountEntryNeverReached",
                 "NETS_TO_ACCOUNT = junk\nNETS_TO_DROP = 0.0.0.0/0", kExampleLine, {},
                 acctest::kNoRecordMessage, acctest::kNoRecordLog}),
    [](const auto& info) { return info.param.name; });

struct MalformedAccountCase {
  std::string name;
  std::string config;
  // Names the refused entry between arrows, then the network and bits of the last filter that was
  // parsed successfully. Both are empty if there was none.
  std::string diagnostic;  // stdout
};

class MalformedAccountEntry : public ::testing::TestWithParam<MalformedAccountCase> {};

// The stop comes at the first record that reaches the entry, after the
// lines naming it and the filter parsed last before it.
TEST_P(MalformedAccountEntry, StopsAtTheFirstRecord) {
  // The same line twice, so that the analyzed count of 1 below proves that the run ended at the
  // first record.
  LogRun run(GetParam().config, kExampleLine + "\n" + kExampleLine + "\n");
  EXPECT_EQ(run.run(), 255);
  EXPECT_EQ(run.r.out.str(), GetParam().diagnostic);
  EXPECT_EQ(run.r.err.str(), loomtest::kBadAccountNets);
  EXPECT_EQ(acctest::lastRunLogLine(run.r.runLog()), loomtest::kBadAccountNets);
  EXPECT_EQ(run.counters().anzahlacctzeilen, 1u);
  EXPECT_FALSE(loomtest::fileExists(run.textReport));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedAccountEntry,
    ::testing::Values(
        MalformedAccountCase{"AfterPrefixEntry", "NETS_TO_ACCOUNT = 192.168.1.0/24, junk",
                             "FehlerFilter: ->junk<-\nNetz: 192.168.1.0\nBits: 24\n"},
        MalformedAccountCase{"NothingParsedBefore", "NETS_TO_ACCOUNT = junk",
                             "FehlerFilter: ->junk<-\nNetz: \nBits: \n"},
        MalformedAccountCase{"EmptyEntry", "NETS_TO_ACCOUNT = 10.0.0.0/8,,1.0.0.0/8",
                             "FehlerFilter: -><-\nNetz: 10.0.0.0\nBits: 8\n"},
        MalformedAccountCase{"AfterLastDropEntry",
                             "NETS_TO_ACCOUNT = 10.0.0.0 /8\n"
                             "NETS_TO_DROP = 172.16.0.0/12, 172.32.0.0:255.255.0.0",
                             "FehlerFilter: ->10.0.0.0 /8<-\nNetz: 172.32.0.0\nBits: 16\n"},
        MalformedAccountCase{"DigitsAsWritten", "NETS_TO_ACCOUNT = 10.0.0.0/08, 10.0.0.0/33",
                             "FehlerFilter: ->10.0.0.0/33<-\nNetz: 10.0.0.0\nBits: 08\n"},
        MalformedAccountCase{"MaskOutsideTheTable",
                             "NETS_TO_ACCOUNT = 10.0.0.0:255.255.255.0, 1.2.3.4:255.0.255.0",
                             "FehlerFilter: ->1.2.3.4:255.0.255.0<-\nNetz: 10.0.0.0\nBits: 24\n"}),
    [](const auto& info) { return info.param.name; });

}  // namespace

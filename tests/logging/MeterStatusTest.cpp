/*
 * Tests the outage diagnostics and the meter status colours against files written in a test
 * environment that has a virtual clock. The Outages fixture opens an outage table with
 * StartDstatus, records failures and recoveries per label with UpdateDstatus, and closes it with
 * FinaliseDstatus, in that order. It then reads back CommsDiagnostic.txt and the matching
 * KVDiagnostic.txt lines. The Status fixture builds one adapter with two meters, M1 with limits 10
 * to 20 and M2 with none, and checks how SetStatus moves each meter's colour and the out-of-limit
 * and no-data counters.
 */
#include <gtest/gtest.h>

#include <QFile>

#include "TestEnv.h"
#include "common/Clock.h"
#include "common/Globals.h"
#include "common/WriteErrors.h"
#include "config/Model.h"
#include "graph/ChartForm.h"
#include "logging/MeterStatus.h"

namespace {

QString S(const char* s) { return QString::fromLatin1(s); }

// A missing fixture yields a text that names it, so the byte comparison fails with a readable
// difference instead of matching an empty array.
QByteArray fixture(const QString& name) {
  QFile f(QStringLiteral(DV_FIXTURES_DIR "/") + name);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing fixture " + name.toLatin1() + ">");
}

struct Outages : ::testing::Test {
  TestEnv env{true};  // the virtual clock starts at 12/12/2026 10:00:00
  void SetUp() override {
    UseLocale("en_GB");
    env.makeUserDir();
    // Error accounting is reset for each test, so ErrorCount checks see only that test's reports.
    InitErrorAccounting();
  }
  QDateTime at(qint64 ms) { return Clock::Now().addMSecs(ms); }
  // Keeps the KVDiagnostic.txt lines that contain the fragment, so one kind of entry can be
  // checked whatever else was logged.
  QStringList diagWith(const QString& part) {
    QStringList out;
    for (const QString& l : env.lines(S("user/KVDiagnostic.txt")))
      if (l.contains(part)) out << l;
    return out;
  }
};

}  // namespace

// A locale and the fixture of its date separator ("/", "." or "-").
class OutagesInLocale : public Outages, public ::testing::WithParamInterface<std::pair<const char*, const char*>> {};

TEST_P(OutagesInLocale, CommsDiagnosticLayoutIsByteExact) {
  UseLocale(GetParam().first);
  const QString locale = S(GetParam().second);
  const QDateTime t0 = Clock::Now();
  // The short meter label, this 18-character adapter label and the 25-character label cover the
  // padding below, near and above the 20-character width in one output file.
  const QString adapter = S(" B : 192.168.1.201");        // 18 characters
  const QString longLabel = S("BoilerHouseReturnFlowMain");  // 25 characters
  ASSERT_TRUE(StartDstatus(t0));
  UpdateDstatus(S("M1"), false, t0);
  UpdateDstatus(adapter, false, t0);
  UpdateDstatus(longLabel, false, t0);
  UpdateDstatus(S("M1"), true, t0.addSecs(60));
  UpdateDstatus(adapter, true, t0.addMSecs(90900));  // whole seconds, cut toward zero
  ASSERT_TRUE(FinaliseDstatus(t0.addSecs(300)));     // the long label's outage is still open
  // The fixture is chosen by the locale's date separator, so locales that share a separator
  // compare against the same file.
  EXPECT_EQ(env.read(S("user/CommsDiagnostic.txt")), fixture(S("comms_diag_") + locale + S(".txt")));
}

// en_GB and fr_FR share the dot fixture. The lambda names each instance after its locale code.
INSTANTIATE_TEST_SUITE_P(Locales, OutagesInLocale,
                         ::testing::Values(std::make_pair("en_GB", "dot"), std::make_pair("de_DE", "comma"),
                                           std::make_pair("sv_SE", "dash"), std::make_pair("fr_FR", "dot")),
                         [](const auto& info) { return std::string(info.param.first); });

// Labels are padded toward 20 characters with no more than 16 spaces. A one-character label
// therefore gets 16 spaces, not 19, and its tab sits at index 17. From five characters on, the tab
// lands at 20, and labels of 20 or more get no padding.
TEST_F(Outages, LabelsArePaddedToTwentyCharactersByAtMostSixteenSpaces) {
  const QDateTime t0 = Clock::Now();
  struct Case {
    int length;
    int spaces;
  } cases[] = {{1, 16}, {2, 16}, {4, 16}, {5, 15}, {18, 2}, {19, 1}, {20, 0}, {25, 0}};
  for (const Case& c : cases) {
    const QString label(c.length, QLatin1Char('x'));
    const QString line = OutageLine(label, t0, t0.addSecs(1), false);
    EXPECT_EQ(line.indexOf(QLatin1Char('\t')), c.length + c.spaces) << c.length;
    EXPECT_TRUE(line.startsWith(label + QString(c.spaces, QLatin1Char(' ')) + QLatin1Char('\t'))) << c.length;
  }
}

// Three failed rounds followed by a recovery must give one Not OK line at the first failure, one
// OK line at the recovery, and a single 180-second comms entry.
TEST_F(Outages, AMeterFailingThreeRoundsThenAnsweringIsOneOutage) {
  const QDateTime t0 = Clock::Now();
  ASSERT_TRUE(StartDstatus(t0));
  for (int round = 0; round < 3; ++round) {
    Clock::SetVirtualNow(t0.addSecs(60 * round));
    EXPECT_TRUE(UpdateDstatus(S("M1"), false, Clock::Now()));
  }
  Clock::SetVirtualNow(t0.addSecs(180));
  EXPECT_TRUE(UpdateDstatus(S("M1"), true, Clock::Now()));
  Clock::SetVirtualNow(t0.addSecs(240));
  EXPECT_TRUE(UpdateDstatus(S("M1"), true, Clock::Now()));  // answering again records nothing

  EXPECT_EQ(diagWith(S("\tNot OK\tM1")), QStringList{S("12/12/2026 10:00:00\tNot OK\tM1")});
  EXPECT_EQ(diagWith(S("\tOK: \tM1")), QStringList{S("12/12/2026 10:03:00\tOK: \tM1")});
  // Only the first failure is counted as an error; the repeats in later rounds are not.
  EXPECT_EQ(ErrorCount, 1);
  const QStringList comms = env.lines(S("user/CommsDiagnostic.txt"));
  ASSERT_EQ(comms.size(), 4);
  // M1 gets 16 spaces, the most allowed, and the duration is in whole seconds.
  EXPECT_EQ(comms[3], S("M1                \t12/12/2026 10:00:00\t12/12/2026 10:03:00\t180"));
}

TEST_F(Outages, EndedRecordsAreReusedAndEachRunStartsAFreshTable) {
  const QDateTime t0 = Clock::Now();
  ASSERT_TRUE(StartDstatus(t0));
  UpdateDstatus(S("M1"), false, t0);
  UpdateDstatus(S("M2"), false, t0);
  EXPECT_EQ(DSCount, 2);
  UpdateDstatus(S("M1"), true, t0.addSecs(10));
  UpdateDstatus(S("M3"), false, t0.addSecs(20));
  // M1's record ended at +10 s, so M3 takes over slot 1 instead of adding a third, and the count
  // stays at 2.
  EXPECT_EQ(DSCount, 2);
  EXPECT_EQ(DStatus[1].DeviceLabel, S("M3"));
  EXPECT_TRUE(DStatus[1].DeviceRecordInUse);
  // Record 0 is the logging period itself, stamped with the StartDstatus time.
  EXPECT_EQ(DStatus[0].DeviceLabel, S("Logging Period"));
  EXPECT_EQ(DStatus[0].DeviceStart, t0);

  // Finalising clears the in-use flag of every device record, including the ended one at slot 2.
  ASSERT_TRUE(FinaliseDstatus(t0.addSecs(30)));
  EXPECT_FALSE(DStatus[1].DeviceRecordInUse);
  EXPECT_FALSE(DStatus[2].DeviceRecordInUse);

  const QDateTime t1 = t0.addSecs(3600);
  ASSERT_TRUE(StartDstatus(t1));
  // A new start cuts the table back to its logging-period record and resets DSCount to 0.
  EXPECT_EQ(DSCount, 0);
  EXPECT_EQ(DStatus.size(), 1);
  EXPECT_EQ(DStatus[0].DeviceStart, t1);
  ASSERT_TRUE(FinaliseDstatus(t1.addSecs(5)));
  const QStringList comms = env.lines(S("user/CommsDiagnostic.txt"));
  EXPECT_EQ(comms.filter(S("Device Error Start")).size(), 1);  // the header is written once
  EXPECT_EQ(comms.filter(S("New Logging Start")).size(), 2);
  // The last line is the logging period of the second run: 14 characters plus 6 spaces, lasting 5
  // seconds.
  EXPECT_EQ(comms.last(), S("Logging Period      \t12/12/2026 11:00:00\t12/12/2026 11:00:05\t5"));
}

// 40 days is 3 456 000 seconds. In milliseconds that exceeds 2^31 - 1, the limit of a 32-bit
// signed count, which runs out after about 24.8 days.
TEST_F(Outages, AnOutageLongerThanTwentyFourDaysKeepsItsTrueLength) {
  const QDateTime t0 = Clock::Now();
  ASSERT_TRUE(StartDstatus(t0));
  UpdateDstatus(S("M1"), false, t0);
  UpdateDstatus(S("M1"), true, t0.addDays(40));
  EXPECT_TRUE(env.lines(S("user/CommsDiagnostic.txt")).last().endsWith(S("\t3456000")));
}

// ---- Meter status ----

namespace {

struct Status : ::testing::Test {
  TestEnv env{true};
  void SetUp() override {
    UseLocale("en_GB");
    env.makeUserDir();
    InitErrorAccounting();
    Ads.resize(1);
    Ads[0].AddressEntry = S(" A : COM4");
    Ads[0].SizeMeters(2);
    Ads[0].MeterCount = 2;
    Ads[0].MLabel = QStringList{S("M1"), S("M2")};
    // M2 has the no-limit markers on both sides, which makes it fuchsia whatever its reading.
    Ads[0].LLim = {10.0, NoLowerLimit};
    Ads[0].ULim = {20.0, NoUpperLimit};
    AdMeters = {AdMeter{S("M1"), {0, 0}}, AdMeter{S("M2"), {0, 1}}};
    MeterCount = 2;
    MeterStatusArray = {StatusWhite, StatusWhite};
    MetersOOL = MetersNoData = 0;
  }
  // ClearModel resets the shared model globals, so the next test starts from the SetUp values
  // only.
  void TearDown() override { ClearModel(); }
};

}  // namespace

// A reading equal to a limit counts as within limits. -999999 turns a meter aqua and is counted as
// no data, even on M2, which has no limits.
TEST_F(Status, ColoursAndCountsFollowTheReading) {
  struct Case {
    const char* label;
    double reading;
    int before, after, ool, noData;
  } cases[] = {
      {"M1", 15.0, StatusWhite, StatusOK, 0, 0},
      {"M1", 10.0, StatusWhite, StatusOK, 0, 0},  // a reading equal to a limit is within limits
      {"M1", 20.0, StatusWhite, StatusOK, 0, 0},
      {"M1", 9.99, StatusWhite, StatusBlue, 1, 0},
      {"M1", 20.01, StatusWhite, StatusRed, 1, 0},
      {"M1", -999999, StatusWhite, StatusAqua, 0, 1},
      {"M1", 15.0, StatusAqua, StatusOK, 0, 0},
      {"M1", 15.0, StatusFuchsia, StatusOK, 0, 0},
      {"M2", 1e9, StatusWhite, StatusFuchsia, 0, 0},  // no limits set, whatever the reading
      {"M2", -999999, StatusWhite, StatusAqua, 0, 1},
      // Back within limits after being out of them: yellow until seen on the graph.
      {"M1", 15.0, StatusRed, StatusYellow, 0, 0},
      {"M1", 15.0, StatusBlue, StatusYellow, 0, 0},
      {"M1", 15.0, StatusYellow, StatusYellow, 0, 0},
  };
  for (const Case& c : cases) {
    const int pos = S(c.label) == S("M1") ? 0 : 1;
    MeterStatusArray[pos] = c.before;
    // The counters are reset on each row, so each row's expected counts cover its own call only.
    MetersOOL = MetersNoData = 0;
    SetStatus(S(c.label), c.reading);
    // The starting status is printed in hex on failure.
    EXPECT_EQ(MeterStatusArray[pos], c.after) << c.label << " " << c.reading << " from " << std::hex << c.before;
    EXPECT_EQ(MetersOOL, c.ool) << c.label << " " << c.reading;
    EXPECT_EQ(MetersNoData, c.noData) << c.label << " " << c.reading;
  }
}

// With the graph window open and M1 not plotted, a recovered meter stays yellow.
TEST_F(Status, AMeterNotPlottedStaysYellowWhileTheGraphWindowIsOpen) {
  TChartForm chart;
  ChartForm = &chart;
  chart.show();
  MeterStatusArray[0] = StatusRed;
  SetStatus(S("M1"), 15.0);
  EXPECT_FALSE(chart.IsMeterPlotted(S("M1")));
  EXPECT_EQ(MeterStatusArray[0], StatusYellow);
  // The chart is a local, so the global pointer is cleared before it is destroyed to keep later
  // tests from reaching a deleted form.
  ChartForm = nullptr;
}

// An unknown label writes one diagnostic line, counts one error, and leaves every meter's status
// unchanged.
TEST_F(Status, AnUnknownLabelIsReportedAndCounted) {
  SetStatus(S("Nope"), 1.0);
  const QStringList d = env.lines(S("user/KVDiagnostic.txt"));
  ASSERT_EQ(d.size(), 1);
  EXPECT_TRUE(d[0].endsWith(S("\tSetStatus could not locate\tNope")));
  EXPECT_EQ(ErrorCount, 1);
  EXPECT_EQ(MeterStatusArray, (QVector<int>{StatusWhite, StatusWhite}));
}

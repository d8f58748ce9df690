// The main window's reader of AdConfig.txt into the runtime model, under "." and "," locales, with an ASCII
// minus (en_US, de_DE), a minus sign of their own (sv_SE) or a narrow-space group separator (fr_FR).
#include <gtest/gtest.h>

#include <QLabel>

#include "TestEnv.h"
#include "common/Globals.h"
#include "config/ConfigFile.h"
#include "config/Model.h"
#include "config/RuntimeConfig.h"
#include "library/Library.h"

namespace {

// Each line is written as Latin-1 followed by CRLF, the layout the reader expects.
QByteArray crlf(const QStringList& lines) {
  QByteArray out;
  for (const QString& l : lines) out += l.toLatin1() + "\r\n";
  return out;
}

// One meter entry takes five consecutive file lines: type, number, lower limit, upper limit and
// label.
QStringList meter(const char* type, int number, const QString& lo, const QString& hi, const char* label) {
  return {QString::fromLatin1(type), QString::number(number), lo, hi, QString::fromLatin1(label)};
}

// The one message shown for any damaged file; the reader then returns false.
const QString kFileError = QStringLiteral("Config File error - Please use  Options: Adapter / Meter Config  to correct");

class RuntimeConfigTest : public ::testing::TestWithParam<const char*> {
 protected:
  // ParamMPTypes gives the meter type of each parameter slot. ParamInUse is later set for the
  // slots whose type appears in the file, and slot 5's "Z" never does.
  void SetUp() override {
    UseLocale(GetParam());
    env.makeUserDir();
    ParamMPTypes = {"F", "P", "X", "T", "F", "Z"};
    // A configuration read by an earlier test in the same process is not this test's.
    ConfigBeenRead = false;
  }
  // Limits are written with the locale's decimal separator, as the form writes them, so each
  // locale reads its own form.
  QString dec(const char* dotted) { return QString::fromLatin1(dotted).replace(QLatin1Char('.'), DecSep); }
  // Two adapters with 3 and 2 meter entries; the second is deleted.
  QStringList twoAdapters(const QString& interval) {
    // Header lines: marker, interval, log economy, COMRTO, TCPRTO and adapter count. Then each
    // adapter's type, Local/Public, configured flag, address and meter count.
    QStringList l{"Ad2.nn", interval, "12", "300", "900", "2", "COM", "Local", "TRUE", " A : COM4", "3"};
    l << meter("F", 1, dec("-1.5"), dec("99.25"), "A001F") << meter("P", 2, "-10000", "10000", "Boiler pressure")
      << meter("F", 3, "0", "50", "A003F");
    l << QStringList{"TCP", "Public", "FALSE", " B : DELETED", "2"};
    l << meter("T", 7, "-10000", "10000", "B007T") << meter("Q", 8, "1", "2", "B008Q");
    return l;
  }
  void put(const QStringList& lines) { env.write(QStringLiteral("user/AdConfig.txt"), crlf(lines)); }
  TestEnv env;
};

}  // namespace

// The meters of all adapters are loaded into one list in file order, and IJ gives each one's
// adapter and entry. The deleted adapter's two meters stay in the list. COMRTO comes from the
// file, while TCPRTO keeps 200 although the file holds 900. MaxLabelLength is reset to 15.
TEST_P(RuntimeConfigTest, LoadsTheFlatMeterListLimitsAndStatuses) {
  put(twoAdapters(QStringLiteral("15")));
  MaxLabelLength = 6;
  TCPRTO = 200;
  ParamInUse.fill(true);
  ASSERT_TRUE(ReadConfigFile(QStringLiteral("AdConfig.txt")));
  EXPECT_TRUE(env.dialogs.texts.isEmpty());
  EXPECT_TRUE(ConfigBeenRead);

  ASSERT_EQ(AdCount, 2);
  ASSERT_EQ(MeterCount, 5);
  ASSERT_EQ(AdMeters.size(), 5);
  const int ij[5][2] = {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}};
  for (int p = 0; p < 5; ++p) {
    EXPECT_EQ(AdMeters[p].IJ[0], ij[p][0]) << p;
    EXPECT_EQ(AdMeters[p].IJ[1], ij[p][1]) << p;
  }
  EXPECT_EQ(AdMeters[1].MLabel, QStringLiteral("Boiler pressure"));
  EXPECT_EQ(AdMeters[3].MLabel, QStringLiteral("B007T"));  // meters of a deleted adapter stay in the list
  EXPECT_EQ(MeterLLim, (QVector<double>{-1.5, -10000, 0, -10000, 1}));
  EXPECT_EQ(MeterULim, (QVector<double>{99.25, 10000, 50, 10000, 2}));
  EXPECT_EQ(MeterStatusArray, QVector<int>(5, 16777215));
  EXPECT_EQ(MeterLLimG.size(), 5);
  EXPECT_EQ(MeterULimG.size(), 5);
  EXPECT_EQ(Ads[0].MeterStatus, QStringList({"OK", "OK", "OK"}));
  EXPECT_EQ(Ads[1].AddressEntry, QStringLiteral(" B : DELETED"));
  EXPECT_FALSE(Ads[1].AdConfigured);
  EXPECT_EQ(Ads[1].Number, (QVector<int32_t>{7, 8}));
  EXPECT_EQ(MaxLabelLength, 15);
  EXPECT_EQ(COMRTO, 300);
  EXPECT_EQ(TCPRTO, 200);  // not taken from the file by this reader
  // F (0 and 4), P (1) and T (3) are configured; X (2) is not; slot 5 is never set.
  EXPECT_EQ(ParamInUse, (std::array<bool, ParamSlots>{true, true, false, true, true, false, false, false, false, false}));
  EXPECT_EQ(LogIntervalVal, 15);
  EXPECT_EQ(LogIntervalLabelText, QStringLiteral("Log Interval (minutes)"));
  EXPECT_EQ(LogIntervalText, QStringLiteral("15"));
  EXPECT_EQ(LogEconText, QStringLiteral("12"));
}

// A negative stored interval is milliseconds and a positive one is minutes. Zero means 500 ms per
// meter entry: 5 × 500 gives -2500. The milliseconds split as 90500 = 1 min 30 s 500 ms. The unit
// shown is the largest one that divides evenly, so 180 minutes shows as 3 hours while 90 minutes
// stays in minutes.
TEST_P(RuntimeConfigTest, IntervalSplitAndLabels) {
  QLabel unit, value, econ;
  SetConfigLabels(&unit, &value, &econ);
  struct Case {
    const char* stored;
    int val, min, sec, msec;
    const char* label;
    const char* shown;
  } cases[] = {
      {"-90500", -90500, 1, 30, 500, "Log Interval (milliseconds)", "90500"},
      {"0", -2500, 0, 2, 500, "Log Interval (milliseconds)", "2500"},  // 5 meter entries: half a second each
      {"-45000", -45000, 0, 45, 0, "Log Interval (seconds)", "45"},
      {"-120000", -120000, 2, 0, 0, "Log Interval (minutes)", "2"},
      {"180", 180, 2, 0, 0, "Log Interval (hours)", "3"},  // the split keeps the previous values
      {"90", 90, 2, 0, 0, "Log Interval (minutes)", "90"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    put(twoAdapters(QString::fromLatin1(c.stored)));
    // The flag must be cleared before each read, or the call returns without reading the new file.
    ConfigBeenRead = false;
    ASSERT_TRUE(ReadConfigFile(QStringLiteral("AdConfig.txt")));
    EXPECT_EQ(LogIntervalVal, c.val);
    EXPECT_EQ(LogIntMin, c.min);
    EXPECT_EQ(LogIntSec, c.sec);
    EXPECT_EQ(LogIntMSec, c.msec);
    EXPECT_EQ(unit.text(), QString::fromLatin1(c.label));
    EXPECT_EQ(value.text(), QString::fromLatin1(c.shown));
    EXPECT_EQ(econ.text(), QStringLiteral("12"));
  }
  // The labels are detached so that later reads do not write into these local QLabels after they
  // are gone.
  SetConfigLabels(nullptr, nullptr, nullptr);
}

// The automatic interval counts entries across both adapters: 4 × 500 gives -2000, shown as 2
// seconds.
TEST_P(RuntimeConfigTest, FourMeterEntriesWithAutomaticIntervalGiveTwoSeconds) {
  QStringList l{"Ad2.nn", "0", "0", "200", "200", "2", "COM", "Local", "TRUE", " A : COM4", "2"};
  l << meter("F", 1, "-10000", "10000", "a") << meter("F", 2, "-10000", "10000", "b");
  l << QStringList{"TCP", "Local", "TRUE", " B : 10.0.0.2", "2"};
  l << meter("F", 1, "-10000", "10000", "c") << meter("F", 2, "-10000", "10000", "d");
  put(l);
  ASSERT_TRUE(ReadConfigFile(QStringLiteral("AdConfig.txt")));
  EXPECT_EQ(LogIntervalVal, -2000);
  EXPECT_EQ(LogIntervalLabelText, QStringLiteral("Log Interval (seconds)"));
  EXPECT_EQ(LogIntervalText, QStringLiteral("2"));
}

// While ConfigBeenRead is set, ReadConfigFile returns true without reading, so the emptied file
// leaves the 5 meters in place. Once the flag is cleared, a file of another name, AdConfig3.txt,
// is read, and its single "X" meter sets only slot 2.
TEST_P(RuntimeConfigTest, SecondCallReadsNothingUntilTheFlagIsCleared) {
  put(twoAdapters(QStringLiteral("15")));
  ASSERT_TRUE(ReadConfigFile(QStringLiteral("AdConfig.txt")));
  env.write(QStringLiteral("user/AdConfig.txt"), QByteArray());
  EXPECT_TRUE(ReadConfigFile(QStringLiteral("AdConfig.txt")));
  EXPECT_EQ(MeterCount, 5);
  EXPECT_TRUE(env.dialogs.texts.isEmpty());

  // A snapshot is read once the flag is cleared.
  env.write(QStringLiteral("user/AdConfig3.txt"),
            crlf(QStringList{"Ad2.nn", "-1500", "0", "200", "200", "1", "COM", "Local", "TRUE", " A : COM1", "1"} +
                 meter("X", 9, "-10000", "10000", "A009X")));
  ConfigBeenRead = false;
  ASSERT_TRUE(ReadConfigFile(QStringLiteral("AdConfig3.txt")));
  EXPECT_EQ(MeterCount, 1);
  EXPECT_EQ(AdMeters[0].MLabel, QStringLiteral("A009X"));
  EXPECT_TRUE(ParamInUse[2]);
  EXPECT_FALSE(ParamInUse[0]);
}

// A missing file fails without a message. A file whose first line is not the current marker fails
// with the old-format message, and so does an empty file. Either way the flag stays clear.
TEST_P(RuntimeConfigTest, MissingFileIsSilentOlderLayoutIsReported) {
  EXPECT_FALSE(ReadConfigFile(QStringLiteral("AdConfig.txt")));
  EXPECT_TRUE(env.dialogs.texts.isEmpty());

  for (const QByteArray& bytes : {crlf({"FALSE", "TRUE", "Metric", "Bar", "5"}), QByteArray()}) {
    env.write(QStringLiteral("user/AdConfig.txt"), bytes);
    env.dialogs.texts.clear();
    EXPECT_FALSE(ReadConfigFile(QStringLiteral("AdConfig.txt")));
    EXPECT_EQ(env.dialogs.texts,
              QStringList{QStringLiteral("Your config files are in the old format - ") + CRLF +
                          QStringLiteral("Go to Options: Adapter / Meter Config and they will be reformatted")});
    EXPECT_FALSE(ConfigBeenRead);
  }
}

// A failure before the adapters leaves the model as it was. A later one keeps only the meters of
// adapters read completely. For example, cutting three lines breaks the second adapter, so its
// complete T entry is dropped too and 3 meters remain. In every case the array sizes must match
// the counts and every IJ must index a real entry.
TEST_P(RuntimeConfigTest, DamagedFilesLeaveAConsistentModelAndTheFlagClear) {
  const QStringList good = twoAdapters(QStringLiteral("15"));
  auto with = [&](int line, const QString& text) {
    QStringList l = good;
    l[line] = text;
    return crlf(l);
  };
  QByteArray binary("Ad2.nn\r\n-5\r\n");
  for (int i = 0; i < 3000; ++i) binary += char((i * 71 + 5) % 256);
  struct Case {
    const char* name;
    QByteArray bytes;
    int metersKept;  // -1: the failure comes before the adapters, the model keeps what it held
  } cases[] = {
      {"marker only", crlf({"Ad2.nn"}), -1},
      {"binary", binary, -1},
      {"interval not a number", with(1, QStringLiteral("1.5")), -1},
      {"COMRTO not a number", with(3, QStringLiteral("fast")), -1},
      {"adapter count beyond the file", with(5, QStringLiteral("99999999")), -1},
      {"meter count beyond the file", with(10, QStringLiteral("2000000000")), 0},
      {"number not a number in the second meter", with(17, QStringLiteral("two")), 1},
      {"truncated in the second adapter", crlf(good.mid(0, good.size() - 3)), 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    env.write(QStringLiteral("user/AdConfig.txt"), c.bytes);
    ConfigBeenRead = false;
    env.dialogs.texts.clear();
    EXPECT_FALSE(ReadConfigFile(QStringLiteral("AdConfig.txt")));
    EXPECT_EQ(env.dialogs.texts, QStringList{kFileError});
    EXPECT_FALSE(ConfigBeenRead);
    if (c.metersKept >= 0) {
      EXPECT_EQ(MeterCount, c.metersKept);
    }
    EXPECT_EQ(AdCount, Ads.size());
    EXPECT_EQ(AdMeters.size(), MeterCount);
    EXPECT_EQ(MeterLLim.size(), MeterCount);
    EXPECT_EQ(MeterULim.size(), MeterCount);
    EXPECT_EQ(MeterStatusArray.size(), MeterCount);
    for (const AdMeter& m : AdMeters) {
      ASSERT_LT(m.IJ[0], Ads.size());
      EXPECT_LT(m.IJ[1], Ads[m.IJ[0]].MLabel.size());
    }
  }
}

// The form's writer and the main window's reader round-trip the values. 1e6/3 comes back exactly
// as a double, COMRTO is restored from the file, and 30 seconds is stored as -30000.
TEST_P(RuntimeConfigTest, WrittenByTheFormReadByTheMainWindow) {
  CAds.clear();
  Ad a;
  a.AdType = QStringLiteral("COM");
  a.LocalPublic = QStringLiteral("Local");
  a.AdConfigured = true;
  a.AddressEntry = QStringLiteral(" A : COM2");
  a.SizeMeters(2);
  a.MeterCount = 2;
  a.MPType = QStringList{"F", "T"};
  a.Number = {4, 5};
  a.LLim = {0.125, -10000};
  a.ULim = {1e6 / 3, 10000};
  a.MLabel = QStringList{"A004F", "A005T"};
  CAds << a;
  CAdCount = 1;
  COMRTO = 180;
  AdConfigValues v;
  v.LogInterval = QStringLiteral("30");
  v.LogIntUnits = QStringLiteral("seconds");
  v.LogEcon = QStringLiteral("7");
  ASSERT_TRUE(WriteAdConfigFile(v));
  COMRTO = 0;
  ASSERT_TRUE(ReadConfigFile(AdConfigFileName));
  ASSERT_EQ(MeterCount, 2);
  EXPECT_EQ(MeterLLim[0], 0.125);
  EXPECT_EQ(MeterULim[0], 1e6 / 3);
  EXPECT_EQ(Ads[0].Number, (QVector<int32_t>{4, 5}));
  EXPECT_EQ(COMRTO, 180);
  EXPECT_EQ(LogIntervalVal, -30000);
  EXPECT_EQ(LogIntSec, 30);
  EXPECT_EQ(LogIntervalLabelText, QStringLiteral("Log Interval (seconds)"));
  EXPECT_EQ(LogEconText, QStringLiteral("7"));
}

// Every test runs under four locales, which differ in their decimal separator, minus sign or group
// separator.
INSTANTIATE_TEST_SUITE_P(Locales, RuntimeConfigTest, ::testing::Values("en_US", "de_DE", "sv_SE", "fr_FR"));

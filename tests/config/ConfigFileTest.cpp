// AdConfig.txt as the configuration form writes, reads and converts it, under "." and "," locales, with
// an ASCII minus (en_US, de_DE) and with a minus sign of their own (sv_SE) or a narrow-space group
// separator (fr_FR).
#include <gtest/gtest.h>

#include <QDir>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>

#include "TestEnv.h"
#include "common/Globals.h"
#include "config/ConfigFile.h"
#include "config/KVAdConfigForm.h"
#include "library/Library.h"

namespace {

// One meter row for makeAd: type, number, lower and upper limit, and label.
struct M {
  const char* type;
  int number;
  double lo, hi;
  const char* label;
};

// Fills an Ad's parallel per-meter arrays from the list. SizeMeters runs first so that indexes
// 0..n-1 are valid, and MeterCount ends equal to the number of rows filled.
Ad makeAd(const char* type, const char* lp, bool configured, const char* entry, std::initializer_list<M> meters) {
  Ad a;
  a.AdType = QString::fromLatin1(type);
  a.LocalPublic = QString::fromLatin1(lp);
  a.AdConfigured = configured;
  a.AddressEntry = QString::fromLatin1(entry);
  a.SizeMeters(int(meters.size()));
  int j = 0;
  for (const M& m : meters) {
    a.MPType[j] = QString::fromLatin1(m.type);
    a.Number[j] = m.number;
    a.LLim[j] = m.lo;
    a.ULim[j] = m.hi;
    a.MLabel[j] = QString::fromLatin1(m.label);
    ++j;
  }
  a.MeterCount = j;
  return a;
}

// Encodes each line as Latin-1 and ends every line, the last included, with CRLF, the way the
// configuration files are laid out.
QByteArray crlf(const QStringList& lines) {
  QByteArray out;
  for (const QString& l : lines) out += l.toLatin1() + "\r\n";
  return out;
}

// An adapter block as the older and the current layout both hold it.
QStringList block(const QString& type, const QString& entry, const QStringList& meters) {
  // Each meter takes five lines (type, number, lower, upper, label), so the count line is
  // meters.size() / 5.
  return QStringList{type, QStringLiteral("Local"), QStringLiteral("TRUE"), entry, QString::number(meters.size() / 5)} +
         meters;
}

// The older layout: nine header lines in which index 1 feeds WriteOracle, index 4 holds the
// interval, then economy 10, COMRTO 150, TCPRTO 250 and the adapter count 1, followed by one COM
// block whose only meter has the given label.
QStringList oldLayout(const QString& interval, const QString& label) {
  return QStringList{"FALSE", "TRUE", "Metric", "Bar", interval, "10", "150", "250", "1"} +
         block("COM", " A : COM4", {"F", "3", "-10000", "10000", label});
}

// Compares two adapter lists field by field. A MeterCount mismatch stops the comparison, because
// the per-meter arrays could not then be compared by position. Limits are compared exactly.
void expectSameAds(const QVector<Ad>& a, const QVector<Ad>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (int i = 0; i < a.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(a[i].AdType, b[i].AdType);
    EXPECT_EQ(a[i].AddressEntry, b[i].AddressEntry);
    EXPECT_EQ(a[i].LocalPublic, b[i].LocalPublic);
    EXPECT_EQ(a[i].AdConfigured, b[i].AdConfigured);
    ASSERT_EQ(a[i].MeterCount, b[i].MeterCount);
    EXPECT_EQ(a[i].MPType, b[i].MPType);
    EXPECT_EQ(a[i].Number, b[i].Number);
    EXPECT_EQ(a[i].LLim, b[i].LLim);  // exact: the limits read back to the same double
    EXPECT_EQ(a[i].ULim, b[i].ULim);
    EXPECT_EQ(a[i].MLabel, b[i].MLabel);
  }
}

// Every test runs once under each locale from the parameter list. SetUp switches the locale,
// creates the user directory, and sets the five ParamMPTypes slots, with "F" in slots 0 and 4.
class ConfigFileTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    UseLocale(GetParam());
    env.makeUserDir();
    ParamMPTypes = {"F", "P", "T", "X", "F"};
  }
  QStringList file(const QString& name = QStringLiteral("AdConfig.txt")) { return env.lines("user/" + name); }
  void put(const QString& name, const QStringList& lines) { env.write("user/" + name, crlf(lines)); }
  QStringList diagnostic() { return env.lines(QStringLiteral("user/KVDiagnostic.txt")); }
  // Three adapters: a configured COM with three meters whose limits span widely differing
  // magnitudes, a deleted TCP with one meter, and a configured TCP with none. That makes four
  // meter entries, with COMRTO 150 and TCPRTO 400.
  void sample() {
    CAds = {makeAd("COM", "Local", true, " A : COM4",
                   {{"F", 3, -10000, 10000, "A003F"}, {"P", 17, 0.25, 12.5, "Tank pressure"}, {"F", 246, -1e-7, 3.14159265358979, "A246F"}}),
            makeAd("TCP", "Public", false, " B : DELETED", {{"T", 5, -40, 1234567.125, "Old sensor"}}),
            makeAd("TCP", "Local", true, " C : 192.168.1.55", {})};
    CAdCount = 3;
    COMRTO = 150;
    TCPRTO = 400;
  }
  TestEnv env;
};

}  // namespace

// Writes the sample, clears every global the file fills, reads it back, and expects the same
// adapters, time-outs and interval.
TEST_P(ConfigFileTest, WriteThenReadGivesTheSameConfiguration) {
  sample();
  const QVector<Ad> written = CAds;
  AdConfigValues v;
  v.LogInterval = QStringLiteral("3");
  v.LogIntUnits = QStringLiteral("hours");
  v.LogEcon = QStringLiteral("15");
  ASSERT_TRUE(WriteAdConfigFile(v));
  EXPECT_EQ(env.dialogs.texts, QStringList{"Configuration Updated"});
  EXPECT_TRUE(v.ConfigUpdated);

  const QStringList f = file();
  ASSERT_GE(f.size(), 12);
  // The header is the marker, 3 hours stored as 180, economy 15, COMRTO 150, TCPRTO 400 and
  // adapter count 3, followed by the first adapter's five block lines ending with meter count 3.
  EXPECT_EQ(f.mid(0, 11), (QStringList{"Ad2.nn", "180", "15", "150", "400", "3", "COM", "Local", "TRUE", " A : COM4", "3"}));
  const QString sep = DecSep;
  // The block starts at index 6, so meter 1 occupies 11 to 15 and meter 2 occupies 16 to 20: 18
  // and 19 are meter 2's limits, and 13 is meter 1's lower limit, written without a decimal part.
  EXPECT_EQ(f[18], "0" + sep + "25");    // limits in the locale's format
  EXPECT_EQ(f[19], "12" + sep + "5");
  EXPECT_EQ(f[13], QStringLiteral("-10000"));
  EXPECT_TRUE(f.contains(QStringLiteral(" B : DELETED")));  // a deleted adapter is still written

  // Zeroing the globals first means the values checked below can only have come from the read.
  CAds.clear();
  CAdCount = 0;
  COMRTO = TCPRTO = 0;
  AdConfigValues r;
  ASSERT_TRUE(ReadAdConfigFile(r));
  expectSameAds(CAds, written);
  EXPECT_EQ(CAdCount, 3);
  EXPECT_EQ(r.LogInterval, QStringLiteral("3"));
  EXPECT_EQ(r.LogIntUnits, QStringLiteral("hours"));
  EXPECT_EQ(r.LogEcon, QStringLiteral("15"));
  EXPECT_EQ(COMRTO, 150);
  EXPECT_EQ(TCPRTO, 400);
  EXPECT_EQ(r.OldCOMRTO, 150);
  EXPECT_EQ(r.OldTCPRTO, 400);
  // 3 + 1 + 0 = 4: the deleted adapter's meter is counted too.
  EXPECT_EQ(r.TotalMeterEntries, 4);
  EXPECT_TRUE(LogIntervalValid);
  EXPECT_FALSE(r.ConfigChanged);
}

// Hours and minutes are stored as positive minutes, and seconds and milliseconds as negative
// milliseconds. Reading shows the largest unit that divides the value exactly: 120 minutes becomes
// 2 hours, -120000 becomes 2 minutes, while 90 minutes, 1500 ms and 90500 ms stay as entered.
TEST_P(ConfigFileTest, IntervalIsStoredSignedAndShownInItsLargestWholeUnit) {
  struct Case {
    const char* value;
    const char* unit;
    int stored;
    const char* shownValue;
    const char* shownUnit;
  } cases[] = {
      {"3", "hours", 180, "3", "hours"},
      {"90", "minutes", 90, "90", "minutes"},
      {"120", "minutes", 120, "2", "hours"},
      {"45", "seconds", -45000, "45", "seconds"},
      {"120", "seconds", -120000, "2", "minutes"},
      {"1500", "milliseconds", -1500, "1500", "milliseconds"},
      {"90500", "milliseconds", -90500, "90500", "milliseconds"},
      {"7", "fortnights", 7, "7", "minutes"},  // any other unit text means minutes
  };
  sample();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.value) + " " + c.unit);
    int stored = 0;
    ASSERT_TRUE(StoredInterval(QString::fromLatin1(c.value), QString::fromLatin1(c.unit), stored));
    EXPECT_EQ(stored, c.stored);
    AdConfigValues v;
    v.LogInterval = QString::fromLatin1(c.value);
    v.LogIntUnits = QString::fromLatin1(c.unit);
    ASSERT_TRUE(WriteAdConfigFile(v));
    EXPECT_EQ(file()[1], QString::number(c.stored));
    AdConfigValues r;
    ASSERT_TRUE(ReadAdConfigFile(r));
    EXPECT_EQ(r.LogInterval, QString::fromLatin1(c.shownValue));
    EXPECT_EQ(r.LogIntUnits, QString::fromLatin1(c.shownUnit));
  }
  int stored = 0;
  EXPECT_FALSE(StoredInterval(QStringLiteral("abc"), QStringLiteral("minutes"), stored));
  // 3000000 s × 1000 = 3e9 ms, which is larger than 2147483647, so the conversion reports failure.
  EXPECT_FALSE(StoredInterval(QStringLiteral("3000000"), QStringLiteral("seconds"), stored));  // beyond 32 bits
}

// A stored interval of 0 is shown as 500 ms per meter entry: with 4 + 3 = 7 entries that gives
// 3500 milliseconds.
TEST_P(ConfigFileTest, StoredZeroIsHalfASecondPerMeterEntry) {
  QStringList lines{"Ad2.nn", "0", "0", "200", "200", "2"};
  lines << block("COM", " A : COM1", {"F", "1", "-10000", "10000", "a1", "F", "2", "-10000", "10000", "a2", "F", "3",
                                      "-10000", "10000", "a3", "F", "4", "-10000", "10000", "a4"});
  lines << block("COM", " B : COM2", {"F", "1", "-10000", "10000", "b1", "F", "2", "-10000", "10000", "b2", "F", "3",
                                      "-10000", "10000", "b3"});
  put(QStringLiteral("AdConfig.txt"), lines);
  AdConfigValues r;
  ASSERT_TRUE(ReadAdConfigFile(r));
  EXPECT_EQ(r.TotalMeterEntries, 7);
  EXPECT_EQ(r.LogInterval, QStringLiteral("3500"));
  EXPECT_EQ(r.LogIntUnits, QStringLiteral("milliseconds"));
}

TEST_P(ConfigFileTest, RefusedWritesShowEachReasonAndTouchNothing) {
  sample();
  AdConfigValues v;
  // Two successful writes leave a config file and a backup with different contents; both snapshots
  // must survive every refusal below.
  ASSERT_TRUE(WriteAdConfigFile(v));
  CAds[0].MLabel[0] = QStringLiteral("changed");
  ASSERT_TRUE(WriteAdConfigFile(v));
  const QByteArray config = env.read(QStringLiteral("user/AdConfig.txt"));
  const QByteArray backup = env.read(QStringLiteral("user/AdConfigOldFromTLX.txt"));

  env.dialogs.texts.clear();
  // With all four flags false, the write is refused and shows one dialog per reason, in the order
  // checked below.
  LogIntervalValid = LogEconValid = AdAddrsValid = LabelsValid = false;
  EXPECT_FALSE(WriteAdConfigFile(v));
  EXPECT_FALSE(v.ConfigValid);
  EXPECT_EQ(env.dialogs.texts, (QStringList{"Log interval invalid", "Log economy invalid", "Adapter addresses invalid",
                                            "Labels invalid - duplicates"}));
  LogIntervalValid = LogEconValid = AdAddrsValid = LabelsValid = true;

  struct Case {
    const char* name;
    QVector<Ad> ads;
  } cases[] = {
      {"no adapters", {}},
      {"all deleted", {makeAd("COM", "Local", true, " A : DELETED", {{"F", 1, 0, 1, "x"}}),
                       makeAd("TCP", "Local", true, " X : DELETED", {})}},
  };
  // An empty adapter list and a list in which every adapter is DELETED give the same single
  // message.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CAds = c.ads;
    CAdCount = int(c.ads.size());
    env.dialogs.texts.clear();
    EXPECT_FALSE(WriteAdConfigFile(v));
    EXPECT_EQ(env.dialogs.texts, QStringList{"No valid adapters - all DELETED!"});
  }
  sample();
  env.dialogs.texts.clear();
  // The flags are valid again, but the interval text itself is still checked and refused.
  v.LogInterval = QStringLiteral("x");
  EXPECT_FALSE(WriteAdConfigFile(v));
  EXPECT_EQ(env.dialogs.texts, QStringList{"Log interval invalid"});
  v.LogInterval = QStringLiteral("1");

  // A file that would not read back as entered (the 8-bit file cannot hold the character; a line break
  // would shift every following line) replaces nothing.
  for (const QString& label : {QStringLiteral("Tank \u21161"), QStringLiteral("two\r\nlines")}) {
    SCOPED_TRACE(label.toStdString());
    sample();
    CAds[0].MLabel[1] = label;
    env.dialogs.texts.clear();
    EXPECT_FALSE(WriteAdConfigFile(v));
    EXPECT_FALSE(env.dialogs.texts.contains(QStringLiteral("Configuration Updated")));
    EXPECT_TRUE(diagnostic().last().contains(QStringLiteral("would not read back"))) << diagnostic().last().toStdString();
  }

  // After every refusal above, both files are still byte for byte as they were before.
  EXPECT_EQ(env.read(QStringLiteral("user/AdConfig.txt")), config);
  EXPECT_EQ(env.read(QStringLiteral("user/AdConfigOldFromTLX.txt")), backup);
}

// The first save has no earlier file to back up; the second save moves the first file's bytes to
// AdConfigOldFromTLX.txt.
TEST_P(ConfigFileTest, EverySaveKeepsThePreviousFileAsBackup) {
  sample();
  AdConfigValues v;
  ASSERT_TRUE(WriteAdConfigFile(v));
  EXPECT_FALSE(QFile::exists(env.path(QStringLiteral("user/AdConfigOldFromTLX.txt"))));  // nothing to keep yet
  const QByteArray first = env.read(QStringLiteral("user/AdConfig.txt"));
  // Changes the sample so that the second file differs from the first.
  CAds[2].MeterCount = 0;
  CAds[0].Number[1] = 18;
  ASSERT_TRUE(WriteAdConfigFile(v));
  EXPECT_EQ(env.read(QStringLiteral("user/AdConfigOldFromTLX.txt")), first);
  EXPECT_NE(env.read(QStringLiteral("user/AdConfig.txt")), first);
}

TEST_P(ConfigFileTest, WritingRefreshesParameterInUseAndAppendsTheRecord) {
  sample();
  // Every slot starts true, so a false in the result shows that the write clears slots as well as
  // setting them.
  ParamInUse.fill(true);
  AdConfigValues v;
  v.LogInterval = QStringLiteral("45");
  v.LogIntUnits = QStringLiteral("seconds");
  v.LogEcon = QStringLiteral("5");
  v.LogIntervalWarning = true;
  ASSERT_TRUE(WriteAdConfigFile(v));
  // Types F (0 and 4), P (1) and T (2, on the deleted adapter) are configured; X (3) is not. Slots 5 to 9
  // are never set.
  EXPECT_EQ(ParamInUse, (std::array<bool, ParamSlots>{true, true, true, false, true, false, false, false, false, false}));

  const QStringList d = diagnostic();
  ASSERT_GE(d.size(), 9);
  // The record opens with an "Updated:" line, followed by the version, the values as entered (45,
  // not the stored -45000), the warning line, and then the adapter blocks.
  EXPECT_TRUE(d[0].startsWith(QStringLiteral("Updated:       ")));
  EXPECT_EQ(d.mid(1, 8), (QStringList{"S/W Version:   Version 2.24", "Config File Values:", "  Log Interval: 45",
                                      "  Log Economy: 5", "  COMRTO: 150", "  TCPRTO: 400", "Log Interval Warning", "COM"}));
  EXPECT_EQ(d.mid(9, 5), (QStringList{" A : COM4", "Local", "TRUE", "3", "F"}));
}

// Converts AdConfig.txt, its backup, and snapshots named AdConfig plus a number of one or two
// digits (matched in any letter case). A file already in the current layout is left alone and gets
// no diagnostic line.
TEST_P(ConfigFileTest, OlderLayoutIsConvertedWithItsBackupAndSnapshots) {
  put(QStringLiteral("AdConfig.txt"), oldLayout(QStringLiteral("5"), QStringLiteral("Main")));
  put(QStringLiteral("AdConfigOldFromTLX.txt"), oldLayout(QStringLiteral("6"), QStringLiteral("Backup")));
  put(QStringLiteral("adconfig3.TXT"), oldLayout(QStringLiteral("7"), QStringLiteral("Three")));
  put(QStringLiteral("AdConfig99.txt"), oldLayout(QStringLiteral("8"), QStringLiteral("NinetyNine")));
  put(QStringLiteral("AdConfig100.txt"), oldLayout(QStringLiteral("9"), QStringLiteral("Hundred")));
  put(QStringLiteral("AdConfig4.txt"), QStringList{"Ad2.nn", "1", "0", "200", "200", "0"});  // already current
  // Cleared first so that only the read can set it back to true.
  WriteOracle = false;

  AdConfigValues r;
  ASSERT_TRUE(ReadAdConfigFile(r));
  EXPECT_TRUE(env.dialogs.texts.isEmpty()) << env.dialogs.texts.join(" | ").toStdString();
  EXPECT_TRUE(WriteOracle);  // line 2 of the older layout

  // AdConfig.txt is read after its conversion.
  ASSERT_EQ(CAdCount, 1);
  EXPECT_EQ(CAds[0].MLabel[0], QStringLiteral("Main"));
  EXPECT_EQ(r.LogInterval, QStringLiteral("5"));
  EXPECT_EQ(r.LogIntUnits, QStringLiteral("minutes"));
  EXPECT_EQ(r.LogEcon, QStringLiteral("10"));
  EXPECT_EQ(COMRTO, 150);
  EXPECT_EQ(TCPRTO, 250);

  // The converted file keeps interval, economy and both time-outs, and drops the older header
  // lines.
  const QStringList expected = QStringList{"Ad2.nn", "5", "10", "150", "250", "1"} +
                               block("COM", " A : COM4", {"F", "3", "-10000", "10000", "Main"});
  EXPECT_EQ(file(), expected);
  EXPECT_EQ(file(QStringLiteral("AdConfigOldFromTLX.txt"))[1], QStringLiteral("6"));
  EXPECT_EQ(file(QStringLiteral("adconfig3.TXT"))[0], QStringLiteral("Ad2.nn"));
  EXPECT_EQ(file(QStringLiteral("adconfig3.TXT")).last(), QStringLiteral("Three"));
  EXPECT_EQ(file(QStringLiteral("AdConfig99.txt"))[0], QStringLiteral("Ad2.nn"));
  EXPECT_EQ(file(QStringLiteral("AdConfig100.txt"))[0], QStringLiteral("FALSE"));  // not a snapshot name

  const QStringList d = diagnostic();
  EXPECT_EQ(d, (QStringList{"AdConfig.txt Reformatted", "AdConfigOldFromTLX.txt Reformatted",
                            "adconfig3.TXT Reformatted", "AdConfig99.txt Reformatted"}));
}

// Covers three outcomes: a missing file gives false with a dialog; a current file gives true and
// writes nothing, not even a diagnostic file; a damaged older file gives false and keeps its
// bytes.
TEST_P(ConfigFileTest, ReformatReportsMissingLeavesCurrentAndDamagedFilesAsTheyWere) {
  AdConfigValues v;
  EXPECT_FALSE(ReformatAdConfigFile(QStringLiteral("AdConfig7.txt"), v));
  EXPECT_EQ(env.dialogs.texts, QStringList{"File AdConfig7.txt not found"});

  const QStringList current{"Ad2.nn", "1", "0", "200", "200", "0"};
  put(QStringLiteral("AdConfig.txt"), current);
  env.dialogs.texts.clear();
  EXPECT_TRUE(ReformatAdConfigFile(QStringLiteral("AdConfig.txt"), v));
  EXPECT_TRUE(env.dialogs.texts.isEmpty());
  EXPECT_EQ(file(), current);
  EXPECT_FALSE(QFile::exists(env.path(QStringLiteral("user/KVDiagnostic.txt"))));

  QStringList damaged = oldLayout(QStringLiteral("5"), QStringLiteral("Main"));
  damaged[8] = QStringLiteral("40");  // forty adapter blocks promised, one present
  put(QStringLiteral("AdConfig.txt"), damaged);
  env.dialogs.texts.clear();
  EXPECT_FALSE(ReformatAdConfigFile(QStringLiteral("AdConfig.txt"), v));
  EXPECT_EQ(env.dialogs.texts, QStringList{"Config File error"});
  EXPECT_EQ(file(), damaged);
}

// A bad COMRTO makes the conversion fail and the read that follows refuses the file too, which
// gives two identical dialogs; the file keeps its bytes.
TEST_P(ConfigFileTest, FailedConversionIsThenRejectedByTheRead) {
  QStringList damaged = oldLayout(QStringLiteral("5"), QStringLiteral("Main"));
  damaged[6] = QStringLiteral("fast");  // COMRTO
  put(QStringLiteral("AdConfig.txt"), damaged);
  AdConfigValues r;
  EXPECT_FALSE(ReadAdConfigFile(r));
  EXPECT_EQ(env.dialogs.texts, (QStringList{"Config File error", "Config File error"}));
  EXPECT_EQ(file(), damaged);
}

// A missing file fails without any dialog and clears ConfigValid. An empty file, or one whose
// marker is not on the first line, gets the "empty" message.
TEST_P(ConfigFileTest, MissingAndEmptyFiles) {
  AdConfigValues r;
  r.ConfigValid = true;
  EXPECT_FALSE(ReadAdConfigFile(r));
  EXPECT_FALSE(r.ConfigValid);
  EXPECT_TRUE(env.dialogs.texts.isEmpty());

  for (const QByteArray& bytes : {QByteArray(), QByteArray("\r\nAd2.nn\r\n")}) {
    env.write(QStringLiteral("user/AdConfig.txt"), bytes);
    env.dialogs.texts.clear();
    EXPECT_FALSE(ReadAdConfigFile(r));
    EXPECT_EQ(env.dialogs.texts, QStringList{"Config file empty.  Set all values."});
  }
}

// Each damaged file fails with exactly one dialog. The globals must stay consistent afterwards:
// CAdCount matches CAds, and each adapter has as many labels as its MeterCount.
TEST_P(ConfigFileTest, DamagedCurrentFilesGiveConfigFileError) {
  const QStringList good = QStringList{"Ad2.nn", "1", "0", "200", "200", "1"} +
                           block("COM", " A : COM4", {"F", "3", "-10000", "10000", "A003F"});
  // Replaces one line of the good file. Here 1 is the interval, 5 the adapter count, 8 the
  // configured flag, 10 the meter count, 12 the meter number, and 13 and 14 the limits.
  auto with = [&](int line, const QString& text) {
    QStringList l = good;
    l[line] = text;
    return crlf(l);
  };
  QByteArray binary("Ad2.nn\r\n");
  // 3000 generated bytes follow a valid marker line.
  for (int i = 0; i < 3000; ++i) binary += char((i * 53 + 3) % 256);
  // Picks the decimal separator the current locale does not use, so that the limit is written in
  // the wrong format.
  const QString otherSep = DecSep == QLatin1String(".") ? QStringLiteral("1,5") : QStringLiteral("1.5");
  struct Case {
    const char* name;
    QByteArray bytes;
  } cases[] = {
      {"truncated in a meter block", crlf(good.mid(0, good.size() - 2))},
      {"marker only", crlf({"Ad2.nn"})},
      {"binary after the marker", binary},
      {"interval not a number", with(1, QStringLiteral("ten"))},
      {"adapter count beyond the file", with(5, QStringLiteral("2147483647"))},
      {"negative adapter count", with(5, QStringLiteral("-1"))},
      {"meter count beyond the file", with(10, QStringLiteral("1000000"))},
      {"meter number not a number", with(12, QStringLiteral("three"))},
      {"limit in the other decimal format", with(13, otherSep)},
      {"limit not finite", with(14, QStringLiteral("inf"))},
      {"configured flag not a boolean", with(8, QStringLiteral("maybe"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    env.write(QStringLiteral("user/AdConfig.txt"), c.bytes);
    env.dialogs.texts.clear();
    AdConfigValues r;
    EXPECT_FALSE(ReadAdConfigFile(r));
    EXPECT_EQ(env.dialogs.texts, QStringList{"Config File error"});
    EXPECT_EQ(CAdCount, CAds.size());
    for (const Ad& a : CAds) EXPECT_EQ(a.MLabel.size(), a.MeterCount);
  }
}

// Every spelling here must read as configured.
TEST_P(ConfigFileTest, BooleansAreReadInAnyCaseOrAsIntegers) {
  for (const char* flag : {"true", "True", "-1", "1"}) {
    put(QStringLiteral("AdConfig.txt"), QStringList{"Ad2.nn", "1", "0", "200", "200", "1", "TCP", "Public",
                                                    QString::fromLatin1(flag), " B : 10.0.0.9", "0"});
    AdConfigValues r;
    ASSERT_TRUE(ReadAdConfigFile(r)) << flag;
    EXPECT_TRUE(CAds[0].AdConfigured) << flag;
  }
}

// WriteConfigFile takes the interval from the form's editors, and ReadConfigFile puts it back into
// both Values and the editors.
TEST_P(ConfigFileTest, FormMethodsUseTheFormsValues) {
  TKVAdConfigForm form;
  sample();
  // The interval the form writes is the one its editors show, and reading shows it there again.
  form.LogInterval->setText(QStringLiteral("2"));
  form.LogIntUnits->setCurrentText(QStringLiteral("hours"));
  ASSERT_TRUE(form.WriteConfigFile());
  // Resets Values and clears the editor, so the expected "2" can only come from the read.
  form.Values = AdConfigValues();
  form.LogInterval->clear();
  ASSERT_TRUE(form.ReadConfigFile());
  EXPECT_EQ(form.Values.LogInterval, QStringLiteral("2"));
  EXPECT_EQ(form.Values.LogIntUnits, QStringLiteral("hours"));
  EXPECT_EQ(form.LogInterval->text(), QStringLiteral("2"));
  EXPECT_EQ(form.LogIntUnits->currentText(), QStringLiteral("hours"));
  EXPECT_TRUE(form.ReformatConfigFile(QStringLiteral("AdConfig.txt")));
}

// Integers are written without a decimal part, other values use the locale's separator, and large
// values use an exponent. Every value, including 0.1 + 0.2 and 1e6 / 3, must read back through
// ConfigLines::Real to the identical double.
TEST_P(ConfigFileTest, LimitsAreWrittenAsTypedAndReadBackExactly) {
  EXPECT_EQ(FormatLimit(1000000), QStringLiteral("1000000"));
  EXPECT_EQ(FormatLimit(-10000), QStringLiteral("-10000"));
  EXPECT_EQ(FormatLimit(0.0001), "0" + DecSep + "0001");
  EXPECT_EQ(FormatLimit(2.5), "2" + DecSep + "5");
  EXPECT_EQ(FormatLimit(-2.5e20), "-2" + DecSep + "5e+20");
  for (double v : {1e6 / 3, 0.1 + 0.2, -1e-7, 123456.789, -2.5e20}) {
    QStringList lines{FormatLimit(v)};
    ConfigLines in(lines);
    double back = 0;
    ASSERT_TRUE(in.Real(back)) << lines[0].toStdString();
    EXPECT_EQ(back, v) << lines[0].toStdString();
  }
}

// Covers a "." locale and "," locales, including one with its own minus sign and one with a
// narrow-space group separator.
INSTANTIATE_TEST_SUITE_P(Locales, ConfigFileTest, ::testing::Values("en_US", "de_DE", "sv_SE", "fr_FR"));

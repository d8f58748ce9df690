/*
 * Tests the log-writing layer: the text of values and time stamps, the header check, the exact
 * bytes of one logging round, and how the combined, usage, export and diagnostic files are
 * created, continued, rotated and repaired. The LogFiles fixture gives each test a fresh TestEnv
 * with a user directory, the en_GB locale and reset error accounting. Its helpers read and write
 * files under that directory and search the diagnostic file. InitialiseLogFiles prepares the logs
 * from a LogFileSetup. A round then opens them, writes export files and appends combined and usage
 * lines. Failures add diagnostic lines and raise ErrorCount.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <sys/resource.h>

#include <csignal>
#include <cmath>
#include <random>

#include "TestEnv.h"
#include "common/Clock.h"
#include "common/Globals.h"
#include "common/TextFile.h"
#include "common/WriteErrors.h"
#include "config/Model.h"
#include "library/Library.h"
#include "logging/LogFiles.h"
#include "logging/LogFormat.h"

namespace {

// A missing fixture yields a marker text instead of empty bytes. The comparison then fails and
// shows the name, rather than matching a file that was written empty.
QByteArray fixture(const QString& name) {
  QFile f(QStringLiteral(DV_FIXTURES_DIR "/") + name);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing fixture " + name.toLatin1() + ">");
}

QString S(const char* s) { return QString::fromLatin1(s); }

// The setup most tests use: three meters, usage for M1 and M3 only, flow units l/h. New files get
// the headers "CombDateTime\tM1\tM2\tM3\t{l/h}\t" and "UsageDateTime\tM1\tM3\t{l/h}\t".
LogFileSetup threeMeters() {
  LogFileSetup s;
  s.meterLabels = {S("M1"), S("M2"), S("M3")};
  s.usageLabels = {S("M1"), S("M3")};
  s.flowUnits = S("l/h");
  s.writeUsage = true;
  return s;
}

struct LogFiles : ::testing::Test {
  TestEnv env{true};
  // UseLocale sets the DecSep that value texts follow. Error accounting is set up here so that
  // each test's ErrorCount checks see only the errors of that test.
  void SetUp() override {
    UseLocale("en_GB");
    env.makeUserDir();
    InitErrorAccounting();
  }
  QByteArray user(const char* name) { return env.read(S("user/") + S(name)); }
  void putUser(const char* name, const QByteArray& b) { env.write(S("user/") + S(name), b); }
  bool exists(const char* name) { return QFile::exists(env.path(S("user/") + S(name))); }
  QStringList diag() { return env.lines(S("user/KVDiagnostic.txt")); }
  // Matches by substring, because each diagnostic line carries a time-stamp field before its text.
  bool diagHas(const QString& part) {
    for (const QString& l : diag())
      if (l.contains(part)) return true;
    return false;
  }
};

}  // namespace

// ---- Values and time stamps ----

TEST(LogFormat, ValuesKeepTheirPrecisionAndTwoDecimalsInEveryLocale) {
  // Each case gives a value, its allowed significant digits and the text expected with a dot.
  // Values that fit the precision are rounded to it and written with two decimals. For example,
  // 1234567.891 at precision 7 becomes 1234568.00. With more integer digits than the precision,
  // the text switches to exponent form: 12345678.9 has eight and gives 1.234568E+07.
  struct Case {
    double v;
    int precision;
    const char* dot;
  } cases[] = {
      {12.5, 7, "12.50"},
      {1234567.891, 7, "1234568.00"},
      {123.456789, 7, "123.46"},
      {12345.678, 7, "12345.68"},
      {-3.14159, 7, "-3.14"},
      {0.0, 7, "0.00"},
      {0.001, 7, "0.00"},
      {-0.001, 7, "0.00"},
      {-0.0, 7, "0.00"},
      {0.125, 7, "0.13"},  // exact ties in the third decimal round away from zero
      {-2.375, 7, "-2.38"},
      {1.005, 7, "1.00"},  // not a tie: the double is just below 1.005
      {99998.999, 7, "99999.00"},
      {99999.996, 7, "100000.00"},  // rounds up into a sixth integer digit: one decimal within the precision
      {-99999.996, 7, "-100000.00"},
      {9999999.4, 7, "9999999.00"},
      {12345678.9, 7, "1.234568E+07"},
      {9999999.6, 7, "1.000000E+07"},  // rounds up into an eighth integer digit
      {-123456789.0, 7, "-1.234568E+08"},
      {98765432.126, 11, "98765432.13"},
      {98765432109.87, 11, "98765432110.00"},
      {123456789012.0, 11, "1.2345678901E+11"},
  };
  // Where DecSep is a comma, the dot in the expected text is replaced. The value read back must
  // lie within 0.006 or a millionth of the value. For example, 1234568.00 is 0.109 from
  // 1234567.891, within the 1.23 that the relative term allows.
  for (const char* locale : {"en_GB", "de_DE", "sv_SE", "fr_FR"}) {
    UseLocale(locale);
    for (const Case& c : cases) {
      QString expected = S(c.dot);
      if (DecSep == S(",")) expected.replace(QLatin1Char('.'), QLatin1Char(','));
      const QString text = LogValueText(c.v, c.precision);
      EXPECT_EQ(text, expected) << locale << " " << c.v;
      bool ok = false;
      const double back = FS.toDouble(text, &ok);
      EXPECT_TRUE(ok) << locale << " " << text.toStdString();  // the graph reader reads every form back
      EXPECT_NEAR(back, c.v, std::max(0.006, std::fabs(c.v) * 1e-6)) << text.toStdString();
    }
  }
  UseLocale("en_GB");
  EXPECT_EQ(UsageValueText(1234567.891), S("1234567.89"));
  // NaN gives an empty text, so a missing value leaves its field empty.
  EXPECT_EQ(LogValueText(std::nan("")), QString());
}

// Two decimals as Qt's own conversion writes them, over values of every common kind: any difference
// would change the logs that the graph, the exports and other tools read.
TEST(LogFormat, ValuesAreWrittenAsQtWritesThem) {
  // The fixed seed repeats the same 200000 values on each run. i % 3 cycles through any double, a
  // value with three decimals, and a multiple of 1/8. Eighths such as 0.125 and 0.375 are exact
  // ties in the third decimal.
  std::mt19937_64 random(20261213);
  std::uniform_real_distribution<double> any(-99999.0, 99999.0);
  for (const char* locale : {"en_GB", "de_DE"}) {
    UseLocale(locale);
    for (int i = 0; i < 200000; ++i) {
      double v = any(random);
      if (i % 3 == 1) v = std::round(v * 1000) / 1000;  // three decimals, as scaled registers give
      if (i % 3 == 2) v = double(std::int64_t(random() % 1600000) - 800000) / 8;  // eighths: exact ties
      QString expected = QString::number(v, 'f', 2);
      // QString::number writes small negatives such as -0.001 as "-0.00". The sign is dropped when
      // every character but the sign and the separator is a zero, matching the "0.00" of the
      // previous test. Check: "-0.00" has five characters and three zeros, and 3 = 5 - 2.
      if (expected.startsWith(QLatin1Char('-')) && expected.count(QLatin1Char('0')) == expected.size() - 2)
        expected.remove(0, 1);
      expected.replace(QLatin1Char('.'), DecSep);
      ASSERT_EQ(LogValueText(v), expected) << locale << " " << v;
    }
  }
  UseLocale("en_GB");
}

TEST(LogFormat, TimeStampsForLogsExportsAndExportNames) {
  // 12:30 is 750 of 1440 minutes of the day, hence the fraction .520833. noon1900 gives 2.500000,
  // so day counting starts two days before that day.
  const QDateTime noon1900(QDate(1900, 1, 1), QTime(12, 0));
  const QDateTime t(QDate(2023, 12, 31), QTime(12, 30));
  UseLocale("en_GB");
  EXPECT_EQ(LogTimeText(t), S("45291.520833"));
  EXPECT_EQ(LogTimeText(noon1900), S("2.500000"));
  // ExportTimeText pads to twelve characters and keeps a dot in every locale, while LogTimeText
  // follows DecSep. The export file name puts an underscore in place of the dot.
  EXPECT_EQ(ExportTimeText(noon1900), S("    2.500000"));
  EXPECT_EQ(ExportFileName(S("FD"), t), S("FD45291_520833.txt"));
  for (const char* locale : {"de_DE", "sv_SE", "fr_FR"}) {
    UseLocale(locale);
    EXPECT_EQ(LogTimeText(t), S("45291,520833")) << locale;
    EXPECT_EQ(ExportTimeText(t), S("45291.520833")) << locale;
    EXPECT_EQ(ExportFileName(S("UD"), t), S("UD45291_520833.txt")) << locale;
  }
}

// A header fits when, after its first column, the configured labels follow exactly and in order.
// They must be followed by the end or by a column in braces. Columns after the first braced one
// are ignored.
TEST(LogFormat, HeaderFitsOnlyTheConfiguredColumnsInOrder) {
  const QStringList cfg = {S("M1"), S("M2"), S("M3")};
  struct Case {
    const char* header;
    bool fits;
  } cases[] = {
      {"CombDateTime\tM1\tM2\tM3\t{l/h}\t", true},
      {"CombDateTime\tM1\tM2\tM3\t{m3/h}\t", true},   // only the units column differs
      {"UsageDateTime\tM1\tM2\tM3\t", true},          // usage log started on its own: no units column
      {"Anything\tM1\tM2\tM3\t{l/h}\t{extra}\t", true},
      {"CombDateTime\tM1\tM3\t{l/h}\t", false},       // M2 added to the configuration since
      {"CombDateTime\tM1\tM2\tM3\tM4\t{l/h}\t", false},  // M4 removed from it
      {"CombDateTime\tM1\tM3\tM2\t{l/h}\t", false},   // same meters, other column order
      {"CombDateTime\tM1\tM1\tM2\tM3\t{l/h}\t", false},
      {"CombDateTime\tM1\tM2\t{l/h}\tM3\t", false},   // a label after the units column
      {"CombDateTime\tM1\t\tM2\tM3\t{l/h}\t", false},  // an empty column
      {"CombDateTime\tM1\tM2\tM", false},             // cut short while being written
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(HeaderFits(S(c.header), cfg), c.fits) << c.header;
}

// ---- Byte-exact files of one round ----

class LogFilesInLocale : public LogFiles, public ::testing::WithParamInterface<const char*> {};

TEST_P(LogFilesInLocale, OneRoundWritesTheFixtureBytes) {
  UseLocale(GetParam());
  // The separator picks the fixture, so two fixtures serve all four locales.
  const QString locale = DecSep == S(".") ? S("dot") : S("comma");
  ASSERT_TRUE(InitialiseLogFiles(threeMeters()));
  const QDateTime t(QDate(2023, 12, 31), QTime(12, 30));
  // The clock is fixed at t for the whole round.
  Clock::SetVirtualNow(t);

  // Three meters, the middle one without a value; usage of M1 read, of M3 failed.
  ASSERT_TRUE(OpenLogsForAppend(true));
  ASSERT_TRUE(CreateExportFiles(t));
  // The usage line and the combined line start with the same time field. Then each meter appends
  // its field in configuration order, M1, M2, M3, as the headers list them.
  QString line = LogTimeText(t) + QLatin1Char('\t');
  QString usageLine = line;
  AddUsageField(usageLine, 98765432.126);
  ASSERT_TRUE(WriteUsageExport(t, S("M1"), UsageValueText(98765432.126)));
  AddValueField(line, 12.5);
  ASSERT_TRUE(WriteFlowExport(t, S("M1"), LogValueText(12.5)));
  // M2 has no value, and the usage read of M3 failed. How these are written is fixed by the
  // fixture bytes.
  AddValueField(line, NoValue);
  AddUsageField(usageLine, -1);
  AddValueField(line, 1234567.891);
  ASSERT_TRUE(WriteFlowExport(t, S("M3"), LogValueText(1234567.891)));
  ASSERT_TRUE(WriteCombLine(line, CombWrite::FirstLogging));
  ASSERT_TRUE(WriteUsageLine(usageLine));

  EXPECT_EQ(user("ZelmorCD2009.txt"), fixture(S("log_comb_") + locale + S(".txt")));
  EXPECT_EQ(user("ZelmorUD2009.txt"), fixture(S("log_usage_") + locale + S(".txt")));
  EXPECT_EQ(user("Export/FD45291_520833.txt"), fixture(S("export_fd_") + locale + S(".txt")));
  EXPECT_EQ(user("Export/UD45291_520833.txt"), fixture(S("export_ud_") + locale + S(".txt")));
  // A round that matches every fixture has recorded no error.
  EXPECT_EQ(ErrorCount, 0);
}

INSTANTIATE_TEST_SUITE_P(Locales, LogFilesInLocale, ::testing::Values("en_GB", "de_DE", "sv_SE", "fr_FR"));

// ---- Preparing the logs ----

TEST_F(LogFiles, NewFilesGetTheirHeadersAndTheInitialisationIsRecorded) {
  // With no files present, both logs start with headers. The usage header lists only usageLabels.
  // Nothing is rotated, so no file with the suffix 1 appears.
  ASSERT_TRUE(InitialiseLogFiles(threeMeters()));
  EXPECT_EQ(user("ZelmorCD2009.txt"), QByteArray("CombDateTime\tM1\tM2\tM3\t{l/h}\t\r\n"));
  EXPECT_EQ(user("ZelmorUD2009.txt"), QByteArray("UsageDateTime\tM1\tM3\t{l/h}\t\r\n"));
  EXPECT_TRUE(diagHas(S("\tLog files initialised\t ")));
  EXPECT_FALSE(exists("ZelmorCD20091.txt"));

  // The files are removed so the second initialisation starts fresh. With writeUsage off, no usage
  // log is created.
  LogFileSetup noUsage = threeMeters();
  noUsage.writeUsage = false;
  QFile::remove(env.path(S("user/ZelmorCD2009.txt")));
  QFile::remove(env.path(S("user/ZelmorUD2009.txt")));
  QFile::remove(env.path(S("user/KVDiagnostic.txt")));
  ASSERT_TRUE(InitialiseLogFiles(noUsage));
  EXPECT_FALSE(exists("ZelmorUD2009.txt"));
}

TEST_F(LogFiles, AFittingCombinedLogIsContinuedAndAMissingUsageLogStartsWithoutUnits) {
  // The existing header has m3/h where the setup has l/h. Since only the units column differs,
  // HeaderFits accepts it, and the file is kept byte for byte.
  const QByteArray old = "CombDateTime\tM1\tM2\tM3\t{m3/h}\t\r\n45291.520833\t1.00\t2.00\t3.00\t\r\n";
  putUser("ZelmorCD2009.txt", old);
  ASSERT_TRUE(InitialiseLogFiles(threeMeters()));
  EXPECT_EQ(user("ZelmorCD2009.txt"), old);  // only the units differ: continued untouched
  // The missing usage log is started without a units column, a header form that HeaderFits also
  // accepts.
  EXPECT_EQ(user("ZelmorUD2009.txt"), QByteArray("UsageDateTime\tM1\tM3\t\r\n"));
  EXPECT_FALSE(exists("ZelmorCD20091.txt"));

  // The usage log made that way fits the next check too.
  ASSERT_TRUE(InitialiseLogFiles(threeMeters()));
  EXPECT_EQ(user("ZelmorUD2009.txt"), QByteArray("UsageDateTime\tM1\tM3\t\r\n"));
  EXPECT_FALSE(exists("ZelmorUD20091.txt"));
}

// Each case has its own TestEnv, so no files of an earlier case remain. When the combined or the
// usage header does not fit, the whole set moves to the suffix 1. AdConfigOldFromTLX is renamed to
// AdConfig1, a different base name. Fresh logs are then started with the current headers.
TEST_F(LogFiles, AHeaderThatNoLongerFitsIsMovedAsideWithItsSet) {
  struct Case {
    const char* name;
    QByteArray comb, usage;
  } cases[] = {
      {"meter removed", "CombDateTime\tM1\tM2\tM3\tM4\t{l/h}\t\r\n1\t\r\n", ""},
      {"meter added", "CombDateTime\tM1\tM3\t{l/h}\t\r\n1\t\r\n", ""},
      {"usage header wrong", "CombDateTime\tM1\tM2\tM3\t{l/h}\t\r\n1\t\r\n", "UsageDateTime\tM1\tM2\t{l/h}\t\r\n2\t\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestEnv e(true);
    e.makeUserDir();
    e.write(S("user/ZelmorCD2009.txt"), c.comb);
    if (!c.usage.isEmpty()) e.write(S("user/ZelmorUD2009.txt"), c.usage);
    e.write(S("user/CommsDiagnostic.txt"), "comms\r\n");
    e.write(S("user/AdConfigOldFromTLX.txt"), "Ad2.nn\r\n");
    ASSERT_TRUE(InitialiseLogFiles(threeMeters()));
    EXPECT_EQ(e.read(S("user/ZelmorCD20091.txt")), c.comb);
    if (!c.usage.isEmpty()) {
      EXPECT_EQ(e.read(S("user/ZelmorUD20091.txt")), c.usage);
    }
    EXPECT_EQ(e.read(S("user/CommsDiagnostic1.txt")), QByteArray("comms\r\n"));
    EXPECT_EQ(e.read(S("user/AdConfig1.txt")), QByteArray("Ad2.nn\r\n"));
    EXPECT_EQ(e.read(S("user/ZelmorCD2009.txt")), QByteArray("CombDateTime\tM1\tM2\tM3\t{l/h}\t\r\n"));
    EXPECT_EQ(e.read(S("user/ZelmorUD2009.txt")), QByteArray("UsageDateTime\tM1\tM3\t{l/h}\t\r\n"));
  }
}

// A usage log without a combined log is moved aside, even though its header fits. Because the
// suffix 1 is taken, it goes to 2, and the older file stays untouched.
TEST_F(LogFiles, ALoneUsageLogIsKeptUnderItsNextNumber) {
  putUser("ZelmorUD2009.txt", "UsageDateTime\tM1\tM3\t{l/h}\t\r\n5\t\r\n");
  putUser("ZelmorUD20091.txt", "older\r\n");
  ASSERT_TRUE(InitialiseLogFiles(threeMeters()));
  EXPECT_EQ(user("ZelmorUD20092.txt"), QByteArray("UsageDateTime\tM1\tM3\t{l/h}\t\r\n5\t\r\n"));
  EXPECT_EQ(user("ZelmorUD20091.txt"), QByteArray("older\r\n"));
  EXPECT_EQ(user("ZelmorCD2009.txt"), QByteArray("CombDateTime\tM1\tM2\tM3\t{l/h}\t\r\n"));
  EXPECT_EQ(user("ZelmorUD2009.txt"), QByteArray("UsageDateTime\tM1\tM3\t{l/h}\t\r\n"));
}

// newLogSelected rotates the set even though the header fits. The diagnostic file written by the
// first initialisation is rotated with it.
TEST_F(LogFiles, NewFilesRequestedRotateAFittingLog) {
  LogFileSetup s = threeMeters();
  ASSERT_TRUE(InitialiseLogFiles(s));
  ASSERT_TRUE(WriteCombLine(S("45291.520833\t1.00\t2.00\t3.00\t"), CombWrite::CurrentValues));
  s.newLogSelected = true;
  ASSERT_TRUE(InitialiseLogFiles(s));
  EXPECT_EQ(user("ZelmorCD20091.txt"), QByteArray("CombDateTime\tM1\tM2\tM3\t{l/h}\t\r\n45291.520833\t1.00\t2.00\t3.00\t\r\n"));
  EXPECT_EQ(user("ZelmorUD20091.txt"), QByteArray("UsageDateTime\tM1\tM3\t{l/h}\t\r\n"));
  EXPECT_EQ(user("ZelmorCD2009.txt"), QByteArray("CombDateTime\tM1\tM2\tM3\t{l/h}\t\r\n"));
  EXPECT_TRUE(exists("KVDiagnostic1.txt"));
}

// Not even the combined log, whose header does not fit, is moved. So the taken name
// CommsDiagnostic1 is detected before any rename. The initialisation fails with two diagnostic
// lines but one counted error.
TEST_F(LogFiles, ATakenRotationNameFailsTheInitialisationAndMovesNothing) {
  const QByteArray comb = "CombDateTime\tM1\t{l/h}\t\r\n";
  putUser("ZelmorCD2009.txt", comb);
  putUser("CommsDiagnostic.txt", "current\r\n");
  putUser("CommsDiagnostic1.txt", "left over\r\n");
  EXPECT_FALSE(InitialiseLogFiles(threeMeters()));
  EXPECT_EQ(user("ZelmorCD2009.txt"), comb);
  EXPECT_EQ(user("CommsDiagnostic.txt"), QByteArray("current\r\n"));
  EXPECT_EQ(user("CommsDiagnostic1.txt"), QByteArray("left over\r\n"));
  EXPECT_FALSE(exists("ZelmorCD20091.txt"));
  EXPECT_TRUE(diagHas(S("\tUnknown Error in File Initialisation\t ")));
  EXPECT_TRUE(diagHas(S("\tRename Log Files - \tCommsDiagnostic1.txt already exists")));
  EXPECT_FALSE(diagHas(S("Log files initialised")));
  EXPECT_EQ(ErrorCount, 1);
}

// Three addresses, the second marked DELETED: its meter "Gone" is left out of the labels. The
// usage labels are the meters of type MP1, the type listed with the name "Usage". The flow units
// come from ParamUnitsLoggeds[0].
TEST_F(LogFiles, TheSetupComesFromTheModelAndTheParameterTables) {
  Ads.resize(3);
  Ads[0].AddressEntry = S(" A : COM4");
  Ads[0].SizeMeters(2);
  Ads[0].MeterCount = 2;
  Ads[0].MLabel = QStringList{S("F1"), S("P1")};
  Ads[0].MPType = QStringList{S("MP1"), S("MP2")};
  Ads[1].AddressEntry = S(" B : DELETED");
  Ads[1].SizeMeters(1);
  Ads[1].MeterCount = 1;
  Ads[1].MLabel = QStringList{S("Gone")};
  Ads[1].MPType = QStringList{S("MP1")};
  Ads[2].AddressEntry = S(" C : 10.0.0.5");
  Ads[2].SizeMeters(1);
  Ads[2].MeterCount = 1;
  Ads[2].MLabel = QStringList{S("F2")};
  Ads[2].MPType = QStringList{S("MP1")};
  ParamMPTypes.fill(QString());
  ParamCNames.fill(QString());
  ParamMPTypes[0] = S("MP1");
  ParamCNames[0] = S("Usage");
  ParamMPTypes[1] = S("MP2");
  ParamUnitsLoggeds[0] = S("m3/h");
  WriteUsage = true;

  const LogFileSetup s = CurrentLogFileSetup();
  EXPECT_EQ(s.meterLabels, (QStringList{S("F1"), S("P1"), S("F2")}));
  EXPECT_EQ(s.usageLabels, (QStringList{S("F1"), S("F2")}));
  EXPECT_EQ(s.flowUnits, S("m3/h"));
  EXPECT_TRUE(s.writeUsage);
  EXPECT_FALSE(s.newLogSelected);
  ASSERT_TRUE(InitialiseLogFiles());
  EXPECT_EQ(user("ZelmorCD2009.txt"), QByteArray("CombDateTime\tF1\tP1\tF2\t{m3/h}\t\r\n"));
  EXPECT_EQ(user("ZelmorUD2009.txt"), QByteArray("UsageDateTime\tF1\tF2\t{m3/h}\t\r\n"));
  // The model and the parameter tables are globals, so they are cleared for later tests.
  ClearModel();
}

// ---- A process killed while writing ----

TEST_F(LogFiles, AnUnfinishedLastLineIsNeverContinuedByTheNextLine) {
  // A partial last line is cut back to its last tab before the next line is written.
  // "1.0\t12.50\t34" keeps "1.0\t12.50\t". A line with no tab, such as "45291.5", is dropped. A
  // lone CR gets its LF.
  struct Case {
    const char* name;
    QByteArray before, after;
  } cases[] = {
      {"cut inside a value", "H\t\r\n1.0\t12.50\t34", "H\t\r\n1.0\t12.50\t\r\nNEXT\t\r\n"},
      {"cut after a field", "H\t\r\n1.0\t12.50\t", "H\t\r\n1.0\t12.50\t\r\nNEXT\t\r\n"},
      {"cut inside the time", "H\t\r\n45291.5", "H\t\r\nNEXT\t\r\n"},
      {"cut between CR and LF", "H\t\r\n1.0\t2.00\t\r", "H\t\r\n1.0\t2.00\t\r\nNEXT\t\r\n"},
      {"complete", "H\t\r\n1.0\t2.00\t\r\n", "H\t\r\n1.0\t2.00\t\r\nNEXT\t\r\n"},
  };
  for (const Case& c : cases) {
    putUser("ZelmorCD2009.txt", c.before);
    ASSERT_TRUE(WriteCombLine(S("NEXT\t"), CombWrite::CurrentValues)) << c.name;
    EXPECT_EQ(user("ZelmorCD2009.txt"), c.after) << c.name;
  }
  // Diagnostic files keep what was written and only end the line.
  const QString comms = env.path(S("user/comms.txt"));
  env.write(S("user/comms.txt"), "M1  \t12/12/2026 10:0");
  // With UnfinishedLine::Terminate, the partial text is kept and only CRLF is added.
  ASSERT_EQ(AppendLogLines(comms, {S("next")}, UnfinishedLine::Terminate), AppendResult::Ok);
  EXPECT_EQ(env.read(S("user/comms.txt")), QByteArray("M1  \t12/12/2026 10:0\r\nnext\r\n"));
}

TEST_F(LogFiles, AHeaderCutShortIsMovedAsideAndACutDataLineIsContinuedCleanly) {
  putUser("ZelmorCD2009.txt", "CombDateTime\tM1\tM2\tM");
  // A header cut short does not fit, so it is moved aside, and a new header is written.
  ASSERT_TRUE(InitialiseLogFiles(threeMeters()));
  EXPECT_EQ(user("ZelmorCD20091.txt"), QByteArray("CombDateTime\tM1\tM2\tM"));
  EXPECT_EQ(user("ZelmorCD2009.txt"), QByteArray("CombDateTime\tM1\tM2\tM3\t{l/h}\t\r\n"));

  putUser("ZelmorCD2009.txt", "CombDateTime\tM1\tM2\tM3\t{l/h}\t\r\n45291.520833\t1.00\t2.0");
  ASSERT_TRUE(InitialiseLogFiles(threeMeters()));
  // The cut data line keeps "1.00\t", and the new line starts on its own line.
  ASSERT_TRUE(WriteCombLine(S("45291.521528\t1.10\t2.10\t3.10\t"), CombWrite::FirstLogging));
  EXPECT_EQ(user("ZelmorCD2009.txt"),
            QByteArray("CombDateTime\tM1\tM2\tM3\t{l/h}\t\r\n45291.520833\t1.00\t\r\n45291.521528\t1.10\t2.10\t3.10\t\r\n"));
}

// ---- Failures during a round ----

TEST_F(LogFiles, EveryFileErrorOfARoundIsRecordedAndCountedAndTheRoundGoesOn) {
  // A directory where a file should be makes every open fail.
  QDir(env.path(S("user"))).mkpath(CombLogName);
  // Export names come from ExportFileName, so the directories sit exactly where the round's files
  // would go.
  QDir(env.path(S("user"))).mkpath(UsageLogName);
  const QDateTime t(QDate(2023, 12, 31), QTime(12, 30));
  QDir(env.path(S("user"))).mkpath(S("Export/") + ExportFileName(S("FD"), t));
  QDir(env.path(S("user"))).mkpath(S("Export/") + ExportFileName(S("UD"), t));

  // Every call below fails on its own and records its own line. The round is not stopped at the
  // first failure.
  EXPECT_FALSE(OpenLogsForAppend(true));
  EXPECT_FALSE(CreateExportFiles(t));
  EXPECT_FALSE(WriteFlowExport(t, S("M1"), S("1.00")));
  EXPECT_FALSE(WriteUsageExport(t, S("M1"), S("1.00")));
  EXPECT_FALSE(WriteCombLine(S("x\t"), CombWrite::FirstLogging));
  EXPECT_FALSE(WriteCombLine(S("x\t"), CombWrite::LastValues));
  EXPECT_FALSE(WriteCombLine(S("x\t"), CombWrite::CurrentValues));
  EXPECT_FALSE(WriteCombLine(S("x\t"), CombWrite::Final));
  EXPECT_FALSE(WriteUsageLine(S("x\t")));

  QStringList got;
  // Drops the leading time-stamp field, so the lines compare whatever time they were written.
  for (const QString& l : diag()) got << l.section(QLatin1Char('\t'), 1);
  EXPECT_EQ(got, (QStringList{
                     S("File error during File Append in main logging loop\tMCV"),
                     S("File error during File Append in main logging loop\tMUV"),
                     S("File error writing\tMFO"),
                     S("File error writing\tMUO"),
                     S("File error writing\tMFO"),
                     S("File error writing\tMUO"),
                     S("File error writing during FirstLogging\tMCV"),
                     S("File error writing last values\tMCV"),
                     S("File error writing current values\tMCV"),
                     S("File error writing final\tMCV"),
                     S("File error writing and closing\tMUV"),
                 }));
  // One counted error for each of the eleven failed calls.
  EXPECT_EQ(ErrorCount, 11);
}

TEST_F(LogFiles, AFullDiskLeavesNoPartOfTheLineAndLoggingGoesOnWhenSpaceReturns) {
  ASSERT_TRUE(InitialiseLogFiles(threeMeters()));
  const QString line = S("45291.520833\t1.00\t\t3.00\t");
  // A hundred lines give the log a known size before the limit is set.
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(WriteCombLine(line, CombWrite::CurrentValues));
  const QByteArray before = user("ZelmorCD2009.txt");
  // A file-size limit just past the log's end: the next line does not fit, as on a full disk (the write
  // fails with EFBIG once the signal is ignored). The diagnostic file is far below the limit.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit unlimited{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &unlimited), 0);
  // Ten bytes past the end, while the next line needs 26 ("45291.520900\t2.00\t\t4.00\t\r\n"). An
  // unchanged file afterwards shows that no part of the line was kept.
  const rlimit full{rlim_t(before.size() + 10), unlimited.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
  EXPECT_FALSE(WriteCombLine(S("45291.520900\t2.00\t\t4.00\t"), CombWrite::CurrentValues));
  // The old limit is restored before any check, so a failed expectation cannot leave later file
  // operations limited.
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &unlimited), 0);
  EXPECT_EQ(user("ZelmorCD2009.txt"), before);
  EXPECT_TRUE(diagHas(S("\tFile error writing current values\tMCV")));
  EXPECT_EQ(ErrorCount, 1);
  // Space is back: the next round's line follows the earlier ones.
  ASSERT_TRUE(WriteCombLine(S("45291.520967\t3.00\t\t5.00\t"), CombWrite::CurrentValues));
  EXPECT_EQ(user("ZelmorCD2009.txt"), before + "45291.520967\t3.00\t\t5.00\t\r\n");
}

TEST_F(LogFiles, ALogRemovedDuringLoggingIsStartedAgainWithItsHeader) {
  const QByteArray comb = "CombDateTime\tM1\tM2\tM3\t{l/h}\t\r\n45291.520833\t1.00\t\t3.00\t\r\n";
  const QByteArray usage = "UsageDateTime\tM1\tM3\t{l/h}\t\r\n45291.520833\t9.00\t\t\r\n";
  // Removed before the round opens the logs (reported), or while it reads its meters.
  for (bool beforeOpening : {true, false}) {
    SCOPED_TRACE(beforeOpening ? "before opening" : "during the round");
    ASSERT_TRUE(InitialiseLogFiles(threeMeters()));
    if (beforeOpening) {
      ASSERT_TRUE(QFile::remove(env.path(S("user/ZelmorCD2009.txt"))));
      ASSERT_TRUE(QFile::remove(env.path(S("user/ZelmorUD2009.txt"))));
    }
    EXPECT_EQ(OpenLogsForAppend(true), !beforeOpening);
    EXPECT_EQ(diagHas(S("\tFile error during File Append in main logging loop\tMCV")), beforeOpening);
    EXPECT_EQ(diagHas(S("\tFile error during File Append in main logging loop\tMUV")), beforeOpening);
    if (!beforeOpening) {
      ASSERT_TRUE(QFile::remove(env.path(S("user/ZelmorCD2009.txt"))));
      ASSERT_TRUE(QFile::remove(env.path(S("user/ZelmorUD2009.txt"))));
    }
    ASSERT_TRUE(WriteCombLine(S("45291.520833\t1.00\t\t3.00\t"), CombWrite::CurrentValues));
    ASSERT_TRUE(WriteUsageLine(S("45291.520833\t9.00\t\t")));
    EXPECT_EQ(user("ZelmorCD2009.txt"), comb);
    EXPECT_EQ(user("ZelmorUD2009.txt"), usage);
    // The next preparation continues the file: its header fits.
    ASSERT_TRUE(InitialiseLogFiles(threeMeters()));
    EXPECT_EQ(user("ZelmorCD2009.txt"), comb);
    EXPECT_FALSE(exists("ZelmorCD20091.txt"));
    // Removing the files leaves the next pass to start without logs or diagnostics.
    QFile::remove(env.path(S("user/KVDiagnostic.txt")));
    QFile::remove(env.path(S("user/ZelmorCD2009.txt")));
    QFile::remove(env.path(S("user/ZelmorUD2009.txt")));
  }
}

TEST_F(LogFiles, AnExportFileOfTheSameTimeIsAddedToNotEmptied) {
  const QDateTime t(QDate(2023, 12, 31), QTime(12, 30));
  // The second creation at the same time keeps the line already written. An export line holds the
  // time, the label and the value.
  ASSERT_TRUE(CreateExportFiles(t));
  ASSERT_TRUE(WriteFlowExport(t, S("M1"), S("1.00")));
  ASSERT_TRUE(CreateExportFiles(t));
  EXPECT_EQ(user("Export/FD45291_520833.txt"), QByteArray("45291.520833\tM1\t1.00\r\n"));
  EXPECT_EQ(user("Export/UD45291_520833.txt"), QByteArray());
}

TEST_F(LogFiles, LoggerIsRunningMarker) {
  // The marker file is created empty. Creating it while it exists, or deleting it while it is
  // absent, still reports success.
  EXPECT_FALSE(LoggerIsRunningExists());
  ASSERT_TRUE(CreateLoggerIsRunning());
  EXPECT_TRUE(LoggerIsRunningExists());
  EXPECT_EQ(user("LoggerIsRunning.txt"), QByteArray());
  EXPECT_TRUE(CreateLoggerIsRunning());
  EXPECT_TRUE(DeleteLoggerIsRunning());
  EXPECT_FALSE(LoggerIsRunningExists());
  EXPECT_TRUE(DeleteLoggerIsRunning());
}

// The graph's log reader: headers matched against the configuration a log was written under, and data
// rows read into the point store, from logs written by the program's own log code.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <bit>
#include <charconv>
#include <cstring>
#include <string>
#include <vector>

#include "GraphSupport.h"
#include "common/WriteErrors.h"
#include "config/Model.h"
#include "graph/ChartForm.h"
#include "logging/LogFiles.h"
#include "logging/LogFormat.h"
#include "logging/Rotation.h"

namespace {

QString S(const char* s) { return QString::fromLatin1(s); }

struct Reader : ::testing::Test {
  TestEnv env{true};
  TChartForm form;
  void SetUp() override {
    UseLocale("en_GB");
    env.makeUserDir();
    InitErrorAccounting();
    SetGraphParams();
    ConfigBeenRead = false;
  }
  void config(const std::vector<GraphMeter>& m, const char* name = "AdConfig.txt") {
    env.write(S("user/") + S(name), ConfigFile(m));
  }
  QStringList diag() { return env.lines(S("user/KVDiagnostic.txt")); }
  bool diagHas(const QString& part) {
    for (const QString& l : diag())
      if (l.contains(part)) return true;
    return false;
  }
  QStringList addMeterItems() {
    QStringList l;
    for (int i = 0; i < form.AddMeter->count(); ++i) l << form.AddMeter->itemText(i);
    return l;
  }
};

const std::vector<GraphMeter> kThree = {{"F", "F1", 5, 20}, {"T", "T1", -10000, 10000}, {"P", "P1", 5, 50}};

}  // namespace

TEST(LogNumbers, EitherSeparatorExponentsAndNothingElse) {
  struct Case {
    const char* text;
    bool ok;
    double v;
  } cases[] = {
      {"12.50", true, 12.5},       {"12,50", true, 12.5},          {"-3.14", true, -3.14},
      {"45291.520833", true, 45291.520833}, {"1,234568E+07", true, 12345680.0}, {"1.2345678901E+11", true, 123456789010.0},
      {" 7.00 ", true, 7.0},       {"0", true, 0.0},                {"", false, 0},
      {"   ", false, 0},           {"abc", false, 0},               {"1.2.3", false, 0},
      {"12,5x", false, 0},         {"1E", false, 0},                {"-", false, 0},
      {"1 234,5", false, 0},       {"123456789012345678901234.5", true, 1.234567890123456789e23},
  };
  for (const Case& c : cases) {
    double v = -1;
    const bool ok = ParseLogNumber(c.text, c.text + std::strlen(c.text), v);
    EXPECT_EQ(ok, c.ok) << c.text;
    if (c.ok) {
      EXPECT_DOUBLE_EQ(v, c.v) << c.text;
    }
  }
}

TEST(LogHeaders, LabelsEndAtTheBracedColumnAndBrokenHeadersAreRejected) {
  struct Case {
    const char* header;
    bool ok;
    QStringList labels;
  } cases[] = {
      {"CombDateTime\tM1\tM2\t{l/h}\t", true, {S("M1"), S("M2")}},
      {"Anything\tM1\t{l/h}\tM9\t", true, {S("M1")}},
      {"CombDateTime\t{l/h}\t", true, {}},
      {"CombDateTime\tM1\tM2", false, {}},         // the last column has no tab
      {"CombDateTime\tM1\t\tM2\t{l/h}\t", false, {}},  // an empty column
      {"CombDateTime", false, {}},
  };
  for (const Case& c : cases) {
    QStringList labels;
    QString bad;
    EXPECT_EQ(HeaderLabels(S(c.header), labels, bad), c.ok) << c.header;
    if (c.ok) {
      EXPECT_EQ(labels, c.labels) << c.header;
    }
  }
}

TEST(LogHeaders, TheConfigurationBelongingToALog) {
  struct Case {
    const char* log;
    const char* config;
  } cases[] = {
      {"ZelmorCD2009.txt", "AdConfig.txt"},
      {"/home/op/logs.v2/ZelmorCD200912.txt", "AdConfig12.txt"},
      {"/data/zelmorcd20093.TXT", "AdConfig3.txt"},
      {"C:\\Logs\\ZelmorCD20097.txt", "AdConfig7.txt"},
      {"/data/mylog.txt", "AdConfig.txt"},
  };
  for (const Case& c : cases) EXPECT_EQ(ConfigNameForLog(S(c.log)), S(c.config)) << c.log;
}

class ReaderInLocale : public Reader, public ::testing::WithParamInterface<std::pair<const char*, const char*>> {};

// Written under one locale, read under another: the values are the same.
TEST_P(ReaderInLocale, ReadsTheProgramsOwnLog) {
  UseLocale(GetParam().first);
  config(kThree);
  WriteLog({S("F1"), S("T1"), S("P1")}, {{At(10, 0), {12.5, NoValue, 101325.0}},
                                         {At(10, 1), {12345678.9, -3.25, 0.0}},
                                         {At(10, 2), {NoValue, NoValue, NoValue}}});
  UseLocale(GetParam().second);
  ConfigBeenRead = false;
  ASSERT_TRUE(form.ReadLogFileHeaders(S("ZelmorCD2009.txt")));
  ASSERT_TRUE(form.ReadLogFileData(S("ZelmorCD2009.txt")));
  const TLogStore& s = form.Store;
  ASSERT_EQ(s.YRecCount, 3);
  EXPECT_EQ(s.Yrecs[0].MLabel, S("F1"));
  EXPECT_EQ(s.Yrecs[1].ParamType, S("T"));
  EXPECT_EQ(s.Yrecs[2].MeterPosition, 2);
  EXPECT_EQ(addMeterItems(), (QStringList{S("F1"), S("P1"), S("T1")}));
  ASSERT_EQ(s.PointCount(), 3);
  EXPECT_NEAR(s.X(0), 46095.416667, 1e-9);  // 14/03/2026 10:00 as written: 6 decimals
  EXPECT_NEAR(s.X(2) - s.X(0), 2.0 / 1440, 2e-6);
  EXPECT_EQ(s.Y(0, 0), 12.5);
  EXPECT_EQ(s.Y(1, 0), NoValue);
  EXPECT_EQ(s.Y(2, 0), 101325.0);
  EXPECT_EQ(s.Y(0, 1), 12345680.0);  // "1.234568E+07"
  EXPECT_EQ(s.Y(1, 1), -3.25);
  EXPECT_EQ(s.Y(2, 1), 0.0);
  for (int r = 0; r < 3; ++r) EXPECT_EQ(s.Y(r, 2), NoValue);
  EXPECT_DOUBLE_EQ(form.XAxisMinV, s.X(0));
  EXPECT_DOUBLE_EQ(form.XAxisMaxV, s.X(2));
  EXPECT_TRUE(env.dialogs.texts.isEmpty()) << env.dialogs.texts.join(S(" | ")).toStdString();
  EXPECT_TRUE(diagHas(S("PointCount: \t3")));
}

INSTANTIATE_TEST_SUITE_P(Locales, ReaderInLocale,
                         ::testing::Values(std::make_pair("en_GB", "en_GB"), std::make_pair("de_DE", "de_DE"),
                                           std::make_pair("de_DE", "en_GB"), std::make_pair("en_GB", "de_DE")));

TEST_F(Reader, BrokenRowsAreReportedOnceAndNotStored) {
  config(kThree);
  // A hand-made log: bad time stamps, text in a value column, a short row, a blank line.
  env.write(S("user/ZelmorCD2009.txt"),
            "CombDateTime\tF1\tT1\tP1\t{l/min}\t\r\n"
            "abc\t1.00\t2.00\t3.00\t\r\n"
            "45000.500000\t\t12.50\tn/a\t\r\n"
            "\r\n"
            "45000.5x\t1.00\t\r\n"
            "45000.600000\t4.00\t\r\n"
            "45000.700000\t5.00\t6.00\t7.00");  // the last line cut short of its line end
  ASSERT_TRUE(form.ReadLogFileHeaders(S("ZelmorCD2009.txt")));
  ASSERT_TRUE(form.ReadLogFileData(S("ZelmorCD2009.txt")));
  EXPECT_EQ(env.dialogs.texts, QStringList{S("Invalid Date / Time format: abc")});
  EXPECT_TRUE(diagHas(S("rows not read: \t2")));
  const TLogStore& s = form.Store;
  ASSERT_EQ(s.PointCount(), 3);
  EXPECT_EQ(s.X(0), 45000.5);
  EXPECT_EQ(s.Y(0, 0), NoValue);
  EXPECT_EQ(s.Y(1, 0), 12.5);
  EXPECT_EQ(s.Y(2, 0), NoValue);  // text is no reading, not 0
  EXPECT_EQ(s.Y(0, 1), 4.0);
  EXPECT_EQ(s.Y(1, 1), NoValue);
  EXPECT_EQ(s.Y(2, 2), 7.0);
  EXPECT_EQ(form.XAxisMinV, 45000.5);
}

TEST_F(Reader, HeaderFailures) {
  struct Case {
    const char* header;
    const char* message;
  } cases[] = {
      {"CombDateTime\tF1\tX9\t{l/min}\t", "ReadLogFileHeaders: Could not find type for meter \tX9"},
      {"CombDateTime\tF1\tT1", "ReadLogFileHeaders: Could not find type for meter \tT1"},
      {"CombDateTime\tF1\t\tT1\t{l/min}\t", "ReadLogFileHeaders: Could not find type for meter \t"},
  };
  config(kThree);
  for (const Case& c : cases) {
    env.write(S("user/ZelmorCD2009.txt"), QByteArray(c.header) + "\r\n46000.5\t1.0\t2.0\t\r\n");
    EXPECT_FALSE(form.ReadLogFileHeaders(S("ZelmorCD2009.txt"))) << c.header;
    EXPECT_TRUE(diag().last().endsWith(S(c.message))) << diag().last().toStdString();
  }
  // A missing log fails silently.
  EXPECT_FALSE(form.ReadLogFileHeaders(S("ZelmorCD20095.txt")));
  EXPECT_EQ(env.dialogs.texts, QStringList{S("Config File AdConfig5.txt not found - using current config values")});
}

// A rotated log is read with the configuration kept beside it, although the current one has changed.
TEST_F(Reader, ARotatedLogUsesItsOwnConfiguration) {
  config(kThree);
  WriteLog({S("F1"), S("T1"), S("P1")}, {{At(9, 0), {1.0, 2.0, 3.0}}});
  ASSERT_TRUE(RenameLogFiles(true));
  ASSERT_TRUE(QFile::exists(S("ZelmorCD20091.txt")));
  ASSERT_TRUE(QFile::exists(S("AdConfig1.txt")));
  config({{"P", "P1", 1, 2}, {"F", "F2", 5, 20}});  // the configuration now: other meters
  ConfigBeenRead = false;
  ASSERT_TRUE(form.ReadLogFileHeaders(env.path(S("user/ZelmorCD20091.txt"))));
  EXPECT_EQ(form.Store.Yrecs[2].MeterPosition, 2);
  ASSERT_TRUE(form.ReadLogFileData(env.path(S("user/ZelmorCD20091.txt"))));
  EXPECT_EQ(form.Store.Y(2, 0), 3.0);
}

// A log of a few megabytes is read in parts at the same time. Rows come out as a line-by-line read
// gives them wherever the parts are cut: every shape of field, short rows, blank lines, bad time stamps,
// a line longer than a read block and a last line without its line end.
TEST(LogRows, ALargeLogReadsAsLineByLine) {
  const double none = NoValue;
  const struct Field {
    const char* text;
    double v;
  } fields[] = {
      {"12,50", 12.5},    {"-3.25", -3.25},      {"", none},     {"12345678", 12345678}, {"1234567,8", 1234567.8},
      {"123456789", 123456789}, {"-0,5", -0.5}, {"5,", 5},      {",5", 0.5},            {"1,2E+03", 1200},
      {" 7 ", 7},         {"+4", 4},             {"1,2,3", none}, {"n/a", none},        {"-", none},
      {"99999,99", 99999.99}, {"0", 0},          {"12.5x", none},
  };
  constexpr int kFields = int(sizeof fields / sizeof fields[0]);
  constexpr int kSeries = 5;
  QTemporaryDir dir;
  QByteArray text = "CombDateTime\tA\tB\tC\tD\tE\t{l/min}\t\r\n";
  std::vector<double> wantX;
  std::vector<std::vector<double>> wantY(kSeries);
  int bad = 0;
  int row = 0;
  for (; text.size() < (3 << 20); ++row) {
    if (row % 997 == 1) {
      text += "\r\n";
      continue;
    }
    if (row % 1009 == 2) {
      text += QByteArray::number(row) + "x\t1,5\t\r\n";
      ++bad;
      continue;
    }
    wantX.push_back(45000 + row + 0.5);
    text += QByteArray::number(45000 + row) + ",5";
    const int columns = row % 5 == 0 ? kSeries - 2 : kSeries;  // a short row
    for (int c = 0; c < kSeries; ++c) {
      if (c >= columns) {
        wantY[c].push_back(none);
        continue;
      }
      const Field& f = fields[(row * 7 + c * 3) % kFields];
      text += '\t';
      if (row == 20000 && c == 1) {
        text += QByteArray(300000, '1');  // longer than a block, and no number
        wantY[c].push_back(none);
      } else {
        text += f.text;
        wantY[c].push_back(f.v);
      }
    }
    text += row % 3 ? "\t\r\n" : "\n";
  }
  text += QByteArray::number(45000 + row) + ",25\t1\t2";
  wantX.push_back(45000 + row + 0.25);
  for (int c = 0; c < kSeries; ++c) wantY[c].push_back(c == 0 ? 1 : c == 1 ? 2 : none);
  const QString path = dir.path() + "/ZelmorCD2009.txt";
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(text);
  f.close();

  LogColumn x;
  std::vector<LogColumn> y;
  bool inOrder = false;
  const LogReadResult r = ReadLogRows(path, kSeries, x, y, inOrder);
  ASSERT_TRUE(r.opened) << r.error.toStdString();
  EXPECT_EQ(r.badTimeRows, bad);
  EXPECT_EQ(r.firstBadTime, S("2x"));
  EXPECT_TRUE(inOrder);
  ASSERT_EQ(x.size(), wantX.size());
  ASSERT_EQ(y.size(), size_t(kSeries));
  int wrong = 0;
  for (size_t i = 0; i < wantX.size(); ++i) {
    if (x[i] != wantX[i] && wrong++ < 5) ADD_FAILURE() << "time of row " << i << ": " << x[i];
    for (int c = 0; c < kSeries; ++c)
      if (y[c][i] != wantY[c][i] && wrong++ < 5) ADD_FAILURE() << "row " << i << " column " << c << ": " << y[c][i];
  }
  EXPECT_EQ(wrong, 0);
}

// The reader takes short cuts for the shapes the log writer uses (a value with two decimals, a time stamp
// with six); every field, value or time stamp, must still come out bit for bit as the general parser
// reads it, and that as the standard conversion rounds the same digits.
TEST(LogRows, FieldsReadBitForBitAsTheGeneralParserReadsThem) {
  const char* const texts[] = {
      // the usual shapes, at their edges
      "0,00", "-0,00", "0", "-0", "12,34", "-12.34", "99999,99", "-99999,99", "999999,99", "0,01", "5,05",
      "1,005", "2,675", "0,3", "00000,07", "46023,000694", "-46023.000694", "99999999,999999", "1,5",
      // where multiplying by a reciprocal would round otherwise than dividing
      "0,35", "1197,85", "-1514,61", "88,109", "-127,704", "46023,000005", "46023.000007",
      // lengths either side of one and two eight-byte words
      "12345678", "1234567,8", "123456789", "1,2345678", "12345678,12345678", "1234567,12345678",
      "123456789,123456", "12345678,123456789", "0000000000000001,5", "9999999999999999",
      // more digits than a double holds, rounding boundaries
      "9007199254740993", "9007199254740992,5", "123456789012345678", "0,1000000000000000055511151231257827",
      "1,00000000000000011102230246251565", "0,30000000000000004", "4503599627370496,5",
      // separators, signs and blanks
      "5,", "5.", ",5", ".5", "-,5", "-5.", ".", ",", "-", "--5", "+5", "+,5", " 5,5", "5,5 ", "1,2,3", "1.2,3",
      // exponents
      "1e22", "1E23", "1,5E-3", "2,2250738585072014e-308", "4,9e-324", "1e-400", "1e309", "1E", "e5",
      // no number
      "", "abc", "12,5x", "1 234,5", "nan", "inf", "0x10", "5-",
  };
  QTemporaryDir dir;
  const QString path = dir.path() + "/ZelmorCD2009.txt";
  auto read = [&](const QByteArray& text, int series, LogColumn& x, std::vector<LogColumn>& y) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
    f.close();
    bool inOrder = false;
    return ReadLogRows(path, series, x, y, inOrder);
  };
  auto bits = [](double d) { return std::bit_cast<uint64_t>(d); };
  // Each text as the value of a row and as a row's time stamp, in the middle and at the end of a line.
  QByteArray values = "CombDateTime\tA\tB\t{l/min}\t\r\n", times = values;
  for (const char* t : texts) {
    values += QByteArray("45000,5\t") + t + "\t" + t + "\r\n";
    times += QByteArray(t) + "\t1\r\n";
  }
  LogColumn x, tx;
  std::vector<LogColumn> y, ty;
  ASSERT_TRUE(read(values, 2, x, y).opened);
  ASSERT_EQ(x.size(), std::size(texts));
  const LogReadResult tr = read(times, 1, tx, ty);
  ASSERT_TRUE(tr.opened);
  size_t timeRow = 0;
  int64_t badTimes = 0;
  for (size_t i = 0; i < std::size(texts); ++i) {
    const char* t = texts[i];
    double want = NoValue;
    const bool ok = ParseLogNumber(t, t + std::strlen(t), want);
    if (ok) {
      // The general parser rounds as the standard conversion does.
      std::string plain;
      for (const char* c = t; *c; ++c)
        if (*c != ' ' && *c != '+') plain += *c == ',' ? '.' : *c;
      double ref = 0;
      std::from_chars(plain.data(), plain.data() + plain.size(), ref);
      EXPECT_EQ(bits(want), bits(ref)) << t;
    } else {
      want = NoValue;
    }
    EXPECT_EQ(bits(y[0][i]), bits(want)) << "value " << t << " read as " << y[0][i];
    EXPECT_EQ(bits(y[1][i]), bits(want)) << "value at the line's end " << t << " read as " << y[1][i];
    if (!ok) {
      ++badTimes;
    } else if (timeRow < tx.size()) {
      EXPECT_EQ(bits(tx[timeRow++]), bits(want)) << "time stamp " << t;
    }
  }
  EXPECT_EQ(timeRow, tx.size());
  EXPECT_EQ(tr.badTimeRows, badTimes);
}

TEST(Store, LiveRowsStayBoundedAndInOrder) {
  TLogStore s;
  s.SetLabels({S("A"), S("B"), S("A")});
  EXPECT_EQ(s.Find(S("A")), 0);  // the first column of a label
  EXPECT_EQ(s.Find(S("Z")), -1);
  // Asked in column order, round after round, as the logging loop asks: a repeated label still finds
  // its first column.
  for (int round = 0; round < 2; ++round)
    EXPECT_EQ((std::vector<int>{s.Find(S("A")), s.Find(S("B")), s.Find(S("A"))}), (std::vector<int>{0, 1, 0}));
  for (int i = 0; i < 3 * LiveStoreRows + 17; ++i) {
    const int at = s.AddRow(i, true);
    s.SetY(1, at, i * 2.0);
  }
  ASSERT_EQ(s.PointCount(), LiveStoreRows);
  const int oldest = 2 * LiveStoreRows + 17;
  for (int i : {0, 1, LiveStoreRows / 2, LiveStoreRows - 1}) {
    EXPECT_EQ(s.X(i), oldest + i);
    EXPECT_EQ(s.Y(1, i), 2.0 * (oldest + i));
    EXPECT_EQ(s.Y(0, i), NoValue);
  }
  EXPECT_TRUE(s.InOrder());
  s.AddRow(5, true);  // the clock went back
  EXPECT_FALSE(s.InOrder());
}

TEST(PlotRules, EqualLimitsSpreadAndScalingIgnoresArgumentOrder) {
  const std::vector<double> g = SpacedLimits({5, 5, 7, 5});
  ASSERT_EQ(g.size(), 4u);
  EXPECT_DOUBLE_EQ(g[0], 5);
  EXPECT_DOUBLE_EQ(g[1], 5.02);
  EXPECT_DOUBLE_EQ(g[2], 7);
  EXPECT_DOUBLE_EQ(g[3], 5.04);
  double lo, hi;
  for (auto ab : {std::make_pair(10.0, 20.0), std::make_pair(20.0, 10.0)}) {
    ScaledRange(ab.first, ab.second, lo, hi);
    EXPECT_DOUBLE_EQ(lo, 9);
    EXPECT_DOUBLE_EQ(hi, 21);
  }
  EXPECT_DOUBLE_EQ(DayFromKey(ChartKey(46095.5)), 46095.5);
  EXPECT_DOUBLE_EQ(ChartKey(25569.0), 0.0);
}

// The OTHERMETERS pseudo-adapter: values another program writes into OtherMeters.txt.
#include <gtest/gtest.h>

#include <QRandomGenerator>

#include "TestEnv.h"
#include "comms/CommsGlobals.h"
#include "comms/MeterRead.h"
#include "comms/VexoLoggerCoreForm.h"
#include "common/Globals.h"
#include "common/WriteErrors.h"

namespace {
// The dialog text that every malformed file must show exactly once.
const QString kFormatError = QStringLiteral("OtherMeters File error.  Please check the file format");

// Each test gets its user directory, the US number format, the file name set in OtherMetersFile
// and a core form whose reader is called directly.
class OtherMeters : public ::testing::Test {
 protected:
  void SetUp() override {
    env.makeUserDir();
    UseLocale("en_US");
    OtherMetersFile = QStringLiteral("OtherMeters.txt");
  }
  void file(const QByteArray& bytes) { env.write(QStringLiteral("user/OtherMeters.txt"), bytes); }
  TestEnv env;
  TVexoLoggerCoreForm core;
};
}  // namespace

// The reader scans lines in order and stops at the first whose number matches, so lines after it
// are never read. A match needs exactly three tab-separated fields and a finite value that fits a
// float; otherwise it gives NoValueF and the format dialog. A bad line before the match also
// fails. No match, or an empty file, gives NoValueF without a dialog.
TEST_F(OtherMeters, FileShapes) {
  struct Case {
    const char* what;
    QByteArray content;
    int meter;
    float value;
    bool message;
  } cases[] = {
      {"found", "3\tF\t12.5\r\n7\tP\t-4.25\r\n", 7, -4.25f, false},
      {"first of two", "3\tF\t12.5\r\n3\tF\t99\r\n", 3, 12.5f, false},
      {"no line for the meter", "3\tF\t12.5\r\n", 8, NoValueF, false},
      {"empty file", "", 8, NoValueF, false},
      {"LF line ends, blank lines", "\n3\tF\t1\n\n5\tT\t2.5\n", 5, 2.5f, false},
      {"bad number before the meter", "x\tF\t1\r\n5\tT\t2\r\n", 5, NoValueF, true},
      {"bad line after the meter is not read", "5\tT\t2\r\nx\r\n", 5, 2.0f, false},
      {"no value field", "5\tT\r\n", 5, NoValueF, true},
      {"no tabs at all", "5\r\n", 5, NoValueF, true},
      {"value not a number", "5\tT\tabc\r\n", 5, NoValueF, true},
      {"more fields after the value", "5\tT\t1.5\t7\r\n", 5, NoValueF, true},
      {"not a finite number", "5\tT\tnan\r\n", 5, NoValueF, true},
      {"too big for a single", "5\tT\t1e39\r\n", 5, NoValueF, true},
      {"control bytes", QByteArray("5\tT\t\0\x01\xff", 7), 5, NoValueF, true},
  };
  // The same file is overwritten and the dialog record cleared for each case, so every case is
  // checked on its own.
  for (const auto& c : cases) {
    file(c.content);
    env.dialogs.texts.clear();
    EXPECT_EQ(core.getValuesOTHMeter(c.meter), c.value) << c.what;
    EXPECT_EQ(env.dialogs.texts, c.message ? QStringList{kFormatError} : QStringList()) << c.what;
  }
}

// In these locales the value is read with the decimal comma, as in 2,75.
TEST_F(OtherMeters, DecimalSeparatorOfTheLocale) {
  for (const char* locale : {"de_DE", "sv_SE", "fr_FR"}) {
    UseLocale(locale);
    file("5\tT\t2,75\r\n6\tT\t-1,5\r\n");
    EXPECT_EQ(core.getValuesOTHMeter(5), 2.75f) << locale;
    EXPECT_EQ(core.getValuesOTHMeter(6), -1.5f) << locale;
  }
}

// A missing file shows no dialog, only a diagnostic line with the message and then the file name
// after a tab.
TEST_F(OtherMeters, MissingFileGivesNoValueAndADiagnosticLine) {
  EXPECT_EQ(core.getValuesOTHMeter(5), NoValueF);
  EXPECT_TRUE(env.dialogs.texts.isEmpty());
  EXPECT_TRUE(QString::fromLatin1(env.read(QStringLiteral("user/KVDiagnostic.txt"))).contains(kFormatError + QStringLiteral("\tOtherMeters.txt")));
}

// A fixed seed makes any failure repeatable. Bytes lean toward tabs, newlines and digits to form
// near-valid lines, and whatever the content, the result must never be NaN.
TEST_F(OtherMeters, RandomContentNeverCrashes) {
  QRandomGenerator rng(12345);
  for (int round = 0; round < 200; ++round) {
    QByteArray bytes(int(rng.bounded(400)), '\0');
    for (char& b : bytes) {
      const int pick = int(rng.bounded(10));
      b = pick < 3 ? '\t' : pick < 4 ? '\n' : pick < 7 ? char('0' + rng.bounded(10)) : char(rng.bounded(256));
    }
    file(bytes);
    const float v = core.getValuesOTHMeter(int(rng.bounded(10)));
    EXPECT_FALSE(std::isnan(v));
  }
}

// getValuesOTH maps an adapter and meter index to a meter number through the installed lookup;
// without one, or when the lookup refuses, it gives NoValueF. With COMTCP set to OTH,
// ReadMeterParameter reads meter 3 through this path, and the 2.0 in its argument turns the
// reading 12.5 into the value 25.
TEST_F(OtherMeters, ByAdapterAndMeterIndexAndThroughTheReadingFunction) {
  file("3\tF\t12.5\r\n7\tP\t-4.25\r\n");
  EXPECT_EQ(core.getValuesOTH(0, 1), NoValueF) << "no configuration model installed";
  SetMeterNumberLookup([](int I, int J, int& number) {
    if (I != 2 || J < 0 || J > 1) return false;
    number = J == 0 ? 3 : 7;
    return true;
  });
  EXPECT_EQ(core.getValuesOTH(2, 1), -4.25f);
  EXPECT_EQ(core.getValuesOTH(2, 5), NoValueF);
  COMTCP = QStringLiteral("OTH");
  const MeterReading r = ReadMeterParameter(3, {4, 0, 1, QString(), 2.0});
  EXPECT_DOUBLE_EQ(r.Reading, 12.5);
  EXPECT_DOUBLE_EQ(r.Value, 25.0);
  const MeterReading none = ReadMeterParameter(9, {4, 0, 1, QString(), 2.0});
  EXPECT_EQ(none.Value, NoValue) << "no value is never scaled";
  // The lookup is global, so it is removed for the tests that follow.
  SetMeterNumberLookup(nullptr);
}

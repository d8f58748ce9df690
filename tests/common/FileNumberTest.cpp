// Numbers in files: ASCII whatever the locale, the locale's decimal separator only.
#include <gtest/gtest.h>

#include "TestEnv.h"
#include "common/FileNumber.h"
#include "common/Globals.h"

namespace {

// Only ASCII digits, signs, exponent letters and the decimal separator.
bool plainText(const QString& s) {
  // Any other character, such as a locale's own minus sign, a group separator or a non-ASCII
  // digit, fails the check; only the first character of DecSep is accepted.
  for (QChar c : s)
    if (!(c.isDigit() && c.unicode() < 0x80) && c != QLatin1Char('-') && c != QLatin1Char('+') &&
        c != QLatin1Char('e') && c != DecSep[0])
      return false;
  return true;
}

}  // namespace

// In each locale, writing uses ASCII digits and minus and the locale's decimal separator, with no
// grouping. For example, 1234567.125 with two decimals becomes 1234567, the separator, then 13.
// FileNumberExact must write each value so that ReadFileNumber returns the identical double.
TEST(FileNumber, WrittenInAsciiAndReadBackUnderEveryLocale) {
  // sv_SE and fi_FI write U+2212 as their minus and sv_SE "×10^" as exponent; fr_FR groups with U+202F.
  for (const char* locale : {"en_US", "de_DE", "sv_SE", "fr_FR", "fi_FI", "nb_NO"}) {
    UseLocale(locale);
    SCOPED_TRACE(locale);
    EXPECT_EQ(FileNumberText(-10000, 'g', 15), QStringLiteral("-10000"));
    EXPECT_EQ(FileNumberText(-1.5e20, 'g', 15), "-1" + DecSep + "5e+20");
    EXPECT_EQ(FileNumberText(1234567.125, 'f', 2), "1234567" + DecSep + "13");
    for (double v : {-10000.0, 1e6 / 3, -1e-7, 0.1 + 0.2, 123456.789, -1.5e20, 4e-300}) {
      const QString text = FileNumberExact(v);
      EXPECT_TRUE(plainText(text)) << text.toStdString();
      double back = 0;
      ASSERT_TRUE(ReadFileNumber(text, back)) << text.toStdString();
      EXPECT_EQ(back, v) << text.toStdString();
    }
  }
}

// The reader accepts e or E, surrounding spaces, a plus sign, and U+2212 only where it is the
// locale's own minus. It rejects the other decimal separator, grouping spaces, hex, infinities,
// NaN, overflow and partial numbers. On rejection it leaves the output untouched, which the 12345
// sentinel checks.
TEST(FileNumber, ReaderTakesEitherExponentLetterAndNoGroupsOrOtherSeparator) {
  for (const char* locale : {"en_US", "de_DE", "sv_SE", "fr_FR"}) {
    UseLocale(locale);
    SCOPED_TRACE(locale);
    const bool comma = DecSep == QLatin1String(",");
    const QString sep = DecSep;
    const QString other = comma ? QStringLiteral(".") : QStringLiteral(",");
    const struct {
      QString text;
      bool ok;
      double value;
    } cases[] = {
        {"1e-6", true, 1e-6},
        {"1E-6", true, 1e-6},
        {" -2" + sep + "5 ", true, -2.5},
        {"+3", true, 3},
        {QString(QChar(0x2212)) + "4", FS.negativeSign() == QString(QChar(0x2212)), -4},
        {"1" + other + "5", false, 0},
        {"1" + QString(QChar(0x00A0)) + "000", false, 0},
        {"1" + QString(QChar(0x202F)) + "000", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {"e5", false, 0},
        {"1e", false, 0},
        {"0x10", false, 0},
        {"inf", false, 0},
        {"nan", false, 0},
        {"1e999", false, 0},
        {"?10000", false, 0},
    };
    for (const auto& c : cases) {
      double v = 12345;
      EXPECT_EQ(ReadFileNumber(c.text, v), c.ok) << c.text.toStdString();
      EXPECT_EQ(v, c.ok ? c.value : 12345) << c.text.toStdString();
    }
  }
}

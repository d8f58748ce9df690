/*
 * Unit tests for the shared helpers: day numbers and date differences, locale-dependent diagnostic
 * dates and half-even rounding, the memo display routines, byte scrambling and its line escaping,
 * CRLF text files, the parity settings file and the virtual clock. Tests that need files or
 * dialogs build their own TestEnv, and tests that need a memo create a local QPlainTextEdit. Tests
 * that depend on number or date format set the locale first. The display test installs its local
 * memo as the main memo and clears it again before the memo is destroyed.
 */
#include <gtest/gtest.h>

#include <QPlainTextEdit>

#include <csignal>
#include <sys/resource.h>

#include "TestEnv.h"
#include "common/Clock.h"
#include "common/DateTimeUtil.h"
#include "common/DisplayString.h"
#include "common/Globals.h"
#include "common/ParityFile.h"
#include "common/Scramble.h"
#include "common/TextFile.h"

// Day numbers count days from the epoch checked on the last line and carry the time as a fraction:
// 12:30 is 12.5/24 = 0.520833 of a day. Converting back must give exactly the same date-time.
TEST(DateTime, DayNumbersRoundTripWithFractionOfDay) {
  const QDateTime t(QDate(2023, 12, 31), QTime(12, 30, 0));
  EXPECT_NEAR(DayNumber(t), 45291.520833, 1e-6);
  EXPECT_EQ(FromDayNumber(DayNumber(t)), t);
  // Midnight of the epoch date is day zero, which fixes the origin of the count.
  EXPECT_DOUBLE_EQ(DayNumber(QDateTime(QDate(1899, 12, 30), QTime(0, 0))), 0.0);
}

// DateTimeDiff returns the signed difference in milliseconds and reports through ok whether it
// fit.
TEST(DateTime, DateTimeDiffCountsAcrossMidnightAndRejectsOverflow) {
  bool ok = false;
  // From half a second before midnight to half a second after is 1000 ms, so the date change must
  // be counted and not just the clock times.
  EXPECT_EQ(DateTimeDiff(QDateTime(QDate(2026, 1, 1), QTime(23, 59, 59, 500)), QDateTime(QDate(2026, 1, 2), QTime(0, 0, 0, 500)), &ok), 1000);
  EXPECT_TRUE(ok);
  // A first argument later than the second gives a negative result: one day back is -86400000 ms.
  EXPECT_EQ(DateTimeDiff(QDateTime(QDate(2026, 1, 2), QTime(0, 0)), QDateTime(QDate(2026, 1, 1), QTime(0, 0)), &ok), -86400000);
  // 31 × 86,400,000 = 2,678,400,000 ms, above 2,147,483,647; only ok is checked here, not the
  // returned value.
  DateTimeDiff(QDateTime(QDate(2026, 1, 1), QTime(0, 0)), QDateTime(QDate(2026, 2, 1), QTime(0, 0)), &ok);
  EXPECT_FALSE(ok);  // 31 days exceed the signed 32-bit range of milliseconds
}

// Across the locales tried, DiagDateTime keeps day, month and a four-digit year in that order and
// takes only the date separator from the locale: slash, dot or dash.
TEST(DateTime, DiagnosticPatternAndHalfEvenRounding) {
  UseLocale("en_GB");
  EXPECT_EQ(DiagDateTime(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7))), QStringLiteral("04/03/2026 05:06:07"));
  UseLocale("de_DE");
  EXPECT_EQ(DiagDateTime(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7))), QStringLiteral("04.03.2026 05:06:07"));
  UseLocale("sv_SE");
  EXPECT_EQ(DiagDateTime(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7))), QStringLiteral("04-03-2026 05:06:07"));
  UseLocale("fr_FR");
  EXPECT_EQ(DiagDateTime(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7))), QStringLiteral("04/03/2026 05:06:07"));
  // Ties go to the even neighbour: 2.5 rounds down to 2, 3.5 rounds up to 4, and -2.5 rounds to -2
  // rather than away from zero.
  EXPECT_EQ(RoundHalfEven(2.5), 2);
  EXPECT_EQ(RoundHalfEven(3.5), 4);
  EXPECT_EQ(RoundHalfEven(-2.5), -2);
}

// Each case feeds its pieces, one call after another, into a fresh memo. The first piece continues
// the current last line instead of starting a new one. CR is dropped, tabs, control characters and
// non-ASCII letters become spaces, and LF is kept as a line break.
TEST(DisplayStringTest, ContinuesLastLineAndCleansCharacters) {
  struct Case {
    QStringList pieces;
    QString expected;
  } cases[] = {
      {{QStringLiteral("abc"), QStringLiteral("def")}, QStringLiteral("abcdef")},
      {{QStringLiteral("one"), QStringLiteral("\n\rtwo")}, QStringLiteral("one\ntwo")},
      {{QStringLiteral("a\tb\x01" "c")}, QStringLiteral("a b c")},
      {{QStringLiteral("x\r\ry")}, QStringLiteral("xy")},
      {{QStringLiteral("\n\n")}, QStringLiteral("\n\n")},
      {{QStringLiteral("caf\u00e9")}, QStringLiteral("caf ")},
  };
  // The memo is created inside the loop so that no case sees text left over from the one before.
  for (const Case& c : cases) {
    QPlainTextEdit memo;
    for (const QString& p : c.pieces) DisplayString(&memo, p);
    // The failure message joins the pieces with | to show where each call began.
    EXPECT_EQ(memo.toPlainText(), c.expected) << c.pieces.join(QStringLiteral("|")).toStdString();
  }
}

// DisplayValues writes through the main memo, and each call starts a new line. Three calls on an
// empty memo therefore split into four lines, the first of them empty. Each line begins with the
// locale's date-time text.
TEST(DisplayStringTest, DisplayValuesFormatsInTheLocale) {
  UseLocale("en_US");
  QPlainTextEdit memo;
  SetMainMemo(&memo);
  const QDateTime t(QDate(2026, 1, 2), QTime(3, 4, 5));
  DisplayValues(t, QStringLiteral("M1"), QStringLiteral("l/h"), 1234.5);
  DisplayValues(t, QStringLiteral("M1"), QStringLiteral("l/h"), 12.5);
  // This value comes out as the no-value message instead of a number.
  DisplayValues(t, QStringLiteral("M1"), QStringLiteral("l/h"), -999999);
  const QStringList lines = memo.toPlainText().split(QLatin1Char('\n'));
  ASSERT_EQ(lines.size(), 4);
  // Values are written with grouping and two decimals; the smaller value on the next line gets
  // leading spaces.
  EXPECT_TRUE(lines[1].endsWith(QStringLiteral("  Meter M1  l/h = 1,234.50"))) << lines[1].toStdString();
  EXPECT_TRUE(lines[2].endsWith(QStringLiteral("  Meter M1  l/h =   12.50"))) << lines[2].toStdString();
  EXPECT_TRUE(lines[3].endsWith(QStringLiteral("  No value returned from meter M1"))) << lines[3].toStdString();
  EXPECT_TRUE(lines[1].startsWith(LocaleDateTimeText(t)));
  UseLocale("de_DE");
  // FormatValue72n follows the current locale: German groups thousands with a dot and uses a comma
  // for decimals.
  EXPECT_EQ(FormatValue72n(1234.5), QStringLiteral("1.234,50"));
  // The memo is a local widget, so the main memo pointer is cleared before it goes out of scope.
  SetMainMemo(nullptr);
}

TEST(ScrambleTest, EveryByteSurvivesEncryptDecryptAndTheTextLine) {
  QByteArray all;
  // This gives 255 bytes, values 0 to 254, so the length stays below 256 (see the last check).
  for (int i = 0; i < 255; ++i) all += static_cast<char>(i);
  for (uint16_t key : {uint16_t(0), uint16_t(0x5A3C), uint16_t(0xFFFF)}) {
    // For each of the three keys, the output keeps the length, must differ from the input and must
    // decrypt back to it with the same key.
    const QByteArray enc = Encrypt(all, key);
    ASSERT_EQ(enc.size(), all.size());
    EXPECT_NE(enc, all);
    EXPECT_EQ(Decrypt(enc, key), all);
    // EscapeLine must remove every CR and LF from the cipher text so that it can be stored as one
    // line of a text file. UnescapeLine must restore it byte for byte.
    const QByteArray line = EscapeLine(enc);
    EXPECT_FALSE(line.contains('\r') || line.contains('\n'));
    EXPECT_EQ(UnescapeLine(line), enc);
  }
  // Only length modulo 256 characters are processed.
  EXPECT_EQ(Encrypt(QByteArray(256, 'a'), 1).size(), 0);
}

// Input with CRLF, LF and lone CR line ends gives one line for each. Output ends each line with
// CRLF and writes é as the single byte 0xE9.
TEST(TextFileTest, ReadsEitherLineEndAndWritesCrLf) {
  TestEnv env;
  env.write(QStringLiteral("mixed.txt"), QByteArray("a\r\nb\nc\rd"));
  QStringList lines;
  ASSERT_TRUE(TextFile::ReadLines(env.path(QStringLiteral("mixed.txt")), lines));
  EXPECT_EQ(lines, (QStringList{"a", "b", "c", "d"}));
  ASSERT_TRUE(TextFile::WriteLines(env.path(QStringLiteral("out.txt")), {QStringLiteral("x"), QStringLiteral("\u00e9")}));
  EXPECT_EQ(env.read(QStringLiteral("out.txt")), QByteArray("x\r\n\xe9\r\n"));
  // AppendLines adds after the existing content and keeps the earlier lines.
  ASSERT_TRUE(TextFile::AppendLines(env.path(QStringLiteral("out.txt")), {QStringLiteral("y")}));
  EXPECT_EQ(env.read(QStringLiteral("out.txt")), QByteArray("x\r\n\xe9\r\ny\r\n"));
  // A missing file, or a directory that does not exist, makes the calls return false.
  EXPECT_FALSE(TextFile::ReadLines(env.path(QStringLiteral("missing.txt")), lines));
  EXPECT_FALSE(TextFile::WriteLines(env.path(QStringLiteral("no/such/dir/f.txt")), {QStringLiteral("x")}));
}

TEST(TextFileTest, AnAppendThatDoesNotFitLeavesTheFileAsItWas) {
  TestEnv env;
  const QString f = env.path(QStringLiteral("out.txt"));
  ASSERT_TRUE(TextFile::AppendLines(f, {QStringLiteral("first")}));
  // A file-size limit a few bytes past the end, as on a full disk (the write fails with EFBIG once the
  // signal is ignored): the lines do not fit, and nothing of them stays.
  std::signal(SIGXFSZ, SIG_IGN);
  // The current limits are read so that the hard limit can be kept and the soft limit restored
  // right after the call, before any check that could end the test early.
  rlimit unlimited{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &unlimited), 0);
  // 11 bytes: the 7 of "first\r\n" plus 4, well short of the 20 bytes of the two new lines.
  const rlimit full{rlim_t(7 + 4), unlimited.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
  const bool appended = TextFile::AppendLines(f, {QStringLiteral("second line"), QStringLiteral("third")});
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &unlimited), 0);
  EXPECT_FALSE(appended);
  EXPECT_EQ(env.read(QStringLiteral("out.txt")), QByteArray("first\r\n"));
  // The next append must start at the old end, which shows that no partial bytes were left behind.
  ASSERT_TRUE(TextFile::AppendLines(f, {QStringLiteral("fourth")}));
  EXPECT_EQ(env.read(QStringLiteral("out.txt")), QByteArray("first\r\nfourth\r\n"));
}

// Each case writes ParityFile.txt, or leaves it absent, and seeds the globals with values the
// reader cannot produce. It then checks what ReadParityFile leaves in them and whether the error
// dialog appears. Even gives code 2 and None gives 0. Odd falls back to None silently. A missing
// stop-bit line keeps 2, while a stop-bit line that is not 1 or 2 resets everything and shows the
// message.
TEST(ParityFileTest, ReadsAcceptedValuesAndFallsBackOnErrors) {
  struct Case {
    const char* content;  // nullptr: no file
    QString parity;
    int parityCode;
    int stopBits;
    bool message;
  } cases[] = {
      {nullptr, "None", 0, 2, false},
      {"Even\r\n1\r\n", "Even", 2, 1, false},
      {"None\r\n2\r\n", "None", 0, 2, false},
      {"Odd\r\n1\r\n", "None", 0, 1, false},
      {"Even\r\n", "Even", 2, 2, false},
      {"Even\r\nxyz\r\n", "None", 0, 2, true},
      {"Even\r\n0\r\n", "None", 0, 2, true},  // a line takes one or two stop bits
      {"Even\r\n3\r\n", "None", 0, 2, true},
      {"", "None", 0, 2, false},
  };
  // A fresh TestEnv for each case gives an empty user directory and a clean dialog record.
  for (const Case& c : cases) {
    TestEnv env;
    env.makeUserDir();
    if (c.content) env.write(QStringLiteral("user/ParityFile.txt"), QByteArray(c.content));
    // The sentinels "X" and 9 show whether the reader overwrote the values.
    SysParity = QStringLiteral("X");
    TempStopBits = 9;
    ReadParityFile();
    EXPECT_EQ(SysParity, c.parity) << (c.content ? c.content : "(none)");
    EXPECT_EQ(OldSysParity, c.parity);
    EXPECT_EQ(Parity, c.parityCode);
    EXPECT_EQ(TempStopBits, c.stopBits);
    EXPECT_EQ(env.dialogs.texts.contains(QStringLiteral("Parity file error - Parity set to  None")), c.message);
    // With no file, the defaults are written back as a new file in CRLF form.
    if (!c.content) {
      EXPECT_EQ(env.read(QStringLiteral("user/ParityFile.txt")), QByteArray("None\r\n2\r\n"));
    }
  }
}

// TestEnv(true) makes the clock virtual. Wait returns at once after moving both Now and NowMSecs
// forward by the full amount, and it calls the hook set with SetOnWait exactly once.
TEST(ClockTest, VirtualWaitAdvancesAtOnce) {
  TestEnv env(true);
  const QDateTime start = Clock::Now();
  const qint64 startMs = Clock::NowMSecs();
  int hooked = 0;
  Clock::SetOnWait([&](int) { ++hooked; });
  Clock::Wait(3600 * 1000);
  EXPECT_EQ(start.msecsTo(Clock::Now()), 3600 * 1000);
  EXPECT_EQ(Clock::NowMSecs() - startMs, 3600 * 1000) << "the millisecond reading follows the virtual time";
  EXPECT_EQ(hooked, 1);
}

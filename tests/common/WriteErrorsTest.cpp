/*
 * Tests of WriteErrors, which stamps each error with the clock time, appends it tab-separated to
 * KVDiagnostic.txt and, depending on its kind, shows it in the main memo and counts it toward an
 * hourly limit. The fixture uses a virtual clock, British date format, a fresh user directory and
 * a local memo as the main memo. It resets the counters before each test and detaches the memo
 * afterwards. The tests cover the three kinds, lines held back while the file cannot be written,
 * termination at the 500th counted error within an hour, and the reset when a new hour starts.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPlainTextEdit>

#include "TestEnv.h"
#include "common/Clock.h"
#include "common/DisplayString.h"
#include "common/Globals.h"
#include "common/Termination.h"
#include "common/WriteErrors.h"

namespace {
struct WriteErrorsFixture : ::testing::Test {
  TestEnv env{true};
  QPlainTextEdit memo;
  void SetUp() override {
    UseLocale("en_GB");
    env.makeUserDir();
    SetMainMemo(&memo);
    InitErrorAccounting();
  }
  void TearDown() override { SetMainMemo(nullptr); }
  QStringList diag() { return env.lines(QStringLiteral("user/KVDiagnostic.txt")); }
};
}  // namespace

// Kind 0 goes only to the file, kind 1 also to the memo, and kind 2 to both and into ErrorCount.
// CR and LF in the text become spaces. Fields are separated by tabs in the file and by spaces in
// the memo.
TEST_F(WriteErrorsFixture, KindsRecordShowAndCount) {
  EXPECT_TRUE(WriteErrors(QStringLiteral("v0"), QStringLiteral("quiet"), 0));
  EXPECT_TRUE(WriteErrors(QStringLiteral("v1"), QStringLiteral("shown"), 1));
  EXPECT_TRUE(WriteErrors(QStringLiteral("v2"), QStringLiteral("line1\nline2\rend"), 2));
  const QStringList d = diag();
  ASSERT_EQ(d.size(), 3);
  EXPECT_EQ(d[0], QStringLiteral("12/12/2026 10:00:00\tv0\tquiet"));
  EXPECT_EQ(d[2], QStringLiteral("12/12/2026 10:00:00\tv2\tline1 line2 end"));
  EXPECT_EQ(memo.toPlainText(), QStringLiteral("\n12/12/2026 10:00:00 v1 shown\n12/12/2026 10:00:00 v2 line1 line2 end"));
  EXPECT_EQ(ErrorCount, 1);
}

// While the path is a directory, lines are held back, but the memo still shows them and counting
// continues. Once the file can be written again, the held lines go in ahead of the new one, in the
// order they were given.
TEST_F(WriteErrorsFixture, LinesTheFileCouldNotTakeAreWrittenFirstOnceItCan) {
  ASSERT_TRUE(WriteErrors(QStringLiteral("before"), QStringLiteral("1"), 0));
  // A directory in the file's place: every append fails, as on a read-only disk.
  ASSERT_TRUE(QFile::rename(env.path(QStringLiteral("user/KVDiagnostic.txt")), env.path(QStringLiteral("kept.txt"))));
  ASSERT_TRUE(QDir().mkpath(env.path(QStringLiteral("user/KVDiagnostic.txt"))));
  EXPECT_TRUE(WriteErrors(QStringLiteral("while"), QStringLiteral("2"), 2));
  EXPECT_TRUE(WriteErrors(QStringLiteral("while"), QStringLiteral("3"), 1));
  EXPECT_EQ(ErrorCount, 1);
  EXPECT_TRUE(memo.toPlainText().endsWith(QStringLiteral("while 3")));
  ASSERT_TRUE(QDir(env.path(QStringLiteral("user/KVDiagnostic.txt"))).removeRecursively());
  ASSERT_TRUE(QFile::rename(env.path(QStringLiteral("kept.txt")), env.path(QStringLiteral("user/KVDiagnostic.txt"))));
  EXPECT_TRUE(WriteErrors(QStringLiteral("after"), QStringLiteral("4"), 0));
  EXPECT_EQ(diag(), (QStringList{QStringLiteral("12/12/2026 10:00:00\tbefore\t1"), QStringLiteral("12/12/2026 10:00:00\twhile\t2"),
                                 QStringLiteral("12/12/2026 10:00:00\twhile\t3"), QStringLiteral("12/12/2026 10:00:00\tafter\t4")}));
}

// 499 kind-2 errors at the start time and one more 59 minutes later all fall within one hour. The
// 500th call returns false, requests termination, turns Logging off and shows one dialog. The file
// then holds the 499 error lines plus a space-separated termination line, not the 500th error
// itself.
TEST_F(WriteErrorsFixture, The500thCountedErrorWithinAnHourEndsTheApplication) {
  Logging = true;
  for (int i = 1; i <= 499; ++i) ASSERT_TRUE(WriteErrors(QStringLiteral("e"), QString::number(i), 2));
  EXPECT_FALSE(Termination::Requested());
  EXPECT_TRUE(env.dialogs.texts.isEmpty());
  Clock::Advance(59 * 60 * 1000);
  EXPECT_FALSE(WriteErrors(QStringLiteral("e"), QStringLiteral("500"), 2));
  EXPECT_TRUE(Termination::Requested());
  EXPECT_FALSE(Logging);
  EXPECT_EQ(env.dialogs.texts, QStringList{QStringLiteral(
                                   "Error count reached 500 in 1 hour(s): Application Terminating.  Contact ZelmorCorp for assistance")});
  const QStringList d = diag();
  EXPECT_EQ(d.size(), 500);
  EXPECT_EQ(d.last(), QStringLiteral("12/12/2026 10:59:00 Error count reached 500 in 1 hour(s): Application Terminating."));
}

// Once one hour and one millisecond have passed, the next counted error first writes a reset line
// with the old count to the file and the memo, and then counts as the first of the new period.
TEST_F(WriteErrorsFixture, ANewPeriodStartsAfterAnHourAndResetsTheCount) {
  for (int i = 0; i < 499; ++i) WriteErrors(QStringLiteral("e"), QString(), 2);
  Clock::Advance(3600 * 1000 + 1);
  EXPECT_TRUE(WriteErrors(QStringLiteral("e"), QStringLiteral("after"), 2));
  EXPECT_FALSE(Termination::Requested());
  EXPECT_EQ(ErrorCount, 1);
  const QStringList d = diag();
  EXPECT_EQ(d[d.size() - 2], QStringLiteral("12/12/2026 11:00:00 Error count reset - was 499"));
  EXPECT_TRUE(memo.toPlainText().contains(QStringLiteral("\n12/12/2026 11:00:00 Error count reset - was 499")));
}

// Even with a directory in the file's place, the call returns true and the error is still shown.
TEST_F(WriteErrorsFixture, AnUnwritableDiagnosticFileDoesNotStopTheCaller) {
  QDir().mkpath(env.path(QStringLiteral("user/KVDiagnostic.txt")));  // a directory where the file should be
  EXPECT_TRUE(WriteErrors(QStringLiteral("v"), QStringLiteral("still shown"), 1));
  EXPECT_TRUE(memo.toPlainText().contains(QStringLiteral("still shown")));
}

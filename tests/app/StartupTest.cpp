/*
 * Exercises program start and shutdown. It covers settling the shared and user directories, the
 * diagnostic file's start and end lines, the first-use welcome, and refusal to exit while logging.
 * It also covers trimming the memo, shortening directory text, handling the password file, and the
 * real executable ending on signals. Most tests start the program in-process with startProgram, so
 * a startup failure appears as recorded dialog texts and Termination::Requested() rather than as a
 * process exit. The tests compare whole lines and exact message texts, so wording changes in the
 * program break them.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTextBlock>
#include <QTextDocument>
#include <QPushButton>
#include <QThread>
#include <csignal>

#include "TestEnv.h"
#include "app/Startup.h"
#include "app/UserDirectory.h"
#include "app/VexoLoggerUIF.h"
#include "common/DisplayString.h"
#include "common/Globals.h"
#include "common/Termination.h"
#include "tools/PWForm.h"
#include "tools/PasswordFile.h"

namespace {
const QString kWelcome = QStringLiteral("     *              Welcome, new user!                *");
// The path is relative to the TestEnv root and lies inside the user directory that the program
// settles on under home.
const QString kDiagRel = QStringLiteral("home/Documents/ZelmorCorp/DireveVizavo/KVDiagnostic.txt");

// The trailing slash matters: UsersDirectory and the current directory plus '/' are compared to
// this exact string.
QString docsUserDir(const TestEnv& env) { return env.path(QStringLiteral("home/Documents/ZelmorCorp/DireveVizavo/")); }

// Starts the program in-process the way the executable does, without entering the message loop.
void startProgram(TestEnv& env) {
  InstallDeviceLibrary(env, QStringLiteral("run"));
  QDir::setCurrent(env.path(QStringLiteral("run")));
  CreateForms({QStringLiteral("direvevizavo")});
}
}  // namespace

TEST(Startup, FirstRunSettlesDirectoriesWritesStartLinesAndWelcomes) {
  TestEnv env;
  startProgram(env);
  const QString user = docsUserDir(env);
  EXPECT_TRUE(QDir(env.path(QStringLiteral("all/ZelmorCorp/DireveVizavo"))).exists());
  EXPECT_TRUE(QDir(user).exists());
  EXPECT_EQ(UsersDirectory, user);
  EXPECT_EQ(QDir::currentPath() + QLatin1Char('/'), user);
  // The shared directory file records the chosen user directory as its only line.
  EXPECT_EQ(env.lines(QStringLiteral("all/ZelmorCorp/DireveVizavo/TLXDirectory.txt")), QStringList{user});
  const QStringList diag = env.lines(kDiagRel);
  ASSERT_EQ(diag.size(), 3);
  // The three start lines come in a fixed order: the initiated line, the OS version, then the user
  // directory.
  EXPECT_TRUE(diag[0].endsWith(QStringLiteral(" Version 2.24 initiated")));
  EXPECT_TRUE(diag[1].startsWith(QStringLiteral("Windows Version: ")));
  EXPECT_EQ(diag[2], QStringLiteral("User Directory: ") + user);
  EXPECT_FALSE(Termination::Requested());

  // Off-line state of a freshly created window.
  TVexoLoggerUIF* w = VexoLoggerUIF;
  EXPECT_EQ(w->windowTitle(), QStringLiteral("DireveVizavo"));
  EXPECT_TRUE(w->menuOffline->isChecked());
  EXPECT_FALSE(w->menuOffline->isEnabled());
  EXPECT_TRUE(w->menuOnLine->isEnabled());
  EXPECT_FALSE(w->MeterConfig->isEnabled());
  EXPECT_FALSE(w->StartLog->isEnabled());
  EXPECT_FALSE(w->StopLog->isEnabled());
  EXPECT_FALSE(w->SpotCheckBtn[3]->isEnabled());
  // isVisibleTo is used because the window is never shown; it asks whether the widget would be
  // visible once w is.
  EXPECT_FALSE(w->LoggerGoing->isVisibleTo(w));
  EXPECT_EQ(w->ParityLbl->text(), QStringLiteral("None  2"));
  EXPECT_EQ(w->Version->text(), QStringLiteral("Version 2.24"));

  // FormActivate is called directly because the window is never shown. On first use it writes the
  // welcome banner into the memo.
  w->FormActivate();
  EXPECT_TRUE(FirstUse);
  EXPECT_TRUE(w->MemoMain->toPlainText().split(QLatin1Char('\n')).contains(kWelcome));

  // The password record says "no protection" and reads back through the password form.
  EXPECT_EQ(PWForm->ReadPWFile(), PWNoProtectionMarker);

  w->close();
  // Closing appends the terminated line as a fourth line.
  const QStringList after = env.lines(kDiagRel);
  ASSERT_EQ(after.size(), 4);  // created and closed without showing: no library record in between
  EXPECT_TRUE(after[3].endsWith(QStringLiteral(" Version 2.24 terminated")));
}

TEST(Startup, ExistingConfigurationClearsTheMemoOnFirstActivationOnly) {
  TestEnv env;
  QDir().mkpath(docsUserDir(env));
  // An existing AdConfig.txt in the user directory makes this run not a first use.
  env.write(QStringLiteral("home/Documents/ZelmorCorp/DireveVizavo/AdConfig.txt"), QByteArray("x\r\n"));
  startProgram(env);
  VexoLoggerUIF->MemoMain->setPlainText(QStringLiteral("old"));
  VexoLoggerUIF->FormActivate();
  EXPECT_FALSE(FirstUse);
  EXPECT_EQ(VexoLoggerUIF->MemoMain->toPlainText(), QString());
  EXPECT_EQ(VexoLoggerUIF->MemoMain->font().family(), QStringLiteral("Tahoma"));
  VexoLoggerUIF->MemoMain->setPlainText(QStringLiteral("kept"));
  // The second activation keeps the text, so the memo is cleared only on the first activation.
  VexoLoggerUIF->FormActivate();
  EXPECT_EQ(VexoLoggerUIF->MemoMain->toPlainText(), QStringLiteral("kept"));
}

TEST(Startup, DirectoryFileNamingAMissingDirectorySendsToSelection) {
  TestEnv env;
  QDir().mkpath(env.path(QStringLiteral("all/ZelmorCorp/DireveVizavo")));
  const QString gone = env.path(QStringLiteral("gone/"));
  // The file holds one CRLF-terminated line naming a directory that was never created.
  env.write(QStringLiteral("all/ZelmorCorp/DireveVizavo/TLXDirectory.txt"), (gone + QStringLiteral("\r\n")).toLatin1());
  startProgram(env);  // the scripted operator cancels the directory picker
  // The messages come in order: the error naming the directory, the directory picker's prompt,
  // then the abort. After the abort the run is asked to end and no diagnostic file is written in
  // the shared directory.
  ASSERT_GE(env.dialogs.texts.size(), 3);
  EXPECT_EQ(env.dialogs.texts[0], QStringLiteral("Error - selected directory (") + gone +
                                      QStringLiteral(") does not exist!  Select an existing directory"));
  EXPECT_TRUE(env.dialogs.texts[1].startsWith(QStringLiteral("Choose a directory to store DireveVizavo files.")));
  EXPECT_EQ(env.dialogs.texts[2], QStringLiteral("Directory selection aborted"));
  EXPECT_TRUE(Termination::Requested());
  EXPECT_FALSE(QFile::exists(env.path(QStringLiteral("all/ZelmorCorp/DireveVizavo/KVDiagnostic.txt"))));
}

TEST(Startup, EmptyDirectoryFileSendsToSelection) {
  TestEnv env;
  QDir().mkpath(env.path(QStringLiteral("all/ZelmorCorp/DireveVizavo")));
  env.write(QStringLiteral("all/ZelmorCorp/DireveVizavo/TLXDirectory.txt"), QByteArray());
  startProgram(env);
  ASSERT_FALSE(env.dialogs.texts.isEmpty());
  // An empty directory file produces the same error with an empty name between the parentheses.
  EXPECT_EQ(env.dialogs.texts[0], QStringLiteral("Error - selected directory () does not exist!  Select an existing directory"));
  EXPECT_TRUE(Termination::Requested());
}

TEST(Startup, UnwritableDiagnosticFileEndsTheRun) {
  TestEnv env;
  // A directory in the file's place makes opening the diagnostic file fail. The expected text says
  // "read error" even though the failure is on the writing side.
  QDir().mkpath(docsUserDir(env) + QStringLiteral("KVDiagnostic.txt"));  // a directory in the file's place
  startProgram(env);
  EXPECT_TRUE(env.dialogs.texts.contains(
      QStringLiteral("Diagnostic file read error - Application closing.  Please contact ZelmorCorp")));
  EXPECT_TRUE(Termination::Requested());
}

TEST(Startup, UnwritableDirectoryFileEndsTheRun) {
  TestEnv env;
  // The same trick is used on the shared directory file; only the fact that some message appeared
  // and termination was requested is checked.
  QDir().mkpath(env.path(QStringLiteral("all/ZelmorCorp/DireveVizavo/TLXDirectory.txt")));  // a directory
  startProgram(env);
  EXPECT_TRUE(Termination::Requested());
  EXPECT_FALSE(env.dialogs.texts.isEmpty());
}

TEST(Startup, ClosingOrExitWhileLoggingIsRefused) {
  TestEnv env;
  startProgram(env);
  VexoLoggerUIF->show();
  // Logging is a global, so the test clears it again before the final exit to leave later tests
  // unaffected.
  Logging = true;
  VexoLoggerUIF->menuExitClick();
  EXPECT_TRUE(VexoLoggerUIF->isVisible());
  VexoLoggerUIF->close();
  EXPECT_TRUE(VexoLoggerUIF->isVisible());
  // The menu command and closing the window each give their own wording; the two texts differ in
  // punctuation.
  EXPECT_EQ(env.dialogs.texts, (QStringList{QStringLiteral("Data logging in progress!  Please stop logging before exiting."),
                                            QStringLiteral("Logging in progress!  Please stop logging before exiting")}));
  EXPECT_FALSE(Termination::Requested());
  Logging = false;
  VexoLoggerUIF->menuExitClick();
  EXPECT_FALSE(VexoLoggerUIF->isVisible());
  EXPECT_TRUE(Termination::Requested());
}

TEST(Startup, TheMemoKeepsTheNewestLines) {
  TestEnv env;
  startProgram(env);
  // With i starting at 0, MemoMaxLines+10 lines are added, each prefixed by CRLF. Exactly
  // MemoMaxLines blocks should remain, the last holding "line MemoMaxLines+9", so the oldest lines
  // are dropped.
  for (int i = 0; i < MemoMaxLines + 10; ++i) ShowInMemo(CRLF + QStringLiteral("line %1").arg(i));
  EXPECT_EQ(VexoLoggerUIF->MemoMain->document()->blockCount(), MemoMaxLines);
  EXPECT_EQ(VexoLoggerUIF->MemoMain->document()->lastBlock().text(), QStringLiteral("line %1").arg(MemoMaxLines + 9));
}

TEST(Startup, DirectoryTextIsShortenedPast65Characters) {
  const QString d65(65, QLatin1Char('a'));
  EXPECT_EQ(ShortDirectoryText(d65), d65);
  // For 66 characters the result keeps the first three, adds " ... ", then the last 65. Here that
  // is "xyz ... " followed by "yz" and 63 b's.
  const QString d66 = QStringLiteral("xyz") + QString(63, QLatin1Char('b'));
  EXPECT_EQ(ShortDirectoryText(d66), QStringLiteral("xyz ... ") + d66.right(65));
}

TEST(Startup, PasswordGatesOpenWithoutAskingWhenProtectionIsOff) {
  TestEnv env;
  startProgram(env);
  VexoLoggerUIF->KVTCPConfigMIClick();
  VexoLoggerUIF->DeviceSelectionClick();
  EXPECT_TRUE(env.dialogs.texts.isEmpty());
  // On a fresh first run the record is the no-protection marker, so both commands open silently
  // and PWCorrect is set.
  EXPECT_TRUE(PWCorrect);
  VexoLoggerUIF->OptionsClick();
  EXPECT_TRUE(VexoLoggerUIF->InvokePassword->isEnabled());
}

TEST(Startup, MissingOrCorruptPasswordFileTurnsProtectionOnWithTheDefault) {
  TestEnv env;
  startProgram(env);
  QFile::remove(PWFileName());
  EXPECT_EQ(PWForm->ReadPWFile(), PWDefault);
  EXPECT_EQ(env.dialogs.texts.last(), QStringLiteral("Password File has been deleted - Password set to default"));
  EXPECT_EQ(PWForm->ReadPWFile(), PWDefault);  // written, so it now reads back
  // A record that does not read back as valid is reported as corrupt and replaced by the default.
  env.write(QStringLiteral("home/Documents/ZelmorCorp/DireveVizavo/KVPW.txt"), QByteArray("abc\r\n"));
  EXPECT_EQ(PWForm->ReadPWFile(), PWDefault);
  EXPECT_EQ(env.dialogs.texts.last(), QStringLiteral("Password File corrupt - Password set to default"));
  VexoLoggerUIF->OptionsClick();
  EXPECT_FALSE(VexoLoggerUIF->InvokePassword->isEnabled());
}

TEST(Startup, EmptyPasswordIsTheCheckSuffixAlone) {
  TestEnv env;
  // Only the user directory is made here; the record functions are tested without starting the
  // program.
  env.makeUserDir();
  ASSERT_TRUE(WritePWRecord(QString()));
  QString plain;
  ASSERT_TRUE(ReadPWRecord(plain));
  // Writing an empty password and reading it back yields the check suffix with nothing before it.
  EXPECT_EQ(plain, PWCheckSuffix);
}

// The executable itself, exactly as an operator starts it on a new machine; ended by the system (SIGTERM)
// or by the console it was started from closing (SIGHUP), it closes as its window does.
TEST(Startup, RealBinaryFirstRunAndEndLine) {
  for (const int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    TestEnv env;
    InstallDeviceLibrary(env, QStringLiteral("run"));
    QProcess p;
    p.setProcessEnvironment(env.programEnvironment());
    p.setWorkingDirectory(env.path(QStringLiteral("run")));
    // DV_BIN_DIR is a build-time string macro holding the directory of the built executable.
    p.start(QStringLiteral(DV_BIN_DIR "/direvevizavo"), {});
    ASSERT_TRUE(p.waitForStarted(10000));
    // The program writes its start lines on its own schedule, so the test polls up to 400 times at
    // 50 ms, about 20 seconds, for three lines.
    for (int i = 0; i < 400 && env.lines(kDiagRel).size() < 3; ++i) QThread::msleep(50);
    const QStringList start = env.lines(kDiagRel);
    ASSERT_GE(start.size(), 3);
    EXPECT_TRUE(start[0].endsWith(QStringLiteral(" Version 2.24 initiated")));
    EXPECT_TRUE(start[1].startsWith(QStringLiteral("Windows Version: ")));
    EXPECT_EQ(start[2], QStringLiteral("User Directory: ") + env.path(QStringLiteral("home/Documents/ZelmorCorp/DireveVizavo/")));
    EXPECT_EQ(env.lines(QStringLiteral("all/ZelmorCorp/DireveVizavo/TLXDirectory.txt")),
              QStringList{env.path(QStringLiteral("home/Documents/ZelmorCorp/DireveVizavo/"))});
    // The half second lets the program run past its start lines before the signal arrives.
    QThread::msleep(500);
    ::kill(pid_t(p.processId()), sig);
    ASSERT_TRUE(p.waitForFinished(15000));
    // A normal exit with code 0 shows the signal was caught and turned into an orderly close, not
    // a kill.
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
    const QStringList diag = env.lines(kDiagRel);
    // More than three lines must now exist, with the terminated line written last.
    ASSERT_GT(diag.size(), 3);
    EXPECT_TRUE(diag.last().endsWith(QStringLiteral(" Version 2.24 terminated")));
  }
}

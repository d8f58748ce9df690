/*
 * Tests the action that moves the user directory. Each test queues the file picker's answer and
 * the copy question's answer in env.dialogs, then calls DirectorySelectionClick. It then checks
 * which files reached the new directory, what TLXDirectory.txt and KVDiagnostic.txt hold, and
 * whether termination was requested. The fixture seeds home/Documents/ZelmorCorp/DireveVizavo/
 * with spreadsheets, text files and an Export file, all holding "old", and queues the new
 * directory as the picker's answer. Tests that need another answer clear that queue first.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "TestEnv.h"
#include "app/Startup.h"
#include "app/VexoLoggerUIF.h"
#include "common/Globals.h"
#include "common/Termination.h"

namespace {
struct Moving : ::testing::Test {
  TestEnv env;
  QString oldDir, newDir;
  void SetUp() override {
    QDir().mkpath(env.path(QStringLiteral("run")));
    QDir::setCurrent(env.path(QStringLiteral("run")));
    CreateForms({});
    // Read after CreateForms, so it holds the directory the forms started with.
    // CancelledPickerChangesNothing compares it with the current path plus a trailing slash.
    oldDir = UsersDirectory;
    newDir = env.path(QStringLiteral("moved"));
    // mkpath also creates newDir itself, so the target exists with an Export subfolder before the
    // move.
    QDir().mkpath(newDir + QStringLiteral("/Export"));
    for (const char* f : {"a.xls", "b.xlsm", "AdConfig.txt", "ZLML.txt", "KVNET485Config23.txt", "ZSMS.txt", "Export/FD1.txt"})
      env.write(QStringLiteral("home/Documents/ZelmorCorp/DireveVizavo/") + QString::fromLatin1(f), QByteArray("old"));
    // An empty queue acts as a cancelled picker, as CancelledPickerChangesNothing shows after
    // clearing it.
    env.dialogs.paths.push_back(newDir);
  }
  bool inNew(const char* f) { return QFile::exists(newDir + QLatin1Char('/') + QString::fromLatin1(f)); }
};
}  // namespace

TEST_F(Moving, YesCopiesTextFilesAndExportButNotInstalledFiles) {
  // "Yes" to the copy question: text files and Export follow, but ZLML.txt and
  // KVNET485Config23.txt stay behind.
  env.dialogs.answers.push_back(true);
  VexoLoggerUIF->DirectorySelectionClick();
  EXPECT_TRUE(inNew("a.xls") && inNew("b.xlsm") && inNew("AdConfig.txt") && inNew("Export/FD1.txt"));
  EXPECT_FALSE(inNew("ZLML.txt"));
  EXPECT_FALSE(inNew("KVNET485Config23.txt"));
  // The all-users file names the new directory with a trailing slash.
  EXPECT_EQ(env.lines(QStringLiteral("all/ZelmorCorp/DireveVizavo/TLXDirectory.txt")), QStringList{newDir + QLatin1Char('/')});
  const QStringList newDiag = env.lines(QStringLiteral("moved/KVDiagnostic.txt"));
  ASSERT_GE(newDiag.size(), 3);
  // The change is logged as two lines, the old path on the first and the new one with the answer
  // on the last.
  EXPECT_EQ(newDiag[newDiag.size() - 2], QStringLiteral("UserDirectory changed from ") + oldDir);
  EXPECT_EQ(newDiag.last(), QStringLiteral(" to ") + newDir + QStringLiteral("/ Copied: Yes"));
  // The old directory's diagnostic ends with the same line.
  EXPECT_EQ(env.lines(QStringLiteral("home/Documents/ZelmorCorp/DireveVizavo/KVDiagnostic.txt")).last(), newDiag.last());
  EXPECT_EQ(env.dialogs.texts.last(), QStringLiteral("DireveVizavo will now close so changes take effect - Please restart it."));
  EXPECT_TRUE(Termination::Requested());
}

TEST_F(Moving, NoStillCopiesSpreadsheetsParityAndSmsAndPasswordOnlyWhenMissing) {
  // The target already has its own KVPW.txt, which must survive the move.
  env.write(QStringLiteral("moved/KVPW.txt"), QByteArray("target's own"));
  env.dialogs.answers.push_back(false);
  VexoLoggerUIF->DirectorySelectionClick();
  // ParityFile.txt is not among the seeded files, yet it is expected in the new directory.
  EXPECT_TRUE(inNew("a.xls") && inNew("b.xlsm") && inNew("ParityFile.txt") && inNew("ZSMS.txt"));
  EXPECT_FALSE(inNew("AdConfig.txt"));
  EXPECT_EQ(env.read(QStringLiteral("moved/KVPW.txt")), QByteArray("target's own"));
  EXPECT_TRUE(env.lines(QStringLiteral("moved/KVDiagnostic.txt")).last().endsWith(QStringLiteral("Copied: No")));
}

TEST_F(Moving, CancelledPickerChangesNothing) {
  env.dialogs.paths.clear();
  VexoLoggerUIF->DirectorySelectionClick();
  EXPECT_EQ(env.dialogs.texts.last(), QStringLiteral("Directory selection aborted"));
  EXPECT_EQ(QDir::currentPath() + QLatin1Char('/'), oldDir);
  EXPECT_FALSE(Termination::Requested());
}

TEST_F(Moving, TheChosenDirectoryReadsBackAtTheNextStartWhateverItsName) {
  struct Case {
    QString name;
    QByteArray fileStart;  // how TLXDirectory.txt begins
  } cases[] = {
      // A name Latin-1 holds is written in Latin-1, as before.
      {QStringLiteral("Donn\u00e9es"), QDir(env.path(QStringLiteral("Donn\u00e9es"))).path().toLatin1()},
      // Any other name in UTF-8 after its byte-order mark.
      {QStringLiteral("\u0414\u043e\u043a\u0443\u043c\u0435\u043d\u0442\u044b"), QByteArray("\xEF\xBB\xBF")},
  };
  // Each case queues its own directory, so the fixture's path is dropped.
  env.dialogs.paths.clear();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    const QString dir = env.path(c.name);
    ASSERT_TRUE(QDir().mkpath(dir));
    // Cleared so that only this case's messages are checked.
    env.dialogs.texts.clear();
    env.dialogs.paths.push_back(dir);
    env.dialogs.answers.push_back(false);
    VexoLoggerUIF->DirectorySelectionClick();
    EXPECT_TRUE(env.read(QStringLiteral("all/ZelmorCorp/DireveVizavo/TLXDirectory.txt")).startsWith(c.fileStart));
    // The next start reads it.
    UsersDirectory.clear();
    env.dialogs.texts.clear();
    EXPECT_TRUE(VexoLoggerUIF->ReadDirectoryFile());
    EXPECT_EQ(UsersDirectory, dir + QLatin1Char('/'));
    EXPECT_TRUE(env.dialogs.texts.isEmpty()) << env.dialogs.texts.join(" | ").toStdString();
  }
}

/*
 * Tests log rotation: the new-log-file controls and the interval they store, renaming the current
 * log set to the next free number, the configuration snapshot, and the warnings about the export
 * directory and log size. Controls rebuilds the main window's rotation widgets and wires their
 * signals to a TLogRotation, so tests drive the same handlers a user would. Each test first places
 * files in the environment's user directory, then checks what was renamed, copied, kept or written
 * to KVDiagnostic.txt.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QWidget>

#include "TestEnv.h"
#include "common/TextFile.h"
#include "common/WriteErrors.h"
#include "logging/Rotation.h"

namespace {

QString S(const char* s) { return QString::fromLatin1(s); }

struct Rotation : ::testing::Test {
  TestEnv env{true};
  void SetUp() override {
    UseLocale("en_GB");
    env.makeUserDir();
    InitErrorAccounting();
  }
  QByteArray user(const QString& name) { return env.read(S("user/") + name); }
  void putUser(const QString& name, const QByteArray& b) { env.write(S("user/") + name, b); }
  bool exists(const QString& name) { return QFile::exists(env.path(S("user/") + name)); }
  bool diagHas(const QString& part) {
    for (const QString& l : env.lines(S("user/KVDiagnostic.txt")))
      if (l.contains(part)) return true;
    return false;
  }
};

// The main window's rotation controls, as it creates them.
struct Controls {
  // The window is declared first, so it exists before the widgets parented to it, and as their
  // parent it deletes them.
  QWidget window;
  QRadioButton* existing = new QRadioButton(&window);
  QRadioButton* newLog = new QRadioButton(&window);
  QLineEdit* box = new QLineEdit(&window);
  QLabel* hours = new QLabel(&window);
  TLogRotation rot;
  Controls() {
    // Attach receives the four widgets; the first test shows it setting their texts, tooltips,
    // object name and starting state.
    rot.Attach({existing, newLog, box, hours});
    QObject::connect(existing, &QRadioButton::clicked, [this] { rot.ExistingLogClick(); });
    QObject::connect(newLog, &QRadioButton::clicked, [this] { rot.NewLogClick(); });
    QObject::connect(box, &QLineEdit::textEdited, [this] { rot.SNLFEveryChange(); });
    QObject::connect(box, &QLineEdit::editingFinished, [this] { rot.SNLFEveryExit(); });
    window.show();
  }
  // setText does not emit textEdited, which Qt emits only for user edits, so the signal is emitted
  // by hand to act like typing.
  void type(const QString& text) {
    box->setText(text);
    emit box->textEdited(text);
  }
};

}  // namespace

TEST_F(Rotation, ControlsStartOnAddToCurrentFiles) {
  Controls c;
  EXPECT_EQ(c.existing->text(), S("Add to current log files"));
  EXPECT_EQ(c.existing->toolTip(), S("values are appended to current files"));
  EXPECT_EQ(c.newLog->text(), S("Start new log files every:"));
  EXPECT_EQ(c.newLog->toolTip(), S("current log files renamed - no data is lost"));
  EXPECT_EQ(c.box->toolTip(), S("Integer (8760 = 1 year).  0 or blank to start new log files now only."));
  EXPECT_EQ(c.hours->text(), S("hours"));
  EXPECT_EQ(c.box->objectName(), S("SNLFEvery"));
  EXPECT_TRUE(c.existing->isChecked());
  EXPECT_FALSE(c.box->isEnabled());
  EXPECT_FALSE(c.hours->isEnabled());
  EXPECT_FALSE(c.rot.NewLogSelected());
}

// Typing sets NewLogFileIntChanged and finishing the edit clears it. The number is then stored and
// written with CRLF to the data file. Blank and 0 both store 87600.
TEST_F(Rotation, TheConfirmedIntervalIsStoredInNewLogFileData) {
  Controls c;
  c.newLog->click();
  EXPECT_TRUE(c.rot.NewLogSelected());
  EXPECT_TRUE(c.box->isEnabled());
  EXPECT_TRUE(c.hours->isEnabled());

  struct Case {
    const char* typed;
    int stored;
  } cases[] = {{"24", 24}, {"", 87600}, {"0", 87600}, {"8760", 8760}};
  for (const Case& k : cases) {
    c.type(S(k.typed));
    EXPECT_TRUE(NewLogFileIntChanged);
    emit c.box->editingFinished();
    EXPECT_FALSE(NewLogFileIntChanged) << k.typed;
    EXPECT_EQ(NewLogFileInterval, k.stored) << k.typed;
    EXPECT_EQ(user(NewLogFileDataName), QByteArray::number(k.stored) + "\r\n") << k.typed;
  }
  // Valid entries raise no dialog.
  EXPECT_TRUE(env.dialogs.texts.isEmpty());

  // Switching back to the current files clears and disables the box and stores 87600.
  c.existing->click();
  EXPECT_EQ(c.box->text(), QString());
  EXPECT_FALSE(c.box->isEnabled());
  EXPECT_FALSE(c.hours->isEnabled());
  EXPECT_EQ(NewLogFileInterval, 87600);
  EXPECT_EQ(user(NewLogFileDataName), QByteArray("87600\r\n"));
}

// Each bad entry raises one dialog naming the text. The last good value, 24, stays stored and in
// the file, and the changed flag stays set.
TEST_F(Rotation, AnIntervalThatIsNotAWholeNumberIsRefusedAndNothingIsStored) {
  Controls c;
  c.newLog->click();
  c.type(S("24"));
  c.rot.SNLFEveryExit();
  for (const char* bad : {"abc", "1.5", "-3"}) {
    c.type(S(bad));
    c.rot.SNLFEveryExit();
    EXPECT_EQ(env.dialogs.texts.last(), S(bad) + S(": Invalid New Log File interval - must be integer, zero or blank"));
    EXPECT_EQ(NewLogFileInterval, 24);
    EXPECT_TRUE(NewLogFileIntChanged);
    EXPECT_EQ(user(NewLogFileDataName), QByteArray("24\r\n"));
  }
  EXPECT_EQ(env.dialogs.texts.size(), 3);
}

TEST_F(Rotation, ActivationShowsTheStoredChoice) {
  Controls c;
  // With no data file the current files stay selected and the interval is 87600. A stored 24
  // selects new files and shows 24 in the enabled box. A stored 87600 selects the current files
  // again with a blank box.
  c.rot.ReadNewLogFileData();  // no file: keep adding to the current files
  EXPECT_TRUE(c.existing->isChecked());
  EXPECT_EQ(NewLogFileInterval, 87600);

  putUser(NewLogFileDataName, "24\r\n");
  c.rot.ReadNewLogFileData();
  EXPECT_TRUE(c.newLog->isChecked());
  EXPECT_EQ(c.box->text(), S("24"));
  EXPECT_TRUE(c.box->isEnabled());
  EXPECT_TRUE(c.hours->isEnabled());
  EXPECT_EQ(NewLogFileInterval, 24);

  putUser(NewLogFileDataName, "87600\r\n");
  c.rot.ReadNewLogFileData();
  EXPECT_TRUE(c.existing->isChecked());
  EXPECT_EQ(c.box->text(), QString());
  EXPECT_FALSE(c.box->isEnabled());
}

// Numbers 1 and 2 are taken, so the whole set moves to 3, and AdConfigOldFromTLX.txt becomes
// AdConfig3.txt. AdConfig.txt and the files already numbered are left as they are.
TEST_F(Rotation, OneNumberForTheWholeSetAfterTheExistingNumbers) {
  putUser(S("ZelmorCD20091.txt"), "one");
  putUser(S("ZelmorCD20092.txt"), "two");
  putUser(S("ZelmorCD2009.txt"), "comb");
  putUser(S("ZelmorUD2009.txt"), "usage");
  putUser(S("KVDiagnostic.txt"), "kv\r\n");
  putUser(S("CommsDiagnostic.txt"), "comms");
  putUser(S("AdConfigOldFromTLX.txt"), "old config");
  putUser(S("AdConfig.txt"), "config");
  ASSERT_TRUE(RenameLogFiles(false));
  EXPECT_EQ(user(S("ZelmorCD20093.txt")), QByteArray("comb"));
  EXPECT_EQ(user(S("ZelmorUD20093.txt")), QByteArray("usage"));
  EXPECT_EQ(user(S("KVDiagnostic3.txt")), QByteArray("kv\r\n"));
  EXPECT_EQ(user(S("CommsDiagnostic3.txt")), QByteArray("comms"));
  EXPECT_EQ(user(S("AdConfig3.txt")), QByteArray("old config"));
  for (const char* gone : {"ZelmorCD2009.txt", "ZelmorUD2009.txt", "KVDiagnostic.txt", "CommsDiagnostic.txt", "AdConfigOldFromTLX.txt"})
    EXPECT_FALSE(exists(S(gone))) << gone;
  EXPECT_EQ(user(S("AdConfig.txt")), QByteArray("config"));
  EXPECT_EQ(user(S("ZelmorCD20091.txt")), QByteArray("one"));
}

TEST_F(Rotation, TheSnapshotIsACopyOfTheConfigurationOnlyWhenNewFilesWereRequested) {
  putUser(S("AdConfig.txt"), "config");
  putUser(S("ZelmorCD2009.txt"), "a");
  putUser(S("AdConfig1.txt"), "left over");
  ASSERT_TRUE(RenameLogFiles(true));
  // With true, AdConfig.txt is copied over the leftover AdConfig1.txt and the original is kept.
  EXPECT_EQ(user(S("AdConfig1.txt")), QByteArray("config"));
  EXPECT_EQ(user(S("AdConfig.txt")), QByteArray("config"));

  putUser(S("ZelmorCD2009.txt"), "b");
  ASSERT_TRUE(RenameLogFiles(false));
  // ZelmorCD20091.txt now exists, so this set takes 2. With false and no AdConfigOldFromTLX.txt,
  // no snapshot is made and the reason goes to the diagnostics.
  EXPECT_EQ(user(S("ZelmorCD20092.txt")), QByteArray("b"));
  EXPECT_FALSE(exists(S("AdConfig2.txt")));
  EXPECT_TRUE(diagHas(S("\tRename Log Files - \tConfig not changed and new files not requested")));
}

TEST_F(Rotation, WithoutALogNothingMoves) {
  putUser(S("KVDiagnostic.txt"), "kv\r\n");
  putUser(S("AdConfigOldFromTLX.txt"), "old");
  // With no current combined log the next number is 0, and nothing is renamed or copied, yet the
  // call still succeeds.
  EXPECT_EQ(NextRotationNumber(), 0);
  ASSERT_TRUE(RenameLogFiles(true));
  EXPECT_TRUE(exists(S("KVDiagnostic.txt")));
  EXPECT_TRUE(exists(S("AdConfigOldFromTLX.txt")));
  EXPECT_FALSE(exists(S("KVDiagnostic1.txt")));
}

TEST_F(Rotation, ATakenTargetMovesNothing) {
  putUser(S("ZelmorCD2009.txt"), "comb");
  putUser(S("KVDiagnostic.txt"), "kv\r\n");
  putUser(S("AdConfigOldFromTLX.txt"), "old");
  putUser(S("AdConfig1.txt"), "snapshot of another log");
  // AdConfig1.txt is already taken, so the call fails and leaves every file as it was, including
  // the log, which could have been renamed.
  EXPECT_FALSE(RenameLogFiles(false));
  EXPECT_EQ(user(S("ZelmorCD2009.txt")), QByteArray("comb"));
  EXPECT_EQ(user(S("AdConfigOldFromTLX.txt")), QByteArray("old"));
  EXPECT_EQ(user(S("AdConfig1.txt")), QByteArray("snapshot of another log"));
  EXPECT_FALSE(exists(S("ZelmorCD20091.txt")));
  EXPECT_FALSE(exists(S("KVDiagnostic1.txt")));
}

TEST_F(Rotation, ExportDirectoryWarningFromFiveHundredFiles) {
  EXPECT_FALSE(CountExportFiles());  // no Export directory yet
  QDir(env.path(S("user"))).mkpath(S("Export"));
  for (int i = 0; i < 499; ++i) putUser(S("Export/FD%1.txt").arg(i), "");
  // 499 files raise no warning.
  EXPECT_FALSE(CountExportFiles());
  EXPECT_FALSE(diagHas(S("Warning - Export directory contains many files: ")));
  putUser(S("Export/FD499.txt"), "");
  // At the 500th file the warning line appears, while the call still returns false.
  EXPECT_FALSE(CountExportFiles());
  EXPECT_TRUE(diagHas(S("\tWarning - Export directory contains many files: \t501")));
  // The working directory is expected to end up at the user directory.
  EXPECT_EQ(QDir::currentPath(), env.path(S("user")));
}

TEST_F(Rotation, FileSizeAndTheLargeLogWarning) {
  // A missing file reports size -1, and checking its size writes no diagnostic at all.
  EXPECT_EQ(FileSize(S("ZelmorCD2009.txt")), -1);
  CheckLogFileSize();
  EXPECT_FALSE(exists(S("KVDiagnostic.txt")));

  QFile f(env.path(S("user/ZelmorCD2009.txt")));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  ASSERT_TRUE(f.resize(4999999));
  f.close();
  EXPECT_EQ(FileSize(S("ZelmorCD2009.txt")), 4999999);
  CheckLogFileSize();
  EXPECT_FALSE(diagHas(S("Current Log File is large")));

  ASSERT_TRUE(f.resize(5000000));
  CheckLogFileSize();
  // 5 000 000 bytes is the first size that warns, reported as 5000 KB, which is the byte count
  // divided by 1000.
  EXPECT_TRUE(diagHas(S("\tWarning - Consider Start New Log Files - Current Log File is large (KB) -   \t5000")));
}

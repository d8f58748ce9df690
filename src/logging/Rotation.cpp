/*
 * Keeps the operator's rotation choice in step across the radio buttons, the hours box,
 * NewLogFileInterval and NewLogFileData.txt, and moves the set of log files to numbered names.
 * Attach must run first, because every handler works on the stored control pointers. Each pointer
 * is checked for null, so a missing control is skipped. SNLFEveryExit writes the file and
 * ReadNewLogFileData restores the controls from it; both clear NewLogFileIntChanged.
 * RenameLogFiles takes one number from NextRotationNumber, checks every target before any rename,
 * and then keeps a configuration snapshot under that same number.
 */
#include "logging/Rotation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include "common/Dialogs.h"
#include "common/TextFile.h"
#include "common/WriteErrors.h"
#include "logging/LogFiles.h"
#include "logging/LogFormat.h"

// Starts as no scheduled rotation until SNLFEveryExit or ReadNewLogFileData sets it.
int NewLogFileInterval = NoNewLogFileInterval;
bool NewLogFileIntChanged = false;
const QString NewLogFileDataName = QStringLiteral("NewLogFileData.txt");
// The single instance, used by the parameterless RenameLogFiles to read the operator's choice.
TLogRotation LogRotation;

void TLogRotation::Attach(const RotationControls& controls) {
  c_ = controls;
  if (c_.ExistingLog) {
    c_.ExistingLog->setObjectName(QStringLiteral("ExistingLog"));
    c_.ExistingLog->setText(QStringLiteral("Add to current log files"));
    c_.ExistingLog->setToolTip(QStringLiteral("values are appended to current files"));
    // Checked at start so the screen matches NewLogFileInterval's initial value of no rotation.
    c_.ExistingLog->setChecked(true);
  }
  if (c_.NewLog) {
    c_.NewLog->setObjectName(QStringLiteral("NewLog"));
    c_.NewLog->setText(QStringLiteral("Start new log files every:"));
    c_.NewLog->setToolTip(QStringLiteral("current log files renamed - no data is lost"));
  }
  if (c_.SNLFEvery) {
    c_.SNLFEvery->setObjectName(QStringLiteral("SNLFEvery"));
    c_.SNLFEvery->setToolTip(QStringLiteral("Integer (8760 = 1 year).  0 or blank to start new log files now only."));
    // The box stays disabled until NewLogClick, or until ReadNewLogFileData finds a stored
    // interval.
    c_.SNLFEvery->setEnabled(false);
  }
  if (c_.Label2) {
    c_.Label2->setObjectName(QStringLiteral("Label2"));
    c_.Label2->setText(QStringLiteral("hours"));
    c_.Label2->setEnabled(false);
  }
}

// Clearing the box first makes SNLFEveryExit see empty text, so it stores and writes
// NoNewLogFileInterval rather than the hours that were shown.
void TLogRotation::ExistingLogClick() {
  if (c_.SNLFEvery) {
    c_.SNLFEvery->clear();
    c_.SNLFEvery->setEnabled(false);
  }
  if (c_.Label2) c_.Label2->setEnabled(false);
  NewLogFileInterval = NoNewLogFileInterval;
  SNLFEveryExit();
}

// Only enables the box; nothing is stored until editing finishes and SNLFEveryExit runs.
void TLogRotation::NewLogClick() {
  if (c_.SNLFEvery) c_.SNLFEvery->setEnabled(true);
  if (c_.Label2) c_.Label2->setEnabled(true);
  if (c_.SNLFEvery) c_.SNLFEvery->setFocus();
}

void TLogRotation::SNLFEveryChange() { NewLogFileIntChanged = true; }

void TLogRotation::SNLFEveryExit() {
  // Empty text and an exact "0" both keep NoNewLogFileInterval. Anything else is trimmed and
  // parsed: "24" gives 24, and "abc" or "-5" is refused.
  int interval = NoNewLogFileInterval;
  const QString text = c_.SNLFEvery ? c_.SNLFEvery->text() : QString();
  if (!text.isEmpty() && text != QLatin1String("0")) {
    bool ok = false;
    const int v = text.trimmed().toInt(&ok, 10);
    // A negative number of hours would start new files after every round.
    if (!ok || v < 0) {
      Dialogs::Info(text + QStringLiteral(": Invalid New Log File interval ") +
                    QStringLiteral("- must be integer, zero or blank"));
      if (c_.SNLFEvery) c_.SNLFEvery->setFocus();
      return;
    }
    // A parsed 0 (for example " 0", which passes the exact-text test above) also becomes
    // NoNewLogFileInterval.
    interval = v == 0 ? NoNewLogFileInterval : v;
  }
  NewLogFileInterval = interval;
  // The file is rewritten on every confirmation, even when the value is unchanged. A write failure
  // is logged, but the interval already set in memory stays.
  if (!TextFile::WriteLines(UserFile(NewLogFileDataName), {QString::number(NewLogFileInterval)}))
    WriteErrors(QStringLiteral("File error writing"), NewLogFileDataName, 0);
  NewLogFileIntChanged = false;
}

// A missing file, an unreadable first line, text that is not a number, zero and negatives all give
// NoNewLogFileInterval. A stored 87600 equals that value, so it too shows as "Add to current log
// files".
void TLogRotation::ReadNewLogFileData() {
  int interval = NoNewLogFileInterval;
  QString line;
  if (TextFile::ReadFirstLine(UserFile(NewLogFileDataName), line)) {
    bool ok = false;
    const int v = line.trimmed().toInt(&ok, 10);
    if (ok && v > 0) interval = v;
  }
  NewLogFileInterval = interval;
  const bool newLog = interval != NoNewLogFileInterval;
  if (c_.ExistingLog) c_.ExistingLog->setChecked(!newLog);
  if (c_.NewLog) c_.NewLog->setChecked(newLog);
  if (c_.SNLFEvery) {
    c_.SNLFEvery->setText(newLog ? QString::number(interval) : QString());
    c_.SNLFEvery->setEnabled(newLog);
  }
  if (c_.Label2) c_.Label2->setEnabled(newLog);
  NewLogFileIntChanged = false;
}

bool TLogRotation::NewLogSelected() const { return c_.NewLog && c_.NewLog->isChecked(); }

// ---- Moving the set of files ----

namespace {

// Example: base "KVDiagnostic" and n 3 give the user-folder path of KVDiagnostic3.txt.
QString numbered(const QString& base, int n) { return UserFile(base + QString::number(n) + QStringLiteral(".txt")); }

// Counts up from 1 to the first unused number. Files 1 and 2 present give 3; only file 2 present
// gives 1, so gaps are reused.
int firstFree(const QString& base) {
  int n = 1;
  while (QFile::exists(numbered(base, n))) ++n;
  return n;
}

}  // namespace

// The number is searched in one base's numbered series only, chosen by which log exists, and is
// then used for every file in the set. Collisions for the other bases are caught by RenameLogFiles
// before anything moves.
int NextRotationNumber() {
  if (QFile::exists(UserFile(CombLogName))) return firstFree(QStringLiteral("ZelmorCD2009"));
  if (QFile::exists(UserFile(UsageLogName))) return firstFree(QStringLiteral("ZelmorUD2009"));
  return 0;
}

bool RenameLogFiles(bool newLogSelected) {
  const int n = NextRotationNumber();
  // 0 means neither log exists, so nothing is moved and the call counts as done.
  if (n == 0) return true;

  struct Move {
    QString from, to;
  };
  QVector<Move> moves;
  const QString bases[] = {QStringLiteral("ZelmorCD2009"), QStringLiteral("ZelmorUD2009"), QStringLiteral("KVDiagnostic"),
                           QStringLiteral("CommsDiagnostic")};
  for (const QString& base : bases) {
    const QString from = UserFile(base + QStringLiteral(".txt"));
    if (QFile::exists(from)) moves.push_back({from, numbered(base, n)});
  }
  const QString oldConfig = UserFile(QStringLiteral("AdConfigOldFromTLX.txt"));
  const QString snapshot = numbered(QStringLiteral("AdConfig"), n);
  const bool haveOldConfig = QFile::exists(oldConfig);
  // An AdConfigOldFromTLX.txt moves to the snapshot name; when it is absent, the snapshot is
  // copied from AdConfig.txt further down.
  if (haveOldConfig) moves.push_back({oldConfig, snapshot});

  // Nothing moves unless every target is free, so a failure leaves the set as it was.
  for (const Move& m : moves) {
    if (QFile::exists(m.to)) {
      WriteErrors(QStringLiteral("Rename Log Files - "), QFileInfo(m.to).fileName() + QStringLiteral(" already exists"), 0);
      return false;
    }
  }
  // Renames run in list order. The first failure stops the loop and returns false.
  for (const Move& m : moves) {
    if (!QFile::rename(m.from, m.to)) {
      WriteErrors(QStringLiteral("Rename Log Files - "),
                  QFileInfo(m.from).fileName() + QStringLiteral(" not renamed to ") + QFileInfo(m.to).fileName(), 0);
      return false;
    }
  }
  // The renames are durable only once the directory is synced.
  if (!moves.isEmpty() && !TextFile::SyncDirectoryOf(moves.first().to))
    WriteErrors(QStringLiteral("Rename Log Files - "), QStringLiteral("directory not synced"), 0);
  // Without an old configuration file, AdConfig.txt is copied only when new log files were
  // requested. Otherwise a message is logged and the result is still true.
  if (!haveOldConfig) {
    if (newLogSelected) {
      const QString config = UserFile(QStringLiteral("AdConfig.txt"));
      if (QFile::exists(config)) {
        // The snapshot of this configuration replaces a left-over file of that name.
        QFile::remove(snapshot);
        if (!TextFile::CopyDurably(config, snapshot)) {
          WriteErrors(QStringLiteral("Rename Log Files - "), QStringLiteral("AdConfig.txt not copied to ") + QFileInfo(snapshot).fileName(), 0);
          return false;
        }
      }
    } else {
      WriteErrors(QStringLiteral("Rename Log Files - "), QStringLiteral("Config not changed and new files not requested"), 0);
    }
  }
  return true;
}

// Uses the attached NewLog button; with no such control, new files count as not requested.
bool RenameLogFiles() { return RenameLogFiles(LogRotation.NewLogSelected()); }

bool CountExportFiles() {
  const QDir dir(ExportDir());
  // A missing Export directory returns at once, with no warning.
  if (!dir.exists()) return false;
  // The listing counts "." and ".." too.
  const int entries = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).size() + 2;
  // Example: 499 real entries list as 501 and count as 500, so no warning; 500 real entries count
  // as 501 and warn.
  const int count = entries - 1;
  if (count > 500)
    WriteErrors(QStringLiteral("Warning - Export directory contains many files: "), QString::number(count), 1);
  return false;
}

int64_t FileSize(const QString& fileName) {
  const QFileInfo fi(fileName);
  // QFileInfo::size is 64-bit, so sizes above 2 GB keep their value through the cast.
  return fi.exists() ? static_cast<int64_t>(fi.size()) : -1;
}

void CheckLogFileSize() {
  // Divides by 1000, not 1024. A missing file gives -1 / 1000 = 0 KB, so it never warns.
  const int64_t kb = FileSize(UserFile(CombLogName)) / 1000;
  if (kb >= 5000)
    WriteErrors(QStringLiteral("Warning - Consider Start New Log Files - Current Log File is large (KB) -   "),
                QString::number(kb), 1);
}

#pragma once
// Log file rotation: the operator's choice between continuing the current log files and starting new
// ones (once, or every so many hours), NewLogFileData.txt that remembers it, moving the set of log
// files to numbered names, and the size checks made when going online.
#include <QString>
#include <cstdint>

class QLabel;
class QLineEdit;
class QRadioButton;

// Hours between scheduled rotations; NoNewLogFileInterval means none.
constexpr int NoNewLogFileInterval = 87600;
extern int NewLogFileInterval;
// The hours box was edited and not yet confirmed.
extern bool NewLogFileIntChanged;

extern const QString NewLogFileDataName;  // "NewLogFileData.txt"

// The main window's rotation controls. The window creates them and forwards their signals:
// ExistingLog clicked -> ExistingLogClick, NewLog clicked -> NewLogClick, SNLFEvery textEdited ->
// SNLFEveryChange, SNLFEvery editingFinished -> SNLFEveryExit.
struct RotationControls {
  QRadioButton* ExistingLog = nullptr;
  QRadioButton* NewLog = nullptr;
  QLineEdit* SNLFEvery = nullptr;
  QLabel* Label2 = nullptr;
};

class TLogRotation {
 public:
  // Takes the controls and gives them their names, captions, hints and initial state ("Add to current
  // log files" selected, the hours box and "hours" disabled).
  void Attach(const RotationControls& controls);
  const RotationControls& Controls() const { return c_; }

  void ExistingLogClick();
  void NewLogClick();
  void SNLFEveryChange();
  // Confirms the hours box: stores the interval in NewLogFileInterval and NewLogFileData.txt. Also run
  // when the window closes and when going online. An entry that is not a whole number of hours (0 or
  // more) is refused with a message, the focus goes back to the box, and the stored interval stays as
  // it was.
  void SNLFEveryExit();
  // Reads NewLogFileData.txt (at every activation of the main window) and shows the choice.
  void ReadNewLogFileData();
  // "Start new log files every:" is selected.
  bool NewLogSelected() const;

 private:
  RotationControls c_;
};

extern TLogRotation LogRotation;

// Moves ZelmorCD2009.txt, ZelmorUD2009.txt, KVDiagnostic.txt and CommsDiagnostic.txt to numbered names
// with one number n for the whole set, and keeps the configuration as AdConfig<n>.txt. Every target name
// is checked before anything moves: when one is taken nothing is moved and the result is false. True
// when the set was moved (or there was nothing to move).
bool RenameLogFiles(bool newLogSelected);
bool RenameLogFiles();
// The number the next rotation would use (0 when there is no log to move).
int NextRotationNumber();

// Warns when the Export directory holds more than 500 entries (counted as the directory listing counts
// them, with its two directory entries, minus one). Always false.
bool CountExportFiles();
// The size of a file in bytes, or -1 when it does not exist.
int64_t FileSize(const QString& fileName);
// Warns (going online) when the combined log has reached 5000 KB.
void CheckLogFileSize();

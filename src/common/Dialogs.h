#pragma once
// Every message box, question, file or directory picker, web page or picture opening and sound
// playback goes through here. Tests install a script that records each text and supplies the answers.
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>

class QPrinter;

namespace Dialogs {

void Info(const QString& text);                 // message box with OK
// A message box shown without waiting for the operator: for notices that arise while logging runs,
// where a modal box would hold the loop until someone clicks.
void Notice(const QString& text);
bool OkCancel(const QString& text);             // true for OK
bool YesNo(const QString& text);                // true for Yes
// An existing file, in a details list of `dir` showing the files that match `filter` (a name filter
// such as "Logs (L*.txt)"); "" when cancelled.
QString OpenFile(const QString& title, const QString& dir, const QString& filter);
QString PickDirectory(const QString& start);    // "" when cancelled; may create a new directory
void OpenUrl(const QString& url);               // web page or picture, with the desktop's handler
// Queues a .wav file: sounds play one after the other while the caller goes on (a long queue drops
// its oldest). Skipped when the file is missing or the machine has no audio output.
void PlaySound(const QString& wavPath);
// Asks the operator for a printer and sets `printer` up for it; false when cancelled. A script prints
// to the PDF file named by its next path ("" cancels).
bool SetUpPrinter(QPrinter& printer);

// A scripted operator for tests: every call is recorded as "<kind>: <text>" and answered from the
// queues (OK/Yes when the answer queue is empty, "" when the path queue is empty).
struct Script {
  QStringList log;             // every call, in order
  QStringList texts;           // the texts shown (Info, Notice, OkCancel, YesNo), in order
  std::deque<bool> answers;    // for OkCancel and YesNo
  std::deque<QString> paths;   // for OpenFile and PickDirectory
  QStringList urls;            // OpenUrl calls
  QStringList sounds;          // PlaySound calls
  std::function<void(const QString&)> onInfo;  // called after an Info is recorded (tests may react)
  bool realOpenFile = false;   // OpenFile shows the real dialog (a test drives it as the operator)
};

// Installs (or, with nullptr, removes) the script. The caller keeps ownership.
void Install(Script* script);
Script* Installed();

}  // namespace Dialogs

/*
 * Routes every operator interaction through one switch. While a Script is installed, each function
 * records its kind and text in the script and returns the next queued answer or path instead of
 * showing anything. With none installed, it shows the matching Qt dialog, opens the URL or plays
 * the sound. The script must stay alive while it is installed. Sounds go through one lazily
 * created SoundQueue that keeps playing after PlaySound returns.
 */
#include "common/Dialogs.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QAudioDevice>
#include <QAudioOutput>
#include <QFileInfo>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QPrintDialog>
#include <QPrinter>
#include <QUrl>
#include <deque>

namespace Dialogs {
namespace {
Script* g_script = nullptr;

// An empty answer queue answers true, so a test queues only the refusals it needs; each call takes
// one answer from the front.
bool nextAnswer() {
  if (g_script->answers.empty()) return true;
  bool a = g_script->answers.front();
  g_script->answers.pop_front();
  return a;
}
// An empty path queue gives "", which callers see as a cancelled picker.
QString nextPath() {
  if (g_script->paths.empty()) return QString();
  QString p = g_script->paths.front();
  g_script->paths.pop_front();
  return p;
}
QString caption() { return QApplication::applicationName().isEmpty() ? QStringLiteral("DireveVizavo") : QApplication::applicationName(); }
// Message texts use LF CR as their line break; a message box wants plain line feeds.
QString boxText(QString t) { return t.remove(QLatin1Char('\r')); }
}  // namespace

void Install(Script* script) { g_script = script; }
Script* Installed() { return g_script; }

void Info(const QString& text) {
  if (g_script) {
    g_script->log << QStringLiteral("Info: ") + text;
    g_script->texts << text;
    if (g_script->onInfo) g_script->onInfo(text);
    return;
  }
  QMessageBox::information(QApplication::activeWindow(), caption(), boxText(text));
}

void Notice(const QString& text) {
  if (g_script) {
    g_script->log << QStringLiteral("Notice: ") + text;
    g_script->texts << text;
    return;
  }
  // Modeless and self-deleting: WA_DeleteOnClose frees the box when it is closed, so nothing keeps
  // the pointer and the call returns at once.
  auto* box = new QMessageBox(QMessageBox::Information, caption(), boxText(text), QMessageBox::Ok, QApplication::activeWindow());
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setModal(false);
  box->show();
}

bool OkCancel(const QString& text) {
  if (g_script) {
    g_script->log << QStringLiteral("OkCancel: ") + text;
    g_script->texts << text;
    return nextAnswer();
  }
  return QMessageBox::question(QApplication::activeWindow(), caption(), boxText(text),
                               QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok) == QMessageBox::Ok;
}

bool YesNo(const QString& text) {
  if (g_script) {
    g_script->log << QStringLiteral("YesNo: ") + text;
    g_script->texts << text;
    return nextAnswer();
  }
  return QMessageBox::question(QApplication::activeWindow(), caption(), boxText(text),
                               QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) == QMessageBox::Yes;
}

QString OpenFile(const QString& title, const QString& dir, const QString& filter) {
  if (g_script) {
    g_script->log << QStringLiteral("OpenFile: ") + title;
    // With realOpenFile set, the call is still logged but falls through to the real dialog, and
    // the path queue is left untouched.
    if (!g_script->realOpenFile) return nextPath();
  }
  QFileDialog d(QApplication::activeWindow(), title, dir, filter);
  d.setObjectName(QStringLiteral("OpenDialog1"));
  d.setOption(QFileDialog::DontUseNativeDialog);
  d.setFileMode(QFileDialog::ExistingFile);
  d.setViewMode(QFileDialog::Detail);
  // Cancel, or acceptance with nothing selected, gives "".
  if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return QString();
  return d.selectedFiles().first();
}

QString PickDirectory(const QString& start) {
  if (g_script) {
    g_script->log << QStringLiteral("PickDirectory: ") + start;
    // Unlike OpenFile, a script always answers from the path queue here.
    return nextPath();
  }
  // The Qt dialog has its own "create new folder" button, which asks for the new name.
  return QFileDialog::getExistingDirectory(QApplication::activeWindow(), QStringLiteral("Directory Name"), start,
                                           QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
}

void OpenUrl(const QString& url) {
  if (g_script) {
    g_script->log << QStringLiteral("OpenUrl: ") + url;
    g_script->urls << url;
    return;
  }
  QUrl u = QUrl::fromUserInput(url);
  QDesktopServices::openUrl(u);
}

namespace {
// Plays queued sound files in order on the window thread's event loop.
class SoundQueue : public QObject {
 public:
  // Adding to a full queue drops the oldest waiting file: with 8 waiting, a ninth add pops the
  // front first, so at most 8 wait besides the one playing.
  static constexpr size_t MaxQueued = 8;
  // Parented to the application object, so it lives as long as the application.
  SoundQueue() : QObject(qApp) {
    player_.setAudioOutput(&output_);
    connect(&player_, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus st) {
      // Finished or unplayable media and player errors all move on to the next file, so one bad
      // file does not stall the queue.
      if (st == QMediaPlayer::EndOfMedia || st == QMediaPlayer::InvalidMedia) next();
    });
    connect(&player_, &QMediaPlayer::errorOccurred, this, [this] { next(); });
  }
  void add(const QString& path) {
    if (queue_.size() >= MaxQueued) queue_.pop_front();
    queue_.push_back(path);
    // Only an idle queue starts playback; while a sound plays, the new path waits for the
    // end-of-media signal.
    if (!playing_) next();
  }

 private:
  void next() {
    playing_ = !queue_.empty();
    if (!playing_) {
      player_.stop();
      return;
    }
    const QString path = queue_.front();
    queue_.pop_front();
    player_.setSource(QUrl::fromLocalFile(path));
    player_.play();
  }
  QMediaPlayer player_;
  QAudioOutput output_;
  std::deque<QString> queue_;
  bool playing_ = false;
};
}  // namespace

void PlaySound(const QString& wavPath) {
  if (g_script) {
    g_script->log << QStringLiteral("PlaySound: ") + wavPath;
    g_script->sounds << wavPath;
    return;
  }
  // The checks come before the queue is created, so a machine without audio output never builds a
  // player.
  if (!QFileInfo::exists(wavPath) || QMediaDevices::audioOutputs().isEmpty()) return;
  static SoundQueue* queue = nullptr;
  if (!queue) queue = new SoundQueue();
  queue->add(wavPath);
}

bool SetUpPrinter(QPrinter& printer) {
  if (g_script) {
    // The script's next path names the PDF file; an empty one stands for a cancelled print dialog
    // and leaves the printer untouched.
    const QString pdf = nextPath();
    g_script->log << QStringLiteral("SetUpPrinter: ") + pdf;
    if (pdf.isEmpty()) return false;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    return true;
  }
  QPrintDialog d(&printer, QApplication::activeWindow());
  return d.exec() == QDialog::Accepted;
}

}  // namespace Dialogs

#pragma once
// What the end-to-end tests of the real program share: child processes that end with the test, line
// files, and a fixture with the test's own per-machine and user directories, a socat pty pair and the
// program started as `direvevizavo /StartLog` in those directories, offscreen.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace e2e {

// The lines, each followed by CR LF, as 8-bit text.
QByteArray Crlf(const QStringList& lines);
// A child process that is killed when the test process dies, so that a crashed or timed-out test leaves
// no program, simulator or socat behind.
std::unique_ptr<QProcess> NewChild();
bool WriteFile(const QString& file, const QByteArray& bytes);
QByteArray ReadBytes(const QString& file);  // empty when unreadable
// The CR LF ended lines of a file's bytes (a line still being written is not among them), and the bytes
// up to the last CR LF.
QStringList CrlfLines(const QByteArray& all);
QByteArray CompletePart(const QByteArray& all);

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override;

  static QString bin(const char* name);
  QString path(const QString& rel) const;
  QString userDir() const { return path(QStringLiteral("home/Documents/ZelmorCorp/DireveVizavo")); }
  QString user(const QString& name) const { return userDir() + QLatin1Char('/') + name; }
  QString progData(const QString& name) const { return path(QStringLiteral("all/ZelmorCorp/DireveVizavo/") + name); }

  // socat's pty pair: the simulator's end path("sim-pty"), the program's path("app-pty").
  void startPty();
  // Starts the program with /StartLog, its output (both channels) in path("program-output.txt"),
  // appended to when `appendOutput`. A `wrapper` command line runs first and is given the program and
  // its argument to run.
  void launchProgram(const QStringList& wrapper = {}, bool appendOutput = false,
                     const QString& locale = QStringLiteral("C.UTF-8"));

  QTemporaryDir dir_;
  std::unique_ptr<QProcess> socat_, sim_, logger_;
};

}  // namespace e2e

#pragma once
// What the end-to-end tests of the real program share: child processes that end with the test, line
// files, and a fixture with the test's own per-machine and user directories, a socat pty pair and the
// program started as `direvevizavo /StartLog` in those directories, offscreen or on an X display.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDateTime>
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
// Reads a started child's standard output into `out` until it holds a whole line; fails with `noLine`
// after 30 s, or at once with the child's standard error when the child has ended.
void ReadFirstLine(QProcess& child, QByteArray& out, const char* noLine);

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
  // meter-sim with these arguments; waits for its ready line (kept in simReady_) and takes the Modbus
  // TCP port and, when asked for, the control port from it.
  void startSimulator(const QStringList& args);
  // The program's files: Installation.txt naming meter-sim's Modbus TCP port (then the `installation`
  // lines), SerialPorts.txt mapping COM4 to the program's pty end when `serial`, and the user's
  // ZLMLConfig.txt (the meter selection) and AdConfig.txt (the adapters).
  void writeProgramFiles(const QStringList& selection, const QStringList& adapters, bool serial = true,
                         const QStringList& installation = {});
  // Starts the program with /StartLog, its output (both channels) in path("program-output.txt"),
  // appended to when `appendOutput`; on display_ when one is set, offscreen otherwise. A `wrapper`
  // command line runs first and is given the program and its argument to run.
  void launchProgram(const QStringList& wrapper = {}, bool appendOutput = false,
                     const QString& locale = QStringLiteral("C.UTF-8"));

  // Ends a child still running: SIGTERM and up to graceMs for it to close, then SIGKILL (at once when
  // graceMs is 0).
  static void endChild(QProcess* p, int graceMs);
  // The program, then the simulator, then socat.
  void endChildren(int graceMs);
  // For a failed test, on standard error: the program's output and these files of the user directory.
  void printOutputAndFiles(const QStringList& names) const;
  // A random seed, or the one in the environment variable `variable`; printed and recorded with the
  // test's result so that a run can be repeated.
  static unsigned randomSeed(const char* variable, const char* what, const char* repeats);

  QTemporaryDir dir_;
  std::unique_ptr<QProcess> socat_, sim_, logger_;
  QString simReady_;
  quint16 tcpPort_ = 0, controlPort_ = 0;
  QString display_;      // the X display the program runs on; offscreen when empty
  QDateTime startedAt_;  // when the program was last started
};

}  // namespace e2e

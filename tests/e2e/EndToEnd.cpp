/*
 * Helpers for the end-to-end tests: CR LF line and byte utilities, and ProgramTest, which builds a
 * scratch tree in a temporary directory and runs the real program against meter-sim in it. The
 * calls have an order: startPty creates the pty links that the simulator and SerialPorts.txt name,
 * and startSimulator reads meter-sim's ready line for the TCP port that writeProgramFiles puts in
 * Installation.txt. launchProgram then starts the program with /StartLog, pointing its profile and
 * XDG variables into the tree. Every child comes from NewChild, and endChildren stops the program,
 * then the simulator, then socat.
 */
#include "EndToEnd.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <csignal>
#include <sys/prctl.h>

#include <iostream>
#include <random>

namespace e2e {

// Every line, the last included, gets a CR LF end, and an empty list gives empty bytes.
QByteArray Crlf(const QStringList& lines) {
  QByteArray out;
  for (const QString& l : lines) out += l.toLatin1() + "\r\n";
  return out;
}

std::unique_ptr<QProcess> NewChild() {
  auto p = std::make_unique<QProcess>();
  // The child is sent SIGKILL when its parent dies, so a crashed test run leaves no program,
  // simulator or socat behind.
  p->setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
  return p;
}

bool WriteFile(const QString& file, const QByteArray& bytes) {
  QFile f(file);
  // A short write counts as failure, just as a failed open does.
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray ReadBytes(const QString& file) {
  QFile f(file);
  // A file that cannot be opened reads as empty, so callers cannot tell it from an empty file.
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Bytes after the last CR LF are dropped, since they belong to a line still being written:
// "a\r\nb" gives just "a".
QStringList CrlfLines(const QByteArray& all) {
  QStringList out;
  qsizetype from = 0, at;
  while ((at = all.indexOf("\r\n", from)) >= 0) {
    out << QString::fromLatin1(all.mid(from, at - from));
    from = at + 2;
  }
  return out;
}

// The result ends at the last CR LF: for "a\r\nb" the last CR LF is at 1, giving left(3) =
// "a\r\n".
QByteArray CompletePart(const QByteArray& all) { return all.left(all.lastIndexOf("\r\n") + 2); }

// The output is collected until a newline arrives, so `out` may also hold bytes past the first
// line, and the caller cuts at the newline. The wait fails after 30 s, or at once if the child
// ends, showing its stderr.
void ReadFirstLine(QProcess& child, QByteArray& out, const char* noLine) {
  QElapsedTimer t;
  t.start();
  while (!out.contains('\n')) {
    ASSERT_LT(t.elapsed(), 30000) << noLine;
    ASSERT_NE(child.state(), QProcess::NotRunning) << child.readAllStandardError().toStdString();
    child.waitForReadyRead(100);
    out += child.readAllStandardOutput();
  }
}

void ProgramTest::SetUp() {
  ASSERT_TRUE(QFileInfo::exists(bin("direvevizavo"))) << "the program is not built";
  ASSERT_TRUE(QFileInfo::exists(bin("meter-sim"))) << "meter-sim is not built";
  ASSERT_TRUE(dir_.isValid());
  for (const char* d : {"all/ZelmorCorp/DireveVizavo", "home/Documents/ZelmorCorp/DireveVizavo", "runtime"})
    ASSERT_TRUE(QDir().mkpath(path(QString::fromLatin1(d))));
  // XDG_RUNTIME_DIR later points here, and Qt expects that directory to be owner-only.
  QFile::setPermissions(path("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QString ProgramTest::bin(const char* name) { return QStringLiteral(DV_BIN_DIR "/") + QString::fromLatin1(name); }

QString ProgramTest::path(const QString& rel) const { return QDir(dir_.path()).filePath(rel); }

void ProgramTest::startPty() {
  socat_ = NewChild();
  socat_->start("socat", {"pty,raw,echo=0,link=" + path("sim-pty"), "pty,raw,echo=0,link=" + path("app-pty")});
  ASSERT_TRUE(socat_->waitForStarted(10000)) << "socat did not start";
  QElapsedTimer t;
  t.start();
  // socat makes its links after it has started, so both are awaited before anyone opens them.
  while (!(QFileInfo::exists(path("sim-pty")) && QFileInfo::exists(path("app-pty")))) {
    ASSERT_LT(t.elapsed(), 30000) << "socat made no pty pair";
    QThread::msleep(20);
  }
}

void ProgramTest::startSimulator(const QStringList& args) {
  sim_ = NewChild();
  sim_->start(bin("meter-sim"), args);
  ASSERT_TRUE(sim_->waitForStarted(10000));
  QByteArray out;
  ASSERT_NO_FATAL_FAILURE(ReadFirstLine(*sim_, out, "meter-sim gave no ready line"));
  simReady_ = QString::fromUtf8(out.left(out.indexOf('\n')));
  for (const QString& tok : simReady_.split(QLatin1Char(' '))) {
    if (tok.startsWith("tcp=")) tcpPort_ = tok.section(QLatin1Char(':'), -1).toUShort();
    if (tok.startsWith("control=")) controlPort_ = tok.section(QLatin1Char(':'), -1).toUShort();
  }
  ASSERT_NE(tcpPort_, 0) << simReady_.toStdString();
}

void ProgramTest::writeProgramFiles(const QStringList& selection, const QStringList& adapters, bool serial,
                                    const QStringList& installation) {
  ASSERT_TRUE(WriteFile(progData("Installation.txt"), Crlf(QStringList{"ModbusTcpPort=" + QString::number(tcpPort_)} + installation)));
  if (serial) {
    ASSERT_TRUE(WriteFile(progData("SerialPorts.txt"), Crlf({"COM4=" + path("app-pty")})));
  }
  ASSERT_TRUE(WriteFile(user("ZLMLConfig.txt"), Crlf(selection)));
  ASSERT_TRUE(WriteFile(user("AdConfig.txt"), Crlf(adapters)));
}

void ProgramTest::launchProgram(const QStringList& wrapper, bool appendOutput, const QString& locale) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("AllUsersProfile", path("all"));
  env.insert("HOME", path("home"));
  env.insert("XDG_CONFIG_HOME", path("home/.config"));
  env.insert("XDG_DATA_HOME", path("home/.local/share"));
  env.insert("XDG_CACHE_HOME", path("home/.cache"));
  env.insert("XDG_RUNTIME_DIR", path("runtime"));
  // Without a display the program runs on Qt's offscreen platform.
  env.insert("QT_QPA_PLATFORM", display_.isEmpty() ? "offscreen" : "xcb");
  if (!display_.isEmpty()) env.insert("DISPLAY", display_);
  env.insert("LC_ALL", locale);
  env.insert("LANG", locale);
  logger_ = NewChild();
  logger_->setProcessEnvironment(env);
  logger_->setWorkingDirectory(QStringLiteral(DV_SOURCE_DATA_DIR));
  logger_->setProcessChannelMode(QProcess::MergedChannels);
  // Appending keeps the output of earlier runs when the same user directory is started again.
  logger_->setStandardOutputFile(path("program-output.txt"), appendOutput ? QIODevice::Append : QIODevice::Truncate);
  // With a wrapper, the wrapper's first word is what gets started, and the program and /StartLog
  // become its trailing arguments.
  const QStringList command = wrapper + QStringList{bin("direvevizavo"), "/StartLog"};
  startedAt_ = QDateTime::currentDateTime();
  logger_->start(command.first(), command.mid(1));
  ASSERT_TRUE(logger_->waitForStarted(30000));
}

void ProgramTest::endChild(QProcess* p, int graceMs) {
  if (!p || p->state() == QProcess::NotRunning) return;
  // A grace of zero or less kills at once, without asking the child to terminate.
  if (graceMs > 0) {
    p->terminate();
    if (p->waitForFinished(graceMs)) return;
  }
  p->kill();
  p->waitForFinished(5000);
}

void ProgramTest::endChildren(int graceMs) {
  for (QProcess* p : {logger_.get(), sim_.get(), socat_.get()}) endChild(p, graceMs);
}

void ProgramTest::printOutputAndFiles(const QStringList& names) const {
  std::cerr << "---- program output\n" << ReadBytes(path("program-output.txt")).toStdString();
  for (const QString& name : names) std::cerr << "---- " << name.toStdString() << "\n" << ReadBytes(user(name)).toStdString();
}

unsigned ProgramTest::randomSeed(const char* variable, const char* what, const char* repeats) {
  unsigned value = std::random_device{}();
  // Read as unsigned: a printed seed above the largest int must replay as itself, not as 0.
  if (qEnvironmentVariableIsSet(variable)) value = qEnvironmentVariable(variable).toUInt();
  std::cout << what << " seed: " << value << " (" << variable << " repeats " << repeats << ")" << std::endl;
  RecordProperty("seed", std::to_string(value));
  return value;
}

}  // namespace e2e

/*
 * Starts and ends the child processes the tests talk to and prepares serial settings for them.
 * Peer::start launches a program, collects its standard output until a "READY" line, and reads an
 * optional port number from that line. Peer::stop and PtyPair::kill ask the child to end and force
 * a kill after two seconds. Each child also gets SIGKILL when the test process dies.
 */
#include "PeerSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <atomic>

#include <signal.h>
#include <sys/prctl.h>

#include "common/Globals.h"

// A child that outlives a crashed test would hold ports and devices: it gets killed with its parent.
static void dieWithParent(QProcess& p) {
  p.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

Peer::~Peer() { stop(); }

bool Peer::start(const QString& program, const QStringList& args, int timeoutMs) {
  // A restarted Peer drops the previous child, its output and its port.
  stop();
  out_.clear();
  port_ = 0;
  proc_ = std::make_unique<QProcess>();
  dieWithParent(*proc_);
  proc_->setProcessChannelMode(QProcess::SeparateChannels);
  proc_->start(program, args);
  if (!proc_->waitForStarted(timeoutMs)) return false;
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < timeoutMs) {
    proc_->waitForReadyRead(50);
    out_ += QString::fromLocal8Bit(proc_->readAllStandardOutput());
    const int at = out_.indexOf(QLatin1String("READY"));
    // The line must end in a newline, so a partly written "READY 50" is not read as port 50.
    if (at >= 0 && out_.indexOf(QLatin1Char('\n'), at) > at) {
      const QString line = out_.mid(at, out_.indexOf(QLatin1Char('\n'), at) - at).trimmed();
      // The second space-separated field is the port, so "READY 5020" gives 5020 and a bare
      // "READY" gives 0.
      port_ = line.section(QLatin1Char(' '), 1, 1).toInt();
      return true;
    }
    if (proc_->state() == QProcess::NotRunning) break;
  }
  // On failure, standard error is appended so the caller's message can show why the peer did not
  // start.
  out_ += QString::fromLocal8Bit(proc_->readAllStandardError());
  return false;
}

bool Peer::startPython(const QString& script, const QStringList& args, int timeoutMs) {
  return start(QStringLiteral("/usr/bin/python3"), QStringList{QDir(QStringLiteral(DV_PEERS_DIR)).filePath(script)} + args,
               timeoutMs);
}

void Peer::stop() {
  if (!proc_) return;
  if (proc_->state() != QProcess::NotRunning) {
    // Closing standard input is how peers are told to exit.
    proc_->closeWriteChannel();
    if (!proc_->waitForFinished(2000)) {
      proc_->kill();
      proc_->waitForFinished(2000);
    }
  }
  proc_.reset();
}

PtyPair::~PtyPair() { kill(); }

bool PtyPair::start() {
  // Unique device names: the serial layer's lock files are named after the device's file name.
  static std::atomic<int> counter{0};
  const QString tag = QStringLiteral("%1_%2").arg(QCoreApplication::applicationPid()).arg(counter++);
  a_ = dir_.filePath(QStringLiteral("dvA_") + tag);
  b_ = dir_.filePath(QStringLiteral("dvB_") + tag);
  proc_ = std::make_unique<QProcess>();
  dieWithParent(*proc_);
  proc_->start(QStringLiteral("socat"), {QStringLiteral("pty,raw,echo=0,link=") + a_, QStringLiteral("pty,raw,echo=0,link=") + b_});
  if (!proc_->waitForStarted(5000)) return false;
  QElapsedTimer t;
  t.start();
  // socat creates the links after it starts, so their existence is polled for up to five seconds.
  while (t.elapsed() < 5000) {
    if (QFileInfo::exists(a_) && QFileInfo::exists(b_)) return true;
    QThread::msleep(20);
  }
  return false;
}

void PtyPair::kill() {
  if (!proc_) return;
  if (proc_->state() != QProcess::NotRunning) {
    proc_->terminate();
    if (!proc_->waitForFinished(2000)) {
      proc_->kill();
      proc_->waitForFinished(2000);
    }
  }
  proc_.reset();
}

void MapComPort(const QString& progDataDir, int port, const QString& device) {
  QDir().mkpath(progDataDir);
  // Sets the global ProgDataDir, with a trailing slash, as well as writing the file.
  ProgDataDir = QDir(progDataDir).absolutePath() + QLatin1Char('/');
  QFile f(QDir(progDataDir).filePath(QStringLiteral("SerialPorts.txt")));
  // The file is appended to, so port 3 adds "COM4=<device>" and earlier mappings stay.
  if (f.open(QIODevice::Append))
    f.write(QStringLiteral("COM%1=%2\r\n").arg(port + 1).arg(device).toLocal8Bit());
}

QByteArray Hex(const char* text) { return QByteArray::fromHex(QByteArray(text)); }

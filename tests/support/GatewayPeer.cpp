/*
 * Runs the Python gateway script as a child process and talks to it through two files in the
 * object's temporary directory: the script is given both paths, setMode writes the answer mode to
 * one, and requests() parses the other as one JSON object per non-empty line. start has to succeed
 * before port() or base() mean anything. stop, which the destructor also calls, ends the process.
 */
#include "GatewayPeer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>

#include <signal.h>
#include <sys/prctl.h>

GatewayPeer::~GatewayPeer() { stop(); }

bool GatewayPeer::start() {
  proc_ = std::make_unique<QProcess>();
  // The kernel kills the script when its parent goes, so a crashed test leaves no gateway running.
  proc_->setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
  proc_->start(QStringLiteral("/usr/bin/python3"),
               {QDir(QStringLiteral(DV_PEERS_DIR)).filePath(QStringLiteral("sms_gateway.py")), dir_.filePath(QStringLiteral("requests")),
                dir_.filePath(QStringLiteral("mode"))});
  if (!proc_->waitForStarted(10000)) return false;
  QByteArray out;
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < 15000 && proc_->state() != QProcess::NotRunning) {
    proc_->waitForReadyRead(100);
    out += proc_->readAllStandardOutput();
    const int at = out.indexOf("READY ");
    // Waits for the newline after READY so the port number is complete; "READY 40123\n" gives
    // 40123.
    if (at >= 0 && out.indexOf('\n', at) > at) {
      port_ = out.mid(at + 6, out.indexOf('\n', at) - at - 6).trimmed().toInt();
      return port_ > 0;
    }
  }
  return false;
}

void GatewayPeer::setMode(const QString& mode) {
  QFile f(dir_.filePath(QStringLiteral("mode")));
  if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(mode.toLatin1());
}

QVector<QJsonObject> GatewayPeer::requests() const {
  QVector<QJsonObject> r;
  QFile f(dir_.filePath(QStringLiteral("requests")));
  if (!f.open(QIODevice::ReadOnly)) return r;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (!line.trimmed().isEmpty()) r << QJsonDocument::fromJson(line).object();
  return r;
}

void GatewayPeer::stop() {
  if (!proc_) return;
  proc_->closeWriteChannel();
  if (!proc_->waitForFinished(2000)) {
    proc_->kill();
    // After the process is gone the pointer is reset, so a second stop, as from the destructor,
    // returns at once.
    proc_->waitForFinished(2000);
  }
  proc_.reset();
}

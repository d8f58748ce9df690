/*
 * Owns the meter-sim process and, optionally, a socat process joining two ptys whose links live in
 * the object's temporary directory. Start reads the simulator's first output line into a map of
 * named endpoints. Command then writes control lines to its standard input and reads replies from
 * the same out_ buffer, which keeps any bytes left after a reply for the next call. StartPty has
 * to come before the simulator is given SimDevice() and before WriteSettings, which writes the
 * serial settings only when socat exists.
 */
#include "MeterSim.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

MeterSim::~MeterSim() {
  // The simulator is stopped before socat; each gets 3 s after terminate before it is killed.
  for (auto* p : {sim_.get(), socat_.get()}) {
    if (!p || p->state() == QProcess::NotRunning) continue;
    p->terminate();
    if (!p->waitForFinished(3000)) {
      p->kill();
      p->waitForFinished(3000);
    }
  }
}

bool MeterSim::Built() { return QFileInfo::exists(QStringLiteral(DV_BIN_DIR "/meter-sim")); }

bool MeterSim::StartPty() {
  socat_ = std::make_unique<QProcess>();
  socat_->start(QStringLiteral("socat"), {"pty,raw,echo=0,link=" + SimDevice(), "pty,raw,echo=0,link=" + ComDevice()});
  if (!socat_->waitForStarted(5000)) return false;
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < 5000) {
    // socat makes the links only after it has started, so their appearance is what marks it ready.
    if (QFileInfo::exists(SimDevice()) && QFileInfo::exists(ComDevice())) return true;
    QThread::msleep(20);
  }
  return false;
}

bool MeterSim::Start(const QStringList& args) {
  sim_ = std::make_unique<QProcess>();
  sim_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  sim_->start(QStringLiteral(DV_BIN_DIR "/meter-sim"), args);
  if (!sim_->waitForStarted(5000)) return false;
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < 10000) {
    sim_->waitForReadyRead(100);
    out_.append(sim_->readAllStandardOutput());
    const int nl = static_cast<int>(out_.indexOf('\n'));
    if (nl >= 0) {
      const QString ready = QString::fromUtf8(out_.left(nl));
      out_.remove(0, nl + 1);
      if (!ready.startsWith(QLatin1String("ready"))) return false;
      for (const QString& tok : ready.split(QLatin1Char(' ')).mid(1))
        endpoints_[tok.section(QLatin1Char('='), 0, 0)] = tok.section(QLatin1Char('='), 1);
      return true;
    }
    if (sim_->state() == QProcess::NotRunning) return false;
  }
  return false;
}

QStringList MeterSim::Command(const QString& cmd) {
  QStringList lines;
  if (!sim_) return lines << QStringLiteral("error not started");
  sim_->write((cmd + QLatin1Char('\n')).toUtf8());
  sim_->waitForBytesWritten(2000);
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < 10000) {
    int nl;
    while ((nl = static_cast<int>(out_.indexOf('\n'))) >= 0) {
      lines << QString::fromUtf8(out_.left(nl));
      out_.remove(0, nl + 1);
      // Returns at the first ok or error line; anything after it stays in out_ for the next
      // command.
      if (lines.last().startsWith(QLatin1String("ok")) || lines.last().startsWith(QLatin1String("error"))) return lines;
    }
    sim_->waitForReadyRead(50);
    out_.append(sim_->readAllStandardOutput());
  }
  return lines << QStringLiteral("error no reply");
}

QString MeterSim::Status(const QString& line) {
  for (const QString& l : Command(QStringLiteral("status")))
    if (l.startsWith(QStringLiteral("line ") + line + QLatin1Char(' '))) return l;
  return QString();
}

bool MeterSim::WriteSettings(const QString& progDataDir) const {
  auto write = [&](const QString& name, const QString& text) {
    QFile f(QDir(progDataDir).filePath(name));
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text.toLocal8Bit()) == text.toLocal8Bit().size();
  };
  const int telnet = Endpoint(QStringLiteral("tcp-telnet")).isEmpty() ? 1 : Port(QStringLiteral("tcp-telnet"));
  if (!write(QStringLiteral("Installation.txt"),
             QStringLiteral("ModbusTcpPort=%1\r\nTelnetPort=%2\r\n").arg(Port(QStringLiteral("tcp"))).arg(telnet)))
    return false;
  return !socat_ || write(QStringLiteral("SerialPorts.txt"), QStringLiteral("COM4=%1\r\n").arg(ComDevice()));
}

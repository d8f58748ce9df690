/*
 * Builds Modbus frames for the tests, runs meter-sim and socat as child processes, and carries out
 * raw exchanges over TCP and a pty. SimProcess::start must succeed before port, command, stop or
 * stderrText are used, because they all use the process it creates. startPty must come first
 * whenever the simulator is given the pty path. start and command share the out_ buffer, so bytes
 * read past one line wait there for the next call.
 */
#include "SimHarness.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTcpSocket>
#include <QThread>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

// Reflected polynomial 0xA001 with initial value 0xFFFF: each byte is XORed into the low bits,
// then shifted out one bit at a time. The result is appended low byte first.
QByteArray WithCrc(const QByteArray& frame) {
  quint16 crc = 0xFFFF;
  for (char c : frame) {
    crc ^= static_cast<quint8>(c);
    for (int i = 0; i < 8; ++i) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
  }
  QByteArray out = frame;
  out.append(static_cast<char>(crc & 0xFF));
  out.append(static_cast<char>(crc >> 8));
  return out;
}

// Only the low 8 bits of each int are kept, so callers must split wider values themselves, as in
// reg >> 8 and reg & 0xFF.
QByteArray Bytes(std::initializer_list<int> b) {
  QByteArray out;
  for (int x : b) out.append(static_cast<char>(x));
  return out;
}

// The length counts the unit byte plus the PDU and fills only the low length byte. For transaction
// 7, unit 5 and a 5-byte PDU, the header is 00 07 00 00 00 06 05.
QByteArray TcpRequest(int transaction, int unit, const QByteArray& pdu) {
  QByteArray r = Bytes({transaction >> 8, transaction & 0xFF, 0, 0, 0, static_cast<int>(pdu.size()) + 1, unit});
  return r + pdu;
}

SimProcess::SimProcess() = default;

// The simulator is stopped before socat; whichever does not end within 3 s is killed.
SimProcess::~SimProcess() {
  for (auto* p : {sim_.get(), socat_.get()}) {
    if (!p || p->state() == QProcess::NotRunning) continue;
    p->terminate();
    if (!p->waitForFinished(3000)) {
      p->kill();
      p->waitForFinished(3000);
    }
  }
}

bool SimProcess::startPty() {
  socat_ = std::make_unique<QProcess>();
  // Both ends are raw with echo off, so a client never reads its own request back.
  socat_->start("socat", {"pty,raw,echo=0,link=" + simPty(), "pty,raw,echo=0,link=" + clientPty()});
  if (!socat_->waitForStarted(5000)) return false;
  QElapsedTimer t;
  t.start();
  // The links appear only after socat has started, so their existence is polled for up to 5 s.
  while (t.elapsed() < 5000) {
    if (QFileInfo::exists(simPty()) && QFileInfo::exists(clientPty())) return true;
    QThread::msleep(20);
  }
  return false;
}

bool SimProcess::start(const QStringList& args) {
  sim_ = std::make_unique<QProcess>();
  sim_->start(QString(DV_BIN_DIR) + "/meter-sim", args);
  if (!sim_->waitForStarted(5000)) return false;
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < 10000) {
    sim_->waitForReadyRead(100);
    out_.append(sim_->readAllStandardOutput());
    err_.append(sim_->readAllStandardError());
    const int nl = static_cast<int>(out_.indexOf('\n'));
    if (nl >= 0) {
      readyLine = QString::fromUtf8(out_.left(nl));
      out_.remove(0, nl + 1);
      if (!readyLine.startsWith("ready")) return false;
      for (const QString& tok : readyLine.split(' ').mid(1))
        endpoints_[tok.section('=', 0, 0)] = tok.section('=', 1);
      return true;
    }
    if (sim_->state() == QProcess::NotRunning) return false;
  }
  return false;
}

// Takes the text after the last colon; an unknown name gives 0.
quint16 SimProcess::port(const QString& name) const { return endpoints_.value(name).section(':', -1).toUShort(); }

QStringList SimProcess::command(const QString& cmd) {
  sim_->write((cmd + "\n").toUtf8());
  sim_->waitForBytesWritten(2000);
  QStringList lines;
  QElapsedTimer t;
  t.start();
  // Lines before the first "ok" or "error" line, such as status lines, are returned with it.
  while (t.elapsed() < 5000) {
    int nl;
    while ((nl = static_cast<int>(out_.indexOf('\n'))) >= 0) {
      lines << QString::fromUtf8(out_.left(nl));
      out_.remove(0, nl + 1);
      if (lines.last().startsWith("ok") || lines.last().startsWith("error")) return lines;
    }
    sim_->waitForReadyRead(100);
    out_.append(sim_->readAllStandardOutput());
  }
  return lines << "no reply";
}

int SimProcess::stop(int signal) {
  ::kill(static_cast<pid_t>(sim_->processId()), signal);
  if (!sim_->waitForFinished(5000)) return -1;
  // A crash also counts as -1, not only a timeout.
  return sim_->exitStatus() == QProcess::NormalExit ? sim_->exitCode() : -1;
}

QString SimProcess::stderrText() {
  err_.append(sim_->readAllStandardError());
  return QString::fromUtf8(err_);
}

PeerResult RunPeer(const QString& program, const QStringList& args, int timeoutMs) {
  PeerResult r;
  QProcess p;
  // Merged channels put error messages into out, where the tests look for them.
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(program, args);
  if (!p.waitForStarted(5000)) return r;
  if (!p.waitForFinished(timeoutMs)) {
    p.kill();
    p.waitForFinished(3000);
  }
  r.out = QString::fromUtf8(p.readAll());
  if (p.exitStatus() == QProcess::NormalExit) r.exitCode = p.exitCode();
  return r;
}

PeerResult RunPymodbus(const QStringList& args) {
  const QString script = QDir(DV_FIXTURES_DIR "/../sim").absoluteFilePath("pymodbus_client.py");
  return RunPeer("/usr/bin/python3", QStringList{script} + args);
}

Received TcpExchange(quint16 port, const QByteArray& request, int want, int quietMs) {
  Received r;
  QTcpSocket s;
  s.connectToHost("127.0.0.1", port);
  if (!s.waitForConnected(2000)) return r;
  r.connected = true;
  s.write(request);
  s.waitForBytesWritten(2000);
  // With kWholeFrame the target is open until 6 header bytes arrive, then becomes 6 plus byte 5.
  // For example, a length of 5 gives 11 bytes.
  auto target = [&] {
    if (want >= 0) return static_cast<qsizetype>(want);
    return r.bytes.size() >= 6 ? 6 + static_cast<quint8>(r.bytes[5]) : qsizetype(1) << 30;
  };
  while (r.bytes.size() < target()) {
    if (!s.waitForReadyRead(quietMs)) {
      r.closed = s.state() != QAbstractSocket::ConnectedState;
      break;
    }
    r.bytes.append(s.readAll());
  }
  return r;
}

Received PtyExchange(const QString& device, const QByteArray& request, int want, int quietMs) {
  Received r;
  const int fd = ::open(device.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return r;
  r.connected = true;
  termios tio{};
  // Raw mode and a flush keep the line discipline from altering bytes and drop late replies left
  // from earlier exchanges.
  if (tcgetattr(fd, &tio) == 0) {
    cfmakeraw(&tio);
    tcsetattr(fd, TCSANOW, &tio);
  }
  tcflush(fd, TCIOFLUSH);
  if (::write(fd, request.constData(), request.size()) != request.size()) {
    ::close(fd);
    return r;
  }
  while (r.bytes.size() < want) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, quietMs) <= 0) break;
    char buf[256];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    r.bytes.append(buf, static_cast<int>(n));
  }
  ::close(fd);
  return r;
}

/*
 * Serves the simulated meter lines over a serial port (Modbus RTU) or a TCP port (Modbus TCP), and
 * imitates a serial-device server's Telnet set-up port. Each transport server cuts whole requests
 * out of its byte stream and passes the unit and PDU to Line::handle. It then frames the Reply and
 * sends it, at once or after the reply's delay. A delayed reply whose port or connection is gone
 * by then writes the reply's unsentTruth line instead. A saved set-up copies parity and stop bits
 * onto the Line and takes the Modbus port down for the reboot time.
 */
#include "SimServers.h"

#include <cstdio>

namespace sim {

void Log(const QString& text) {
  std::fprintf(stderr, "meter-sim: %s\n", text.toLocal8Bit().constData());
  // Flushed at once so log lines appear straight away even when stderr is redirected to a file or
  // pipe.
  std::fflush(stderr);
}

// ---------------------------------------------------------------------------------------------------
// Modbus RTU

namespace {

// Length of the request at the start of b: 0 when more bytes are needed to tell, -1 when only a pause
// on the line can end it (a function code whose request length is not known).
int RequestLength(const QByteArray& b) {
  // An RTU request needs at least the address and function code before its length can be told.
  if (b.size() < 2) return 0;
  const int fc = static_cast<quint8>(b[1]);
  // Functions 1 to 6 have a fixed request: address, function, four data bytes, two CRC bytes.
  if (fc >= 1 && fc <= 6) return 8;
  // For 15 and 16, byte 6 is the data byte count, so for example a count of 4 gives 7 + 4 + 2 = 13
  // bytes.
  if (fc == 15 || fc == 16) return b.size() < 7 ? 0 : 9 + static_cast<quint8>(b[6]);
  return -1;
}

bool CrcOk(const QByteArray& frame) {
  if (frame.size() < 4) return false;
  const int n = static_cast<int>(frame.size());
  // The received CRC sits in the last two bytes, low byte first, over everything before them.
  const quint16 crc = Crc16(frame, n - 2);
  return static_cast<quint8>(frame[n - 2]) == (crc & 0xFF) && static_cast<quint8>(frame[n - 1]) == (crc >> 8);
}

}  // namespace

RtuServer::RtuServer(Line* line, bool verbose, QObject* parent) : QObject(parent), line_(line), verbose_(verbose) {
  gap_.setSingleShot(true);
  // A frame ends after 50 ms without new bytes, far longer than the 3.5-character gap of Modbus
  // RTU at 9600 baud (about 4 ms).
  gap_.setInterval(50);
  connect(&gap_, &QTimer::timeout, this, &RtuServer::onGap);
  reopen_.setInterval(1000);
  connect(&reopen_, &QTimer::timeout, this, &RtuServer::reopen);
  connect(&port_, &QSerialPort::readyRead, this, &RtuServer::onReadyRead);
  connect(&port_, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError e) {
    // A ResourceError on an open port means the device went away. The port is closed and retried
    // every second until reopen succeeds. The isOpen check stops a second report from starting the
    // retry again.
    if (e == QSerialPort::ResourceError && port_.isOpen()) {
      Log("line " + line_->name + ": " + line_->endpoint + " lost (" + port_.errorString() + "), reopening");
      port_.close();
      reopen_.start();
    }
  });
}

bool RtuServer::start(QString* err) {
  port_.setPortName(line_->endpoint);
  if (!port_.open(QIODevice::ReadWrite)) {
    *err = "cannot open " + line_->endpoint + ": " + port_.errorString();
    return false;
  }
  // The device is a pseudo-terminal or a real port; either way raw 8-bit bytes at 9600 baud.
  port_.setBaudRate(9600);
  port_.setDataBits(QSerialPort::Data8);
  port_.setParity(QSerialPort::NoParity);
  port_.setStopBits(QSerialPort::OneStop);
  port_.setFlowControl(QSerialPort::NoFlowControl);
  // Drops bytes that were waiting in the device before the server started, so they cannot be taken
  // for a request.
  port_.clear();
  return true;
}

void RtuServer::reopen() {
  if (port_.open(QIODevice::ReadWrite)) {
    reopen_.stop();
    // Bytes gathered before the loss cannot be completed by bytes that arrive after the reopen.
    buf_.clear();
    Log("line " + line_->name + ": " + line_->endpoint + " open again");
  }
}

void RtuServer::onReadyRead() {
  buf_.append(port_.readAll());
  // Restarted on each arrival, so onGap fires only 50 ms after the last byte.
  gap_.start();
  processBuffer(false);
}

void RtuServer::onGap() {
  processBuffer(true);
  // Whatever processBuffer could not take as a request by the gap is an incomplete or corrupt
  // frame and is thrown away.
  if (!buf_.isEmpty() && verbose_) Log("line " + line_->name + " discards " + Hex(buf_));
  buf_.clear();
}

void RtuServer::processBuffer(bool atGap) {
  for (;;) {
    const int n = RequestLength(buf_);
    if (n == 0) return;
    if (n < 0) {
      // Bytes of no known request: skip to a complete request further on, if one has arrived.
      int next = 1;
      while (next + 8 <= buf_.size() && !(RequestLength(buf_.mid(next)) == 8 && CrcOk(buf_.mid(next, 8)))) ++next;
      if (next + 8 <= buf_.size()) {
        buf_.remove(0, next);
        continue;
      }
      // With no such request inside, only the line going quiet can end the frame. At the gap the
      // whole buffer is taken as one request and dispatched only if its CRC holds.
      if (!atGap) return;
      const QByteArray frame = buf_;
      buf_.clear();
      if (CrcOk(frame)) dispatch(frame);
      return;
    }
    if (buf_.size() < n) return;
    const QByteArray frame = buf_.left(n);
    if (!CrcOk(frame)) {
      // A bad CRC at offset 0 may be noise in front of a real request, so the search goes on one
      // byte further.
      buf_.remove(0, 1);  // not a request: look for one starting at the next byte
      continue;
    }
    buf_.remove(0, n);
    dispatch(frame);
  }
}

void RtuServer::dispatch(const QByteArray& frame) {
  const int unit = static_cast<quint8>(frame[0]);
  // The PDU is the frame without its address byte and two CRC bytes.
  const Reply r = line_->handle(unit, frame.mid(1, frame.size() - 3));
  if (verbose_) Log("line " + line_->name + " rx " + Hex(frame));
  // Drop only means something on TCP; a serial line simply stays quiet.
  if (r.none || r.drop) return;
  const QByteArray out = RtuFrame(r);
  QPointer<QSerialPort> port(&port_);
  // The check at send time matters for delayed replies. If the port was lost in the meantime,
  // nothing is written and the truth record gets the unsent line.
  auto send = [this, port, out, unsent = r.unsentTruth] {
    if (!port || !port->isOpen()) {
      WriteTruth(unsent);
      return;
    }
    port->write(out);
    if (verbose_) Log("line " + line_->name + " tx " + Hex(out));
  };
  // The timer uses this as its context, so a pending reply is discarded if the server is
  // destroyed.
  if (r.delayMs > 0)
    QTimer::singleShot(r.delayMs, this, send);
  else
    send();
}

// ---------------------------------------------------------------------------------------------------
// Modbus TCP

TcpServer::TcpServer(Line* line, bool verbose, QObject* parent) : QObject(parent), line_(line), verbose_(verbose) {
  connect(&server_, &QTcpServer::newConnection, this, &TcpServer::onNewConnection);
}

bool TcpServer::start(QString* err) {
  const int colon = static_cast<int>(line_->endpoint.lastIndexOf(':'));
  bool ok = false;
  // The split uses the last colon and needs a non-empty host part. Port 0 is accepted and lets the
  // system choose the port.
  const int port = colon > 0 ? line_->endpoint.mid(colon + 1).toInt(&ok) : -1;
  // A name such as "localhost" gives a null QHostAddress and is rejected below.
  host_ = QHostAddress(colon > 0 ? line_->endpoint.left(colon) : QString());
  if (!ok || port < 0 || port > 65535 || host_.isNull()) {
    *err = "bad TCP address \"" + line_->endpoint + "\" (<IPv4 address>:<port>)";
    return false;
  }
  if (!server_.listen(host_, static_cast<quint16>(port))) {
    *err = "cannot listen on " + line_->endpoint + ": " + server_.errorString();
    return false;
  }
  port_ = server_.serverPort();
  // Rewriting the endpoint makes a port chosen by the system (from port 0) visible to whoever
  // reads the line.
  line_->endpoint = host_.toString() + ":" + QString::number(port_);  // the port actually taken
  return true;
}

bool TcpServer::setDown(bool down) {
  line_->down = down;
  if (down) {
    server_.close();
    // Open client connections are cut as well as the listener, as when a device loses power.
    for (auto& s : sockets_)
      if (s) s->abort();
    sockets_.clear();
    return true;
  }
  // Listening again uses the port taken at start, so clients reconnect at the same address.
  return server_.isListening() || server_.listen(host_, port_);
}

void TcpServer::onNewConnection() {
  while (QTcpSocket* s = server_.nextPendingConnection()) {
    // Entries of sockets already deleted after a disconnect are pruned here, so the list does not
    // grow.
    sockets_.removeAll(nullptr);
    sockets_.append(s);
    // Turns off Nagle batching so each reply frame leaves at once.
    s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(s, &QTcpSocket::readyRead, this, [this, s] { onReadyRead(s); });
    connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
  }
}

void TcpServer::onReadyRead(QTcpSocket* s) {
  // Requests are taken whole: the 6-byte header says how much follows it.
  while (s->state() == QAbstractSocket::ConnectedState && s->bytesAvailable() >= 7) {
    const QByteArray head = s->peek(6);
    // Bytes 4 and 5 of the header, big-endian, count the unit byte plus the PDU. For example, "00
    // 01 00 00 00 06 01 03 00 00 00 02" gives 6, so the request is 12 bytes.
    const int length = (static_cast<quint8>(head[4]) << 8) | static_cast<quint8>(head[5]);
    // A length outside 2 to 254 cannot be a Modbus request, and the stream cannot be
    // resynchronised, so the connection is closed.
    if (length < 2 || length > 254) {
      if (verbose_) Log("line " + line_->name + ": bad request header " + Hex(head) + ", closing");
      s->abort();
      return;
    }
    if (s->bytesAvailable() < 6 + length) return;
    const QByteArray frame = s->read(6 + length);
    // The transaction and protocol numbers are handed back in the reply header.
    const quint16 transaction = static_cast<quint16>((static_cast<quint8>(frame[0]) << 8) | static_cast<quint8>(frame[1]));
    const quint16 protocol = static_cast<quint16>((static_cast<quint8>(frame[2]) << 8) | static_cast<quint8>(frame[3]));
    if (verbose_) Log("line " + line_->name + " rx " + Hex(frame));
    const Reply r = line_->handle(static_cast<quint8>(frame[6]), frame.mid(7));
    if (r.none) continue;
    QPointer<QTcpSocket> socket(s);
    const QByteArray out = r.drop ? QByteArray() : TcpFrame(r, transaction, protocol);
    const bool drop = r.drop;
    auto send = [this, socket, out, drop, unsent = r.unsentTruth] {
      if (!socket || socket->state() != QAbstractSocket::ConnectedState) {
        WriteTruth(unsent);
        return;
      }
      if (drop) {
        if (verbose_) Log("line " + line_->name + " drops the connection");
        socket->disconnectFromHost();
        return;
      }
      socket->write(out);
      if (verbose_) Log("line " + line_->name + " tx " + Hex(out));
    };
    if (r.delayMs > 0)
      QTimer::singleShot(r.delayMs, this, send);
    else
      send();
    // After a scheduled drop, no further requests on this connection are read.
    if (drop) return;
  }
}

// ---------------------------------------------------------------------------------------------------
// Set-up port

struct SetupServer::Session {
  QPointer<QTcpSocket> socket;
  enum State { Banner, Menu, Ask } state = Banner;
  int question = 0;
  QByteArray answer;
  // Counts down the two bytes after each 0xFF, which are the command and the option.
  int skip = 0;  // bytes of a Telnet command still to ignore
  int keys = 0;  // keys received in this session
  Settings edit;
  QTimer* timer = nullptr;
};

SetupServer::SetupServer(Line* line, TcpServer* modbus, QObject* parent)
    : QObject(parent), line_(line), modbus_(modbus) {
  // Only parity and stop bits start from the line; the other settings keep their Settings
  // defaults.
  saved_.parity = line->parity;
  saved_.stopBits = line->stopBits;
  connect(&server_, &QTcpServer::newConnection, this, &SetupServer::onNewConnection);
}

SetupServer::Settings SetupServer::settings() const { return saved_; }

bool SetupServer::start(QString* err) {
  // Listens on the same host address as the Modbus port. When requestedPort is 0 the system picks
  // the port, and port_ records the one actually taken.
  if (!server_.listen(modbus_->host(), requestedPort)) {
    *err = "cannot listen on " + modbus_->host().toString() + ":" + QString::number(requestedPort) +
           " (set-up port): " + server_.errorString();
    return false;
  }
  port_ = server_.serverPort();
  return true;
}

QStringList SetupServer::questions() const {
  // Software up to 2.5 also asks for the data bits.
  if (version.toDouble() > 2.5) return {"baud", "parity", "stop", "port"};
  return {"baud", "data", "parity", "stop", "port"};
}

void SetupServer::onNewConnection() {
  while (QTcpSocket* sock = server_.nextPendingConnection()) {
    auto* s = new Session;
    s->socket = sock;
    // Parented to the socket, so the timer dies with it.
    s->timer = new QTimer(sock);
    s->timer->setSingleShot(true);
    // The Session lives exactly as long as its socket, which is deleted after it disconnects.
    connect(sock, &QObject::destroyed, this, [s] { delete s; });
    connect(sock, &QTcpSocket::disconnected, sock, &QObject::deleteLater);
    connect(sock, &QTcpSocket::readyRead, this, [this, s] { onBytes(s); });
    // Without Enter within the set-up wait the device hangs up; in the menu it waits a minute per key.
    connect(s->timer, &QTimer::timeout, sock, [sock] { sock->disconnectFromHost(); });
    // A silent session never has its timer started, so nothing closes it from this side.
    if (silent) continue;  // accepts, never speaks, never hangs up
    // Telnet option requests: will echo, will suppress go-ahead, do terminal type.
    if (negotiate) sock->write(QByteArray::fromHex("fffb01fffb03fffd18"));
    sock->write("\r\n*** NET485 serial-device server (meter-sim " + QByteArray(kSimVersion) + ")\r\n");
    if (badVersion)
      sock->write("Software version Vx.y\r\n\r\n");
    else if (!noVersion)
      sock->write("Software version V" + version.toLatin1() + "\r\n\r\n");
    sock->write("Press Enter for Setup Mode \r\n");
    // setupWaitMs is how long the caller has to press Enter before the hang-up.
    s->timer->start(setupWaitMs);
  }
}

void SetupServer::onBytes(Session* s) {
  if (!s->socket) return;
  const QByteArray bytes = s->socket->readAll();
  for (char c : bytes) {
    // An earlier key may have closed the connection (menu 8, save, or hangupAfter); the rest of
    // the batch is then ignored.
    if (!s->socket || s->socket->state() != QAbstractSocket::ConnectedState) return;
    if (s->skip > 0) {
      // The command byte of a negotiation: a refusal (won't / don't) of an option asked for is counted.
      if (s->skip == 2 && (static_cast<quint8>(c) == 0xFC || static_cast<quint8>(c) == 0xFE)) ++refusals;
      --s->skip;
    } else if (static_cast<quint8>(c) == 0xFF) {
      s->skip = 2;  // Telnet option negotiation: command and option
    } else if (c != '\n' && c != '\0') {
      onKey(s, c);
      // Keys are counted after they are handled. With hangupAfter 3, for example, Enter, '1' and a
      // first digit are all processed before the hang-up.
      if (hangupAfter >= 0 && ++s->keys >= hangupAfter && s->socket) {
        s->socket->disconnectFromHost();
        return;
      }
    }
  }
}

void SetupServer::showMenu(Session* s) {
  s->socket->write("\r\nChange Setup:\r\n  1 Channel 1\r\n  7 Defaults\r\n  8 Exit without save\r\n"
                   "  9 Save and exit            Your choice ? ");
}

void SetupServer::ask(Session* s) {
  const QString q = questions().value(s->question);
  const Settings& e = s->edit;
  QString prompt;
  if (q == "baud") prompt = QString("Baudrate (%1) ? ").arg(e.baud);
  if (q == "data") prompt = QString("Data bits (%1) ? ").arg(e.dataBits);
  if (q == "parity") prompt = QString("Parity N/O/E (%1) ? ").arg(QChar(e.parity));
  if (q == "stop") prompt = QString("Stop bits (%1) ? ").arg(e.stopBits);
  if (q == "port") prompt = QString("Port No (%1) ? ").arg(e.modbusPort);
  s->socket->write("\r\n" + prompt.toLatin1());
  // Clears the answer so each new or repeated question starts empty.
  s->answer.clear();
}

void SetupServer::onKey(Session* s, char c) {
  QTcpSocket* sock = s->socket;
  if (s->state == Session::Banner) {
    // In the banner any key other than Enter is ignored and does not extend the set-up wait.
    if (c != '\r') return;
    s->state = Session::Menu;
    s->edit = saved_;
    // From here on, each key allows one more minute of idleness.
    s->timer->start(60000);
    const Settings& e = saved_;
    sock->write(QString("\r\n*** Channel 1\r\nBaudrate %1, Data bits %2, Parity %3, Stop bits %4\r\n"
                        "Modbus TCP port %5\r\n")
                    .arg(e.baud).arg(e.dataBits).arg(QChar(e.parity)).arg(e.stopBits).arg(e.modbusPort)
                    .toLatin1());
    showMenu(s);
    return;
  }
  s->timer->start(60000);
  if (s->state == Session::Menu) {
    switch (c) {
      case '1':
        sock->write("1\r\n");
        s->state = Session::Ask;
        s->question = 0;
        ask(s);
        return;
      case '7':
        // Only the edited copy is reset. Nothing is stored until 9 is chosen.
        s->edit = Settings();
        sock->write("7\r\nDefaults set\r\n");
        showMenu(s);
        return;
      case '8':
        sock->write("8\r\nExit without save\r\n");
        // The edit is discarded, and the session ends without touching saved_ or the line.
        sock->disconnectFromHost();
        return;
      case '9':
        sock->write("9\r\n");
        save(s);
        return;
      case '\r':
        showMenu(s);
        return;
      default:
        sock->write("?\r\n");
        showMenu(s);
        return;
    }
  }
  // Answering a question: characters up to carriage return; an empty answer keeps the value.
  if (c == '\b' || c == 0x7F) {
    s->answer.chop(1);
    return;
  }
  if (c != '\r') {
    // Only printable ASCII is kept and echoed.
    if (c >= ' ' && c <= '~') s->answer.append(c), sock->write(QByteArray(1, c));
    return;
  }
  const QString q = questions().value(s->question);
  const QString a = QString::fromLatin1(s->answer).trimmed();
  Settings& e = s->edit;
  bool ok = true;
  if (!a.isEmpty()) {
    const int n = a.toInt(&ok);
    if (q == "baud") ok = ok && QList<int>{1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200}.contains(n);
    if (q == "data") ok = ok && (n == 7 || n == 8);
    if (q == "stop") ok = ok && (n == 1 || n == 2);
    if (q == "port") ok = ok && n >= 1 && n <= 65535;
    if (q == "parity") {
      // Only the first character counts, in either case, so "e" or "even" both give 'E'.
      const char p = a.at(0).toUpper().toLatin1();
      ok = p == 'N' || p == 'O' || p == 'E';
      if (ok) e.parity = p;
    } else if (ok) {
      (q == "baud" ? e.baud : q == "data" ? e.dataBits : q == "stop" ? e.stopBits : e.modbusPort) = n;
    }
  }
  // An invalid value, such as baud 19201 or port 0, repeats the same question with an empty
  // answer.
  if (!ok) {
    sock->write("\r\nInvalid value");
    ask(s);
    return;
  }
  // After the last question the menu returns, with the answers still held only in edit.
  if (++s->question < questions().size()) {
    ask(s);
  } else {
    s->state = Session::Menu;
    showMenu(s);
  }
}

void SetupServer::save(Session* s) {
  saved_ = s->edit;
  configured = true;
  // Meters whose active parity differs from the line's stop answering on it. The other settings
  // stay in saved_ for settings() and the banner.
  line_->parity = saved_.parity;
  line_->stopBits = saved_.stopBits;
  s->socket->write("Parameters stored ...\r\n");
  s->socket->disconnectFromHost();
  Log(QString("line %1: set-up saved (%2 baud, %3 data bits, parity %4, %5 stop bits), rebooting for %6 ms")
          .arg(line_->name).arg(saved_.baud).arg(saved_.dataBits).arg(QChar(saved_.parity)).arg(saved_.stopBits)
          .arg(rebootMs));
  // The reboot: neither port answers until it is over.
  rebooting_ = true;
  server_.close();
  // Set-up sockets are children of the QTcpServer. All but the saving session are cut at once; the
  // saving session is disconnected gracefully so "Parameters stored" still gets out.
  for (QTcpSocket* other : server_.findChildren<QTcpSocket*>())
    if (other != s->socket) other->abort();
  modbus_->setDown(true);
  QTimer::singleShot(rebootMs, this, [this] {
    modbus_->setDown(false);
    // Listens again on the port taken before the reboot.
    if (!server_.listen(modbus_->host(), port_)) Log("line " + line_->name + ": set-up port: " + server_.errorString());
    rebooting_ = false;
    Log("line " + line_->name + ": rebooted");
  });
}

}  // namespace sim

#include "comms/Sio.h"

#include <QDir>
#include <QStringList>
#include <algorithm>
#include <map>

#include "common/Globals.h"
#include "common/TextFile.h"

#ifdef Q_OS_UNIX
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <new>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <vector>
#else
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSerialPort>
#include <memory>
#include <new>
#endif

QString SioPortLabel(int Port) { return QStringLiteral("COM") + QString::number(Port + 1); }

QString SioDeviceName(int Port) {
#ifdef Q_OS_WIN
  return SioPortLabel(Port);
#else
  const QString label = SioPortLabel(Port);
  QStringList lines;
  if (!ProgDataDir.isEmpty() && TextFile::ReadLines(QDir(ProgDataDir).filePath(QStringLiteral("SerialPorts.txt")), lines)) {
    for (const QString& raw : lines) {
      const QString line = raw.trimmed();
      if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
      const int eq = line.indexOf(QLatin1Char('='));
      if (eq <= 0) continue;
      if (line.left(eq).trimmed().compare(label, Qt::CaseInsensitive) == 0) {
        const QString dev = line.mid(eq + 1).trimmed();
        if (!dev.isEmpty()) return dev;
      }
    }
  }
  return QStringLiteral("/dev/ttyS") + QString::number(Port);
#endif
}

#ifdef Q_OS_UNIX
// On POSIX systems the ports are driven straight through the terminal driver (termios): a request goes
// to the driver in one write and a reply is taken in as few reads as its bytes arrive in, with no
// event-loop notifiers and no buffering between the driver and the exchange.

namespace {

struct OpenPort {
  int fd = -1;
  int rxQue = 1024;
  int txQue = 1024;
  bool lost = false;
  bool pseudoTerminal = false;  // a virtual port: no modem lines, no line settings
  bool savedValid = false;
  termios saved{};  // the settings found at opening, put back at closing
  std::vector<uint8_t> rx;  // received bytes not yet taken, from rxHead on
  size_t rxHead = 0;
  std::vector<uint8_t> tx;  // queued bytes the driver has not taken yet
  // Bytes handed to the driver of a real line since the last completed drain: they may still be in
  // its queue or the UART's and count as not yet transmitted until a drain has seen them out.
  int undrained = 0;
};

std::map<int, OpenPort>& ports() {
  static std::map<int, OpenPort> table;
  return table;
}

OpenPort* find(int Port) {
  auto it = ports().find(Port);
  return it == ports().end() ? nullptr : &it->second;
}

size_t rxWaiting(const OpenPort& p) { return p.rx.size() - p.rxHead; }

// A failed read or write: the device went away (unplugged, far end closed) unless the driver only had
// nothing to give or take just now.
void noteFailure(OpenPort& p, int err) {
  if (err != EAGAIN && err != EWOULDBLOCK && err != EINTR) p.lost = true;
}

// Moves what the driver holds into the receive buffer, up to its size, without waiting. With VMIN 1 on
// a non-blocking descriptor "nothing yet" is EAGAIN; end of file means the line was hung up.
void pump(OpenPort& p) {
  if (p.lost) return;
  if (p.rxHead == p.rx.size()) {
    p.rx.clear();
    p.rxHead = 0;
  }
  const size_t room = static_cast<size_t>(p.rxQue) - rxWaiting(p);
  if (room == 0) return;
  uint8_t buf[1024];
  const ssize_t n = ::read(p.fd, buf, std::min(room, sizeof buf));
  if (n > 0) {
    p.rx.insert(p.rx.end(), buf, buf + n);
  } else if (n == 0) {
    p.lost = true;
  } else {
    noteFailure(p, errno);
  }
}

// Hands queued bytes to the driver as far as it takes them now.
void push(OpenPort& p) {
  while (!p.tx.empty() && !p.lost) {
    const ssize_t n = ::write(p.fd, p.tx.data(), p.tx.size());
    if (n <= 0) {
      if (n < 0) noteFailure(p, errno);
      return;
    }
    p.tx.erase(p.tx.begin(), p.tx.begin() + n);
    if (!p.pseudoTerminal) p.undrained += static_cast<int>(n);
  }
}

// A pseudo-terminal (a virtual port pair) carries bytes, not a line: the driver keeps 8 data bits and
// no parity whatever is asked, and what is written is at the far end at once.
bool isPseudoTerminal(const QString& device) {
  return QFileInfo(device).canonicalFilePath().startsWith(QLatin1String("/dev/pts/"));
}

speed_t speedFor(int baud) {
  switch (baud) {
    case 110: return B110;
    case 300: return B300;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    default: return B115200;
  }
}

}  // namespace

int SioReset(int Port, int RxQueSize, int TxQueSize) {
  if (Port < 0 || Port > 255) return SIO_NO_SUCH_PORT;
  if (RxQueSize <= 0 || TxQueSize <= 0) return SIO_RANGE;
  if (OpenPort* open = find(Port)) {
    if (!open->lost) return SIO_ALREADY_OPEN;
    // The device went away while the port was open here: drop the dead handle and try afresh.
    SioDone(Port);
  }
  const QString device = SioDeviceName(Port);
  const int fd = ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // Held by another program (or not ours to use), or not there at all.
    return errno == EACCES || errno == EPERM || errno == EBUSY ? SIO_ALREADY_OPEN : SIO_NO_SUCH_PORT;
  }
  termios tio{};
  if (::tcgetattr(fd, &tio) != 0) {  // not a terminal: no port
    ::close(fd);
    return SIO_NO_SUCH_PORT;
  }
  // One program at a time: a port another program holds is refused, and others are refused this one.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return SIO_ALREADY_OPEN;
  }
  ::ioctl(fd, TIOCEXCL);
  OpenPort p;
  p.fd = fd;
  p.saved = tio;
  p.savedValid = true;
  p.rxQue = RxQueSize;
  p.txQue = TxQueSize;
  p.pseudoTerminal = isPseudoTerminal(device);
  // Raw bytes, receiver on, modem status lines ignored, no flow control; 9600 baud 8N1 until set.
  ::cfmakeraw(&tio);
  tio.c_cflag |= CLOCAL | CREAD;
  tio.c_cflag &= ~CRTSCTS;
  tio.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK | PARMRK);
  tio.c_iflag |= IGNPAR;
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  ::cfsetispeed(&tio, B9600);
  ::cfsetospeed(&tio, B9600);
  if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
    ::close(fd);
    return SIO_NO_SUCH_PORT;
  }
  ::tcflush(fd, TCIOFLUSH);
  try {
    p.rx.reserve(static_cast<size_t>(RxQueSize));
    p.tx.reserve(static_cast<size_t>(TxQueSize));
    ports()[Port] = std::move(p);
  } catch (const std::bad_alloc&) {
    ::close(fd);
    return SIO_NO_MEMORY;
  }
  return 0;
}

int SioBaud(int Port, int BaudCode) {
  static const int rates[] = {110, 300, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
  OpenPort* p = find(Port);
  if (!p) return SIO_NOT_OPEN;
  if (BaudCode < 0 || BaudCode > 9) return SIO_RANGE;
  termios tio{};
  if (::tcgetattr(p->fd, &tio) != 0) return SIO_LINE_ERROR;
  const speed_t speed = speedFor(rates[BaudCode]);
  if (::cfsetispeed(&tio, speed) != 0 || ::cfsetospeed(&tio, speed) != 0) return SIO_LINE_ERROR;
  return ::tcsetattr(p->fd, TCSANOW, &tio) == 0 ? 0 : SIO_LINE_ERROR;
}

int SioParms(int Port, int Parity, int StopBits, int DataBits) {
  OpenPort* p = find(Port);
  if (!p) return SIO_NOT_OPEN;
  if (Parity < 0 || Parity > 2 || StopBits < 0 || StopBits > 2 || DataBits < 5 || DataBits > 8) return SIO_RANGE;
  // One and a half stop bits is not a setting terminal drivers offer.
  if (StopBits == 1) return SIO_LINE_ERROR;
  termios tio{};
  if (::tcgetattr(p->fd, &tio) != 0) return SIO_LINE_ERROR;
  static const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
  tio.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD);
  tio.c_cflag |= sizes[DataBits - 5];
  if (StopBits == 2) tio.c_cflag |= CSTOPB;
  if (Parity == 1) tio.c_cflag |= PARENB | PARODD;
  if (Parity == 2) tio.c_cflag |= PARENB;
  if (::tcsetattr(p->fd, TCSANOW, &tio) == 0) return 0;
  // A virtual port may refuse the line's shape; it carries the bytes all the same.
  return p->pseudoTerminal ? 0 : SIO_LINE_ERROR;
}

int SioRTS(int Port, char Cmd) {
  OpenPort* p = find(Port);
  if (!p) return SIO_NOT_OPEN;
  // A pseudo-terminal has no modem lines and refuses every time: it is not asked.
  if (p->pseudoTerminal && (Cmd == 'S' || Cmd == 'C')) return SIO_LINE_ERROR;
  int bits = TIOCM_RTS;
  switch (Cmd) {
    case 'S': return ::ioctl(p->fd, TIOCMBIS, &bits) == 0 ? 0 : SIO_LINE_ERROR;
    case 'C': return ::ioctl(p->fd, TIOCMBIC, &bits) == 0 ? 0 : SIO_LINE_ERROR;
    case 'R': {
      int status = 0;
      if (::ioctl(p->fd, TIOCMGET, &status) != 0) return 0;
      return (status & TIOCM_RTS) ? 1 : 0;
    }
    default: return SIO_RANGE;
  }
}

int SioPuts(int Port, const uint8_t* Buffer, int Size) {
  OpenPort* p = find(Port);
  if (!p) return SIO_NOT_OPEN;
  if (p->lost) return SIO_PORT_LOST;
  if (Size < 0 || (Size > 0 && !Buffer)) return SIO_RANGE;
  const int room = std::max(p->txQue - static_cast<int>(p->tx.size()), 0);
  const int n = std::min(Size, room);
  if (n == 0) return 0;
  p->tx.insert(p->tx.end(), Buffer, Buffer + n);
  push(*p);
  if (p->lost) return SIO_PORT_LOST;
  return n;
}

int SioTxQue(int Port) {
  OpenPort* p = find(Port);
  if (!p) return SIO_NOT_OPEN;
  push(*p);
  return static_cast<int>(p->tx.size()) + p->undrained;
}

int SioEvent(int Port, int Mask) {
  OpenPort* p = find(Port);
  if (!p) return SIO_NOT_OPEN;
  if (Mask == EV_TXEMPTY) {
    // Bound: the queue at the slowest speed would take about 10 s; nothing waits longer than 2 s.
    QElapsedTimer t;
    t.start();
    push(*p);
    while (!p->tx.empty() && !p->lost && t.elapsed() < 2000) {
      pollfd w{p->fd, POLLOUT, 0};
      ::poll(&w, 1, 20);
      push(*p);
    }
    if (!p->tx.empty()) return 0;
    // The driver has the bytes; wait until they have left the line (RS-485 drivers switch on RTS).
    if (!p->lost && !p->pseudoTerminal) {
      if (::tcdrain(p->fd) != 0) return 0;
    }
    p->undrained = 0;
    return EV_TXEMPTY;
  }
  if (Mask == EV_RXCHAR) return SioWaitRx(Port, 2000) ? EV_RXCHAR : 0;
  return SIO_RANGE;
}

int SioGetc(int Port) {
  OpenPort* p = find(Port);
  if (!p) return SIO_NOT_OPEN;
  if (rxWaiting(*p) == 0) pump(*p);
  if (rxWaiting(*p) > 0) return p->rx[p->rxHead++];
  return p->lost ? SIO_PORT_LOST : SIO_NO_DATA;
}

int SioDone(int Port) {
  auto it = ports().find(Port);
  if (it == ports().end()) return SIO_NOT_OPEN;
  OpenPort& p = it->second;
  if (!p.lost) {
    if (p.savedValid) ::tcsetattr(p.fd, TCSANOW, &p.saved);
    ::ioctl(p.fd, TIOCNXCL);
  }
  ::close(p.fd);
  ports().erase(it);
  return 0;
}

int SioRxClear(int Port) {
  OpenPort* p = find(Port);
  if (!p) return SIO_NOT_OPEN;
  if (!p->lost) ::tcflush(p->fd, TCIFLUSH);
  p->rx.clear();
  p->rxHead = 0;
  return 0;
}

bool SioWaitRx(int Port, int ms) {
  OpenPort* p = find(Port);
  if (!p || p->lost) return false;
  if (rxWaiting(*p) > 0) return true;
  pollfd r{p->fd, POLLIN, 0};
  // Woken by a byte or by a hang-up (the read then tells which).
  if (::poll(&r, 1, std::max(ms, 0)) > 0) pump(*p);
  return rxWaiting(*p) > 0;
}

bool SioPortLost(int Port) {
  OpenPort* p = find(Port);
  return p && p->lost;
}

bool SioIsOpen(int Port) { return find(Port) != nullptr; }

#else
// Elsewhere (Windows) the ports are driven through Qt SerialPort.

namespace {

struct OpenPort {
  std::unique_ptr<QSerialPort> serial;
  int rxQue = 1024;
  int txQue = 1024;
  bool lost = false;
  bool pseudoTerminal = false;  // a virtual port: no modem lines, no line settings
  QString device;  // what was opened
};

std::map<int, OpenPort>& ports() {
  static std::map<int, OpenPort> table;
  return table;
}

OpenPort* find(int Port) {
  auto it = ports().find(Port);
  return it == ports().end() ? nullptr : &it->second;
}

// A device that was unplugged or whose far end closed reports a resource or read error (the driver
// returns end-of-file or EIO at once, every time); from then on nothing more can come from it.
void checkLost(OpenPort& p) {
  const auto e = p.serial->error();
  if (e == QSerialPort::ResourceError || e == QSerialPort::ReadError) p.lost = true;
}

// A pseudo-terminal (a virtual port pair) carries bytes, not a line: the driver keeps 8 data bits and
// no parity whatever is asked, and the request is meaningless there.
bool isPseudoTerminal(const OpenPort& p) {
  return QFileInfo(p.device).canonicalFilePath().startsWith(QLatin1String("/dev/pts/"));
}

// Moves whatever the driver holds into the port's buffer without waiting.
void pump(OpenPort& p) {
  if (p.lost || p.serial->bytesAvailable() > 0) return;
  p.serial->waitForReadyRead(0);
  checkLost(p);
}

}  // namespace

int SioReset(int Port, int RxQueSize, int TxQueSize) {
  if (Port < 0 || Port > 255) return SIO_NO_SUCH_PORT;
  if (RxQueSize <= 0 || TxQueSize <= 0) return SIO_RANGE;
  if (OpenPort* open = find(Port)) {
    if (!open->lost) return SIO_ALREADY_OPEN;
    // The device went away while the port was open here: drop the dead handle and try afresh.
    SioDone(Port);
  }
  OpenPort p;
  try {
    p.serial = std::make_unique<QSerialPort>();
  } catch (const std::bad_alloc&) {
    return SIO_NO_MEMORY;
  }
  p.rxQue = RxQueSize;
  p.txQue = TxQueSize;
  p.device = SioDeviceName(Port);
  p.serial->setPortName(p.device);
  p.serial->setReadBufferSize(RxQueSize);
  if (!p.serial->open(QIODevice::ReadWrite)) {
    switch (p.serial->error()) {
      case QSerialPort::PermissionError:  // held by another program (or not ours to use)
      case QSerialPort::OpenError:
        return SIO_ALREADY_OPEN;
      default:
        return SIO_NO_SUCH_PORT;
    }
  }
  p.serial->clear(QSerialPort::AllDirections);
  p.pseudoTerminal = isPseudoTerminal(p);
  ports()[Port] = std::move(p);
  return 0;
}

int SioBaud(int Port, int BaudCode) {
  static const int rates[] = {110, 300, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
  OpenPort* p = find(Port);
  if (!p) return SIO_NOT_OPEN;
  if (BaudCode < 0 || BaudCode > 9) return SIO_RANGE;
  return p->serial->setBaudRate(rates[BaudCode]) ? 0 : SIO_LINE_ERROR;
}

int SioParms(int Port, int Parity, int StopBits, int DataBits) {
  OpenPort* p = find(Port);
  if (!p) return SIO_NOT_OPEN;
  QSerialPort::Parity par;
  switch (Parity) {
    case 0: par = QSerialPort::NoParity; break;
    case 1: par = QSerialPort::OddParity; break;
    case 2: par = QSerialPort::EvenParity; break;
    default: return SIO_RANGE;
  }
  QSerialPort::StopBits stop;
  switch (StopBits) {
    case 0: stop = QSerialPort::OneStop; break;
    case 1: stop = QSerialPort::OneAndHalfStop; break;
    case 2: stop = QSerialPort::TwoStop; break;
    default: return SIO_RANGE;
  }
  if (DataBits < 5 || DataBits > 8) return SIO_RANGE;
  const bool parityOk = p->serial->setParity(par) || p->pseudoTerminal;
  p->serial->clearError();
  const bool ok = parityOk && p->serial->setStopBits(stop) &&
                  p->serial->setDataBits(static_cast<QSerialPort::DataBits>(DataBits)) &&
                  p->serial->setFlowControl(QSerialPort::NoFlowControl);
  return ok ? 0 : SIO_LINE_ERROR;
}

int SioRTS(int Port, char Cmd) {
  OpenPort* p = find(Port);
  if (!p) return SIO_NOT_OPEN;
  bool ok = true;
  // A pseudo-terminal has no modem lines and refuses every time: it is not asked.
  if (p->pseudoTerminal && (Cmd == 'S' || Cmd == 'C')) return SIO_LINE_ERROR;
  switch (Cmd) {
    case 'S': ok = p->serial->setRequestToSend(true); break;
    case 'C': ok = p->serial->setRequestToSend(false); break;
    case 'R': {
      const bool set = p->serial->isRequestToSend();
      return set ? 1 : 0;
    }
    default: return SIO_RANGE;
  }
  if (!ok) {
    // Devices without modem lines (virtual ports) refuse this; the line stays usable.
    p->serial->clearError();
    return SIO_LINE_ERROR;
  }
  return 0;
}

int SioPuts(int Port, const uint8_t* Buffer, int Size) {
  OpenPort* p = find(Port);
  if (!p) return SIO_NOT_OPEN;
  if (p->lost) return SIO_PORT_LOST;
  if (Size < 0 || (Size > 0 && !Buffer)) return SIO_RANGE;
  const qint64 room = p->txQue - p->serial->bytesToWrite();
  const qint64 n = std::min<qint64>(Size, std::max<qint64>(room, 0));
  if (n == 0) return 0;
  const qint64 written = p->serial->write(reinterpret_cast<const char*>(Buffer), n);
  if (written < 0) {
    checkLost(*p);
    return p->lost ? SIO_PORT_LOST : SIO_LINE_ERROR;
  }
  return static_cast<int>(written);
}

int SioTxQue(int Port) {
  OpenPort* p = find(Port);
  if (!p) return SIO_NOT_OPEN;
  return static_cast<int>(p->serial->bytesToWrite());
}

int SioEvent(int Port, int Mask) {
  OpenPort* p = find(Port);
  if (!p) return SIO_NOT_OPEN;
  if (Mask == EV_TXEMPTY) {
    // Bound: the queue at the slowest speed would take about 10 s; nothing waits longer than 2 s.
    // What the driver takes at once needs no wait (a request is a few bytes).
    if (!p->lost) p->serial->flush();
    checkLost(*p);
    QElapsedTimer t;
    t.start();
    while (p->serial->bytesToWrite() > 0 && !p->lost && t.elapsed() < 2000) {
      p->serial->waitForBytesWritten(20);
      checkLost(*p);
    }
    if (p->serial->bytesToWrite() > 0) return 0;
    return EV_TXEMPTY;
  }
  if (Mask == EV_RXCHAR) return SioWaitRx(Port, 2000) ? EV_RXCHAR : 0;
  return SIO_RANGE;
}

int SioGetc(int Port) {
  OpenPort* p = find(Port);
  if (!p) return SIO_NOT_OPEN;
  pump(*p);
  char c;
  if (p->serial->bytesAvailable() > 0 && p->serial->getChar(&c)) return static_cast<uint8_t>(c);
  return p->lost ? SIO_PORT_LOST : SIO_NO_DATA;
}

int SioDone(int Port) {
  auto it = ports().find(Port);
  if (it == ports().end()) return SIO_NOT_OPEN;
  if (it->second.serial->isOpen()) it->second.serial->close();
  ports().erase(it);
  return 0;
}

int SioRxClear(int Port) {
  OpenPort* p = find(Port);
  if (!p) return SIO_NOT_OPEN;
  pump(*p);
  p->serial->clear(QSerialPort::Input);
  p->serial->readAll();
  return 0;
}

bool SioWaitRx(int Port, int ms) {
  OpenPort* p = find(Port);
  if (!p || p->lost) return false;
  if (p->serial->bytesAvailable() > 0) return true;
  p->serial->waitForReadyRead(std::max(ms, 0));
  checkLost(*p);
  return p->serial->bytesAvailable() > 0;
}

bool SioPortLost(int Port) {
  OpenPort* p = find(Port);
  return p && p->lost;
}

bool SioIsOpen(int Port) { return find(Port) != nullptr; }

#endif  // Q_OS_UNIX

#include "comms/Sio.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSerialPort>
#include <QStringList>
#include <map>
#include <memory>
#include <new>

#include "common/Globals.h"
#include "common/TextFile.h"

#ifndef Q_OS_WIN
#include <termios.h>
#endif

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
#ifndef Q_OS_WIN
    // The driver has the bytes; wait until they have left the line (RS-485 drivers switch on RTS).
    if (!p->lost && p->serial->handle() >= 0) tcdrain(p->serial->handle());
#endif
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

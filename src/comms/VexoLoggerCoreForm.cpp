#include "comms/VexoLoggerCoreForm.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QThread>
#include <QWidget>
#include <cmath>
#include <limits>

#include "comms/Installation.h"
#include "comms/ModbusFrames.h"
#include "comms/Sio.h"
#include "comms/TcpConnection.h"
#include "common/Clock.h"
#include "common/DateTimeUtil.h"
#include "common/Dialogs.h"
#include "common/Globals.h"
#include "common/TextFile.h"
#include "common/WriteErrors.h"

TVexoLoggerCoreForm* VexoLoggerCoreForm = nullptr;

namespace {
MeterNumberLookup g_lookup;
SerialLineMeterLookup g_lineMeter;
// Longest sleep between looks at the clock while waiting; a wait that takes a whole slice lets the
// window repaint before the next.
constexpr int kWaitSliceMs = 20;
constexpr qint64 kNsPerMs = 1000000;

// The next sleep of a wait with leftNs nanoseconds to go: whole milliseconds (the sockets' and serial
// port's unit), rounded to the nearest, at most one slice; 0 once less than half a millisecond is left.
// The wait thus ends within half a millisecond of its time-out. Reading the clock in whole milliseconds
// and rounding the last sleep up would instead add half a millisecond on average to every silent
// exchange, which over a scan of 246 numbers is a noticeable part of a second.
int SliceUntil(qint64 leftNs) {
  if (leftNs < kNsPerMs / 2) return 0;
  return static_cast<int>(std::min<qint64>((leftNs + kNsPerMs / 2) / kNsPerMs, kWaitSliceMs));
}

// A response time in milliseconds from two readings of Clock::NowMSecs (0 outside the 32-bit range, as
// DateTimeDiff gives).
int ResponseMs(qint64 start, qint64 stop) {
  const qint64 diff = stop - start;
  return diff >= std::numeric_limits<int32_t>::min() && diff <= std::numeric_limits<int32_t>::max() ? int(diff) : 0;
}
}  // namespace

void SetMeterNumberLookup(MeterNumberLookup lookup) { g_lookup = std::move(lookup); }
void SetSerialLineMeterLookup(SerialLineMeterLookup lookup) { g_lineMeter = std::move(lookup); }

void LetWindowPaint() {
  if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

TVexoLoggerCoreForm& Core() {
  if (!VexoLoggerCoreForm) VexoLoggerCoreForm = new TVexoLoggerCoreForm(QCoreApplication::instance());
  return *VexoLoggerCoreForm;
}

TVexoLoggerCoreForm::TVexoLoggerCoreForm(QObject* parent) : QObject(parent) {
  setObjectName(QStringLiteral("VexoLoggerCoreForm"));
  if (!VexoLoggerCoreForm) VexoLoggerCoreForm = this;  // the one core, whoever creates it
  MessageNo = 0;
  MessageNoReturned = 0;
}

TVexoLoggerCoreForm::~TVexoLoggerCoreForm() {
  releaseClient();
  if (VexoLoggerCoreForm == this) VexoLoggerCoreForm = nullptr;
}

// ---- Frames ----------------------------------------------------------------------------------------

uint16_t TVexoLoggerCoreForm::CRCArray16(const uint8_t* Text, int High) { return ::CRCArray16(Text, High); }
void TVexoLoggerCoreForm::EndianSwap(uint16_t& ValueIn) { ::EndianSwap(ValueIn); }
int32_t TVexoLoggerCoreForm::HexToInt(const QString& HexNum) { return ::HexToInt(HexNum); }
float TVexoLoggerCoreForm::floattosingle(const QString& FPValue) { return ::floattosingle(FPValue); }
int32_t TVexoLoggerCoreForm::DateTimeDiff(const QDateTime& Start, const QDateTime& Stop) {
  return ::DateTimeDiff(Start, Stop);
}

// ---- Serial link -----------------------------------------------------------------------------------

bool TVexoLoggerCoreForm::ConnectToPort(int TempPort) {
  const int code = SioReset(TempPort, 1024, 1024);
  if (code < 0) {
    PortLabel = SioPortLabel(TempPort);
    QString text;
    if (code == SIO_NO_SUCH_PORT) text = QStringLiteral("Cannot find Port - ");
    if (code == SIO_ALREADY_OPEN) text = QStringLiteral("Port already open - ");
    if (code == SIO_NO_MEMORY) text = QStringLiteral("Cannot allocate memory - ");
    if (!text.isEmpty()) WriteErrors(text, PortLabel, 2);
    return false;
  }
  const int baud = SioBaud(TempPort, 5);
  if (baud < 0) {
    WriteErrors(QStringLiteral("SioBaud error - Code = "), QString::number(baud), 2);
    SioDone(TempPort);  // a half-configured port is not left open
    return false;
  }
  StopBits = TempStopBits == 1 ? 0 : TempStopBits;
  const int parms = SioParms(TempPort, Parity, StopBits, 8);
  if (parms < 0) {
    WriteErrors(QStringLiteral("SioParms error - Code = "), QString::number(parms), 2);
    SioDone(TempPort);
    return false;
  }
  return true;
}

bool TVexoLoggerCoreForm::SendSerialRequest(const std::array<uint8_t, 8>& Request) {
  // RTS enables the RS-485 driver for the request. Once the transmit queue is empty the driver is held
  // 1 ms longer, so that the last byte has left the line before it lets go. A port without modem lines
  // (a virtual port) refuses RTS: it has no driver to hold, and the wait would only delay the reply.
  const bool driverEnabled = SioRTS(Port, 'S') == 0;
  const int queued = SioPuts(Port, Request.data(), 8);
  if (SioTxQue(Port) > 1) SioEvent(Port, EV_TXEMPTY);
  if (driverEnabled) QThread::usleep(1000);
  SioRTS(Port, 'C');
  return queued == 8;
}

// Waits for the next reply byte on Port until COMRTO ms have passed since startMs (by the real clock,
// or by the program's clock when that runs ahead). Sleeps in the driver until a byte is there, so a
// reply is taken in as few reads as its bytes arrive in; a byte already waiting at the time-out is
// still taken.
static int getReplyByte(const QElapsedTimer& since, qint64 startMs) {
  for (;;) {
    const qint64 elapsedNs = std::max<qint64>(since.nsecsElapsed(), (Clock::NowMSecs() - startMs) * kNsPerMs);
    const int wait = SliceUntil(qint64(COMRTO) * kNsPerMs - elapsedNs);
    const bool arrived = SioWaitRx(Port, wait);
    const int c = SioGetc(Port);
    if (c >= 0) return c;
    if (c != SIO_NO_DATA) return c;  // port gone or closed: nothing more will come
    if (wait == 0) return SIO_NO_DATA;
    // The window repaints when a whole slice passed without a byte; a reply that is on its way is
    // read at once (the exchange's event-loop turn at its end lets the window catch up).
    if (!arrived) LetWindowPaint();
  }
}

int TVexoLoggerCoreForm::getValue(TDevice_Value* Devices, int High) {
  if (!Devices || High < 0) return NoValue;
  TDevice_Value& d = Devices[0];
  // Every failure leaves the no-value marker in both results, so a caller taking ValSingle never
  // sees the reading of an earlier request.
  d.Value = NoValue;
  d.ValSingle = NoValueF;
  d.HexValue.clear();
  const int replyLen = d.RegCount == 1 ? 7 : 9;
  // A late reply to an earlier request must not be taken for this one's.
  SioRxClear(Port);
  if (!SendSerialRequest(SerialRequest(d.Device, d.FnCode, d.Reg1, d.RegCount))) {
    Clock::ProcessEvents();
    return NoValue;
  }
  // The response time is timed on the millisecond clock, which costs no local-time conversion.
  const qint64 startMs = Clock::NowMSecs();
  QElapsedTimer since;
  since.start();
  uint8_t reply[9] = {};
  for (int i = 0; i < replyLen; ++i) {
    const int c = getReplyByte(since, startMs);
    if (c < 0) {  // time-out or lost port: ResponseTime keeps its previous value
      Clock::ProcessEvents();
      return NoValue;
    }
    reply[i] = static_cast<uint8_t>(c);
  }
  int result = NoValue;
  // The address byte is not compared: a meter answering under another number is still this reply;
  // but not a reply from the number of another meter polled on this port, which is that meter's reply
  // coming late (after its own request timed out) and would put its value in this meter's place.
  const bool otherMeter = reply[0] != static_cast<uint8_t>(d.Device & 0xFF) && g_lineMeter && g_lineMeter(Port, reply[0]);
  if (!otherMeter && reply[1] == static_cast<uint8_t>(d.FnCode & 0xFF) && ReplyCrcOk(reply, replyLen)) {
    if (replyLen == 7) {
      d.Value = DecodeOneRegister(reply[3], reply[4], d.NumFormat);
      d.HexValue = BytesToHex(reply + 3, 2);
      result = d.Value;
    } else {
      DecodeTwoRegisters(reply + 3, d.NumFormat, d);
      result = 0;
    }
  }
  d.ResponseTime = static_cast<int>(Clock::NowMSecs() - startMs);
  Clock::ProcessEvents();
  return result;
}

int TVexoLoggerCoreForm::SetRegister1(int MeterNumber, int RegisterNumber, int Value) {
  const QString unknown = QStringLiteral("Unknown error writing to Register ") + QString::number(RegisterNumber) +
                          QStringLiteral(" in Device ");
  // Only 0..246 fit a meter number or setting; a negative value would go out as its low byte.
  if (Value > 246 || Value < 0) {
    Dialogs::Info(QStringLiteral("Cannot write values above 246 - you are trying to write ") + QString::number(Value));
    WriteErrors(QStringLiteral("Cannot write values above 246 - you are trying to write"), QString::number(Value), 2);
    return NoValue;
  }
  // Registers 0..511 can be addressed; anything else would write a different register.
  if (RegisterNumber < 0 || RegisterNumber > 511 || !SioIsOpen(Port)) {
    WriteErrors(unknown, QString::number(MeterNumber), 2);
    Dialogs::Info(unknown + QString::number(MeterNumber));
    return NoValue;
  }
  const int regHigh = RegisterNumber > 255 ? 1 : 0;
  const std::array<uint8_t, 8> request =
      SerialRequest(MeterNumber, 6, regHigh * 256 + (RegisterNumber - regHigh * 256), Value);
  SioRxClear(Port);
  if (!SendSerialRequest(request)) {
    if (SioPortLost(Port)) return NoValue;  // the device went away: as silent as a meter that does not answer
    WriteErrors(unknown, QString::number(MeterNumber), 2);
    Dialogs::Info(unknown + QString::number(MeterNumber));
    return NoValue;
  }
  const qint64 startMs = Clock::NowMSecs();
  QElapsedTimer since;
  since.start();
  // The reply is either the 8-byte echo or a 5-byte exception (function code with its top bit set).
  uint8_t reply[8] = {};
  int len = 8;
  for (int i = 0; i < len; ++i) {
    const int c = getReplyByte(since, startMs);
    if (c < 0) return NoValue;  // silent meter: the caller decides what to tell the operator
    reply[i] = static_cast<uint8_t>(c);
    if (i == 1 && (reply[1] & 0x80)) len = 5;
  }
  if (reply[1] == 0x86) {
    if (!ReplyCrcOk(reply, 5)) return NoValue;
    if (reply[2] == 2) {
      WriteErrors(QStringLiteral("Unable to write to Register ") + QString::number(RegisterNumber) + QStringLiteral(" in Device "),
                  QString::number(MeterNumber) + QStringLiteral("  Read-only?"), 2);
    } else if (RegisterNumber != 126) {
      WriteErrors(unknown, QString::number(MeterNumber), 2);
    }
    return NoValue;
  }
  // An acknowledgement echoes function, register and value (the address is not compared, as for
  // reads) with a valid CRC; anything else is not an acknowledgement.
  if (len != 8 || !ReplyCrcOk(reply, 8)) return NoValue;
  for (int i = 1; i <= 5; ++i)
    if (reply[i] != request[static_cast<size_t>(i)]) return NoValue;
  return Value;
}

// ---- TCP link --------------------------------------------------------------------------------------

void TVexoLoggerCoreForm::releaseClient() {
  delete Client;  // closes the connection
  Client = nullptr;
}

bool TVexoLoggerCoreForm::connectClient(const QString& host, const uint8_t* request, int n) {
  // The connection object is kept from one request to the next; only its socket is new.
  if (Client) Client->close();
  else Client = new TcpConnection;
  ClientHost = host;
  Client->connectToHost(host, static_cast<quint16>(ModbusTcpPortFor(host)), request, n);
  QElapsedTimer t;
  t.start();
  while (Client->state() != TcpConnection::Connected) {
    if (Client->state() == TcpConnection::Unconnected) return false;  // refused, unreachable
    const int wait = SliceUntil(qint64(ConnectTO) * kNsPerMs - t.nsecsElapsed());
    if (wait == 0) {
      Client->close();
      return false;
    }
    if (!Client->waitForConnected(wait)) LetWindowPaint();
  }
  return true;
}

void TVexoLoggerCoreForm::reportLostLink(const QString& address) {
  // A scan or units check holds Logging while it uses a link, but nothing is being logged then.
  if (Logging && !LinkHeldByTool) {
    WriteErrors(QStringLiteral("Connection lost to "), address + QStringLiteral("  Restore connection if possible"), 1);
    WriteErrors(QStringLiteral("Tellux will now run very slowly - 20 secs to respond to anything!"), QString(), 1);
    WriteErrors(QStringLiteral("If you restore the connection all will return to normal"), QString(), 1);
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String("VexoLoggerUIF") && w->isVisible()) {
          w->activateWindow();
          w->setFocus();
        }
      }
    }
    UserStop = true;
  } else {
    WriteErrors(QStringLiteral("Connection lost to "), address + QStringLiteral("  (not logging) Restore connection if possible"), 1);
  }
}

bool TVexoLoggerCoreForm::ConnectToIP(const QString& Address) {
  if (connectClient(Address.trimmed())) return true;
  reportLostLink(Address);
  return false;
}

bool TVexoLoggerCoreForm::DisReConnectIP() { return reconnectWith(nullptr, 0); }

bool TVexoLoggerCoreForm::reconnectWith(const uint8_t* request, int n) {
  const QString host = Client ? ClientHost : IPAddress.trimmed();
  if (connectClient(host, request, n)) return true;
  reportLostLink(IPAddress);
  return false;
}

bool TVexoLoggerCoreForm::DisConnectIP(const QString&) {
  if (!Client) return false;
  releaseClient();
  return true;
}

bool TVexoLoggerCoreForm::readExactly(int n, uint8_t* out, QString& err) {
  // The clock runs from the first look that finds the bytes not there yet (a reply's body has
  // normally come with its header, and then no clock is read).
  QElapsedTimer t;
  while (Client->bytesAvailable() < n) {
    if (Client->state() != TcpConnection::Connected) {
      err = Client->errorString();
      return false;
    }
    if (!t.isValid()) t.start();
    const int wait = SliceUntil(qint64(RTOLI) * kNsPerMs - t.nsecsElapsed());
    if (wait == 0) {
      // A reply already waiting in the socket is taken, even when this process was held up past the
      // time-out before it looked (a busy machine).
      Client->waitForReadyRead(0);
      if (Client->bytesAvailable() >= n) break;
      err = QStringLiteral("Read timed out.");
      return false;
    }
    if (!Client->waitForReadyRead(wait)) LetWindowPaint();
  }
  return Client->read(out, n) == n;
}

void TVexoLoggerCoreForm::getValuesIP(TDevice_Value* Devices, int High) {
  if (!Devices || High < 0) return;
  if (High > 0) WriteErrors(QStringLiteral("error - Device Count = "), QString::number(High + 1), 2);
  TDevice_Value& d = Devices[0];
  const bool isWrite = d.FnCode == 6;
  const int toWrite = d.Value;
  const std::array<uint8_t, 12> request =
      TcpRequest(MessageNo, d.Device, d.FnCode, d.Reg1, isWrite ? toWrite : d.RegCount);
  const int expected = isWrite ? 6 : 2 * d.RegCount + 3;
  d.MessageNumber = MessageNo;
  d.Value = NoValue;
  d.ValSingle = NoValueF;
  d.HexValue.clear();
  // The texts of the failure records, made only for a failure.
  auto meter = [&d] { return QString::number(d.Device); };
  auto rtoli = [] { return QStringLiteral("  RTOLI = ") + QString::number(RTOLI) + QStringLiteral(".  Meter "); };

  // The response time runs from the end of sending, so reconnecting does not count towards it.
  qint64 start = 0;
  // The request goes to the new connection with the connect: a connection made at once takes it at
  // once (and no wait for the connect is needed); otherwise it is sent as soon as the connection is made.
  const bool fits = !isWrite || (toWrite >= 0 && toWrite <= 255);
  reconnectWith(fits ? request.data() : nullptr, fits ? 12 : 0);
  QString err;
  bool written = false;
  if (!fits) {
    err = QStringLiteral("value ") + QString::number(toWrite) + QStringLiteral(" does not fit one byte");
  } else if (!Client || Client->state() != TcpConnection::Connected) {
    err = QStringLiteral("Not connected.");
  } else {
    // What the connection did not take with the connect goes now; waiting is for a full send buffer
    // (twelve bytes on a fresh connection go out at once).
    if (Client->bytesToWrite() > 0) Client->flush();
    if (Client->bytesToWrite() > 0 && Client->state() == TcpConnection::Connected) {
      QElapsedTimer t;
      t.start();
      while (Client->bytesToWrite() > 0 && Client->state() == TcpConnection::Connected && t.elapsed() < RTOLI)
        Client->waitForBytesWritten(kWaitSliceMs);
    }
    written = Client->bytesToWrite() == 0 && Client->state() == TcpConnection::Connected;
    start = Clock::NowMSecs();
    if (!written) err = Client->state() == TcpConnection::Connected ? QStringLiteral("Write timed out.") : Client->errorString();
  }
  if (!written) {
    WriteErrors(QStringLiteral("IO Error writing device values: ") + err + rtoli(), meter(), 0);
  } else {
    uint8_t header[6], body[255];
    bool ok = readExactly(6, header, err);
    if (ok) ok = readExactly(header[5], body, err);
    if (!ok) {
      WriteErrors(QStringLiteral("IO Error reading device values: ") + err + rtoli(), meter(), 0);
      WriteErrors(QStringLiteral("No Write error - ") + CRLF + QStringLiteral("Sent:  ") + BytesInDecimal(request.data(), 12),
                  QStringLiteral(" "), 0);
    } else {
      // The exchange is over and the next request makes a new connection anyway: this one is closed at
      // once, so that the adapter takes the close while the reply is being decoded here.
      Client->close();
      MessageNoReturned = header[1];
      const int n = header[5];
      const uint8_t* b = body;
      // A reply with another function code (an exception keeps the request's in its low bits) answers
      // some other request, as the serial path also holds.
      const bool otherExchange = MessageNoReturned != MessageNo ||
                                 (n > 0 && b[0] != static_cast<uint8_t>(d.Device & 0xFF)) ||
                                 (n > 1 && (b[1] & 0x7F) != static_cast<uint8_t>(d.FnCode & 0x7F));
      if (!otherExchange) {
        if (n == 3) {
          WriteErrors(QStringLiteral("No response from Meter ") + QString::number(request[6]) + CRLF + QStringLiteral(" on ") +
                          ClientHost + QStringLiteral("  Sent:  ") + BytesInDecimal(request.data(), 12) + CRLF +
                          QStringLiteral(" Recd Data2: ") + BytesInDecimal(b, 3),
                      QStringLiteral(" "), 0);
        }
        if (n == 5 && expected == 5) {
          d.Value = DecodeOneRegister(b[3], b[4], d.NumFormat);
          d.HexValue = BytesToHex(b + 3, 2);
        } else if (n == 6 && expected == 6) {
          d.Value = toWrite;
          d.ValSingle = static_cast<float>(toWrite);
        } else if (n == 7 && expected == 7) {
          DecodeTwoRegisters(b + 3, d.NumFormat, d);
        } else {
          WriteErrors(QStringLiteral("Meter: ") + meter() + QStringLiteral("   Bytes expected: ") + QString::number(expected) +
                          QStringLiteral("   Bytes returned: ") + QString::number(n),
                      QStringLiteral(" "), 0);
        }
      }
      d.ResponseTime = ResponseMs(start, Clock::NowMSecs());
    }
  }
  MessageNo = MessageNo >= 255 ? 0 : MessageNo + 1;
  Clock::ProcessEvents();
}

// ---- OTHERMETERS -----------------------------------------------------------------------------------

float TVexoLoggerCoreForm::getValuesOTH(int I, int J) {
  int number = 0;
  if (!g_lookup || !g_lookup(I, J, number)) return NoValueF;
  return getValuesOTHMeter(number);
}

float TVexoLoggerCoreForm::getValuesOTHMeter(int MeterNumber) {
  const QString formatError = QStringLiteral("OtherMeters File error.  Please check the file format");
  // The other program rewrites the file in place, so a reading may meet a line it is still writing.
  // While logging that is recorded (once per round) and the meter gives no value this time.
  auto badLine = [&](const QString& line) {
    if (!InLoggingLoop) {
      Dialogs::Info(formatError);
      return NoValueF;
    }
    static int recordedRound = -1;
    if (recordedRound != LoggingRound) {
      recordedRound = LoggingRound;
      QString shown = line.left(40);
      for (QChar& c : shown)
        if (c.unicode() < 32 || c.unicode() > 126) c = QLatin1Char('?');
      WriteErrors(formatError, OtherMetersFile + QStringLiteral(": ") + shown, 0);
    }
    return NoValueF;
  };
  QStringList lines;
  if (!TextFile::ReadLines(UserFile(OtherMetersFile), lines)) {
    // Not there (yet) or unreadable: the other program has not written it. No reading.
    WriteErrors(formatError, OtherMetersFile, 0);
    return NoValueF;
  }
  for (const QString& line : lines) {
    if (line.trimmed().isEmpty()) continue;
    const int tab1 = line.indexOf(QLatin1Char('\t'));
    bool ok = false;
    const int number = (tab1 < 0 ? line : line.left(tab1)).trimmed().toInt(&ok);
    if (!ok) return badLine(line);
    if (number != MeterNumber) continue;
    const int tab2 = tab1 < 0 ? -1 : line.indexOf(QLatin1Char('\t'), tab1 + 1);
    const double v = tab2 < 0 ? 0.0 : FS.toDouble(line.mid(tab2 + 1).trimmed(), &ok);
    // The value must be a finite number a single can hold.
    if (tab2 < 0 || !ok || !std::isfinite(v) || std::fabs(v) > 3.4e38) return badLine(line);
    return static_cast<float>(v);
  }
  return NoValueF;
}

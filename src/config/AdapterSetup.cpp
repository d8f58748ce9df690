/*
 * Finds this PC's IPv4 address, checks dotted adapter addresses, sets up NET485 adapters over
 * Telnet and tests the link to each adapter in the grid. DoTelnet opens two connections through
 * TelnetLink. The first only collects the banner, which ParseBanner and BannerVersion turn into a
 * version that picks the key script. Net485Keys turns the whole script into keys before the second
 * connection types them one at a time. TelnetLink passes every received byte through a
 * TelnetDecoder, which keeps the text and hands back the refusals to send. TestConnections walks
 * the grid, calls DoTelnet for TCP adapters in CAds that are not yet configured, and records the
 * results in the ConnectionTest.
 */
#include "config/AdapterSetup.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHostAddress>
#include <QLabel>
#include <QMetaEnum>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QVector>
#include <QWidget>

#include "comms/CommsGlobals.h"
#include "comms/Installation.h"
#include "comms/Sio.h"
#include "comms/VexoLoggerCoreForm.h"
#include "common/Clock.h"
#include "common/DateTimeUtil.h"
#include "common/Dialogs.h"
#include "common/Globals.h"
#include "common/TextFile.h"
#include "common/WriteErrors.h"
#include "config/ConfigFile.h"

const QString NoTCPIPConnection = QStringLiteral("No TCP/IP Connection");
// Empty until set elsewhere; while it is empty, TestConnections calls FindPCIP at the start of
// each run.
QString PCIPAddress;

namespace {
// When set, FindPCIP takes its candidate addresses from here instead of from the network
// interfaces.
std::function<QStringList()> g_addressSource;

// Lists the IPv4 entries of interfaces that are up, running and not loopback, in the order Qt
// gives the interfaces and their entries; IPv6 entries are skipped.
QStringList interfaceAddresses() {
  QStringList out;
  for (const QNetworkInterface& i : QNetworkInterface::allInterfaces()) {
    const auto f = i.flags();
    if (!(f & QNetworkInterface::IsUp) || !(f & QNetworkInterface::IsRunning) || (f & QNetworkInterface::IsLoopBack))
      continue;
    for (const QNetworkAddressEntry& e : i.addressEntries())
      if (e.ip().protocol() == QAbstractSocket::IPv4Protocol) out << e.ip().toString();
  }
  return out;
}

// Accepts one to three ASCII digits worth at most 255, so "007" gives 7 while "", "-1", " 1" and
// "256" fail; value is written before the range test, even when that test then fails.
bool isOctet(const QString& part, int& value) {
  static const QRegularExpression digits(QStringLiteral("^[0-9]{1,3}$"));
  if (!digits.match(part).hasMatch()) return false;
  value = part.toInt();
  return value <= 255;
}
}  // namespace

// ---- addresses ---------------------------------------------------------------------------------------

void ParseIP(const QString& IPString, IPOctets& Octets) {
  Octets = {0, 0, 0, 0};
  if (!IPString.contains(QLatin1Char('.'))) return;  // not a dotted address
  const QStringList parts = IPString.split(QLatin1Char('.'));
  bool valid = parts.size() == 4;
  // The loop stops at the first bad part; the octets after it stay 0, and the one that failed may
  // hold its out-of-range value.
  for (int i = 0; valid && i < 4; ++i) valid = isOctet(parts[i], Octets[static_cast<size_t>(i)]);
  if (!valid) Octets[0] = 999;
}

// Each candidate is parsed again by QHostAddress, so a test-source text that is not IPv4 is passed
// over; the first one that parses is returned in Qt's own text form.
QString FindPCIP() {
  const QStringList addresses = g_addressSource ? g_addressSource() : interfaceAddresses();
  for (const QString& a : addresses) {
    QHostAddress h;
    if (h.setAddress(a) && h.protocol() == QAbstractSocket::IPv4Protocol) return h.toString();
  }
  return NoTCPIPConnection;
}

void SetLocalAddressSource(std::function<QStringList()> source) { g_addressSource = std::move(source); }

// ---- Telnet ------------------------------------------------------------------------------------------

namespace {
// All waits are in milliseconds and are cut into kSliceMs slices, so LetWindowPaint runs between
// slices.
constexpr int kTelnetConnectMs = 500;
constexpr int kBannerMaxMs = 10000;
constexpr int kBannerMaxBytes = 64 * 1024;
constexpr int kKeyAnswerMs = 500;  // longest wait for the device to answer one key
constexpr int kKeyGapMs = 5;
constexpr int kSliceMs = 20;

// A Telnet client that strips option negotiation from what it receives and refuses every option asked.
class TelnetLink {
 public:
  // False when the connection was not made within the time-out (TimedOut tells which failure).
  bool Connect(const QString& host, int port) {
    // The connect runs asynchronously. The loop polls in 20 ms slices until the link is up, until
    // it is refused (the socket drops back to unconnected and TimedOut stays false), or until 500
    // ms pass, when it aborts and sets TimedOut.
    socket_.connectToHost(QHostAddress(host), static_cast<quint16>(port));
    QElapsedTimer t;
    t.start();
    while (socket_.state() != QAbstractSocket::ConnectedState) {
      if (socket_.state() == QAbstractSocket::UnconnectedState) return false;
      if (t.elapsed() >= kTelnetConnectMs) {
        TimedOut = true;
        socket_.abort();
        return false;
      }
      socket_.waitForConnected(kSliceMs);
      LetWindowPaint();
    }
    return true;
  }
  bool Connected() const { return socket_.state() == QAbstractSocket::ConnectedState; }
  // Takes whatever has arrived; true when something did.
  bool Pump() {
    // Every read goes through the decoder, even an empty one, and its refusals are written back at
    // once, so the device's negotiation is answered while the text is being read.
    const QByteArray bytes = socket_.readAll();
    const QByteArray refusals = decoder_.Feed(bytes);
    if (!refusals.isEmpty()) socket_.write(refusals);
    return !bytes.isEmpty();
  }
  // Waits up to ms for bytes or the end of the link; true when bytes came.
  bool WaitForBytes(int ms) {
    QElapsedTimer t;
    t.start();
    for (;;) {
      if (Pump()) return true;
      if (!Connected() || t.elapsed() >= ms) return false;
      // Each wait is capped at one slice and at the time left, so the total never runs far past
      // ms.
      socket_.waitForReadyRead(static_cast<int>(std::min<qint64>(kSliceMs, ms - t.elapsed())));
      LetWindowPaint();
    }
  }
  // The banner: everything until the device ends the link, at most 10 s and 64 KiB.
  void ReadBanner() {
    QElapsedTimer t;
    t.start();
    // The normal end is the device closing the link; otherwise the loop stops after 10 s or once
    // 64 KiB of text is held.
    while (Connected() && t.elapsed() < kBannerMaxMs && Text().size() < kBannerMaxBytes) {
      socket_.waitForReadyRead(kSliceMs);
      Pump();
      LetWindowPaint();
    }
    // A last pump takes bytes that arrived with the close. One pump can add a whole read, so the
    // text is cut back to 64 KiB afterwards.
    Pump();
    if (Text().size() > kBannerMaxBytes) Text().truncate(kBannerMaxBytes);
  }
  bool Send(char key) {
    // Writes one byte and waits up to kKeyAnswerMs for it to leave the socket's buffer; false when
    // the write is refused or the byte is still queued.
    if (socket_.write(&key, 1) != 1) return false;
    QElapsedTimer t;
    t.start();
    while (socket_.bytesToWrite() > 0 && Connected() && t.elapsed() < kKeyAnswerMs) socket_.waitForBytesWritten(kSliceMs);
    return socket_.bytesToWrite() == 0;
  }
  void Close() {
    if (socket_.state() != QAbstractSocket::UnconnectedState) {
      // disconnectFromHost can leave the socket closing while data waits to go out; abort then
      // drops it, so the link is unconnected on return.
      socket_.disconnectFromHost();
      if (socket_.state() != QAbstractSocket::UnconnectedState) socket_.abort();
    }
  }
  QString ErrorClass() const {
    // The name of the socket's last SocketError value, such as "ConnectionRefusedError", for the
    // I/O failure messages.
    return QString::fromLatin1(QMetaEnum::fromType<QAbstractSocket::SocketError>().valueToKey(socket_.error()));
  }

  // What the device sent, negotiation removed.
  QByteArray& Text() { return decoder_.Text; }
  // Set only by Connect, when the time-out rather than a refusal ended the attempt.
  bool TimedOut = false;

 private:
  TelnetDecoder decoder_;
  QTcpSocket socket_;
};

void diag(const QString& line) { AppendDiagnostic({line}); }

// Shows the text to the operator and appends the same line to the diagnostic record.
void showAndRecord(const QString& text) {
  Dialogs::Info(text);
  diag(text);
}
}  // namespace

QByteArray TelnetDecoder::Feed(const QByteArray& Bytes) {
  enum : quint8 { IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240 };
  QByteArray refusals;
  auto refuse = [&](quint8 command, quint8 option) {
    refusals.append(static_cast<char>(IAC)).append(static_cast<char>(command)).append(static_cast<char>(option));
  };
  // state_ lasts between calls, so a command split across reads, such as IAC in one read and DO 24
  // in the next, still decodes.
  for (char ch : Bytes) {
    const auto c = static_cast<quint8>(ch);
    switch (state_) {
      case Data:
        if (c == IAC) state_ = Command;
        else Text.append(ch);
        break;
      case Command:
        if (c == IAC) Text.append(ch), state_ = Data;  // an escaped 255 is data
        else if (c == DO || c == DONT || c == WILL || c == WONT) command_ = c, state_ = Option;
        else if (c == SB) state_ = Sub;
        else state_ = Data;
        break;
      case Option:
        // Every option the device offers or asks for is refused; its refusals need no answer.
        if (command_ == DO) refuse(WONT, c);
        // For example, IAC DO 24 yields IAC WONT 24 and IAC WILL 1 yields IAC DONT 1; DONT and
        // WONT just return to Data.
        if (command_ == WILL) refuse(DONT, c);
        state_ = Data;
        break;
      // Subnegotiation bytes are dropped up to IAC SE; an IAC followed by anything else goes back
      // into the subnegotiation.
      case Sub:
        if (c == IAC) state_ = SubIac;
        break;
      case SubIac:
        state_ = c == SE ? Data : Sub;
        break;
    }
  }
  return refusals;
}

Net485Banner ParseBanner(const QByteArray& Text) {
  Net485Banner b;
  QString s = QString::fromLatin1(Text);
  s.remove(QLatin1Char('\0'));
  // CRLF becomes LF before lone CRs are replaced, so one CRLF ends one line, not two.
  s.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
  b.Lines = s.split(QLatin1Char('\n'));
  while (!b.Lines.isEmpty() && b.Lines.first().trimmed().isEmpty()) b.Lines.removeFirst();
  while (!b.Lines.isEmpty() && b.Lines.last().trimmed().isEmpty()) b.Lines.removeLast();
  // Tested case-sensitively on the raw bytes, so "Version" alone does not count.
  b.HasVersion = Text.contains("version");
  // BannerVersion reads the Latin-1 text with its NULs still in place, so its offsets count them.
  b.VersionText = BannerVersion(QString::fromLatin1(Text), &b.VersionOk, &b.Version);
  return b;
}

bool Net485Keys(const QStringList& ScriptLines, const QString& MyParity, int StopBitCount, QVector<Net485Key>& Keys) {
  Keys.clear();
  // The first two lines are a header and are never typed.
  if (ScriptLines.size() < 2) return false;
  for (const QString& raw : ScriptLines.mid(2)) {
    if (raw.trimmed().isEmpty()) continue;
    Net485Key k;
    // The prefixes are tested in this order on the untrimmed line, so "crX" is a carriage return
    // and a line with a leading space types a space.
    if (raw.startsWith(QLatin1String("cr"))) {
      k.Key = '\r';
      k.Record = QStringLiteral(" : ");
    } else if (raw.startsWith(QLatin1String("NOE"))) {
      // For example, "Even" gives 'E' and an empty parity gives 'N'.
      k.Key = MyParity.isEmpty() ? 'N' : MyParity.at(0).toLatin1();
      k.Record = QString(QLatin1Char(k.Key));
    } else if (raw.startsWith(QLatin1String("Stop"))) {
      // Only the first digit is taken: 2 gives '2', but 10 gives '1'.
      k.Key = QString::number(StopBitCount).at(0).toLatin1();
      k.Record = QString(QLatin1Char(k.Key));
    } else {
      k.Key = raw.at(0).toLatin1();
      k.Record = QString(QLatin1Char(k.Key));
    }
    Keys << k;
  }
  return !Keys.isEmpty();
}

QString BannerVersion(const QString& Banner, bool* Found, double* Number) {
  // For example, in "version: 3.3" the offset at+9 skips the word and two more characters, and mid
  // takes "3.3".
  const int at = static_cast<int>(Banner.indexOf(QLatin1String("version")));
  *Found = at >= 0;
  *Number = 0;
  if (at < 0) return QString();
  const QString v = Banner.mid(at + 9, 3);
  // One or more digits, then optionally a dot and more digits: "3.3" and "12." match, while "3a"
  // and " 33" do not.
  static const QRegularExpression numeric(QStringLiteral("^[0-9]+(\\.[0-9]*)?$"));
  bool ok = numeric.match(v).hasMatch();
  // A C-locale conversion: "." is the decimal point whatever the operator's locale.
  if (ok) *Number = v.toDouble(&ok);
  // A non-number clears Found, but its three characters are still returned for the record.
  if (!ok) *Found = false;
  return v;
}

bool DoTelnet(const QString& IPAddress, const QString& MyParity, QLabel* TryConnectLbl, QWidget* Form) {
  const QString address = IPAddress.trimmed();
  const int port = TelnetPortSetting();
  const QString unable = QStringLiteral("Unable to establish Telnet connection to; ");

  // 1-3: the banner, on a first connection that the device ends.
  QByteArray banner;
  {
    // The first link lives only in this block, so its socket is gone before the second link opens.
    TelnetLink first;
    if (!first.Connect(address, port)) {
      WriteErrors(unable, address, 1);
      return false;
    }
    first.ReadBanner();
    banner = first.Text();
    Clock::Wait(50);
    first.Close();
    Clock::Wait(50);
  }
  const Net485Banner parsed = ParseBanner(banner);
  // The first banner line shares the label's line and the rest follow; value(0) gives an empty
  // text when the banner had no lines.
  QStringList block{QStringLiteral("Telnet response:       ") + parsed.Lines.value(0)};
  block << parsed.Lines.mid(1);
  AppendDiagnostic(block);
  // A banner without "version" gets the same message as a failed connection.
  if (!parsed.HasVersion) {
    WriteErrors(unable, address, 1);
    return false;
  }
  // 4: the script by the software version.
  const QString versionText = parsed.VersionText;
  diag(QStringLiteral("Extracted Version:     ") + versionText);
  if (!parsed.VersionOk) return false;  // not a number: the banner above says what the device sent
  // Exactly 2.5 takes the old script and 2.6 takes the new one.
  const QString file = parsed.Version > 2.5 ? Net485ScriptNew : Net485ScriptOld;
  const QString path = QDir(MainDirectory).filePath(file);
  // 5-6: the whole script is checked before anything is typed.
  if (!QFileInfo::exists(path)) {
    showAndRecord(QStringLiteral("Cannot find :") + file);
    return false;
  }
  diag(QStringLiteral("Telnet Config File:     ") + file);
  QStringList script;
  QVector<Net485Key> keys;
  // The whole script must read and yield at least one key before the second connection opens, so a
  // bad file types nothing.
  if (!TextFile::ReadLines(path, script) || !Net485Keys(script, MyParity, TempStopBits, keys)) {
    showAndRecord(file + QStringLiteral(" format error"));
    return false;
  }

  // 7: the keys, each answered by the device before the next one goes.
  auto fail = [&](const QString& text) {
    if (TryConnectLbl) TryConnectLbl->hide();
    showAndRecord(text);
    return false;
  };
  const QString ioFailure = QStringLiteral("I/O failure - Class = ");
  const QString checkConnections = QStringLiteral(" Please check connections to ") + address;
  TelnetLink link;
  if (!link.Connect(address, port)) {
    // TimedOut separates a time-out from a refusal; a refusal reports the socket's error class
    // instead.
    if (link.TimedOut)
      return fail(QStringLiteral("Connection to ") + address + QStringLiteral(" timed out - Please check connections.") +
                  QStringLiteral("  Is it connected to other software?") + QStringLiteral("  Also check Adapter Timeout"));
    return fail(ioFailure + link.ErrorClass() + checkConnections);
  }
  QString record;
  for (const Net485Key& k : keys) {
    // Drains and answers anything pending before each key, so negotiation that arrived late is not
    // left unanswered.
    link.Pump();
    if (!link.Connected() || !link.Send(k.Key)) return fail(ioFailure + link.ErrorClass() + checkConnections);
    record += k.Record;
    // The device answers every key (an echo or its next prompt); a hang-up before it did means the key
    // was not taken. A device that stays silent is given the benefit of the doubt.
    if (link.WaitForBytes(kKeyAnswerMs)) {
      // After the first answer, keeps reading while more bytes come within 5 ms of each other, so
      // the whole answer is taken before the next key.
      while (link.WaitForBytes(kKeyGapMs)) {
      }
    } else if (!link.Connected()) {
      return fail(ioFailure + link.ErrorClass() + checkConnections);
    }
    Clock::Wait(kKeyGapMs);
  }
  link.Close();

  // 8: the record of what was typed.
  AppendDiagnostic({QStringLiteral("Updated:       ") + DiagDateTime(Clock::Now()), QStringLiteral("IPAddress:     ") + address,
                    QStringLiteral("S/W Version:   ") + AppVersion, QStringLiteral("NET485 Config: ") + record,
                    QStringLiteral("NET485 S/W Version: ") + versionText, QString()});
  // 9: the reboot.
  Dialogs::Info(QStringLiteral("NET485 at ") + address +
                QStringLiteral(" reconfigured - Click OK then wait 5 seconds for device to reboot..."));
  if (TryConnectLbl) {
    TryConnectLbl->setText(QStringLiteral("Rebooting ") + address);
    TryConnectLbl->show();
    TryConnectLbl->repaint();
  }
  if (Form) Form->setEnabled(false);
  // 100 waits of 50 ms give the 5 seconds the message promises, with the form disabled throughout.
  for (int i = 0; i < 100; ++i) Clock::Wait(50);
  if (Form) Form->setEnabled(true);
  if (TryConnectLbl) TryConnectLbl->hide();
  return true;
}

// ---- connection test ---------------------------------------------------------------------------------

void TestConnections(ConnectionTest& Test) {
  // Each run resets only these results; ConfigChanged and MeterConfigChanged are only ever set, so
  // they build up across runs.
  Test.AllConnectedOK = true;
  Test.Count = 0;
  Test.Stopped = false;
  const QString pc = PCIPAddress.isEmpty() ? FindPCIP() : PCIPAddress;
  // At most 26 rows, one per letter A to Z.
  for (int row = 0; row < Test.Addresses.size() && row < 26; ++row) {
    const QString address = Test.Addresses[row].trimmed();
    if (address.isEmpty() || address.endsWith(QLatin1String("DELETED"))) continue;
    ++Test.Count;
    if (Test.TryConnectLbl) {
      Test.TryConnectLbl->setText(QStringLiteral("Connecting to: ") + address);
      Test.TryConnectLbl->show();
      Test.TryConnectLbl->repaint();
    }
    LetWindowPaint();
    auto failed = [&](const QString& text) {
      Test.AllConnectedOK = false;
      Dialogs::Info(text);
      LetWindowPaint();
    };
    const QString couldNot = QStringLiteral("Could not connect to ") + address;
    if (address.startsWith(QLatin1String("COM"), Qt::CaseInsensitive)) {
      bool ok = false;
      // Reads up to three digits after "COM": "COM12" is port index 11, while "COM0" or "COMX"
      // fail without an attempt.
      const int number = address.mid(3, 3).toInt(&ok);
      if (ok && number >= 1 && Core().ConnectToPort(number - 1)) {
        // A port that opened is released again at once through SioDone.
        SioDone(number - 1);
      } else {
        failed(couldNot);
      }
    } else if (address.startsWith(QLatin1String("OTH"), Qt::CaseInsensitive)) {
      // No link is opened for an "OTH" row; it passes when OtherMeters.txt exists.
      if (!QFileInfo::exists(UserFile(QStringLiteral("OtherMeters.txt")))) failed(couldNot);
    } else {
      // Without a PC address the whole test ends here: Stopped is set and neither summary message
      // is shown.
      if (pc == NoTCPIPConnection) {
        if (Test.TryConnectLbl) Test.TryConnectLbl->hide();
        Dialogs::Info(QStringLiteral("There is no TCP/IP connection to this PC") + CRLF +
                      QStringLiteral("Establish a connection and restart ") + AppName);
        Test.Stopped = true;
        return;
      }
      IPOctets octets;
      ParseIP(address, octets);
      if (octets[0] == 999 || octets[0] == 0) {
        failed(address + QStringLiteral(" is not a valid format"));
      } else if (!Core().ConnectToIP(address)) {
        failed(QStringLiteral("Could not connect this PC (") + pc + QStringLiteral(") to ") + address);
      } else {
        // The test only checks that the link opens; the address is stored in IPAddress and the
        // link is closed again at once.
        IPAddress = address;
        Core().DisConnectIP(address);
        // Row 0 is 'A' and row 2 is 'C'. An adapter belongs to this row when the second character
        // of its address entry is that letter and the text from index 5 on is this address.
        const QChar letter = QLatin1Char(static_cast<char>('A' + row));
        for (int i = 0; i < CAdCount && i < CAds.size(); ++i) {
          Ad& a = CAds[i];
          if (a.AddressEntry.size() < 2 || a.AddressEntry.at(1) != letter || a.AddressEntry.mid(5).trimmed() != address)
            continue;
          // An adapter that is already configured ends the search untouched; otherwise the first
          // match is configured and the search ends.
          if (a.AdConfigured) break;
          // With AutoConfig485 the set-up result decides between "Local" and "Public"; without it
          // the adapter is marked configured with no set-up, and both change flags are set.
          if (Test.AutoConfig485) {
            if (DoTelnet(address, SysParity, Test.TryConnectLbl, Test.Form)) {
              a.LocalPublic = QStringLiteral("Local");
            } else {
              a.LocalPublic = QStringLiteral("Public");
              diag(DiagDateTime(Clock::Now()) + QStringLiteral(" IP Address ") + a.AddressEntry + QStringLiteral(" Not Local NET485"));
            }
            Test.ConfigChanged = true;
          } else {
            Test.ConfigChanged = true;
            Test.MeterConfigChanged = true;
          }
          a.AdConfigured = true;
          break;
        }
      }
    }
    if (Test.TryConnectLbl) Test.TryConnectLbl->hide();
  }
  // AllConnectedOK stays true when nothing was tested, so the count is checked first and
  // OnAllConnected runs only when at least one adapter was tested and all passed.
  if (Test.Count == 0) {
    Dialogs::Info(QStringLiteral("No adapters to test!"));
  } else if (Test.AllConnectedOK) {
    Dialogs::Info(QStringLiteral("All adapters connected OK"));
    if (Test.OnAllConnected) Test.OnAllConnected();
  }
}

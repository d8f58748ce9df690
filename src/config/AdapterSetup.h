#pragma once
// Reaching and setting up the adapters from the configuration: this PC's own address, the format check
// of a TCP adapter's address, the NET485 set-up over its Telnet port, and the connection test of every
// adapter in the adapter grid. The configuration form and the SC board window call these; they show
// their messages through the Dialogs seam and record in KVDiagnostic.txt.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>

class QLabel;
class QWidget;

// ---- addresses ---------------------------------------------------------------------------------------

using IPOctets = std::array<int, 4>;
// Splits a dotted IPv4 address into its four numbers. Octets[0] is 0 for a text without any ".", and
// 999 for anything else that is not exactly four parts of digits only, each 0 to 255.
void ParseIP(const QString& IPString, IPOctets& Octets);

// This PC's address text when it has none.
extern const QString NoTCPIPConnection;  // "No TCP/IP Connection"
// This PC's address, found once by whoever shows it (the configuration form, at its creation).
extern QString PCIPAddress;
// The first IPv4 address of an interface that is up, running and not loopback, or "No TCP/IP Connection".
QString FindPCIP();
// Tests replace where the addresses come from (dotted IPv4 texts in the machine's order); nullptr
// restores the network interfaces.
void SetLocalAddressSource(std::function<QStringList()> source);

// ---- NET485 set-up -----------------------------------------------------------------------------------

// Key script files in MainDirectory.
const QString Net485ScriptOld = QStringLiteral("Net485Config23.txt");  // software 2.5 or older
const QString Net485ScriptNew = QStringLiteral("Net485Config33.txt");  // software above 2.5

// One command of a key script: the key typed and what the record of keys shows for it.
struct Net485Key {
  char Key = 0;
  QString Record;
};
// The keys a script's lines type: "cr" a carriage return (" : "), "NOE" the first letter of the parity
// name, "Stop" the first digit of StopBitCount, anything else its first character. Blank lines are
// skipped. False ("format error") when the two header lines are missing or no command follows them.
bool Net485Keys(const QStringList& ScriptLines, const QString& MyParity, int StopBitCount, QVector<Net485Key>& Keys);

// Takes apart what the device's set-up port sends: option negotiation is removed from the text, and
// every option the device offers or asks for is refused. Bytes may arrive in any pieces.
class TelnetDecoder {
 public:
  // Feeds received bytes; returns the refusals to send back (IAC WONT or IAC DONT and the option).
  QByteArray Feed(const QByteArray& Bytes);
  QByteArray Text;  // the device's text so far

 private:
  enum State { Data, Command, Option, Sub, SubIac } state_ = Data;
  quint8 command_ = 0;
};

// What a banner tells: its lines (line ends of any kind, NULs dropped, blank lines around it trimmed),
// whether it names a "version" at all, and the version read from it (VersionOk for a number).
struct Net485Banner {
  QStringList Lines;
  bool HasVersion = false;
  QString VersionText;
  bool VersionOk = false;
  double Version = 0;
};
Net485Banner ParseBanner(const QByteArray& Text);

// Reads the version that follows the first "version" of a banner (three characters, 9 after the word's
// start). Ok only for a number read with "." as the decimal point.
QString BannerVersion(const QString& Banner, bool* Found, double* Number);

// Reconfigures the NET485 at IPAddress for the parity MyParity ("None"/"Even") and TempStopBits: reads
// its banner on the set-up port (the TelnetPort installation setting, 9999 by default), picks the key
// script by the software version, types it and waits 5 seconds for the device to reboot, showing
// "Rebooting <address>" in TryConnectLbl meanwhile (Form is disabled for the wait). True when the whole
// script was typed; every failure is shown and recorded.
bool DoTelnet(const QString& IPAddress, const QString& MyParity, QLabel* TryConnectLbl = nullptr,
              QWidget* Form = nullptr);

// ---- connection test ---------------------------------------------------------------------------------

// The connection test of the adapter grid, on the configuration form's working copy CAds.
struct ConnectionTest {
  // The address column of adapter-grid rows 1 to 26 (row n carries the prefix letter 'A' + n - 1).
  QStringList Addresses;
  bool AutoConfig485 = true;  // "Configure NET485 adapters"
  QLabel* TryConnectLbl = nullptr;
  QWidget* Form = nullptr;
  // Called when every adapter connected (the first-time instructions move on).
  std::function<void()> OnAllConnected;

  // Results.
  bool AllConnectedOK = true;
  int Count = 0;
  bool ConfigChanged = false;       // a TCP adapter became configured
  bool MeterConfigChanged = false;  // ... without the NET485 set-up
  bool Stopped = false;             // this PC has no address: the test ended at the first TCP adapter
};
// Opens and closes the link to every adapter of the grid; a TCP adapter not yet configured gets the
// NET485 set-up when AutoConfig485 is ticked and becomes "Local" (set up) or "Public" (not).
void TestConnections(ConnectionTest& Test);

#pragma once
// Running meter-sim and its peers from a test: the simulator (optionally on a socat pty pair), one-shot
// peer programs, and raw exchanges over TCP or the pty. Every wait is bounded.
#include <QByteArray>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// Modbus CRC-16, low byte first, appended to the frame (the tests' own, independent of the simulator).
QByteArray WithCrc(const QByteArray& frame);
QByteArray Bytes(std::initializer_list<int> b);

class SimProcess {
 public:
  SimProcess();
  ~SimProcess();
  // Starts socat and returns the two ends: the simulator's and the client's.
  bool startPty();
  QString simPty() const { return dir_.path() + "/sim"; }
  QString clientPty() const { return dir_.path() + "/client"; }
  // Starts meter-sim and waits for its ready line.
  bool start(const QStringList& args);
  QString endpoint(const QString& name) const { return endpoints_.value(name); }
  quint16 port(const QString& name) const;
  // Sends a command on standard input and returns the reply lines up to "ok"/"error".
  QStringList command(const QString& cmd);
  // Sends a signal and waits for the exit; returns the exit code, or -1 when it did not end.
  int stop(int signal);
  QString stderrText();
  QString tempPath(const QString& name) const { return dir_.path() + "/" + name; }
  QString readyLine;

 private:
  QTemporaryDir dir_;
  std::unique_ptr<QProcess> socat_, sim_;
  QMap<QString, QString> endpoints_;
  QByteArray out_, err_;
};

struct PeerResult {
  int exitCode = -1;
  QString out;
};
// Runs a program to its end (killed after timeoutMs).
PeerResult RunPeer(const QString& program, const QStringList& args, int timeoutMs = 20000);
// Runs the pymodbus client script of this folder.
PeerResult RunPymodbus(const QStringList& args);

struct Received {
  QByteArray bytes;
  bool closed = false;  // the peer closed the connection
  bool connected = false;
};
// Connects, sends the request and collects what comes back until `want` bytes arrived, the peer closed,
// or quietMs passed without a byte. A test expecting a reply passes its length as `want` and returns as
// soon as it is there; only a test expecting silence waits out the (short) kSilenceMs.
// `want` kWholeFrame: as many bytes as the reply's 6-byte header announces.
constexpr int kSilenceMs = 300;
constexpr int kWholeFrame = -1;
Received TcpExchange(quint16 port, const QByteArray& request, int want, int quietMs = 3000);
// The same over a serial device (the client end of the pty pair).
Received PtyExchange(const QString& device, const QByteArray& request, int want, int quietMs = 3000);
// A TCP request: transaction number, unit and PDU.
QByteArray TcpRequest(int transaction, int unit, const QByteArray& pdu);

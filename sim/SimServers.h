#pragma once
// The transports of the simulator: Modbus RTU on a serial device, Modbus TCP on an address and port, and
// the set-up port of the serial-device server that a TCP line stands in for.
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSerialPort>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include "SimModel.h"

namespace sim {

// Writes one diagnostic line to standard error.
void Log(const QString& text);

class RtuServer : public QObject {
  Q_OBJECT
 public:
  RtuServer(Line* line, bool verbose, QObject* parent = nullptr);
  bool start(QString* err);
  QString endpoint() const { return line_->endpoint; }

 private:
  void onReadyRead();
  void onGap();
  void processBuffer(bool atGap);
  void dispatch(const QByteArray& frame);
  void reopen();

  Line* line_;
  bool verbose_;
  QSerialPort port_;
  QByteArray buf_;
  QTimer gap_, reopen_;
};

class TcpServer : public QObject {
  Q_OBJECT
 public:
  TcpServer(Line* line, bool verbose, QObject* parent = nullptr);
  bool start(QString* err);
  // Stops listening and drops every connection (true), or listens again on the same port (false).
  bool setDown(bool down);
  QHostAddress host() const { return host_; }
  quint16 port() const { return port_; }

 private:
  void onNewConnection();
  void onReadyRead(QTcpSocket* s);

  Line* line_;
  bool verbose_;
  QTcpServer server_;
  QHostAddress host_;
  quint16 port_ = 0;
  QList<QPointer<QTcpSocket>> sockets_;
};

// The serial-device server's set-up port: a banner with the software version, then (after Enter within
// the set-up wait) a menu driven by single keys and answers ended by carriage return. Saving stores the
// serial settings on the line and reboots the device: both its ports are closed for the reboot pause.
class SetupServer : public QObject {
  Q_OBJECT
 public:
  struct Settings {
    int baud = 9600;
    int dataBits = 8;
    char parity = 'N';
    int stopBits = 1;
    int modbusPort = 502;
  };
  SetupServer(Line* line, TcpServer* modbus, QObject* parent = nullptr);
  QString version = "6.1";  // the device's software version (three characters)
  int setupWaitMs = 3000;   // time after the banner for Enter before the device hangs up
  int rebootMs = 3000;
  quint16 requestedPort = 9999;
  bool configured = false;  // settings saved at least once
  // Faults of the set-up port (control command "setup"): a banner without a version, a version that is
  // not a number, a port that accepts and never speaks, a hang-up after N keys of a session, and Telnet
  // option requests sent on connection (the refusals received are counted).
  bool noVersion = false;
  bool badVersion = false;
  bool silent = false;
  int hangupAfter = -1;
  bool negotiate = false;
  int refusals = 0;
  bool start(QString* err);
  quint16 port() const { return port_; }
  bool rebooting() const { return rebooting_; }
  Settings settings() const;

 private:
  struct Session;
  void onNewConnection();
  void onBytes(Session* s);
  void onKey(Session* s, char c);
  void ask(Session* s);
  void showMenu(Session* s);
  void save(Session* s);
  QStringList questions() const;

  Line* line_;
  TcpServer* modbus_;
  QTcpServer server_;
  quint16 port_ = 0;
  bool rebooting_ = false;
  Settings saved_;
};

}  // namespace sim

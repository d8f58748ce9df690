#pragma once
// Child processes the communication tests talk to: socat pty pairs, pymodbus servers and scripted fake
// peers (tests/peers). Each is ended when its object goes, and every wait is bounded.
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

// A child process started with a pipe on its standard input (peers exit when it closes) that prints
// "READY" or "READY <port>" once serving.
class Peer {
 public:
  ~Peer();
  bool start(const QString& program, const QStringList& args, int timeoutMs = 15000);
  // A script in tests/peers run with /usr/bin/python3.
  bool startPython(const QString& script, const QStringList& args, int timeoutMs = 15000);
  int port() const { return port_; }
  void stop();
  QString output() const { return out_; }

 private:
  std::unique_ptr<QProcess> proc_;
  int port_ = 0;
  QString out_;
};

// Two connected virtual serial devices (socat pty pair). a() is the program's end, b() the peer's.
class PtyPair {
 public:
  ~PtyPair();
  bool start();
  QString a() const { return a_; }
  QString b() const { return b_; }
  void kill();  // the device vanishes

 private:
  QTemporaryDir dir_;
  std::unique_ptr<QProcess> proc_;
  QString a_, b_;
};

// Makes ProgDataDir a fresh directory of the test environment root and maps COM<Port+1> to device
// there (SerialPorts.txt).
void MapComPort(const QString& progDataDir, int port, const QString& device);

// "0104020001" style hexadecimal to bytes.
QByteArray Hex(const char* text);

#pragma once
// meter-sim as a child of a test, optionally on a socat pty pair: started with its ready line read,
// driven through its standard input, and ended (with socat) when the object goes.
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

class MeterSim {
 public:
  ~MeterSim();
  static bool Built();
  // Starts socat; ComDevice() is the program's end, SimDevice() the simulator's.
  bool StartPty();
  QString ComDevice() const { return dir_.path() + "/com"; }
  QString SimDevice() const { return dir_.path() + "/sim"; }
  // Starts meter-sim with args and waits for its ready line.
  bool Start(const QStringList& args);
  QString Endpoint(const QString& name) const { return endpoints_.value(name); }
  int Port(const QString& name) const { return endpoints_.value(name).section(':', -1).toInt(); }
  // A control command; the reply lines up to the one starting "ok" or "error".
  QStringList Command(const QString& cmd);
  // The "status" line of a line, e.g. "line tcp tcp 127.0.0.1:4000 parity=E stop=2 ...".
  QString Status(const QString& line);
  // Points the program's installation settings in progDataDir at this simulator: Installation.txt with
  // its "tcp" line's port and that line's set-up port (port 1, where nothing listens, when it has none),
  // and, after StartPty, SerialPorts.txt reaching the pty as COM4.
  bool WriteSettings(const QString& progDataDir) const;

 private:
  QTemporaryDir dir_;
  std::unique_ptr<QProcess> socat_, sim_;
  QMap<QString, QString> endpoints_;
  QByteArray out_;
};

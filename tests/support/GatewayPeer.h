#pragma once
// The stand-in SMS gateway (tests/peers/sms_gateway.py) as a child of the test: started on a free
// port, told how to answer, and asked what it received. Ended with its object (or with the test).
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QVector>
#include <memory>

class GatewayPeer {
 public:
  ~GatewayPeer();
  bool start();
  int port() const { return port_; }
  QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }
  // "ok", "refuse", "http500", "nobar", "redirect", "hang" or "close" (see the script).
  void setMode(const QString& mode);
  // Every request received so far, in order.
  QVector<QJsonObject> requests() const;
  void stop();

 private:
  QTemporaryDir dir_;
  std::unique_ptr<QProcess> proc_;
  int port_ = 0;
};

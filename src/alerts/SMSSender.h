#pragma once
// Sends SMS submissions to the gateway one at a time, in the order given, without ever holding the
// caller: each request runs on the event loop with a bounded time-out, and its outcome is handed to
// OnDone when the answer (or the time-out) comes.
#include <QByteArray>
#include <QDateTime>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QTimer>
#include <deque>
#include <functional>

#include "alerts/AlarmLogic.h"

class QNetworkReply;

struct SMSJob {
  QString URL;
  QByteArray Body;          // holds the credentials: never written anywhere
  QString Original;         // the warning text as given, for the "Unable to send" line
  bool MakerAccount = false;
  bool LimitMessage = false;
  QDateTime MessageTime;
};

class SMSSender : public QObject {
  Q_OBJECT
 public:
  explicit SMSSender(QObject* parent = nullptr);
  ~SMSSender() override;

  // The answer body read at most.
  static constexpr qint64 MaxAnswerBytes = 64 * 1024;

  void Enqueue(const SMSJob& job);
  void SetTimeoutMs(int ms) { timeoutMs_ = ms; }
  int TimeoutMs() const { return timeoutMs_; }
  // A request in flight or waiting.
  bool Busy() const { return current_ != nullptr || !queue_.empty(); }
  int Pending() const { return int(queue_.size()) + (current_ ? 1 : 0); }
  // Lets events run until every request has had its answer or time-out.
  void WaitIdle();

  std::function<void(const SMSJob&, const GatewayAnswer&)> OnDone;

 signals:
  void idle();

 private:
  void startNext();
  void finish();

  QNetworkAccessManager nam_;
  QTimer timer_;
  std::deque<SMSJob> queue_;
  SMSJob job_;
  QNetworkReply* current_ = nullptr;
  QByteArray body_;
  bool overLong_ = false;
  int timeoutMs_ = 15000;
};

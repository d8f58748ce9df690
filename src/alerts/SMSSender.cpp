#include "alerts/SMSSender.h"

#include <QEventLoop>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

SMSSender::SMSSender(QObject* parent) : QObject(parent) {
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, [this] {
    if (current_) current_->abort();  // finished follows, with an error: no answer
  });
}

SMSSender::~SMSSender() {
  OnDone = nullptr;
  if (current_) {
    current_->disconnect(this);
    current_->abort();
    current_->deleteLater();
  }
}

void SMSSender::Enqueue(const SMSJob& job) {
  queue_.push_back(job);
  if (!current_) startNext();
}

void SMSSender::startNext() {
  if (current_) return;
  if (queue_.empty()) {
    emit idle();
    return;
  }
  job_ = queue_.front();
  queue_.pop_front();
  body_.clear();
  overLong_ = false;
  QNetworkRequest req{QUrl(job_.URL)};
  req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
  req.setRawHeader("Accept", "text/html, */*");
  // A redirect is not followed: the body holds the account's credentials.
  req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  QNetworkReply* reply = nam_.post(req, job_.Body);
  current_ = reply;
  connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
    if (reply != current_ || overLong_) return;
    body_ += reply->read(MaxAnswerBytes - body_.size());
    if (body_.size() >= MaxAnswerBytes && reply->bytesAvailable() > 0) {
      overLong_ = true;  // the answer is far longer than any gateway answer: keep what was read
      reply->abort();
    }
  });
  connect(reply, &QNetworkReply::finished, this, [this, reply] {
    if (reply == current_) finish();
  });
  timer_.start(timeoutMs_);
}

void SMSSender::finish() {
  timer_.stop();
  QNetworkReply* reply = current_;
  current_ = nullptr;
  if (!overLong_ && reply->isOpen() && body_.size() < MaxAnswerBytes) body_ += reply->read(MaxAnswerBytes - body_.size());
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  const bool transferred = reply->error() == QNetworkReply::NoError || overLong_;
  // An HTTP error status carries its own network error; a 3xx is no error but no answer either.
  const GatewayAnswer answer = transferred ? ParseGatewayAnswer(status, body_) : GatewayAnswer();
  reply->deleteLater();
  const SMSJob done = job_;
  job_ = SMSJob();
  if (OnDone) OnDone(done, answer);
  startNext();
}

void SMSSender::WaitIdle() {
  if (!Busy()) return;
  QEventLoop loop;
  connect(this, &SMSSender::idle, &loop, &QEventLoop::quit);
  loop.exec();
}

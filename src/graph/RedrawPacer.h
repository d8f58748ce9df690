#pragma once
// Paces the redrawing of a chart fed live by the logging loop. A fast line delivers a reading every
// fraction of a millisecond, and a round of many meters can finish many times a second, while drawing
// a chart costs milliseconds: drawing it for every reading or every round would take more time than
// polling the meters. The first request is drawn at the next turn of the event loop; requests that
// come within the interval after a drawing are gathered into one drawing at the interval's end, so the
// chart always ends up showing the latest values.
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <functional>

class RedrawPacer : public QObject {
 public:
  // The interval of the charts fed by the logging loop: at most two drawings a second. A round at a
  // usual interval (a second or more) is drawn as it comes; a loop running faster is drawn twice a
  // second, so that the time it spends drawing stays small beside the time it spends on its meters.
  static constexpr int LiveIntervalMs = 500;

  RedrawPacer(int intervalMs, std::function<void()> draw, QObject* parent)
      : QObject(parent), interval_(intervalMs), draw_(std::move(draw)) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] {
      last_.start();
      draw_();
    });
  }

  // Asks for a drawing: at the next event-loop turn, or at the end of the interval since the last one.
  void request() {
    if (timer_.isActive()) return;
    const qint64 since = last_.isValid() ? last_.elapsed() : interval_;
    timer_.start(static_cast<int>(std::max<qint64>(0, interval_ - since)));
  }
  bool pending() const { return timer_.isActive(); }

 private:
  int interval_;
  std::function<void()> draw_;
  QTimer timer_;
  QElapsedTimer last_;
};

#pragma once
// Paces the repainting of a top-level window. Qt repaints a window at the first event-loop turn after
// anything in it changed. The logging loop turns the event loop for every exchange with a meter, and
// the main window's memo gains a line for every reading, so on a fast line the window would be
// repainted for nearly every reading, at a cost well above that of polling the meter. While pacing is
// on, the window repaints at most once per interval: a repaint asked for sooner is held back and done
// at the interval's end, so the window always ends up showing its latest contents. Only painting
// waits: input and every other event is handled at once, and the widgets' contents change at once.
//
// It works on the window's update requests: a request held back leaves Qt's record of the dirty
// region (and of a request being on its way) as it is, and the request sent at the interval's end
// paints all of it.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <algorithm>

class WindowRepaintPacer : public QObject {
 public:
  // At most ten repaints a second, as the status window shows the meter being polled.
  static constexpr int IntervalMs = 100;

  explicit WindowRepaintPacer(QWidget* window, int intervalMs = IntervalMs)
      : QObject(window), window_(window), interval_(intervalMs) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] { release(); });
    window->installEventFilter(this);
  }

  // The window's pacer, made on first use (a child of the window, so it goes with it).
  static WindowRepaintPacer* Of(QWidget* window) {
    if (!window) return nullptr;
    for (QObject* child : window->children())
      if (auto* p = dynamic_cast<WindowRepaintPacer*>(child)) return p;
    return new WindowRepaintPacer(window);
  }

  // Turning pacing off paints a repaint held back at once. Turning it on lets the next repaint
  // through at once.
  void setActive(bool on) {
    if (on == active_) return;
    active_ = on;
    last_.invalidate();
    if (!on && timer_.isActive()) {
      timer_.stop();
      release();
    }
  }
  bool active() const { return active_; }
  bool holding() const { return timer_.isActive(); }

  // Pacing for as long as the scope lasts (unless it was on already).
  class Scope {
   public:
    explicit Scope(QWidget* window) : pacer_(Of(window)) {
      if (pacer_ && !pacer_->active()) {
        pacer_->setActive(true);
        owner_ = true;
      }
    }
    ~Scope() {
      if (owner_ && pacer_) pacer_->setActive(false);
    }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    QPointer<WindowRepaintPacer> pacer_;
    bool owner_ = false;
  };

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (watched != window_ || e->type() != QEvent::UpdateRequest || !active_ || releasing_) return false;
    if (timer_.isActive()) return true;  // one is held back already: it paints this one's region too
    if (!last_.isValid() || last_.elapsed() >= interval_) {
      last_.start();
      return false;
    }
    timer_.start(int(std::max<qint64>(0, interval_ - last_.elapsed())));
    return true;
  }

 private:
  // Sends the held-back request: the window paints everything that changed meanwhile.
  void release() {
    if (!window_) return;
    last_.start();
    releasing_ = true;
    QEvent request(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(window_, &request);
    releasing_ = false;
  }

  QPointer<QWidget> window_;
  int interval_;
  bool active_ = false;
  bool releasing_ = false;
  QTimer timer_;
  QElapsedTimer last_;
};

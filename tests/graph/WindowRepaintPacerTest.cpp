#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <memory>

#include "graph/WindowRepaintPacer.h"

namespace {

// A widget that counts its paintings.
class PaintCounter : public QWidget {
 public:
  int paints = 0;

 protected:
  void paintEvent(QPaintEvent*) override {
    ++paints;
    QPainter(this).fillRect(rect(), Qt::white);
  }
};

struct Window {
  std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
  PaintCounter* counter = new PaintCounter;

  Window() {
    auto* layout = new QVBoxLayout(window.get());
    layout->addWidget(counter);
    window->resize(200, 100);
    window->show();
    // The first painting, once the window is shown.
    turnUntil([this] { return counter->paints > 0; });
  }
  static void turn(int times = 5) {
    for (int i = 0; i < times; ++i) QCoreApplication::processEvents();
  }
  // Turns the event loop until the condition holds (a generous bound ends a wait that never would).
  static bool turnUntil(const std::function<bool()>& done) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
  }
};

}  // namespace

TEST(WindowRepaintPacer, HoldsRepaintsBackWithinTheIntervalAndPaintsThemWhenPacingEnds) {
  Window w;
  // An interval no test run reaches: only the end of pacing releases what is held back.
  auto* pacer = new WindowRepaintPacer(w.window.get(), 3600 * 1000);
  EXPECT_EQ(WindowRepaintPacer::Of(w.window.get()), pacer);

  // Not pacing: every change is painted at the next turn.
  int before = w.counter->paints;
  w.counter->update();
  Window::turn();
  EXPECT_EQ(w.counter->paints, before + 1);

  pacer->setActive(true);
  // The first repaint goes through at once ...
  before = w.counter->paints;
  w.counter->update();
  Window::turn();
  EXPECT_EQ(w.counter->paints, before + 1);
  // ... the following ones within the interval wait, however many turns and changes come.
  before = w.counter->paints;
  for (int i = 0; i < 3; ++i) {
    w.counter->update();
    w.counter->repaint();
    Window::turn();
  }
  EXPECT_EQ(w.counter->paints, before);
  EXPECT_TRUE(pacer->holding());

  // Ending pacing paints what was held back, once.
  pacer->setActive(false);
  EXPECT_EQ(w.counter->paints, before + 1);
  EXPECT_FALSE(pacer->holding());
  Window::turn();
  EXPECT_EQ(w.counter->paints, before + 1);

  // And repaints come at once again.
  w.counter->update();
  Window::turn();
  EXPECT_EQ(w.counter->paints, before + 2);
}

TEST(WindowRepaintPacer, PaintsWhatWasHeldBackAtTheIntervalsEndWithoutFurtherRequests) {
  Window w;
  {
    const WindowRepaintPacer::Scope paced(w.window.get());
    WindowRepaintPacer* pacer = WindowRepaintPacer::Of(w.window.get());
    ASSERT_TRUE(pacer->active());
    w.counter->update();
    Window::turn();  // the first repaint, at once
    const int before = w.counter->paints;
    // A change soon after it is held back (unless the machine was so slow that the interval passed in
    // between), then painted at the interval's end with no request after it.
    w.counter->update();
    Window::turn(1);
    EXPECT_TRUE(Window::turnUntil([&] { return !pacer->holding() && w.counter->paints == before + 1; }));
    Window::turn();
    EXPECT_EQ(w.counter->paints, before + 1);
  }
  // The scope ended pacing.
  EXPECT_FALSE(WindowRepaintPacer::Of(w.window.get())->active());
}

TEST(WindowRepaintPacer, AScopeLeavesPacingItDidNotStartOnAndIgnoresAMissingWindow) {
  Window w;
  WindowRepaintPacer* pacer = WindowRepaintPacer::Of(w.window.get());
  pacer->setActive(true);
  { const WindowRepaintPacer::Scope inner(w.window.get()); }
  EXPECT_TRUE(pacer->active());
  const WindowRepaintPacer::Scope none(nullptr);
  EXPECT_EQ(WindowRepaintPacer::Of(nullptr), nullptr);
}

/*
 * Keeps the virtual-clock switch, its time and the wait hook in file-scope state. Now, NowMSecs
 * and Wait read the wall clock until UseVirtual sets the switch, then read and advance that stored
 * time instead. UseReal clears the hook.
 */
#include "common/Clock.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace Clock {
namespace {
bool g_virtual = false;
QDateTime g_now;
std::function<void(int)> g_onWait;
}  // namespace

QDateTime Now() { return g_virtual ? g_now : QDateTime::currentDateTime(); }

qint64 NowMSecs() { return g_virtual ? g_now.toMSecsSinceEpoch() : QDateTime::currentMSecsSinceEpoch(); }

void ProcessEvents() {
  if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void Wait(int ms) {
  if (g_virtual) {
    // A non-positive wait leaves the virtual time unchanged. The hook sees the time already
    // advanced, then pending events run once.
    if (ms > 0) g_now = g_now.addMSecs(ms);
    if (g_onWait) g_onWait(ms);
    ProcessEvents();
    return;
  }
  // With no application instance a real wait returns at once without sleeping.
  if (!QCoreApplication::instance()) return;
  if (ms <= 0) {
    ProcessEvents();
    return;
  }
  // A local event loop blocks without burning the processor and still dispatches window events.
  QEventLoop loop;
  // The timer ends the local loop after ms milliseconds.
  QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
  loop.exec();
}

void UseVirtual(const QDateTime& start) {
  g_virtual = true;
  g_now = start;
}
void UseReal() {
  g_virtual = false;
  g_onWait = nullptr;
}
bool IsVirtual() { return g_virtual; }
// Changing the stored time on the real clock has no lasting effect, because UseVirtual overwrites
// it with start.
void Advance(qint64 ms) { g_now = g_now.addMSecs(ms); }
void SetVirtualNow(const QDateTime& t) { g_now = t; }
void SetOnWait(std::function<void(int)> hook) { g_onWait = std::move(hook); }

}  // namespace Clock

#pragma once
// The program's one source of "now" and its one way to wait while the window keeps processing events.
// Tests switch to a virtual clock: waits then advance the virtual time at once, so hour-long periods
// and day-long schedules run in milliseconds.
#include <QDateTime>
#include <functional>

namespace Clock {

QDateTime Now();
// The same clock as milliseconds since the epoch (UTC): a cheap reading for timing an interval, as it
// needs no conversion to local time.
qint64 NowMSecs();
// Waits ms milliseconds while events run (on the virtual clock: advances the time, runs pending events).
void Wait(int ms);
// Runs pending events once without waiting.
void ProcessEvents();

// Virtual clock control (tests).
void UseVirtual(const QDateTime& start);
void UseReal();
bool IsVirtual();
void Advance(qint64 ms);
void SetVirtualNow(const QDateTime& t);
// Called at every Wait on the virtual clock, after the time has advanced (tests use it to act
// "while" the program waits).
void SetOnWait(std::function<void(int ms)> hook);

}  // namespace Clock

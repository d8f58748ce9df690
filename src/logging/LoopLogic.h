#pragma once
// The rules of going online and of the logging loop that need no window: adapter addresses, the TCP
// time-outs derived from the log interval, the interval as a time span, the log economy test, the retry
// budget and the command-line switches.
#include <QString>
#include <QStringList>
#include <QVector>
#include <cstdint>

#include "config/ConfigRules.h"  // LogIntervalSpan

struct Ad;

// The serial port index of a COM adapter: the number in characters 9 to 11 of its address entry, minus
// one; -1 when there is no number there.
int AdapterPortIndex(const QString& AddressEntry);
// The IP address of a TCP adapter: the address entry without its first five characters.
QString AdapterIPAddress(const QString& AddressEntry);

// ConnectTO = t / AdCount and RTOLI = t / (MeterCount × 1.1), each rounded (half to even), then limited
// to at most 2000 and at least 200 ms; t is the log interval in ms (stored minutes, or minus ms).
void OnlineTimeouts(int LogIntervalVal, int AdCount, int MeterCount, int& ConnectTO, int& RTOLI);

// The log economy test: whether any meter's reading moved by at least E percent from the reading at the
// last line written (a meter last at 0 counts as changed when it is no longer 0). E of 0 is always
// changed.
bool EconomyChanged(const QVector<float>& cur, const QVector<float>& last, double E);

// Whether a retry still fits before the next round is due: the time left must cover `slots` slots.
inline bool RetryFits(int64_t msLeft, int64_t slotCount, int64_t slotMs) { return msLeft >= slotCount * slotMs; }

// The command line: at most two arguments, "/StartLog" and "/LumetraFiles" compared exactly.
enum class CommandLineAction { Nothing, StartLogging, Invalid };
CommandLineAction ParseCommandLine(const QStringList& arguments, QString& message);

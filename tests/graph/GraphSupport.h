#pragma once
// A user directory with a configuration and combined logs written by the program's own log code, and
// the parameter tables the graph looks the axes up in.
#include <QDateTime>
#include <QStringList>
#include <vector>

#include "TestEnv.h"
#include "common/Globals.h"

struct GraphMeter {
  const char* type;
  const char* label;
  int lower;  // -10000: none
  int upper;  // 10000: none
};

// Parameter tables: F (Flow) on the left, T (Temperature) on the right, P (Pressure) on the left.
void SetGraphParams();

// AdConfig lines of one OTHERMETERS adapter holding the meters (limits as integers, so that the file
// reads back under any locale).
QByteArray ConfigFile(const std::vector<GraphMeter>& meters);

// One log row: values in meter order, NoValue for an empty field, written as the logging loop does.
struct LogRow {
  QDateTime t;
  std::vector<double> values;
};

// Starts ZelmorCD2009.txt for the labels (the program's log preparation) and appends the rows (its
// line writer), in the current locale.
void WriteLog(const QStringList& labels, const std::vector<LogRow>& rows);

inline QDateTime At(int hour, int minute, int second = 0) {
  return QDateTime(QDate(2026, 3, 14), QTime(hour, minute, second));
}

/*
 * Pure helpers for the logging loop, sharing no state: reading a port index and IP address from an
 * adapter address entry, deriving connection and read timeouts from the log interval, deciding
 * whether new values differ enough from the last ones, and classifying the program's arguments.
 */
#include "logging/LoopLogic.h"

#include <QRegularExpression>
#include <QTime>
#include <algorithm>
#include <cmath>

#include "common/DateTimeUtil.h"

int AdapterPortIndex(const QString& AddressEntry) {
  static const QRegularExpression digits(QStringLiteral("^\\s*(\\d+)"));
  // Only characters 8 to 10 are examined: their leading digits give a 1-based port made 0-based
  // ("3" gives 2), and no digit gives -1.
  const auto m = digits.match(AddressEntry.mid(8, 3));
  if (!m.hasMatch()) return -1;
  return m.captured(1).toInt() - 1;
}

QString AdapterIPAddress(const QString& AddressEntry) { return AddressEntry.mid(5).trimmed(); }

void OnlineTimeouts(int LogIntervalVal, int AdCount, int MeterCount, int& ConnectTO, int& RTOLI) {
  // A negative interval is already milliseconds; a positive one is minutes, so 1 minute with 4
  // adapters gives 60000 / 4 = 15000, clamped to 2000.
  const double t = LogIntervalVal < 0 ? -double(LogIntervalVal) : double(LogIntervalVal) * 1000.0 * 60.0;
  auto limit = [](double v) {
    const int64_t r = std::isfinite(v) ? RoundHalfEven(std::min(v, 1e12)) : 2000;
    return int(std::max<int64_t>(200, std::min<int64_t>(2000, r)));
  };
  ConnectTO = limit(AdCount > 0 ? t / AdCount : 2000.0);
  RTOLI = limit(MeterCount > 0 ? t / (MeterCount * 1.1) : 2000.0);
}

bool EconomyChanged(const QVector<float>& cur, const QVector<float>& last, double E) {
  if (E == 0) return true;
  const qsizetype n = std::min(cur.size(), last.size());
  for (qsizetype k = 0; k < n; ++k) {
    if (last[k] == 0.0f) {
      if (cur[k] != 0.0f) return true;
    } else if (std::fabs((double(cur[k]) - double(last[k])) / (double(last[k]) + 0.00001)) >= E / 100.0) {
      return true;
    }
  }
  return false;
}

CommandLineAction ParseCommandLine(const QStringList& arguments, QString& message) {
  const QString start = QStringLiteral("/StartLog"), lumetra = QStringLiteral("/LumetraFiles");
  message.clear();
  if (arguments.size() >= 3) {
    message = QStringLiteral("Invalid command line parameter count: ") + QString::number(arguments.size());
    return CommandLineAction::Invalid;
  }
  if (arguments.isEmpty()) return CommandLineAction::Nothing;
  const QString& first = arguments[0];
  if (first != start && first != lumetra) return CommandLineAction::Nothing;
  if (arguments.size() == 2) {
    const QString& second = arguments[1];
    const bool pair = (first == start && second == lumetra) || (first == lumetra && second == start);
    if (!pair) {
      message = QStringLiteral("Invalid command line parameters: ") + first + QStringLiteral(", ") + second;
      return CommandLineAction::Invalid;
    }
    return CommandLineAction::StartLogging;
  }
  // A lone "/LumetraFiles" does nothing, and an unknown first argument is ignored rather than
  // invalid.
  return first == start ? CommandLineAction::StartLogging : CommandLineAction::Nothing;
}

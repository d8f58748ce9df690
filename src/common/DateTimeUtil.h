#pragma once
// Date and time renderings shared by every file and message.
#include <QDateTime>
#include <QString>
#include <cstdint>

// Days since 30 December 1899 with the time of day as the fraction.
double DayNumber(const QDateTime& t);
QDateTime FromDayNumber(double d);

// "dd/mm/yyyy hh:mm:ss" with the locale's date and time separators (diagnostic files).
QString DiagDateTime(const QDateTime& t);
// The locale's date-time text (short date, then long time) that begins memo lines.
QString LocaleDateTimeText(const QDateTime& t);
QChar LocaleDateSeparator();
QChar LocaleTimeSeparator();

// Milliseconds from Start to Stop: whole days between the dates × 86 400 000 plus the difference of the
// milliseconds since midnight. Sets ok false (and returns 0) outside the signed 32-bit range.
int32_t DateTimeDiff(const QDateTime& Start, const QDateTime& Stop, bool* ok = nullptr);

// Rounds to the nearest integer with an exact half going to the even neighbour.
int64_t RoundHalfEven(double v);

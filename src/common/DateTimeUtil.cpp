/*
 * Converts between QDateTime and day numbers counted from 30 Dec 1899, with the time of day as the
 * fraction. Builds date and time texts from the FS locale's separators, and gives millisecond
 * differences and half-even rounding.
 */
#include "common/DateTimeUtil.h"

#include <cmath>
#include <limits>

#include "common/Globals.h"

static const QDate kEpoch(1899, 12, 30);

double DayNumber(const QDateTime& t) {
  const qint64 days = kEpoch.daysTo(t.date());
  const double frac = t.time().msecsSinceStartOfDay() / 86400000.0;
  // Before the epoch the fraction adds to the magnitude: 29 Dec 1899 06:00 has days -1 and frac
  // 0.25, giving -1.25, which FromDayNumber maps back.
  return days >= 0 ? days + frac : days - frac;
}

QDateTime FromDayNumber(double d) {
  const double whole = std::trunc(d);
  const double frac = std::fabs(d - whole);
  qint64 ms = std::llround(frac * 86400000.0);
  qint64 days = static_cast<qint64>(whole);
  // Rounding to milliseconds can reach a whole day, e.g. a fraction of 0.9999999999. That full day
  // is carried into the day count.
  if (ms >= 86400000) {
    ms -= 86400000;
    days += 1;
  }
  return QDateTime(kEpoch.addDays(days), QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms)));
}

static QChar firstSeparator(const QString& fmt, QChar fallback) {
  for (QChar c : fmt)
    if (!c.isLetter() && c != QLatin1Char('\'')) return c == QLatin1Char(' ') ? fallback : c;
  return fallback;
}

QChar LocaleDateSeparator() { return firstSeparator(FS.dateFormat(QLocale::ShortFormat), QLatin1Char('/')); }
QChar LocaleTimeSeparator() { return firstSeparator(FS.timeFormat(QLocale::ShortFormat), QLatin1Char(':')); }

QString DiagDateTime(const QDateTime& t) {
  const QChar ds = LocaleDateSeparator(), ts = LocaleTimeSeparator();
  const QDate d = t.date();
  const QTime h = t.time();
  auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
  // Always day, month, four-digit year, whatever order the locale uses; only the separators follow
  // it.
  return two(d.day()) + ds + two(d.month()) + ds + QStringLiteral("%1").arg(d.year(), 4, 10, QLatin1Char('0')) +
         QLatin1Char(' ') + two(h.hour()) + ts + two(h.minute()) + ts + two(h.second());
}

QString LocaleDateTimeText(const QDateTime& t) {
  QString dateFmt = FS.dateFormat(QLocale::ShortFormat);
  // A two-digit year is widened, so "dd/MM/yy" becomes "dd/MM/yyyy".
  if (!dateFmt.contains(QStringLiteral("yyyy"))) dateFmt.replace(QStringLiteral("yy"), QStringLiteral("yyyy"));
  const QChar ts = LocaleTimeSeparator();
  const QString timeFmt = QStringLiteral("hh") + ts + QStringLiteral("mm") + ts + QStringLiteral("ss");
  return FS.toString(t.date(), dateFmt) + QLatin1Char(' ') + FS.toString(t.time(), timeFmt);
}

int32_t DateTimeDiff(const QDateTime& Start, const QDateTime& Stop, bool* ok) {
  const qint64 diff = Start.date().daysTo(Stop.date()) * 86400000LL +
                      (Stop.time().msecsSinceStartOfDay() - Start.time().msecsSinceStartOfDay());
  // Beyond int32 (about 24.8 days either way) the result is 0 and *ok is false. ok may be null.
  const bool inRange = diff >= std::numeric_limits<int32_t>::min() && diff <= std::numeric_limits<int32_t>::max();
  if (ok) *ok = inRange;
  return inRange ? static_cast<int32_t>(diff) : 0;
}

// Under the default rounding mode, ties go to even: 2.5 gives 2, 3.5 gives 4.
int64_t RoundHalfEven(double v) { return static_cast<int64_t>(std::nearbyint(v)); }

#include "logging/LogFormat.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <iterator>

#include "common/DateTimeUtil.h"
#include "common/FileNumber.h"
#include "common/Globals.h"

const QString CombLogName = QStringLiteral("ZelmorCD2009.txt");
const QString UsageLogName = QStringLiteral("ZelmorUD2009.txt");
const QString ExportDirName = QStringLiteral("Export");
const QString LoggerIsRunningName = QStringLiteral("LoggerIsRunning.txt");

namespace {

const QChar Tab = QLatin1Char('\t');

// Pads a fixed-point text (with "." as its point, or none) with zeros to `decimals` decimals.
QString padDecimals(QString s, int decimals) {
  int dot = s.indexOf(QLatin1Char('.'));
  if (dot < 0) {
    s += QLatin1Char('.');
    dot = s.size() - 1;
  }
  const int have = s.size() - dot - 1;
  if (have < decimals) s += QString(decimals - have, QLatin1Char('0'));
  return s;
}

// "-0.00" and its kin read as a negative number where the value was only a tiny negative.
QString dropNegativeZero(const QString& s) {
  if (!s.startsWith(QLatin1Char('-'))) return s;
  for (QChar c : s.mid(1))
    if (c != QLatin1Char('0') && c != QLatin1Char('.')) return s;
  return s.mid(1);
}

// 10^n as std::pow gives it (every power up to 10^22 is exact in a double), from a table: the loop
// asks for one per value it logs.
double powerOfTen(int n) {
  static constexpr double table[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                     1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  return n >= 0 && n < int(std::size(table)) ? table[n] : std::pow(10.0, n);
}

// Digits of the integer part of |v| (0 when |v| < 1).
int integerDigits(double v) {
  const double a = std::fabs(v);
  if (a < 1.0) return 0;
  return static_cast<int>(std::floor(std::log10(a))) + 1;
}

}  // namespace

QString LogValueText(double v, int precision) {
  if (!std::isfinite(v)) return QString();
  // Below 10^(precision - 2) - 1 the value keeps at least two decimals within its precision, and
  // rounding (by at most half of the last of them) cannot carry it to another power of ten: two
  // decimals it is, without first writing it in scientific form to learn its exponent. This is by far
  // the most common case, and the loop writes one per meter and round.
  if (precision >= 3 && std::fabs(v) < powerOfTen(precision - 2) - 1) {
    // Written through a buffer, which costs less than QString::number and its copies. The digits are
    // QString::number's, but for an exact tie in the third decimal (a multiple of 1/8 such as 0.125),
    // which that rounds away from zero and the standard conversion to the even digit: those take the
    // general path.
    const double eighths = v * 8;  // |v| < 10^9 here: a whole number of eighths fits in 64 bits
    if (eighths != std::floor(eighths) || (static_cast<std::int64_t>(eighths) & 1) == 0) {
      char buf[32];
      const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
      return WithDecSep(dropNegativeZero(QString::fromLatin1(buf, r.ptr - buf)));
    }
    return WithDecSep(dropNegativeZero(QString::number(v, 'f', 2)));
  }
  // Rounding to the precision first tells whether the integer part still fits (9999999.6 rounds to
  // 10000000, which has 8 integer digits).
  const QString e = QString::number(v, 'e', precision - 1);  // "d.dddddde+XX"
  const int ePos = e.indexOf(QLatin1Char('e'));
  const int exponent = e.mid(ePos + 1).toInt();
  if (exponent + 1 > precision) {
    const QString mantissa = e.left(ePos);
    const QString expDigits = QStringLiteral("%1").arg(std::abs(exponent), 2, 10, QLatin1Char('0'));
    return WithDecSep(mantissa) + QStringLiteral("E") + (exponent < 0 ? QStringLiteral("-") : QStringLiteral("+")) +
           expDigits;
  }
  // Decimals kept: two, or fewer where the precision runs out inside them.
  const int decimals = std::min(2, precision - 1 - exponent);
  QString s = QString::number(v, 'f', std::max(0, decimals));
  return WithDecSep(dropNegativeZero(padDecimals(s, 2)));
}

QString LogTimeText(const QDateTime& t) {
  const double d = DayNumber(t);
  const int decimals = std::max(0, std::min(6, 12 - integerDigits(d)));
  return WithDecSep(padDecimals(QString::number(d, 'f', decimals), 6));
}

QString ExportTimeText(const QDateTime& t) { return QStringLiteral("%1").arg(DayNumber(t), 12, 'f', 6, QLatin1Char(' ')); }

QString ExportFileName(const QString& prefix, const QDateTime& t) {
  QString time = LogTimeText(t);
  const QString sep = DecSep.isEmpty() ? QStringLiteral(".") : DecSep;
  time.replace(sep, QStringLiteral("_"));
  return prefix + time + QStringLiteral(".txt");
}

QString CombHeaderLine(const QStringList& labels, const QString& flowUnits) {
  QString h = QStringLiteral("CombDateTime") + Tab;
  for (const QString& l : labels) h += l + Tab;
  h += QLatin1Char('{') + flowUnits + QLatin1Char('}') + Tab;
  return h;
}

QString UsageHeaderLine(const QStringList& labels, const QString& flowUnits, bool withUnits) {
  QString h = QStringLiteral("UsageDateTime") + Tab;
  for (const QString& l : labels) h += l + Tab;
  if (withUnits) h += QLatin1Char('{') + flowUnits + QLatin1Char('}') + Tab;
  return h;
}

void AddValueField(QString& line, double scaledValue) {
  if (scaledValue != static_cast<double>(NoValue)) line += LogValueText(scaledValue);
  line += Tab;
}

void AddUsageField(QString& line, double scaledUsage) {
  if (!(scaledUsage < 0)) line += UsageValueText(scaledUsage);
  line += Tab;
}

QString ExportLine(const QDateTime& t, const QString& label, const QString& valueText) {
  return ExportTimeText(t) + Tab + label + Tab + valueText;
}

bool HeaderFits(const QString& header, const QStringList& labels) {
  const int firstTab = header.indexOf(Tab);
  if (firstTab < 0) return false;
  QStringList fields = header.mid(firstTab + 1).split(Tab);
  // Every field is followed by a tab, so the text after the last tab is empty; text there is a field
  // whose tab was never written.
  if (!fields.isEmpty() && fields.last().isEmpty()) fields.removeLast();
  QStringList found;
  bool unitsSeen = false;
  for (const QString& f : fields) {
    if (f.startsWith(QLatin1Char('{'))) {
      unitsSeen = true;
      continue;
    }
    // The graph's reader ends the meter columns at the units column, so a label after it is not read.
    if (unitsSeen || !labels.contains(f)) return false;
    found << f;
  }
  return found == labels;
}

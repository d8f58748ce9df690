/*
 * Window-free rules of the configuration form, written as free functions over strings, counts and
 * readings, with no state kept between calls. Typed limits, the recommended minimum and the
 * comparison between them all go through numberLocale, the user's locale without group separators.
 * Meter numbers and interval numbers go through decimalInteger instead. Address cells are
 * normalised before CheckAddress classifies them, and CheckMeterRow returns every message for a
 * row rather than a single verdict. The interval rules turn a typed value into its stored form
 * with StoredInterval and then test it through LogIntervalSpan.
 */
#include "config/ConfigRules.h"

#include <QLocale>
#include <QRegularExpression>
#include <QTime>
#include <algorithm>
#include <cmath>
#include <limits>

#include "common/Globals.h"
#include "config/ConfigFile.h"
#include "config/Model.h"

namespace {

// Group separators are left out when formatting and refused when parsing. So in an English locale
// "1,000" fails rather than reading as 1000, and values shown by RmliDisplayText or FormatLimit
// parse back through ParseLimitText.
QLocale numberLocale() {
  QLocale loc;
  loc.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
  return loc;
}

// A plain decimal integer (optional sign); no "$" hexadecimal form. False outside 64-bit range.
bool decimalInteger(const QString& text, qint64& v) {
  // The pattern refuses spaces, decimal points and the "$" hexadecimal form before toLongLong
  // runs. toLongLong then catches digit strings past the 64-bit range: twenty nines match the
  // pattern but give ok false.
  static const QRegularExpression re(QStringLiteral("^[+-]?[0-9]+$"));
  if (!re.match(text).hasMatch()) return false;
  bool ok = false;
  v = text.toLongLong(&ok);
  return ok;
}

}  // namespace

// ---- adapter addresses -----------------------------------------------------------------------------------

QString NormalizeAddress(const QString& cell) {
  // Whitespace is removed anywhere in the cell, not only at the ends, so " com 4 " becomes "COM4".
  QString out;
  for (QChar c : cell)
    if (!c.isSpace()) out += c;
  return out.toUpper();
}

AddressCheck CheckAddress(const QString& a) {
  AddressCheck r;
  r.address = a;
  // An empty cell keeps kind Empty and an empty address.
  if (a.isEmpty()) return r;
  if (a == QLatin1String("DELETED")) {
    r.kind = AddressKind::Deleted;
  } else if (a.startsWith(QLatin1Char('O'))) {
    r.kind = AddressKind::OtherMeters;
    r.address = QStringLiteral("OTHERMETERS");
  } else if (a.startsWith(QLatin1String("COM"))) {
    qint64 n = 0;
    // Cases: "COM04" passes with n = 4 and is stored as "COM4"; "COM" alone leaves empty text,
    // which fails the pattern; "COM-1" parses as -1 and is out of range.
    if (!decimalInteger(a.mid(3), n)) {
      r.kind = AddressKind::ComNotInteger;
    } else if (n < 1 || n > MaxMeterNumber) {
      r.kind = AddressKind::ComOutOfRange;
    } else {
      r.kind = AddressKind::Com;
      r.address = QStringLiteral("COM") + QString::number(n);
    }
  } else {
    r.kind = AddressKind::Tcp;
  }
  return r;
}

// ---- meter rows --------------------------------------------------------------------------------------------

bool MeterRow::isEmpty() const {
  // Because each cell is trimmed, a row holding only spaces counts as empty. GridToRecords relies
  // on this to find the end of the used rows.
  return MPType.trimmed().isEmpty() && No.trimmed().isEmpty() && LLim.trimmed().isEmpty() &&
         ULim.trimmed().isEmpty() && Label.trimmed().isEmpty();
}

bool ParseLimitText(const QString& text, double& value) {
  bool ok = false;
  // The text is trimmed before parsing. Infinity and NaN are refused even where the locale parses
  // them, and value is left unchanged on any failure.
  const double v = numberLocale().toDouble(text.trimmed(), &ok);
  if (!ok || !std::isfinite(v)) return false;
  value = v;
  return true;
}

QString LabelProblem(const QString& label) {
  // Length is counted in UTF-16 units. The first failing check returns, so only one reason is ever
  // given.
  if (label.isEmpty() || label.size() > MaxLabelChars)
    return QStringLiteral(" - Must be 1 to ") + QString::number(MaxLabelChars) + QStringLiteral(" characters;");
  for (QChar c : label) {
    // The first character that breaks a rule decides the message: the C0 controls, DEL and the C1
    // controls are refused before characters above U+00FF.
    if (c.unicode() < 0x20 || c.unicode() == 0x7F || (c.unicode() >= 0x80 && c.unicode() < 0xA0))
      return QStringLiteral(" - Must not hold a tab, line break or other control character;");
    if (c.unicode() > 0xFF) return QStringLiteral(" - Must use only characters the log files can store;");
  }
  // This test runs after the length and character tests, so "{" alone gets this message.
  if (label.startsWith(QLatin1Char('{'))) return QStringLiteral(" - Must not start with {;");
  return {};
}

QString InvalidTypeMessage(const QString& cell, const QStringList& validTypes) {
  QString m = QStringLiteral("Meter Type ") + cell + QStringLiteral(" invalid.  Valid Meter Type(s):  ");
  for (const QString& t : validTypes) m += t + QStringLiteral("  ");
  return m;
}

QStringList CheckMeterRow(const MeterRow& row, const QStringList& validTypes) {
  QStringList out;
  const QString no = row.No.trimmed();
  qint64 n = 0;
  // The number is checked on the trimmed text, but the message quotes the cell as typed.
  if (!decimalInteger(no, n))
    out << QStringLiteral("Invalid Meter Number: ") + row.No + QStringLiteral(" - must be integer");
  else if (n < MinMeterNumber || n > MaxMeterNumber)
    out << QStringLiteral("Invalid Meter Number: ") + row.No + QStringLiteral(" - must be between 1 and 246");
  if (!validTypes.contains(row.MPType)) out << InvalidTypeMessage(row.MPType, validTypes);
  // An empty limit joins the order test as its no-limit sentinel. A limit that fails to parse
  // leaves limitsOk false, so no order message is added on top of the parse message.
  double lo = NoLowerLimit, hi = NoUpperLimit;
  bool limitsOk = true;
  if (!row.LLim.trimmed().isEmpty() && !ParseLimitText(row.LLim, lo)) {
    out << QStringLiteral("Invalid LLim: ") + row.LLim + QStringLiteral(" - Must be a valid decimal number");
    limitsOk = false;
  }
  if (!row.ULim.trimmed().isEmpty() && !ParseLimitText(row.ULim, hi)) {
    out << QStringLiteral("Invalid ULim: ") + row.ULim + QStringLiteral(" - Must be a valid decimal number");
    limitsOk = false;
  }
  // A lower limit above the upper one would keep the meter out of limits for ever.
  if (limitsOk && lo > hi)
    out << QStringLiteral("Invalid LLim: ") + row.LLim + QStringLiteral(" - Must not be above ULim ") +
               FormatLimit(hi);
  // The label is checked even when earlier checks failed, so one row can return several messages.
  const QString why = LabelProblem(row.Label);
  if (!why.isEmpty()) out << QStringLiteral("Invalid Label: ") + row.Label + why;
  return out;
}

QString AutoLabel(const QString& letter, const QString& number, const QString& mpType) {
  // For letter "B", number " 7" and type "F" the label is "B007F". rightJustified only pads, so
  // "123" or "1000" is kept whole.
  return letter + number.trimmed().rightJustified(3, QLatin1Char('0')) + mpType;
}

// ---- labels -------------------------------------------------------------------------------------------------

SortedLabels SortTheLabels(const QStringList& labels) {
  // The sort is by UTF-16 code, so "Z" sorts before "a". Only the later copies are flagged: labels
  // a, a, a give duplicate false, true, true and duplicates 2.
  SortedLabels s;
  s.labels = labels;
  std::sort(s.labels.begin(), s.labels.end(),
            [](const QString& a, const QString& b) { return QString::compare(a, b, Qt::CaseSensitive) < 0; });
  s.duplicate.resize(s.labels.size());
  for (qsizetype i = 1; i < s.labels.size(); ++i)
    if (s.labels[i] == s.labels[i - 1]) {
      s.duplicate[i] = true;
      ++s.duplicates;
    }
  return s;
}

// ---- interval and recommended minimum ------------------------------------------------------------------------

bool LogIntervalSpan(int LogIntervalVal, int LogIntMin, int LogIntSec, int LogIntMSec, int64_t& ms) {
  int days = 0, hours = 0, minutes = 0, seconds = 0, millis = 0;
  // A negative stored value takes the caller's parts, and each part must lie in time-of-day range.
  // So 60 minutes given this way fails, while 60 as a stored value goes to the days/hours branch.
  if (LogIntervalVal < 0) {
    minutes = LogIntMin;
    seconds = LogIntSec;
    millis = LogIntMSec;
  } else if (LogIntervalVal < 60) {
    minutes = LogIntervalVal;
  } else {
    // Example: 1500 gives days 1, hours 60 / 60 = 1 and minutes 0, so ms = 86 400 000 + 3 600 000
    // = 90 000 000.
    days = LogIntervalVal / 1440;
    hours = (LogIntervalVal % 1440) / 60;
    minutes = LogIntervalVal % 60;
  }
  if (!QTime::isValid(hours, minutes, seconds, millis)) return false;
  ms = int64_t(days) * 86400000 + int64_t(hours) * 3600000 + int64_t(minutes) * 60000 + int64_t(seconds) * 1000 + millis;
  // A stored 0 gives every part 0, which QTime accepts, but the zero span is refused here.
  return ms > 0;
}

bool IntervalAcceptable(const QString& value, const QString& unit) {
  qint64 n = 0;
  // The number must also fit an int, because StoredInterval receives it back as text.
  if (!decimalInteger(value.trimmed(), n) || n <= 0 || n > std::numeric_limits<int>::max()) return false;
  int stored = 0;
  // A stored 0 means "automatic" and is never accepted as a typed interval.
  if (!StoredInterval(QString::number(n), unit, stored) || stored == 0) return false;
  int mins = 0, secs = 0, msecs = 0;
  // The minus milliseconds are split back into parts for LogIntervalSpan. 90 seconds gives -90000,
  // which is 1 min 30 s and passes. 3600 seconds gives -3600000, which is 60 min and fails.
  if (stored < 0) {
    const qint64 m = -qint64(stored);
    mins = int(m / 60000);
    secs = int((m - qint64(mins) * 60000) / 1000);
    msecs = int(m - qint64(mins) * 60000 - qint64(secs) * 1000);
  }
  int64_t span = 0;
  return LogIntervalSpan(stored, mins, secs, msecs, span);
}

RmliCounts CountRmliMeters(const QVector<Ad>& ads, int count) {
  RmliCounts c;
  // The count is clamped to the vector, so a CAdCount larger than CAds never reads past its end.
  const int n = qBound(0, count, int(ads.size()));
  for (int i = 0; i < n; ++i) {
    const Ad& a = ads[i];
    if (a.IsDeleted()) continue;
    const int meters = qBound(0, a.MeterCount, int(a.MPType.size()));
    // Only type "F" counts as a flow meter here; meters of other types add to the meter count
    // alone.
    const int flow = int(std::count(a.MPType.begin(), a.MPType.begin() + meters, QStringLiteral("F")));
    if (a.AdType == QLatin1String("COM")) {
      c.COMMeters += meters;
      c.COMFCount += flow;
    } else if (a.AdType == QLatin1String("TCP")) {
      c.TCPMeters += meters;
      c.TCPFCount += flow;
    } else {
      // Adapters of any other type, such as "OTH", land in OTHMeters, which RecommendedMinLogInt
      // does not use.
      c.OTHMeters += meters;
    }
  }
  return c;
}

int RecommendedMinLogInt(RmliCounts c, int COMRTO, int TCPRTO, bool WriteUsage) {
  // c is a copy, so clearing the flow counts leaves the caller's counts untouched.
  if (!WriteUsage) c.COMFCount = c.TCPFCount = 0;
  // Example: COMRTO 200 with 4 COM meters, 1 of them "F", while usages are logged: 250 × 5 × 125 /
  // 100 = 1562 after integer division.
  const qint64 com = (qint64(COMRTO) + 50) * (c.COMMeters + c.COMFCount) * 125 / 100;
  const qint64 tcp = (qint64(TCPRTO) + 50) * (c.TCPMeters + c.TCPFCount) * 125 / 100;
  // 1562 becomes (15 + 1) × 100 = 1600. An exact multiple still moves up, so 1500 gives 1600, and
  // no meters at all gives 100.
  const qint64 v = ((com + tcp) / 100 + 1) * 100;
  // The 64-bit sum is capped at the int maximum before narrowing.
  return int(std::min<qint64>(v, std::numeric_limits<int>::max()));
}

QString RmliDisplayText(int rmliMs, const QString& unit) {
  // The "milliseconds" unit, or any other unit not listed below, shows the value unchanged.
  double v = rmliMs;
  if (unit == QLatin1String("seconds"))
    v = rmliMs / 1000.0;
  else if (unit == QLatin1String("minutes"))
    v = rmliMs / 1000.0 / 60.0;
  else if (unit == QLatin1String("hours"))
    v = rmliMs / 1000.0 / 60.0 / 60.0;
  // With 'g' and 6 significant digits, 1600 ms in minutes shows as 0.0266667, and in seconds as
  // 1.6.
  return numberLocale().toString(v, 'g', 6);
}

bool IntervalBelowRecommendation(const QString& interval, const QString& display) {
  double shown = 0;
  bool ok = false;
  // The comparison uses the rounded text the user sees, not the exact milliseconds. If either side
  // fails to parse, the result is false and the warning stays hidden.
  const double n = numberLocale().toDouble(interval.trimmed(), &ok);
  if (!ok || !ParseLimitText(display, shown)) return false;
  return n < shown;
}

// ---- auto scan ------------------------------------------------------------------------------------------------

int64_t IdentificationCode(int64_t reading) {
  // Example: 0x1234 gives "1234", so the code is 0x12. 0x42 pads to "0042", whose head is 0, so
  // the reading itself comes back. A negative reading is taken as 32 bits, so -2 gives "FFFFFFFE"
  // and 0xFF.
  QString hex = QString::number(quint64(reading), 16).toUpper();
  if (reading < 0) hex = QString::number(quint32(reading), 16).toUpper();
  hex = hex.rightJustified(4, QLatin1Char('0'));
  const int64_t head = hex.left(2).toLongLong(nullptr, 16);
  return head == 0 ? reading : head;
}

void AddScanFinding(QVector<ScanFinding>& findings, int number, const QString& mpType, bool identified) {
  // One finding per MP type: a second finding of the same type is dropped, whether identified or
  // not.
  for (const ScanFinding& f : findings)
    if (f.MPType == mpType) return;
  ScanFinding f{number, mpType, identified};
  // Only the last finding can be replaced. [A plain] plus identified B gives [B]; [B identified]
  // plus identified C gives [B, C].
  if (identified && !findings.isEmpty() && !findings.last().Identified)
    findings.last() = f;
  else
    findings << f;
}

// ---- flow units ------------------------------------------------------------------------------------------------

int HighByte(int64_t reading) { return int((quint64(reading) >> 8) & 0xFF); }

// 255 is ruled out even though it is at least 14.
bool FirmwareReportsUnits(int firmwareByte) { return firmwareByte >= 14 && firmwareByte != 255; }

// Codes 4 and 5 reuse the offsets of 1 and 2 with temperature 20, so base 6 with code 5 gives
// entry 8 and temperature 20. On false, entry and temperature are left unchanged.
bool UnitsEntryFor(int unitsCode, int base, int& entry, int& temperature) {
  switch (unitsCode) {
    case 0: entry = base; temperature = 0; return true;
    case 1: entry = base + 1; temperature = 0; return true;
    case 2: entry = base + 2; temperature = 0; return true;
    case 4: entry = base + 1; temperature = 20; return true;
    case 5: entry = base + 2; temperature = 20; return true;
    default: return false;
  }
}

/*
 * Converts numbers between double and file text whose only locale-dependent character is the
 * decimal separator. Writing formats in C notation and swaps "." for DecSep. Reading swaps it
 * back, checks the text's shape by hand and only then converts with the C locale.
 */
#include "common/FileNumber.h"

#include <QLocale>
#include <cmath>

#include "common/Globals.h"

namespace {

// An empty DecSep counts as ".".
QString decSep() { return DecSep.isEmpty() ? QStringLiteral(".") : DecSep; }

bool isDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// Digits from position i on; returns how many.
int digitsAt(const QString& s, qsizetype& i) {
  int n = 0;
  while (i < s.size() && isDigit(s[i])) {
    ++i;
    ++n;
  }
  return n;
}

}  // namespace

QString WithDecSep(QString asciiNumber) {
  const QString sep = decSep();
  if (sep != QLatin1String(".")) asciiNumber.replace(QLatin1Char('.'), sep);
  return asciiNumber;
}

QString FileNumberText(double v, char format, int precision) { return WithDecSep(QString::number(v, format, precision)); }

QString FileNumberExact(double v) {
  // Example: 0.1 + 0.2 prints as "0.3" with 15 digits, which reads back as a different double, so
  // the shortest exact form "0.30000000000000004" is used instead.
  const QString text = FileNumberText(v, 'g', 15);
  double back = 0;
  if (ReadFileNumber(text, back) && back == v) return text;
  return FileNumberText(v, 'g', QLocale::FloatingPointShortest);
}

bool ReadFileNumber(const QString& text, double& value) {
  QString s = text.trimmed();
  const QString sep = decSep();
  // The locale's own minus sign is taken as "-" (files written by hand in an editor may hold it).
  const QString localeMinus = FS.negativeSign();
  if (!localeMinus.isEmpty() && localeMinus != QLatin1String("-") && s.startsWith(localeMinus))
    s = QLatin1Char('-') + s.mid(localeMinus.size());
  if (sep != QLatin1String(".")) {
    // Under a separator other than ".", a "." cannot be a decimal point, so text holding one is
    // refused before the swap.
    if (s.contains(QLatin1Char('.'))) return false;
    s.replace(sep, QStringLiteral("."));
  }
  // Validate the shape: the C conversion below would accept more (hexadecimal, "inf", blanks).
  qsizetype i = 0;
  if (i < s.size() && (s[i] == QLatin1Char('-') || s[i] == QLatin1Char('+'))) ++i;
  int mantissa = digitsAt(s, i);
  if (i < s.size() && s[i] == QLatin1Char('.')) {
    ++i;
    mantissa += digitsAt(s, i);
  }
  // The mantissa needs at least one digit: "5.", ".5" and "5" pass, "." and "-" do not.
  if (mantissa == 0) return false;
  if (i < s.size() && (s[i] == QLatin1Char('e') || s[i] == QLatin1Char('E'))) {
    ++i;
    if (i < s.size() && (s[i] == QLatin1Char('-') || s[i] == QLatin1Char('+'))) ++i;
    if (digitsAt(s, i) == 0) return false;
  }
  // Anything left over, such as a second separator or a blank inside, fails here.
  if (i != s.size()) return false;
  bool ok = false;
  const double v = QLocale::c().toDouble(s, &ok);
  // value is written only on success; an overflow such as "1e999" is refused, either by the
  // conversion or by the finiteness check.
  if (!ok || !std::isfinite(v)) return false;
  value = v;
  return true;
}

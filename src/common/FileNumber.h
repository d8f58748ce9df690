#pragma once
// Decimal numbers in the files the program writes and reads back: ASCII digits, an ASCII minus sign and
// an ASCII exponent letter, with only the decimal separator taken from the user's locale (DecSep). The
// locale's own symbols (a minus sign U+2212, "×10^" as exponent, native digits, group separators) are
// never written: the files are 8-bit text and such characters would not survive, nor read back.
#include <QString>

// A number in the C library's notation ("-1.5e+20", "0.25") with its "." replaced by DecSep.
QString WithDecSep(QString asciiNumber);
// v in a QString::number format ('f', 'e' or 'g') and precision, then WithDecSep.
QString FileNumberText(double v, char format, int precision);
// The shortest general-format text (up to 15 significant digits when that is exact) that reads back
// through ReadFileNumber to exactly v.
QString FileNumberExact(double v);

// Reads a number written by FileNumberText: optional sign ("-", "+" or the locale's minus sign), ASCII
// digits with at most one DecSep, an optional exponent "e" or "E" with optional sign. Surrounding blanks
// are ignored. No group separators, no other decimal separator; the result must be finite.
bool ReadFileNumber(const QString& text, double& value);

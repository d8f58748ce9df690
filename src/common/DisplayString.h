#pragma once
#include <QString>
#include <functional>

class QPlainTextEdit;

// Appends text to a multi-line memo, continuing its last line: a line feed starts a new line, a carriage
// return is dropped, a character outside printable ASCII becomes a space.
void DisplayString(QPlainTextEdit* Memo, const QString& S);

// The main window's message memo, reached by every part of the program. Until the window installs
// itself, memo text goes nowhere.
void SetMainMemo(QPlainTextEdit* memo);
QPlainTextEdit* MainMemo();
// DisplayString on the main memo.
void ShowInMemo(const QString& S);
// A memo line: line break, the locale's date-time text of now, a space, the text.
void MemoLine(const QString& text);

// One value in the main memo: line break, the date-time, then "  Meter <label>  <FU> = <value>" with the
// value as "%7.2n" in the locale (thousands separators, 2 decimals, at least 7 characters), or
// "  No value returned from meter <label>" for the no-value marker.
class QDateTime;
void DisplayValues(const QDateTime& MyDateTime, const QString& MLabel, const QString& FU, double MyValue);
QString FormatValue72n(double v);

#pragma once
// Text layouts of the log and export files: values, time stamps, header and data lines, export file
// names. Pure functions of their inputs; the file operations are in LogFiles.h.
#include <QDateTime>
#include <QString>
#include <QStringList>

// File names in the user directory.
extern const QString CombLogName;    // "ZelmorCD2009.txt"
extern const QString UsageLogName;   // "ZelmorUD2009.txt"
extern const QString ExportDirName;  // "Export"
extern const QString LoggerIsRunningName;  // "LoggerIsRunning.txt"

// Significant digits of logged values.
constexpr int LogValuePrecision = 7;
constexpr int UsageValuePrecision = 11;

// A value rounded to `precision` significant digits and written fixed-point with exactly 2 decimals and
// the locale's decimal separator ("12.50", "1234568.00" for 1234567.891). A value whose integer part
// has more digits than the precision is written as mantissa and exponent instead ("1.234568E+07",
// with the locale's separator in the mantissa), which the locale's number conversion reads back.
// A value that is not a finite number gives "" (an empty field, like a missing value).
QString LogValueText(double v, int precision = LogValuePrecision);
inline QString UsageValueText(double v) { return LogValueText(v, UsageValuePrecision); }

// The sample time as a day number in the logs: fixed-point, 6 decimals, at most 12 significant digits,
// the locale's decimal separator ("45291.520833").
QString LogTimeText(const QDateTime& t);
// The sample time in export lines: 6 decimals, right-aligned in 12 characters, always "." as the
// decimal point.
QString ExportTimeText(const QDateTime& t);
// Export file name of a round: prefix ("FD" or "UD") + log time text with its decimal separator
// replaced by "_" + ".txt" ("FD45291_520833.txt").
QString ExportFileName(const QString& prefix, const QDateTime& t);

// Header lines, without the line end; every field is followed by a tab. The units column is
// "{" + units + "}".
QString CombHeaderLine(const QStringList& labels, const QString& flowUnits);
QString UsageHeaderLine(const QStringList& labels, const QString& flowUnits, bool withUnits);

// Data-line fields: the value text and a tab, or only a tab when there is no value (the no-value
// marker for logged values, any negative reading for usage values).
void AddValueField(QString& line, double scaledValue);
void AddUsageField(QString& line, double scaledUsage);
// One export line: export time, tab, label, tab, value text.
QString ExportLine(const QDateTime& t, const QString& label, const QString& valueText);

// Whether an existing log's header still describes the configured columns. The first field (the time
// heading) is skipped; every other field must be either a label of `labels` or begin with "{". The
// header fits when no field fails and its label fields, all before the units column, are exactly
// `labels` in that order: the data columns are written in that order, so a header that names the same
// meters in another order, or a meter twice, would put values under the wrong labels.
bool HeaderFits(const QString& header, const QStringList& labels);

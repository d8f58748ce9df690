#pragma once
// The rules of the configuration form that need no window: adapter addresses, meter rows, labels, the
// recommended minimum log interval, the interval check, scan findings and the flow-unit selection.
// The form's handlers call these; the tests call them directly.
#include <QString>
#include <QStringList>
#include <QVector>
#include <cstdint>

struct Ad;

constexpr int MaxLabelChars = 15;
constexpr int MinMeterNumber = 1;
constexpr int MaxMeterNumber = 246;

// ---- adapter addresses -------------------------------------------------------------------------------
// An address cell as stored: every whitespace character removed, upper case.
QString NormalizeAddress(const QString& cell);

enum class AddressKind { Empty, Com, Tcp, Deleted, OtherMeters, ComNotInteger, ComOutOfRange };
struct AddressCheck {
  AddressKind kind = AddressKind::Empty;
  QString address;  // normalised; a COM address as "COM" + the number without leading zeros
};
// Classifies a normalised address cell. "COM" followed by a decimal integer 1 to 246 is a serial port;
// "DELETED" keeps a removed adapter; a cell starting with "O" names the file pseudo-adapter; anything
// else non-empty is a TCP address (its format is checked by the connection test).
AddressCheck CheckAddress(const QString& normalized);

// ---- meter rows ------------------------------------------------------------------------------------------
struct MeterRow {
  QString MPType, No, LLim, ULim, Label;
  bool isEmpty() const;  // all five cells empty after trimming
};

// A limit typed in the locale's format: finite, no group separators. Empty is not a number here.
bool ParseLimitText(const QString& text, double& value);
// Why a label cannot be stored ("" when it can): the text that follows "Invalid Label: " + label.
// Labels hold 1 to 15 characters of the 8-bit code page, no tab, line break or other control character,
// and do not start with "{" (which ends the meter columns of a log's header for the graph reader).
QString LabelProblem(const QString& label);
// The messages refusing a row with a meter number ("" cells other than No. are allowed for limits).
// Meter numbers are decimal integers 1 to 246; the MP type must be one of validTypes; limits convert
// in the locale's format and the lower is not above the upper (empty limits count as -10000 / 10000).
QStringList CheckMeterRow(const MeterRow& row, const QStringList& validTypes);
// "Meter Type X invalid.  Valid Meter Type(s):  F  X  "
QString InvalidTypeMessage(const QString& cell, const QStringList& validTypes);
// The automatic label: letter + the number left-padded with zeros to three digits + the MP type.
QString AutoLabel(const QString& letter, const QString& number, const QString& mpType);

// ---- labels -----------------------------------------------------------------------------------------------
struct SortedLabels {
  QStringList labels;      // ascending by character code (case-sensitive)
  QVector<bool> duplicate; // true where a label equals the one above it
  int duplicates = 0;
};
SortedLabels SortTheLabels(const QStringList& labels);

// ---- interval and recommended minimum -------------------------------------------------------------------
// The log interval as a time span in ms. A negative stored value means LogIntMin minutes, LogIntSec
// seconds and LogIntMSec ms; 1 to 59 that many minutes; 60 or more is split into days, hours and
// minutes. False when the parts do not form a valid time of day (or the span is not positive).
bool LogIntervalSpan(int LogIntervalVal, int LogIntMin, int LogIntSec, int LogIntMSec, int64_t& ms);
// Whether an interval typed as a number in a unit can be saved: a positive decimal integer whose stored
// value fits the file and forms a span the logging loop accepts (3600 seconds, stored as -3600000 ms,
// does not: an interval of an hour or more is given in minutes or hours).
bool IntervalAcceptable(const QString& value, const QString& unit);

struct RmliCounts {
  int COMMeters = 0, TCPMeters = 0, OTHMeters = 0, COMFCount = 0, TCPFCount = 0;
};
// Meter counts over the adapters not marked "DELETED".
RmliCounts CountRmliMeters(const QVector<Ad>& ads, int count);
// (RTO + 50) × (meters + flow meters) × 125 ÷ 100 per kind, summed, then the next multiple of 100
// above the sum; flow meters count twice only while usages are logged.
int RecommendedMinLogInt(RmliCounts c, int COMRTO, int TCPRTO, bool WriteUsage);
// The recommended minimum (ms) in a unit, general format with up to 6 significant digits, locale.
QString RmliDisplayText(int rmliMs, const QString& unit);
// The warning shows when the interval number is below the displayed recommendation.
bool IntervalBelowRecommendation(const QString& interval, const QString& display);

// ---- auto scan -----------------------------------------------------------------------------------------
// The identification code of an identification reading: the reading as at least four hexadecimal
// digits, the first two taken as a number; when that is 0, the reading itself.
int64_t IdentificationCode(int64_t reading);

struct ScanFinding {
  int Number = 0;
  QString MPType;
  bool Identified = false;  // came from a parameter with an identification check
};
// Adds the finding of one parameter to the findings of one meter number: one finding per MP type; an
// identified finding replaces the finding just before it when that one came from a parameter without
// an identification check (the more specific type wins).
void AddScanFinding(QVector<ScanFinding>& findings, int number, const QString& mpType, bool identified);

// ---- flow units ------------------------------------------------------------------------------------------
// The high byte of a 16-bit register reading.
int HighByte(int64_t reading);
// A flow meter of type "F" reports its units from firmware level 14 on (255 is an unset register).
bool FirmwareReportsUnits(int firmwareByte);
// Selection entry 0 and UnitsTemperature for a units code and the meter kind's base entry (1 for "F",
// 6 for "X"). False for code 3 and codes outside 0 to 5.
bool UnitsEntryFor(int unitsCode, int base, int& entry, int& temperature);

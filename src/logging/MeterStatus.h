#pragma once
// Per-meter status colours and the communications-outage table written to CommsDiagnostic.txt.
#include <QDateTime>
#include <QString>
#include <QVector>

// ---- Communications outages ----

struct DeviceStatus {
  bool DeviceRecordInUse = false;  // the outage is still in progress
  QString DeviceLabel;             // adapter address entry or meter label
  QDateTime DeviceStart;           // the sample time of the round that first saw it
};

// Record 0 is the logging period of the current run; device records are 1..DSCount. An ended record
// is reused by the next outage.
extern QVector<DeviceStatus> DStatus;
extern int DSCount;

extern const QString CommsDiagnosticName;  // "CommsDiagnostic.txt"
extern const QString CommsDiagnosticHeader;

// One line of CommsDiagnostic.txt: the label padded with spaces to 20 characters but by at most 16,
// tab, start, tab, end (20 spaces for an outage still open), tab, whole seconds from start to end.
QString OutageLine(const QString& label, const QDateTime& start, const QDateTime& end, bool open);

// Start of a logging run: creates CommsDiagnostic.txt with its header when missing, resets the table
// to its "Logging Period" record starting at `start`, and appends an empty line and "New Logging Start".
bool StartDstatus(const QDateTime& start);
// A link opened or a reading answered (StatusNow true) ends the device's outage, if one is open: its
// line is written and "OK: " recorded. A failure (false) opens an outage unless one is open for the
// device already, and records "Not OK" (counted) once for it.
bool UpdateDstatus(const QString& DeviceNow, bool StatusNow, const QDateTime& SampleTime);
// End of a logging run: writes every outage still open and the "Logging Period" line.
bool FinaliseDstatus(const QDateTime& SampleTime);

// ---- Meter status ----

// Colours: blue in the high byte, red in the low byte.
constexpr int StatusAqua = 0xFFFF00;     // no value in this round
constexpr int StatusFuchsia = 0xFF00FF;  // no limits set
constexpr int StatusBlue = 0xFF0000;     // below the lower limit
constexpr int StatusRed = 0x0000FF;      // above the upper limit
constexpr int StatusYellow = 0x00FFFF;   // back within limits, not yet seen on the graph
constexpr int StatusOK = 0xFFFFFF;       // within limits

// Meters out of limits and without data in the current round, and in the previous one.
extern int MetersOOL;
extern int MetersNoData;
extern int MetersOOLOld;
extern int MetersNoDataOld;

// Sets the status of the meter labelled MLabel from a scaled reading (or the no-value marker) and
// counts it in MetersOOL or MetersNoData. A meter back within limits after being out of them stays
// yellow until the graph window, visible, shows it.
void SetStatus(const QString& MLabel, double FlowOrPress);

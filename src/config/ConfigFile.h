#pragma once
// AdConfig.txt: the adapter-and-meter configuration, its backup AdConfigOldFromTLX.txt, the numbered
// snapshots AdConfig<n>.txt, and the conversion of files written in the older layout. The configuration
// form is the only writer; these functions are its file layer and work on its working copy CAds and on
// the values its controls hold (AdConfigValues), so that the form itself only moves values between its
// controls and these.
#include <QString>
#include <QStringList>
#include <QVector>

#include "config/Model.h"

// The form's working copy of the adapters.
extern QVector<Ad> CAds;
extern int CAdCount;

// Validity of the form's sections, checked before writing. They start true (nothing entered yet is
// invalid); the form's editors clear them when an entry is refused.
extern bool LogIntervalValid;
extern bool LogEconValid;
extern bool AdAddrsValid;
extern bool LabelsValid;

const QString AdConfigFileName = QStringLiteral("AdConfig.txt");
const QString AdConfigBackupName = QStringLiteral("AdConfigOldFromTLX.txt");
const QString AdConfigMarker = QStringLiteral("Ad2.nn");

// What the configuration form holds besides CAds: the values shown in its interval and economy editors,
// the time-outs as loaded, and its change and validity flags.
struct AdConfigValues {
  QString LogInterval = QStringLiteral("1");        // the interval number as typed
  QString LogIntUnits = QStringLiteral("minutes");  // "milliseconds", "seconds", "minutes" or "hours"
  QString LogEcon = QStringLiteral("0");            // the log economy text as typed
  int OldCOMRTO = 0;
  int OldTCPRTO = 0;
  bool ConfigValid = false;
  bool ConfigUpdated = false;
  bool ConfigChanged = false;
  bool MeterConfigChanged = false;
  bool LogIntervalWarning = false;  // the interval is below the recommended minimum
  int TotalMeterEntries = 0;        // meter entries over all adapters, as last read
};

// Writes CAds and the values to AdConfig.txt after the validity checks, keeping the previous file as
// AdConfigOldFromTLX.txt; refreshes ParamInUse; shows "Configuration Updated" and appends the
// configuration record to KVDiagnostic.txt.
bool WriteAdConfigFile(AdConfigValues& v);
// Loads AdConfig.txt into CAds / CAdCount, COMRTO, TCPRTO and the values, converting files of the older
// layout (AdConfig.txt, its backup and the snapshots) first.
bool ReadAdConfigFile(AdConfigValues& v);
// Converts one file from the older layout to the current one in place.
bool ReformatAdConfigFile(const QString& FileName, AdConfigValues& v);
// The configuration record appended to KVDiagnostic.txt after every successful write.
void WriteConfigDiagnostic(const AdConfigValues& v);

// ---- interval ---------------------------------------------------------------------------------------
// The stored interval (positive minutes, negative minus milliseconds) for a number in a unit. False when
// the number is not an integer or the result leaves the 32-bit range.
bool StoredInterval(const QString& value, const QString& unit, int& stored);
// The stored interval in its largest whole unit: minus milliseconds go to "milliseconds", "seconds" or
// "minutes"; minutes go to "minutes" or "hours".
void IntervalDisplay(qint64 stored, qint64& value, QString& unit);
// Half a second per meter entry, in minus milliseconds (the stored interval 0 means "automatic").
int AutomaticInterval(qint64 meterEntries);

// ---- file pieces shared by the readers -----------------------------------------------------------------
// Walks the lines of a configuration file. Every read fails cleanly at the end of the file.
class ConfigLines {
 public:
  explicit ConfigLines(QStringList lines) : lines_(std::move(lines)) {}
  bool Text(QString& out);
  bool Int(int& out);
  bool Bool(bool& out);
  bool Real(double& out);  // the user's locale format, no group separators
  qsizetype Remaining() const { return lines_.size() - pos_; }

 private:
  QStringList lines_;
  qsizetype pos_ = 0;
};

// Reads one adapter block into a. On failure a holds what was read (its meter count cut to the meter
// blocks read in full). A meter count the rest of the file cannot hold is a failure.
bool ReadAdapterBlock(ConfigLines& in, Ad& a);
// The adapter count line: a count the rest of the file cannot hold is a failure.
bool ReadAdapterCount(ConfigLines& in, int& count);
// The lines of one adapter block with its meter blocks.
QStringList AdapterBlockLines(const Ad& a);
// A limit in general format with the locale's decimal separator, reading back to the same value.
QString FormatLimit(double v);
// The existing files of the user directory named "AdConfig" + n + ".txt" in any letter case.
QStringList SnapshotFiles(int n);

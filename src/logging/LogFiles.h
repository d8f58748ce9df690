#pragma once
// The log files, export files and LoggerIsRunning.txt: preparing the logs before a run and the writing
// operations of one logging round. Every operation opens, writes, flushes and closes its file, so when
// it returns its lines are on disk; a failure is recorded as a counted error and the round goes on.
#include <QDateTime>
#include <QString>
#include <QStringList>

// The files' names: the combined and usage logs (set when the logs are prepared) and the export files
// of the current round (set when they are created).
extern QString MeterCombValueFile;
extern QString MeterUsageValueFile;
extern QString MeterFlowValueOFile;
extern QString MeterUsageValueOFile;

// ---- Appending ----

// How an append treats a last line left unfinished (no line end) by a process killed while writing it.
enum class UnfinishedLine {
  // Log files, whose fields each end with a tab: the line keeps its complete fields, the field cut
  // short is removed (it would read as a wrong value) and the line is ended. A line with no complete
  // field is removed.
  KeepCompleteFields,
  // Other files: the line is ended as it stands.
  Terminate,
};
enum class AppendResult { Ok, OpenFailed, WriteFailed, CloseFailed };
// Whether an append returns only once its lines are on the disk (data synced, and the directory entry
// too when the append created the file), or once they are handed to the operating system.
enum class Durability { Flushed, Synced };
// Appends each line followed by CR LF (creating the file when missing), first ending an unfinished
// last line so that the new line never continues it. A failed sync is a CloseFailed.
AppendResult AppendLogLines(const QString& path, const QStringList& lines,
                            UnfinishedLine mode = UnfinishedLine::KeepCompleteFields,
                            Durability durability = Durability::Flushed);
// Creates a new file holding one line, synced with its directory entry; fails, touching nothing, when
// the file already exists.
bool CreateWithLine(const QString& path, const QString& line);
// Reads the first line only (up to CR or LF); false when the file is missing or unreadable.
bool ReadHeaderLine(const QString& path, QString& line);

// ---- Preparing the logs ----

// What the log files must look like for the current configuration.
struct LogFileSetup {
  QStringList meterLabels;  // the combined log's columns: every meter, in meter-list order
  QStringList usageLabels;  // the usage log's columns: the meters that have a usage parameter
  QString flowUnits;        // the units column's text, without the braces
  bool writeUsage = false;  // a usage log is written
  bool newLogSelected = false;  // "Start new log files every:" is selected
};

// Prepares ZelmorCD2009.txt and ZelmorUD2009.txt for a run: continues them when their headers fit the
// configuration, otherwise (or when new files are requested, or only a usage log is left) moves the set
// to numbered names and starts new files. Records "Log files initialised"; on a failure records
// "Unknown Error in File Initialisation" (counted) and returns false.
bool InitialiseLogFiles(const LogFileSetup& setup);
// The same with the current configuration, parameter selection and rotation choice.
bool InitialiseLogFiles();
LogFileSetup CurrentLogFileSetup();
// The labels the logs carry, in column order, from the runtime model and the parameter tables: every
// meter of an adapter that is not deleted (the polling order), and of those the meters whose type has
// a usage parameter.
QStringList LoggedMeterLabels();
QStringList UsageMeterLabels();

// ---- One logging round ----

// Checks at the start of a round that the combined log (and the usage log) can be opened for
// appending; a failure records "File error during File Append in main logging loop" (counted).
bool OpenLogsForAppend(bool writeUsage);

// Which combined-log write this is; each has its own error text.
enum class CombWrite { FirstLogging, LastValues, CurrentValues, Final };
// Appends one line to the combined log, synced to the disk. Failures record (counted, with "MCV"): "File error writing
// during FirstLogging", "File error writing last values", "File error writing current values" or
// "File error writing final"; a failure to flush or close records "File error closing".
bool WriteCombLine(const QString& line, CombWrite which);
// Appends the round's usage line, synced to the disk; a failure records "File error writing and closing" ("MUV", counted).
bool WriteUsageLine(const QString& line);

// Export files of the round, in <UsersDirectory>/Export: FD<time>.txt for values, UD<time>.txt for
// usages. CreateExportFiles makes both (an existing file of that name is kept, never emptied); each
// line is appended and the file closed at once. Failures record "File error writing" with "MFO" or
// "MUO" (counted).
QString ExportDir();
QString FlowExportPath(const QDateTime& SampleTime);
QString UsageExportPath(const QDateTime& SampleTime);
bool CreateExportFiles(const QDateTime& SampleTime);
bool WriteFlowExport(const QDateTime& SampleTime, const QString& label, const QString& valueText);
bool WriteUsageExport(const QDateTime& SampleTime, const QString& label, const QString& valueText);
// At the end of the round: syncs both export files and the Export directory's new entries, so that the
// round's export lines are on the disk. A failure records "File error writing" ("MFO"/"MUO", counted).
bool SyncExportFiles();

// ---- LoggerIsRunning.txt ----
bool CreateLoggerIsRunning();  // created empty when missing
bool LoggerIsRunningExists();
bool DeleteLoggerIsRunning();

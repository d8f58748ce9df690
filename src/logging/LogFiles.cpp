#include "logging/LogFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "common/Globals.h"
#include "common/TextFile.h"
#include "common/WriteErrors.h"
#include "config/Model.h"
#include "graph/ChartForm.h"
#include "library/Library.h"
#include "logging/LogFormat.h"
#include "logging/Rotation.h"

QString MeterCombValueFile = QStringLiteral("ZelmorCD2009.txt");
QString MeterUsageValueFile = QStringLiteral("ZelmorUD2009.txt");
QString MeterFlowValueOFile;
QString MeterUsageValueOFile;

namespace {

// Where the unfinished last line of an open file starts, or -1 when the file is empty or its last line
// is ended. Reads backwards in blocks, so only the tail of a large log is read.
qint64 unfinishedLineStart(QFile& f, qint64 size) {
  if (size <= 0) return -1;
  constexpr qint64 Block = 4096;
  qint64 end = size;
  bool last = true;
  while (end > 0) {
    const qint64 start = std::max<qint64>(0, end - Block);
    if (!f.seek(start)) return -1;
    const QByteArray b = f.read(end - start);
    if (b.size() != end - start) return -1;
    if (last && (b.endsWith('\n') || b.endsWith('\r'))) return -1;
    last = false;
    for (qsizetype i = b.size() - 1; i >= 0; --i)
      if (b[i] == '\n' || b[i] == '\r') return start + i + 1;
    end = start;
  }
  return 0;
}

}  // namespace

AppendResult AppendLogLines(const QString& path, const QStringList& lines, UnfinishedLine mode, Durability durability) {
  const bool sync = durability == Durability::Synced;
  QFile f(path);
  // Unbuffered: a write that does not fit (a full disk) fails here, where it can be undone. The file
  // usually exists: it is opened as it is, and created only when it is not there.
  bool created = false;
  if (!f.open(QIODevice::ReadWrite | QIODevice::Unbuffered | QIODevice::ExistingOnly)) {
    if (QFileInfo::exists(path) || !f.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) return AppendResult::OpenFailed;
    created = sync;
  }
  QByteArray data;
  const qint64 size = f.size();
  qint64 writeAt = size;
  if (size > 0) {
    // A line end cut in half (CR written, LF not) only needs its LF.
    QByteArray lastByte;
    if (f.seek(size - 1)) lastByte = f.read(1);
    if (lastByte == "\r") data += '\n';
    // A file whose last byte ends a line (every append leaves it so) has no unfinished line: its tail
    // is read back only when that byte is something else.
    const bool lineEnded = lastByte == "\n" || lastByte == "\r";
    const qint64 lineStart = lineEnded ? -1 : unfinishedLineStart(f, size);
    if (lineStart >= 0) {
      if (mode == UnfinishedLine::KeepCompleteFields) {
        f.seek(lineStart);
        const QByteArray tail = f.read(size - lineStart);
        const qsizetype lastTab = tail.lastIndexOf('\t');
        writeAt = lastTab < 0 ? lineStart : lineStart + lastTab + 1;
        if (writeAt != size && !f.resize(writeAt)) {
          f.close();
          return AppendResult::WriteFailed;
        }
      }
      if (writeAt > lineStart) data += "\r\n";
    }
  }
  for (const QString& l : lines) {
    data += TextFile::Encode(l);
    data += "\r\n";
  }
  if (!f.seek(writeAt) || f.write(data) != data.size()) {
    // A write cut short must not leave part of a line behind: the file goes back to where it was.
    f.resize(writeAt);
    f.close();
    return AppendResult::WriteFailed;
  }
  if (!f.flush() || (sync && !TextFile::SyncData(f))) {
    f.close();
    return AppendResult::CloseFailed;
  }
  f.close();
  if (f.error() != QFileDevice::NoError) return AppendResult::CloseFailed;
  if (created && !TextFile::SyncDirectoryOf(path)) return AppendResult::CloseFailed;
  return AppendResult::Ok;
}

bool CreateWithLine(const QString& path, const QString& line) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return false;
  const QByteArray data = TextFile::Encode(line) + "\r\n";
  bool ok = f.write(data) == data.size();
  ok = f.flush() && ok;
  ok = ok && TextFile::SyncData(f);
  f.close();
  return ok && f.error() == QFileDevice::NoError && TextFile::SyncDirectoryOf(path);
}

bool ReadHeaderLine(const QString& path, QString& line) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return false;
  QByteArray b;
  while (!f.atEnd()) {
    const QByteArray chunk = f.read(4096);
    if (chunk.isEmpty()) break;
    const qsizetype cr = chunk.indexOf('\r'), lf = chunk.indexOf('\n');
    qsizetype stop = -1;
    if (cr >= 0 && lf >= 0) stop = std::min(cr, lf);
    else stop = cr >= 0 ? cr : lf;
    if (stop >= 0) {
      b += chunk.left(stop);
      break;
    }
    b += chunk;
  }
  const bool ok = f.error() == QFileDevice::NoError;
  f.close();
  line = TextFile::Decode(b);
  return ok;
}

// ---- Preparing the logs ----

static bool meterHasUsage(const QString& mpType) {
  for (int i = 0; i < ParamSlots; ++i)
    if (!ParamMPTypes[i].isEmpty() && ParamMPTypes[i] == mpType) return !ParamCNames[i].isEmpty();
  return false;
}

QStringList LoggedMeterLabels() {
  QStringList labels;
  for (const Ad& a : Ads) {
    if (a.IsDeleted()) continue;
    for (int j = 0; j < a.MeterCount && j < a.MLabel.size(); ++j) labels << a.MLabel[j];
  }
  return labels;
}

QStringList UsageMeterLabels() {
  QStringList labels;
  for (const Ad& a : Ads) {
    if (a.IsDeleted()) continue;
    for (int j = 0; j < a.MeterCount && j < a.MLabel.size() && j < a.MPType.size(); ++j)
      if (meterHasUsage(a.MPType[j])) labels << a.MLabel[j];
  }
  return labels;
}

LogFileSetup CurrentLogFileSetup() {
  LogFileSetup s;
  s.meterLabels = LoggedMeterLabels();
  s.usageLabels = UsageMeterLabels();
  s.flowUnits = FlowUnitsText();
  s.writeUsage = WriteUsage;
  s.newLogSelected = LogRotation.NewLogSelected();
  return s;
}

namespace {

// Rotates and starts new files (steps shared by every path that needs new files).
bool rotateAndCreate(const LogFileSetup& s) {
  if (!RenameLogFiles(s.newLogSelected)) return false;
  if (!CreateWithLine(UserFile(MeterCombValueFile), CombHeaderLine(s.meterLabels, s.flowUnits))) return false;
  if (s.writeUsage && !CreateWithLine(UserFile(MeterUsageValueFile), UsageHeaderLine(s.usageLabels, s.flowUnits, true)))
    return false;
  return true;
}

bool headerFits(const QString& path, const QStringList& labels, bool& fits) {
  QString header;
  if (!ReadHeaderLine(path, header)) return false;
  fits = HeaderFits(header, labels);
  return true;
}

bool prepare(const LogFileSetup& s) {
  const QString comb = UserFile(MeterCombValueFile), usage = UserFile(MeterUsageValueFile);
  if (!QFile::exists(comb)) return rotateAndCreate(s);  // also keeps a lone usage log under a number
  if (s.newLogSelected) return rotateAndCreate(s);
  bool fits = false;
  if (!headerFits(comb, s.meterLabels, fits)) return false;
  if (!fits) return rotateAndCreate(s);
  if (QFile::exists(usage)) {
    if (!headerFits(usage, s.usageLabels, fits)) return false;
    if (!fits) return rotateAndCreate(s);
  } else if (s.writeUsage) {
    // Started next to a combined log that goes on, so without the units column.
    if (!CreateWithLine(usage, UsageHeaderLine(s.usageLabels, s.flowUnits, false))) return false;
  }
  return true;
}

}  // namespace

namespace {
// The headers of the logs as prepared for the run, for a log that disappears while logging.
QString g_combHeader, g_usageHeader;

// A log removed since it was prepared is started again with its header, so that the graph's reader
// never takes a data line for the header. True when the file exists (again).
bool recreateWithHeader(const QString& path, const QString& header) {
  if (QFile::exists(path) || header.isEmpty()) return QFile::exists(path);
  return CreateWithLine(path, header) || QFile::exists(path);
}
}  // namespace

bool InitialiseLogFiles(const LogFileSetup& setup) {
  MeterCombValueFile = CombLogName;
  MeterUsageValueFile = UsageLogName;
  g_combHeader = CombHeaderLine(setup.meterLabels, setup.flowUnits);
  g_usageHeader = UsageHeaderLine(setup.usageLabels, setup.flowUnits, true);
  if (!prepare(setup)) {
    WriteErrors(QStringLiteral("Unknown Error in File Initialisation"), QStringLiteral(" "), 2);
    return false;
  }
  if (ChartForm) ChartForm->ReadLogFileHeaders(MeterCombValueFile);
  WriteErrors(QStringLiteral("Log files initialised"), QStringLiteral(" "), 1);
  return true;
}

bool InitialiseLogFiles() { return InitialiseLogFiles(CurrentLogFileSetup()); }

// ---- One logging round ----

namespace {

const QString MCV = QStringLiteral("MCV");
const QString MUV = QStringLiteral("MUV");
const QString MFO = QStringLiteral("MFO");
const QString MUO = QStringLiteral("MUO");

// The file can be opened for appending; one that does not exist is created, unless `existing` asks
// for the file as it is.
bool canAppend(const QString& path, bool existing = false) {
  QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Append;
  if (existing) mode |= QIODevice::ExistingOnly;
  QFile f(path);
  if (!f.open(mode)) return false;
  f.close();
  return true;
}

bool exportWrite(const QString& path, const QString& line, const QString& handle) {
  QDir().mkpath(ExportDir());
  if (AppendLogLines(path, {line}, UnfinishedLine::Terminate) == AppendResult::Ok) return true;
  WriteErrors(QStringLiteral("File error writing"), handle, 2);
  return false;
}

}  // namespace

// A log that has gone since the files were prepared is reported here and started again with its
// header; the round's lines then go into it, so none is lost. Here and in the writes of every round the
// logs are named as they are: a relative name opens the file of the user directory, the current
// directory, as UserFile's full path does, without asking the system for the current directory at
// every call.
bool OpenLogsForAppend(bool writeUsage) {
  bool ok = true;
  const QString& comb = MeterCombValueFile;
  const QString& usage = MeterUsageValueFile;
  if (!canAppend(comb, true)) {
    WriteErrors(QStringLiteral("File error during File Append in main logging loop"), MCV, 2);
    recreateWithHeader(comb, g_combHeader);
    ok = false;
  }
  if (writeUsage && !canAppend(usage, true)) {
    WriteErrors(QStringLiteral("File error during File Append in main logging loop"), MUV, 2);
    recreateWithHeader(usage, g_usageHeader);
    ok = false;
  }
  return ok;
}

bool WriteCombLine(const QString& line, CombWrite which) {
  // The log may also go while the round reads its meters.
  if (!g_combHeader.isEmpty()) recreateWithHeader(MeterCombValueFile, g_combHeader);
  const AppendResult r = AppendLogLines(MeterCombValueFile, {line}, UnfinishedLine::KeepCompleteFields, Durability::Synced);
  if (r == AppendResult::Ok) return true;
  QString msg;
  if (r == AppendResult::CloseFailed) {
    msg = QStringLiteral("File error closing");
  } else {
    switch (which) {
      case CombWrite::FirstLogging: msg = QStringLiteral("File error writing during FirstLogging"); break;
      case CombWrite::LastValues: msg = QStringLiteral("File error writing last values"); break;
      case CombWrite::CurrentValues: msg = QStringLiteral("File error writing current values"); break;
      case CombWrite::Final: msg = QStringLiteral("File error writing final"); break;
    }
  }
  WriteErrors(msg, MCV, 2);
  return false;
}

bool WriteUsageLine(const QString& line) {
  if (!g_usageHeader.isEmpty()) recreateWithHeader(MeterUsageValueFile, g_usageHeader);
  if (AppendLogLines(MeterUsageValueFile, {line}, UnfinishedLine::KeepCompleteFields, Durability::Synced) ==
      AppendResult::Ok)
    return true;
  WriteErrors(QStringLiteral("File error writing and closing"), MUV, 2);
  return false;
}

QString ExportDir() { return QDir(UsersDirectory.isEmpty() ? QDir::currentPath() : UsersDirectory).filePath(ExportDirName); }
QString FlowExportPath(const QDateTime& SampleTime) { return QDir(ExportDir()).filePath(ExportFileName(QStringLiteral("FD"), SampleTime)); }
QString UsageExportPath(const QDateTime& SampleTime) { return QDir(ExportDir()).filePath(ExportFileName(QStringLiteral("UD"), SampleTime)); }

bool CreateExportFiles(const QDateTime& SampleTime) {
  QDir().mkpath(ExportDir());
  MeterFlowValueOFile = FlowExportPath(SampleTime);
  MeterUsageValueOFile = UsageExportPath(SampleTime);
  bool ok = true;
  if (!canAppend(MeterFlowValueOFile)) {
    WriteErrors(QStringLiteral("File error writing"), MFO, 2);
    ok = false;
  }
  if (!canAppend(MeterUsageValueOFile)) {
    WriteErrors(QStringLiteral("File error writing"), MUO, 2);
    ok = false;
  }
  return ok;
}

bool WriteFlowExport(const QDateTime& SampleTime, const QString& label, const QString& valueText) {
  return exportWrite(FlowExportPath(SampleTime), ExportLine(SampleTime, label, valueText), MFO);
}

bool WriteUsageExport(const QDateTime& SampleTime, const QString& label, const QString& valueText) {
  return exportWrite(UsageExportPath(SampleTime), ExportLine(SampleTime, label, valueText), MUO);
}

bool SyncExportFiles() {
  // The files were created this round: their directory entries need the directory synced once.
  bool ok = true;
  bool dirSynced = false;
  for (const auto& [path, handle] : {std::pair{MeterFlowValueOFile, MFO}, std::pair{MeterUsageValueOFile, MUO}}) {
    if (path.isEmpty() || !QFileInfo::exists(path)) continue;
    if (!dirSynced) dirSynced = TextFile::SyncDirectoryOf(path);
    if (!TextFile::SyncData(path) || !dirSynced) {
      WriteErrors(QStringLiteral("File error writing"), handle, 2);
      ok = false;
    }
  }
  return ok;
}

// ---- LoggerIsRunning.txt ----

bool CreateLoggerIsRunning() {
  const QString p = UserFile(LoggerIsRunningName);
  if (QFile::exists(p)) return true;
  QFile f(p);
  if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return QFile::exists(p);
  f.close();
  return true;
}

bool LoggerIsRunningExists() { return QFile::exists(LoggerIsRunningName); }  // checked every round: named as the logs are

bool DeleteLoggerIsRunning() {
  const QString p = UserFile(LoggerIsRunningName);
  return !QFile::exists(p) || QFile::remove(p);
}

/*
 * Reads, writes and converts the adapter configuration file, shared with the rest of the program
 * through CAds and CAdCount. The file holds a marker line, the log interval, the log economy text,
 * COMRTO, TCPRTO and an adapter count, then five head lines per adapter followed by five lines per
 * meter; ConfigLines walks these lines one value at a time. WriteAdConfigFile checks the validity
 * flags and builds the lines, keeping them only when readsBackAs reads them back to the same
 * values. It backs up the old file before writing. ReadAdConfigFile first has every older-layout
 * file converted by ReformatAdConfigFile, then loads the current file into CAds and the form's
 * values.
 */
#include "config/ConfigFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <limits>

#include "common/Clock.h"
#include "common/DateTimeUtil.h"
#include "common/Dialogs.h"
#include "common/FileNumber.h"
#include "common/Globals.h"
#include "common/TextFile.h"
#include "common/WriteErrors.h"
#include "library/Library.h"

// Readers set CAdCount to CAds.size(); writers bound it by CAds.size() before use.
QVector<Ad> CAds;
int CAdCount = 0;
// Set by the form; WriteAdConfigFile refuses to write while any of them is false, and
// ReadAdConfigFile resets only the first two.
bool LogIntervalValid = true;
bool LogEconValid = true;
bool AdAddrsValid = true;
bool LabelsValid = true;

namespace {

constexpr int kAdapterHeadLines = 5;  // type, local/public, configured, address entry, meter count
constexpr int kMeterLines = 5;        // MP type, number, lower limit, upper limit, label

const QString kConfigFileError = QStringLiteral("Config File error");

QString boolText(bool b) { return b ? QStringLiteral("TRUE") : QStringLiteral("FALSE"); }

// The "parameter in use" flags: true for positions 0..4 whose MP type some meter entry has.
void refreshParamInUse(const QVector<Ad>& ads, int count) {
  ParamInUse.fill(false);
  for (int i = 0; i < count; ++i)
    for (int j = 0; j < ads[i].MeterCount; ++j)
      for (int k = 0; k < InUseSlots; ++k)
        if (ads[i].MPType[j] == ParamMPTypes[k]) ParamInUse[k] = true;
}

// Adapter blocks following a count line; on failure `out` holds the blocks read so far.
bool readAdapters(ConfigLines& in, QVector<Ad>& out, int& meterEntries) {
  int count = 0;
  if (!ReadAdapterCount(in, count)) return false;
  out.clear();
  out.reserve(count);
  meterEntries = 0;
  for (int i = 0; i < count; ++i) {
    Ad a;
    const bool ok = ReadAdapterBlock(in, a);
    // The partly read block is kept even when it failed, so the caller sees everything read up to
    // the damage.
    out << a;
    meterEntries += a.MeterCount;
    if (!ok) return false;
  }
  return true;
}

// The meter blocks an adapter's block holds: its meter count, cut to the entries its arrays hold.
int writtenMeters(const Ad& a) {
  // For example, MeterCount 3 with only two labels writes 2 meter blocks, and a negative count
  // writes none.
  return qBound(0, a.MeterCount,
                int(qMin(qMin(a.MPType.size(), a.Number.size()), qMin(qMin(a.LLim.size(), a.ULim.size()), a.MLabel.size()))));
}

bool sameAdapter(const Ad& a, const Ad& b) {
  if (a.AdType != b.AdType || a.LocalPublic != b.LocalPublic || a.AdConfigured != b.AdConfigured ||
      a.AddressEntry != b.AddressEntry || a.MeterCount != b.MeterCount)
    return false;
  // value(j) gives a default past an array's end, so arrays of different sizes compare without
  // reading out of range.
  for (int j = 0; j < a.MeterCount; ++j)
    if (a.MPType.value(j) != b.MPType.value(j) || a.Number.value(j) != b.Number.value(j) ||
        a.LLim.value(j) != b.LLim.value(j) || a.ULim.value(j) != b.ULim.value(j) || a.MLabel.value(j) != b.MLabel.value(j))
      return false;
  return true;
}

// Whether a configuration file written with `lines` reads back to exactly these values. A file that
// would not (a character the 8-bit file cannot hold, a line break inside a label, a limit that does not
// convert back) never replaces the one on disk.
bool readsBackAs(const QStringList& lines, const QString& interval, const QString& econ, int comrto, int tcprto,
                 const QVector<Ad>& ads) {
  // The lines as TextFile::AsReadBack says the file would give them back.
  ConfigLines in(TextFile::AsReadBack(lines));
  QString marker, i, e;
  int c = 0, t = 0, meters = 0;
  if (!in.Text(marker) || marker != AdConfigMarker || !in.Text(i) || i != interval || !in.Text(e) || e != econ ||
      !in.Int(c) || c != comrto || !in.Int(t) || t != tcprto)
    return false;
  QVector<Ad> back;
  // Extra lines after the last block also count as a mismatch.
  if (!readAdapters(in, back, meters) || in.Remaining() != 0 || back.size() != ads.size()) return false;
  for (qsizetype k = 0; k < ads.size(); ++k)
    if (!sameAdapter(back[k], ads[k])) return false;
  return true;
}

// Converts every existing configuration file of the older layout: AdConfig.txt, its backup and the
// snapshots AdConfig0 to AdConfig99.
void reformatAll(AdConfigValues& v) {
  // Each conversion may load the converted file into CAds and the form's values; ReadAdConfigFile
  // then reads the main file again.
  ReformatAdConfigFile(AdConfigFileName, v);
  if (QFileInfo::exists(UserFile(AdConfigBackupName))) ReformatAdConfigFile(AdConfigBackupName, v);
  // One snapshot number can match more than one name on a file system that tells case apart.
  for (int n = 0; n <= 99; ++n)
    for (const QString& f : SnapshotFiles(n)) ReformatAdConfigFile(f, v);
}

}  // namespace

// ---- lines ------------------------------------------------------------------------------------------------

bool ConfigLines::Text(QString& out) {
  // Past the end it returns false without moving; otherwise a line is consumed once read, even if
  // the caller then rejects it.
  if (pos_ >= lines_.size()) return false;
  out = lines_[pos_++];
  return true;
}

bool ConfigLines::Int(int& out) {
  QString t;
  int32_t v = 0;
  // The line is consumed even when it is not an integer.
  if (!Text(t) || !ParseInt(t.trimmed(), v)) return false;
  out = v;
  return true;
}

bool ConfigLines::Bool(bool& out) {
  QString t;
  return Text(t) && ParseBool(t.trimmed(), out);
}

bool ConfigLines::Real(double& out) {
  QString t;
  // The text goes to ReadFileNumber untrimmed.
  return Text(t) && ReadFileNumber(t, out);
}

bool ReadAdapterCount(ConfigLines& in, int& count) {
  if (!in.Int(count)) return false;
  // Every adapter needs at least five lines, so the count is capped by what remains: 12 remaining
  // lines allow at most 2 adapters, and a huge count fails before anything is reserved.
  return count >= 0 && count <= in.Remaining() / kAdapterHeadLines;
}

bool ReadAdapterBlock(ConfigLines& in, Ad& a) {
  a = Ad();
  int meters = 0;
  if (!in.Text(a.AdType) || !in.Text(a.LocalPublic) || !in.Bool(a.AdConfigured) || !in.Text(a.AddressEntry) ||
      !in.Int(meters))
    return false;
  // Each meter takes five lines, so a meter count above remaining/5 fails before the arrays are
  // sized.
  if (meters < 0 || meters > in.Remaining() / kMeterLines) return false;
  a.SizeMeters(meters);
  for (int j = 0; j < meters; ++j) {
    int number = 0;
    double lo = 0, hi = 0;
    QString type, label;
    if (!in.Text(type) || !in.Int(number) || !in.Real(lo) || !in.Real(hi) || !in.Text(label)) {
      // A damaged meter cuts the arrays and MeterCount back to the meters fully read.
      a.SizeMeters(j);
      a.MeterCount = j;
      return false;
    }
    a.MPType[j] = type;
    a.Number[j] = number;
    a.LLim[j] = lo;
    a.ULim[j] = hi;
    a.MLabel[j] = label;
  }
  a.MeterCount = meters;
  return true;
}

// Limits the operator typed (up to 15 significant digits) come out as typed; any other value gets the
// shortest text that reads back to the same double.
QString FormatLimit(double v) { return FileNumberExact(v); }

QStringList AdapterBlockLines(const Ad& a) {
  // Writes the number of meter blocks that actually follow, not MeterCount, so the file stays
  // consistent when the arrays are shorter.
  const int n = writtenMeters(a);
  QStringList out;
  out << a.AdType << a.LocalPublic << boolText(a.AdConfigured) << a.AddressEntry << QString::number(n);
  for (int j = 0; j < n; ++j)
    out << a.MPType[j] << QString::number(a.Number[j]) << FormatLimit(a.LLim[j]) << FormatLimit(a.ULim[j])
        << a.MLabel[j];
  return out;
}

QStringList SnapshotFiles(int n) {
  // Names in the current directory are matched without regard to case, so n = 3 finds both
  // AdConfig3.txt and adconfig3.txt.
  const QString wanted = QStringLiteral("adconfig") + QString::number(n) + QStringLiteral(".txt");
  QStringList found;
  const QStringList names = QDir::current().entryList(QDir::Files);
  for (const QString& name : names)
    if (name.compare(wanted, Qt::CaseInsensitive) == 0) found << name;
  return found;
}

// ---- interval ---------------------------------------------------------------------------------------------

bool StoredInterval(const QString& value, const QString& unit, int& stored) {
  int32_t v = 0;
  if (!ParseInt(value.trimmed(), v)) return false;
  // In the stored form, minutes stay as given, hours become minutes, and seconds or milliseconds
  // become a negative count of milliseconds; any other unit is kept as minutes. For example, "2"
  // hours gives 120 and "5" seconds gives -5000.
  qint64 s = v;
  if (unit == QLatin1String("hours"))
    s = qint64(v) * 60;
  else if (unit == QLatin1String("seconds"))
    s = -(qint64(v) * 1000);
  else if (unit == QLatin1String("milliseconds"))
    s = -qint64(v);
  // The 64-bit product catches overflow: 3000000 seconds would be -3000000000, outside int, so the
  // conversion fails.
  if (s < std::numeric_limits<int>::min() || s > std::numeric_limits<int>::max()) return false;
  stored = int(s);
  return true;
}

void IntervalDisplay(qint64 stored, qint64& value, QString& unit) {
  // A negative value is milliseconds, shown in the largest unit that divides it: -90000 is 90
  // seconds, -120000 is 2 minutes and -1500 is 1500 milliseconds.
  if (stored < 0) {
    const qint64 m = -stored;
    if (m % 1000 != 0) {
      value = m;
      unit = QStringLiteral("milliseconds");
    } else if ((m / 1000) % 60 != 0) {
      value = m / 1000;
      unit = QStringLiteral("seconds");
    } else {
      value = m / 60000;
      unit = QStringLiteral("minutes");
    }
  } else if (stored == 0 || stored % 60 != 0) {
    value = stored;
    unit = QStringLiteral("minutes");
  } else {
    value = stored / 60;
    unit = QStringLiteral("hours");
  }
}

int AutomaticInterval(qint64 meterEntries) {
  // 500 ms per meter entry as a negative millisecond value: 4 entries give -2000, shown as 2
  // seconds. The clamp keeps huge counts within int, with room for the negation in
  // IntervalDisplay.
  const qint64 v = -500 * qMax<qint64>(0, meterEntries);
  return int(qMax<qint64>(v, std::numeric_limits<int>::min() + 1));
}

// ---- writing -------------------------------------------------------------------------------------------------

bool WriteAdConfigFile(AdConfigValues& v) {
  int stored = 0;
  // Converted before the checks, so an interval that cannot be stored also reports "Log interval
  // invalid".
  const bool intervalConverts = StoredInterval(v.LogInterval, v.LogIntUnits, stored);

  // Each failed check shows its own message before the write is refused, so the operator sees
  // every problem at once.
  v.ConfigValid = true;
  if (!LogIntervalValid || !intervalConverts) {
    v.ConfigValid = false;
    Dialogs::Info(QStringLiteral("Log interval invalid"));
  }
  if (!LogEconValid) {
    v.ConfigValid = false;
    Dialogs::Info(QStringLiteral("Log economy invalid"));
  }
  if (!AdAddrsValid) {
    v.ConfigValid = false;
    Dialogs::Info(QStringLiteral("Adapter addresses invalid"));
  }
  if (!LabelsValid) {
    v.ConfigValid = false;
    Dialogs::Info(QStringLiteral("Labels invalid - duplicates"));
  }
  const int count = qBound(0, CAdCount, int(CAds.size()));
  bool anyValid = false;
  for (int i = 0; i < count; ++i)
    if (CAds[i].AddressEntry.right(7) != QLatin1String("DELETED")) anyValid = true;
  if (!anyValid) {
    Dialogs::Info(QStringLiteral("No valid adapters - all DELETED!"));
    v.ConfigValid = false;
  }
  if (!v.ConfigValid) return false;

  const QString file = UserFile(AdConfigFileName);
  const QString backup = UserFile(AdConfigBackupName);
  QStringList lines;
  lines << AdConfigMarker << QString::number(stored) << v.LogEcon << QString::number(COMRTO)
        << QString::number(TCPRTO) << QString::number(count);
  QVector<Ad> written;
  for (int i = 0; i < count; ++i) {
    lines << AdapterBlockLines(CAds[i]);
    written << CAds[i];
    // The comparison copy carries the meter count actually written, matching what
    // AdapterBlockLines puts in the file.
    written.last().MeterCount = writtenMeters(CAds[i]);
  }
  if (!readsBackAs(lines, QString::number(stored), v.LogEcon, COMRTO, TCPRTO, written)) {
    WriteErrors(QStringLiteral("Error in: WriteConfigFile: "),
                file + QStringLiteral(" would not read back as the configuration entered; the file is not replaced"), 1);
    return false;
  }

  // The old backup is removed and the current file is copied as the new backup, and only then is
  // the file rewritten; a failed copy leaves the current file untouched.
  if (QFileInfo::exists(backup)) QFile::remove(backup);
  if (QFileInfo::exists(file) && !TextFile::CopyDurably(file, backup)) {
    WriteErrors(QStringLiteral("Error in: WriteConfigFile: "), QStringLiteral("Cannot copy to ") + backup, 1);
    return false;
  }
  if (!TextFile::WriteLines(file, lines)) {
    WriteErrors(QStringLiteral("Error in: WriteConfigFile: "), QStringLiteral("Cannot create ") + file, 1);
    return false;
  }
  // ParamInUse is recalculated only after a successful write.
  refreshParamInUse(CAds, count);

  Dialogs::Info(QStringLiteral("Configuration Updated"));
  v.ConfigUpdated = true;
  WriteConfigDiagnostic(v);
  return true;
}

void WriteConfigDiagnostic(const AdConfigValues& v) {
  QStringList lines;
  lines << QStringLiteral("Updated:       ") + DiagDateTime(Clock::Now())
        << QStringLiteral("S/W Version:   Version 2.24") << QStringLiteral("Config File Values:")
        << QStringLiteral("  Log Interval: ") + v.LogInterval << QStringLiteral("  Log Economy: ") + v.LogEcon
        << QStringLiteral("  COMRTO: ") + QString::number(COMRTO)
        << QStringLiteral("  TCPRTO: ") + QString::number(TCPRTO)
        << (v.LogIntervalWarning ? QStringLiteral("Log Interval Warning") : QStringLiteral("Log Interval OK"));
  const int count = qBound(0, CAdCount, int(CAds.size()));
  for (int i = 0; i < count; ++i) {
    const Ad& a = CAds[i];
    // The four head lines are listed here in their own order, so only the rest of the block comes
    // from AdapterBlockLines.
    lines << a.AdType << a.AddressEntry << a.LocalPublic << boolText(a.AdConfigured);
    const QStringList block = AdapterBlockLines(a);
    lines << block.mid(4);  // the meter count and the meter blocks
  }
  if (!AppendDiagnostic(lines)) WriteErrors(QStringLiteral("Error in: WriteDiagnosticFile: "), DiagnosticFileName(), 0);
}

// ---- reading ---------------------------------------------------------------------------------------------------

// The part both layouts share after their header values: the economy text and time-outs into the
// form's values, then the adapter blocks into the working copy. False (with the message) when the
// blocks are damaged; the working copy then holds what was read.
static bool takeTimeoutsAndAdapters(ConfigLines& in, const QString& econ, int comrto, int tcprto, AdConfigValues& v,
                             int& meters) {
  // The COMRTO and TCPRTO globals and the form's values are set before the blocks are read, so
  // they change even when the blocks turn out damaged.
  v.LogEcon = econ;
  COMRTO = comrto;
  TCPRTO = tcprto;
  v.OldCOMRTO = comrto;
  v.OldTCPRTO = tcprto;
  QVector<Ad> ads;
  meters = 0;
  const bool ok = readAdapters(in, ads, meters);
  CAds = ads;
  CAdCount = int(ads.size());
  if (!ok) Dialogs::Info(kConfigFileError);
  return ok;
}

bool ReadAdConfigFile(AdConfigValues& v) {
  const QString file = UserFile(AdConfigFileName);
  // A missing file shows no message and only clears ConfigValid.
  if (!QFileInfo(file).isFile()) {
    v.ConfigValid = false;
    return false;
  }
  QStringList lines;
  if (!TextFile::ReadLines(file, lines)) {
    Dialogs::Info(kConfigFileError);
    return false;
  }
  if (lines.isEmpty() || lines.first().isEmpty()) {
    Dialogs::Info(QStringLiteral("Config file empty.  Set all values."));
    return false;
  }
  // A file in the older layout triggers conversion of every configuration file; this one is then
  // read again and must now start with the marker.
  if (lines.first() != AdConfigMarker) {
    reformatAll(v);
    if (!TextFile::ReadLines(file, lines) || lines.isEmpty() || lines.first() != AdConfigMarker) {
      Dialogs::Info(kConfigFileError);
      return false;
    }
  }

  ConfigLines in(lines);
  QString marker, interval, econ;
  int intervalValue = 0, comrto = 0, tcprto = 0;
  // The marker line was checked above and is skipped here.
  in.Text(marker);
  if (!in.Text(interval) || !ParseInt(interval.trimmed(), intervalValue) || !in.Text(econ) || !in.Int(comrto) ||
      !in.Int(tcprto)) {
    Dialogs::Info(kConfigFileError);
    return false;
  }
  int meters = 0;
  const bool ok = takeTimeoutsAndAdapters(in, econ, comrto, tcprto, v, meters);
  v.TotalMeterEntries = meters;
  if (!ok) return false;

  qint64 stored = intervalValue;
  // A stored interval of 0 means automatic, derived from the number of meter entries read.
  if (stored == 0) stored = AutomaticInterval(meters);
  qint64 shown = 0;
  IntervalDisplay(stored, shown, v.LogIntUnits);
  v.LogInterval = QString::number(shown);

  LogIntervalValid = true;
  LogEconValid = true;
  v.ConfigChanged = false;
  v.MeterConfigChanged = false;
  return true;
}

bool ReformatAdConfigFile(const QString& FileName, AdConfigValues& v) {
  const QString file = UserFile(FileName);
  if (!QFileInfo(file).isFile()) {
    Dialogs::Info(QStringLiteral("File ") + FileName + QStringLiteral(" not found"));
    return false;
  }
  QStringList lines;
  if (!TextFile::ReadLines(file, lines)) {
    Dialogs::Info(kConfigFileError);
    return false;
  }
  // A file already in the current layout is left alone and counts as success.
  if (!lines.isEmpty() && lines.first() == AdConfigMarker) return true;

  ConfigLines in(lines);
  QString first, flowScheme, pressureScheme, interval, econ;
  bool oracle = false;
  int comrto = 0, tcprto = 0;
  // The older layout has, after its first line, a bool for WriteOracle and two scheme lines that
  // are read but not kept, and only then the interval.
  if (!in.Text(first) || !in.Bool(oracle) || !in.Text(flowScheme) || !in.Text(pressureScheme) ||
      !in.Text(interval) || !in.Text(econ) || !in.Int(comrto) || !in.Int(tcprto)) {
    Dialogs::Info(kConfigFileError);
    return false;
  }
  WriteOracle = oracle;
  // The interval text is copied as it stands into the new layout.
  v.LogInterval = interval;
  int meters = 0;
  if (!takeTimeoutsAndAdapters(in, econ, comrto, tcprto, v, meters)) return false;

  QStringList out;
  out << AdConfigMarker << interval << econ << QString::number(comrto) << QString::number(tcprto)
      << QString::number(CAdCount);
  for (const Ad& a : CAds) out << AdapterBlockLines(a);
  // The same round-trip check as on writing: a file that would not read back identically stays in
  // its old layout.
  if (!readsBackAs(out, interval, econ, comrto, tcprto, CAds)) {
    WriteErrors(QStringLiteral("Error in: ReformatConfigFile: "),
                file + QStringLiteral(" would not read back in the current layout; left as it was"), 0);
    Dialogs::Info(kConfigFileError);
    return false;
  }
  if (!TextFile::WriteLines(file, out)) {
    WriteErrors(QStringLiteral("Error in: ReformatConfigFile: "), QStringLiteral("Cannot rewrite ") + file, 1);
    return false;
  }
  AppendDiagnostic({FileName + QStringLiteral(" Reformatted")});
  return true;
}

/*
 * Loads the meter library and the user's parameter selection into globals that the rest of the
 * program reads, and writes the selection back. ReadTLXMLFiles runs the steps in order.
 * loadLibrary splits each library line into TLXMeters and builds the DropDowns texts, and
 * checkSubstringRule compares parameter names. The selection file is then read, or defaults are
 * set and written, and the Old* copies are taken. Last, TLXMLtoATLX copies each selected entry's
 * fields into the per-position Param* arrays. Bad library data shows a message and calls
 * Termination::Request.
 */
#include "library/Library.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <limits>

#include "common/Clock.h"
#include "common/DateTimeUtil.h"
#include "common/Dialogs.h"
#include "common/FileNumber.h"
#include "common/Globals.h"
#include "common/Paths.h"
#include "common/Termination.h"
#include "common/TextFile.h"
#include "common/WriteErrors.h"

QString TLXMLVersion;
QVector<QStringList> TLXMeters;
int TLXMLCount = 0;
QStringList DropDowns;

// Selected library entry numbers, as text, one per parameter position; TLXMLConfigCount of them
// are in use and the rest keep older text.
QStringList TLXMLConfig(ParamSlots);
int TLXMLConfigCount = 0;
QStringList OldTLXMLConfig(ParamSlots);
int OldTLXMLConfigCount = 0;
bool OldWriteUsage = false;
bool OldWriteOracle = false;
bool WriteUsage = false;
bool WriteOracle = false;
int UnitsTemperature = 0;
int UnitsSelection = 0;
bool ConfigWritten = false;

// Per-position definitions that TLXMLtoATLX copies from the selected entries: the main parameter,
// its ID fields (library fields 13 to 17) and its C parameter (fields 18 to 25).
std::array<QString, ParamSlots> ParamMPTypes;
std::array<QString, ParamSlots> ParamNames;
std::array<QString, ParamSlots> ParamUnitsLoggeds;
std::array<int32_t, ParamSlots> ParamFnCodes{};
std::array<int32_t, ParamSlots> Param1stRegs{};
std::array<int32_t, ParamSlots> ParamRegCounts{};
std::array<QString, ParamSlots> ParamNumFormats;
std::array<float, ParamSlots> ParamFactors{};
std::array<int32_t, ParamSlots> ParamIDFnCodes{};
std::array<int32_t, ParamSlots> ParamID1stRegs{};
std::array<int32_t, ParamSlots> ParamIDRegCounts{};
std::array<QString, ParamSlots> ParamIDFormats;
std::array<int32_t, ParamSlots> ParamIDCodes{};
std::array<QString, ParamSlots> ParamCNames;
std::array<QString, ParamSlots> ParamCUnitsLoggeds;
std::array<int32_t, ParamSlots> ParamCFnCodes{};
std::array<int32_t, ParamSlots> ParamC1stRegs{};
std::array<int32_t, ParamSlots> ParamCRegCounts{};
std::array<QString, ParamSlots> ParamCNumFormats;
std::array<float, ParamSlots> ParamCFactors{};
std::array<QString, ParamSlots> ParamAxes = {QStringLiteral("L"), QStringLiteral("R"), QStringLiteral("L"),
                                             QStringLiteral("R"), QStringLiteral("L")};
std::array<bool, ParamSlots> ParamInUse{};

namespace {

QPointer<QLabel> g_flowUnitsLabel;
std::function<void()> g_selectionShown;

const QString kLibraryFile = QStringLiteral("ZLML.txt");
const QString kSelectionFile = QStringLiteral("ZLMLConfig.txt");
const QString kSelectionVersion = QStringLiteral("V2.22");
const QString kBadLibrary = QStringLiteral("Bad or Missing ZLML.txt - program terminating.");

// Substring-rule messages beyond this many are recorded in the diagnostic file only, so that a damaged
// library cannot bury the operator under thousands of boxes before the program closes.
constexpr int kMaxSubstringMessages = 20;

// A piece of a damaged file, fit for one diagnostic line.
QString snippet(const QString& s) {
  // A TAB, or any character outside printable ASCII, becomes '?', and at most 40 characters are
  // kept.
  QString out = s.left(40);
  for (QChar& c : out)
    if (c.unicode() < 32 || c.unicode() > 126) c = QLatin1Char('?');
  return out;
}

QString boolText(bool b) { return b ? QStringLiteral("TRUE") : QStringLiteral("FALSE"); }

void showSelection() {
  if (g_selectionShown) g_selectionShown();
}

void showFlowUnits() {
  if (g_flowUnitsLabel) g_flowUnitsLabel->setText(FlowUnitsText());
}

// Splits one library line into its 25 fields, each taken from the left up to its TAB. A field without
// its TAB reads as empty and leaves the rest of the line as it was.
QStringList splitEntry(const QString& line) {
  QStringList fields;
  fields.reserve(LibraryFieldCount);
  QString rest = line;
  for (int f = 0; f < LibraryFieldCount; ++f) {
    const qsizetype tab = rest.indexOf(QLatin1Char('\t'));
    // Every line yields exactly LibraryFieldCount fields, so callers may index any of them. Text
    // after the last TAB is dropped, so "A<TAB>B" gives "A" and then only empty fields.
    if (tab < 0) {
      fields << QString();
    } else {
      fields << rest.left(tab);
      rest = rest.mid(tab + 1);
    }
  }
  return fields;
}

QString libraryPath() {
  const QString dir = MainDirectory.isEmpty() ? FindMainDirectory() : MainDirectory;
  return QDir(dir).filePath(kLibraryFile);
}

// Steps 1 to 4 of loading: the library's lines into TLXMeters / DropDowns. False for a missing,
// unreadable, empty or wrongly numbered file.
bool loadLibrary() {
  QStringList lines;
  if (!QFileInfo(libraryPath()).isFile() || !TextFile::ReadLines(libraryPath(), lines)) return false;
  if (lines.size() < 2) return false;
  int32_t n = 0;
  // Only the leading number is read, so a count followed by other text still parses.
  if (!ParseLeadingInt(lines[1], n)) return false;
  // The count must be one the file can hold: never more entries than lines that follow it.
  if (n < LibraryMinEntries || n > LibraryMaxEntries || n > lines.size() - 2) {
    WriteErrors(QStringLiteral("ZLML.txt"), QStringLiteral("entry count ") + snippet(lines[1]) + QStringLiteral(" with ") +
                    QString::number(lines.size() - 2) + QStringLiteral(" entry lines"),
                0);
    return false;
  }
  // The globals are replaced only once the count has passed, so any earlier failure leaves the
  // previous library in place.
  TLXMLVersion = lines[0];
  TLXMLCount = n;
  TLXMeters.clear();
  DropDowns.clear();
  TLXMeters.reserve(n);
  for (int i = 0; i < n; ++i) {
    const QStringList fields = splitEntry(lines[2 + i]);
    TLXMeters << fields;
    DropDowns << QStringLiteral(" ") + QString::number(i + 1) + QStringLiteral(".  ") + fields[1] +
                     QStringLiteral(" : ") + fields[2] + QStringLiteral(" in ") + fields[3];
  }
  return true;
}

// Every ordered pair of entries with different parameter names where one name lies inside the other.
// An entry without a name takes no part (the empty text lies inside every name). Returns the number of
// offending pairs.
int checkSubstringRule() {
  int broken = 0;
  for (int j = 0; j < TLXMLCount; ++j) {
    const QString& a = TLXMeters[j][2];
    if (a.isEmpty()) continue;
    for (int k = 0; k < TLXMLCount; ++k) {
      if (j == k) continue;
      const QString& b = TLXMeters[k][2];
      if (b.isEmpty() || a == b) continue;
      // Both orders of a pair are visited, so names A and AB are counted and reported twice, and
      // checkSubstringRule returns 2 for them.
      if (a.contains(b) || b.contains(a)) {
        const QString msg = QStringLiteral("ZLML file error - ") + a + QStringLiteral(" and ") + b +
                            QStringLiteral(" break the substring rule. Please correct and re-run.");
        if (broken < kMaxSubstringMessages)
          Dialogs::Info(msg);
        else
          WriteErrors(QStringLiteral("ZLML.txt"), msg, 0);
        ++broken;
        // Termination is requested for each pair found; the loop still runs to its end, so every
        // pair is reported.
        Termination::Request();
      }
    }
  }
  return broken;
}

// One position holding entry 1, with usage written. The units get the same 20 and -1 that a
// selection file without units gets.
void setSelectionDefaults() {
  WriteUsage = true;
  WriteOracle = false;
  TLXMLConfigCount = 1;
  TLXMLConfig[0] = QStringLiteral("1");
  UnitsTemperature = 20;
  UnitsSelection = -1;
}

// What a selection file holds, read in full before any of it is taken over.
struct SelectionRead {
  bool oldFormat = false;
  bool usage = false;
  bool oracle = false;
  QStringList entries;
  bool nonStandard = false;
  bool hasUnits = false;
  int32_t unitsTemperature = 20;
  int32_t unitsSelection = -1;
  bool hasAxes = false;
  QStringList axes;
};

bool parseSelection(const QStringList& lines, SelectionRead& s) {
  int pos = 0;
  auto next = [&](QString& out) {
    if (pos >= lines.size()) return false;
    out = lines[pos++];
    return true;
  };
  QString line;
  if (!next(line)) return false;
  // A first line other than the version marks the old format, and that same line is then parsed as
  // the usage flag. A new-format file reads the next line for the flag instead.
  s.oldFormat = line != kSelectionVersion;
  if (!s.oldFormat && !next(line)) return false;
  if (!ParseBool(line, s.usage)) return false;
  if (!next(line) || !ParseBool(line, s.oracle)) return false;
  int32_t k = 0;
  // The count must lie in 1..ParamSlots, so a file can never fill more positions than exist.
  if (!next(line) || !ParseInt(line, k) || k < 1 || k > ParamSlots) return false;
  for (int i = 0; i < k; ++i) {
    int32_t e = 0;
    if (!next(line) || !ParseInt(line, e)) return false;
    s.entries << QString::number(e);
    if (s.oldFormat && e > 4) s.nonStandard = true;
  }
  if (pos >= lines.size()) return true;  // ends after the entries
  // A temperature line without the selection line after it rejects the whole file.
  if (!next(line) || !ParseInt(line, s.unitsTemperature)) return false;
  if (!next(line) || !ParseInt(line, s.unitsSelection)) return false;
  s.hasUnits = true;
  if (pos >= lines.size()) return true;  // ends after the units
  // Any text is an axis line: "L" and "R" name the graph's axes, anything else is no axis.
  for (int i = 0; i < k; ++i) {
    // Fewer axis lines than entries rejects the whole file; any lines after the last axis are
    // ignored.
    if (!next(line)) return false;
    s.axes << line;
  }
  s.hasAxes = true;
  return true;
}

// Step 8 of loading: the selection file. False when it could not be read (nothing taken over).
bool readSelection(bool& nonStandard) {
  QStringList lines;
  // Nothing is assigned until the whole file has parsed, so a bad file leaves every selection
  // global as it was.
  if (!TextFile::ReadLines(UserFile(kSelectionFile), lines)) return false;
  SelectionRead s;
  if (!parseSelection(lines, s)) return false;
  WriteUsage = s.usage;
  WriteOracle = s.oracle;
  TLXMLConfigCount = static_cast<int>(s.entries.size());
  for (int i = 0; i < TLXMLConfigCount; ++i) TLXMLConfig[i] = s.entries[i];
  UnitsTemperature = s.hasUnits ? s.unitsTemperature : 20;
  UnitsSelection = s.hasUnits ? s.unitsSelection : -1;
  // Without axis lines, ParamAxes keeps what it held; positions beyond the count keep theirs in
  // any case.
  if (s.hasAxes)
    for (int i = 0; i < TLXMLConfigCount; ++i) ParamAxes[i] = s.axes[i];
  nonStandard = s.nonStandard;
  return true;
}

void stopForBadSelection() {
  Dialogs::Info(QStringLiteral("Error in ZLMLConfig.txt in ") + CRLF + UsersDirectory + CRLF +
                QStringLiteral("Delete this file and rebuild Meter / Parameter Selection") + CRLF +
                QStringLiteral("Application will now terminate"));
  WriteErrors(QStringLiteral("Error in ZLMLConfig.txt "), UsersDirectory, 2);
  Termination::Request();
  Clock::ProcessEvents();
}

void stopForBadLibraryValue(int entry, int field, const QString& text) {
  WriteErrors(QStringLiteral("ZLML.txt"),
              QStringLiteral("entry ") + QString::number(entry) + QStringLiteral(" field ") + QString::number(field) +
                  QStringLiteral(" does not convert: '") + snippet(text) + QLatin1Char('\''),
              0);
  Dialogs::Info(kBadLibrary);
  Termination::Request();
}

}  // namespace

// ---- conversions --------------------------------------------------------------------------------------

bool ParseInt(const QString& text, int32_t& value) {
  // Accepts leading spaces, an optional sign and an optional '$' for hexadecimal, then only digits
  // to the end. Trailing spaces or text fail, as does a sign or '$' with no digits.
  qsizetype i = 0;
  const qsizetype n = text.size();
  while (i < n && text[i] == QLatin1Char(' ')) ++i;
  bool neg = false;
  if (i < n && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) {
    neg = text[i] == QLatin1Char('-');
    ++i;
  }
  int base = 10;
  if (i < n && text[i] == QLatin1Char('$')) {
    base = 16;
    ++i;
  }
  if (i >= n) return false;
  qint64 v = 0;
  for (; i < n; ++i) {
    const char16_t c = text[i].unicode();
    int d = -1;
    if (c >= u'0' && c <= u'9') d = c - u'0';
    else if (base == 16 && c >= u'a' && c <= u'f') d = c - u'a' + 10;
    else if (base == 16 && c >= u'A' && c <= u'F') d = c - u'A' + 10;
    if (d < 0) return false;
    v = v * base + d;
    if (v > 0xFFFFFFFFLL) return false;
  }
  // "$FFFFFFFF" reads 4294967295 and becomes -1, while decimal "4294967295" passes the loop but
  // fails the range test below.
  if (base == 16 && v > 0x7FFFFFFFLL) v -= 0x100000000LL;  // hexadecimal covers the 32-bit pattern
  if (neg) v = -v;
  if (v < INT32_MIN || v > INT32_MAX) return false;
  value = static_cast<int32_t>(v);
  return true;
}

// Skips spaces and TABs, then takes a sign and a run of digits (hexadecimal after '$') and hands
// only that run to ParseInt. So "12 meters" gives 12, and text that starts with a letter fails.
bool ParseLeadingInt(const QString& text, int32_t& value) {
  qsizetype i = 0;
  while (i < text.size() && (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t'))) ++i;
  qsizetype e = i;
  if (e < text.size() && (text[e] == QLatin1Char('-') || text[e] == QLatin1Char('+'))) ++e;
  if (e < text.size() && text[e] == QLatin1Char('$')) {
    ++e;
    while (e < text.size() && text[e].unicode() < 128 && std::isxdigit(text[e].unicode())) ++e;
  } else {
    while (e < text.size() && text[e].unicode() < 128 && std::isdigit(text[e].unicode())) ++e;
  }
  return ParseInt(text.mid(i, e - i), value);
}

bool ParseBool(const QString& text, bool& value) {
  // TRUE or FALSE in any case, otherwise any integer that ParseInt accepts, with non-zero as true.
  // So "-1" is true, and " TRUE" with its leading space fails.
  if (text.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) == 0) {
    value = true;
    return true;
  }
  if (text.compare(QLatin1String("FALSE"), Qt::CaseInsensitive) == 0) {
    value = false;
    return true;
  }
  int32_t v = 0;
  if (!ParseInt(text, v)) return false;
  value = v != 0;
  return true;
}

bool ParseLibraryFactor(const QString& text, float& value) {
  // The library writes '.' as the decimal point; it is swapped for DecSep before ReadFileNumber
  // reads it.
  QString t = text;
  t.replace(QLatin1Char('.'), DecSep);
  double v = 0;
  // Magnitudes beyond float's range are refused, so the cast to float stays finite.
  if (!ReadFileNumber(t, v) || std::fabs(v) > double(std::numeric_limits<float>::max())) return false;
  value = float(v);
  return true;
}

// ---- accessors ----------------------------------------------------------------------------------------

QString LibraryField(int e, int f) {
  // Entry and field are counted from 1. Anything out of range, or a field past the end of a short
  // list, gives empty text.
  if (e < 1 || e > TLXMLCount || e > TLXMeters.size() || f < 1 || f > LibraryFieldCount) return QString();
  return TLXMeters[e - 1].value(f - 1);
}

int SelectedEntry(int pos) {
  // Gives 0 for a position out of range or for text that does not parse; 0 is never a valid entry,
  // as entries count from 1.
  if (pos < 0 || pos >= ParamSlots || pos >= TLXMLConfig.size()) return 0;
  int32_t e = 0;
  return ParseInt(TLXMLConfig[pos], e) ? e : 0;
}

QString FlowUnitsText() { return ParamUnitsLoggeds[0]; }
void SetFlowUnitsLabel(QLabel* label) { g_flowUnitsLabel = label; }
void SetSelectionShownHook(std::function<void()> hook) { g_selectionShown = std::move(hook); }

// ---- operations ---------------------------------------------------------------------------------------

bool ReadTLXMLFiles() {
  // Positions are indexed up to ParamSlots below, so both lists are grown to at least that size.
  if (TLXMLConfig.size() < ParamSlots) TLXMLConfig.resize(ParamSlots);
  if (OldTLXMLConfig.size() < ParamSlots) OldTLXMLConfig.resize(ParamSlots);

  if (!loadLibrary()) {
    Dialogs::Info(kBadLibrary);
    Termination::Request();
    return false;
  }
  // A broken rule has asked the application to terminate; loading goes on until control returns to
  // the event loop.
  const bool ruleKept = checkSubstringRule() == 0;

  // With no selection file, defaults are set and written at once. A single position forms no pair,
  // so the units check cannot refuse this write.
  if (!QFileInfo::exists(UserFile(kSelectionFile))) {
    setSelectionDefaults();
    WriteTLXMLConfigFile();
  } else {
    bool nonStandard = false;
    if (readSelection(nonStandard)) {
      if (nonStandard)
        Dialogs::Info(QStringLiteral("You have been logging non-standard meters - ") + CRLF +
                      QStringLiteral("Please redefine your meter/parameter selection") + CRLF +
                      QStringLiteral("If in doubt please contact ") + QStringLiteral("ZelmorCorp"));
    } else {
      Dialogs::Info(QStringLiteral("ZLMLConfig error - default values set."));
      setSelectionDefaults();
      WriteTLXMLConfigFile();
    }
  }
  showSelection();

  OldWriteUsage = WriteUsage;
  OldWriteOracle = WriteOracle;
  OldTLXMLConfigCount = TLXMLConfigCount;
  for (int i = 0; i < ParamSlots; ++i) OldTLXMLConfig[i] = TLXMLConfig[i];

  const bool built = TLXMLtoATLX();
  showFlowUnits();
  // True only when the entries were built and no name broke the substring rule.
  return built && ruleKept;
}

bool TLXMLtoATLX() {
  const int k = qBound(0, TLXMLConfigCount, ParamSlots);
  for (int i = 0; i < k; ++i) {
    // Any position naming an entry outside the library stops the whole build; positions filled
    // before it keep their new values.
    const int e = SelectedEntry(i);
    if (e < 1 || e > TLXMLCount || e > TLXMeters.size()) {
      stopForBadSelection();
      return false;
    }
    // f is 0-based, while toInt takes library field numbers from 1: field 7 is f[6].
    const QStringList& f = TLXMeters[e - 1];
    // Integer and factor fields are converted first, so that a bad value leaves the slot untouched.
    auto toInt = [&](int field, int32_t& out) {
      if (ParseInt(f[field - 1], out)) return true;
      stopForBadLibraryValue(e, field, f[field - 1]);
      return false;
    };
    int32_t fn = 0, reg = 0, count = 0;
    float factor = 0;
    if (!toInt(7, fn) || !toInt(8, reg) || !toInt(9, count)) return false;
    if (!ParseLibraryFactor(f[11], factor)) {
      stopForBadLibraryValue(e, 12, f[11]);
      return false;
    }
    // Main parameter: type from field 6, name from field 3, units from field 4 and format from
    // field 10. Fields 7 to 9 and 12 are the numbers converted above.
    ParamMPTypes[i] = f[5];
    ParamNames[i] = f[2];
    ParamFnCodes[i] = fn;
    Param1stRegs[i] = reg;
    ParamRegCounts[i] = count;
    ParamNumFormats[i] = f[9];
    ParamUnitsLoggeds[i] = f[3];
    ParamFactors[i] = factor;

    // Field 18 names a C parameter. Its numbers come from fields 20 to 22 and 25, its format from
    // field 23 and its units from field 19.
    if (!f[17].isEmpty()) {
      int32_t cfn = 0, creg = 0, ccount = 0;
      float cfactor = 0;
      if (!toInt(20, cfn) || !toInt(21, creg) || !toInt(22, ccount)) return false;
      if (!ParseLibraryFactor(f[24], cfactor)) {
        stopForBadLibraryValue(e, 25, f[24]);
        return false;
      }
      ParamCNames[i] = f[17];
      ParamCFnCodes[i] = cfn;
      ParamC1stRegs[i] = creg;
      ParamCRegCounts[i] = ccount;
      ParamCNumFormats[i] = f[22];
      ParamCUnitsLoggeds[i] = f[18];
      ParamCFactors[i] = cfactor;
    } else {
      // No cumulative parameter: the position's cumulative slots are emptied, so that a position that
      // had one under the previous selection is not read and logged as a usage with that entry's
      // definition.
      ParamCNames[i].clear();
      ParamCFnCodes[i] = 0;
      ParamC1stRegs[i] = 0;
      ParamCRegCounts[i] = 0;
      ParamCNumFormats[i].clear();
      ParamCUnitsLoggeds[i].clear();
      ParamCFactors[i] = 0;
    }

    // A non-empty field 13 marks an ID read, and that same field is its function code. Fields 14,
    // 15 and 17 are converted alongside it, and field 16 gives the format.
    if (!f[12].isEmpty()) {
      int32_t idfn = 0, idreg = 0, idcount = 0, idcode = 0;
      if (!toInt(13, idfn) || !toInt(14, idreg) || !toInt(15, idcount) || !toInt(17, idcode)) return false;
      ParamIDFnCodes[i] = idfn;
      ParamID1stRegs[i] = idreg;
      ParamIDRegCounts[i] = idcount;
      ParamIDFormats[i] = f[15];
      ParamIDCodes[i] = idcode;
    } else {
      // Only the function code is zeroed; the other ID slots keep their earlier values.
      ParamIDFnCodes[i] = 0;
    }
  }
  return true;
}

bool WriteTLXMLConfigFile() {
  const int k = qBound(0, TLXMLConfigCount, ParamSlots);
  for (int i = 0; i < k; ++i) {
    // Any two positions whose entries share a parameter name (field 3) but differ in units (field
    // 4) refuse the write. Positions naming no library entry are skipped here.
    for (int j = 0; j < k; ++j) {
      if (i == j) continue;
      const int ei = SelectedEntry(i), ej = SelectedEntry(j);
      if (ei < 1 || ei > TLXMLCount || ej < 1 || ej > TLXMLCount) continue;
      const QString name = LibraryField(ei, 3);
      if (name == LibraryField(ej, 3) && LibraryField(ei, 4) != LibraryField(ej, 4)) {
        Dialogs::Info(QStringLiteral("You have selected ") + name + QStringLiteral(" with different units - ") +
                      LibraryField(ei, 4) + QStringLiteral(" and ") + LibraryField(ej, 4) + CRLF +
                      QStringLiteral("Please correct this - file not written."));
        return false;
      }
    }
  }

  QStringList lines;
  // The layout that parseSelection reads as the new format: version, usage, oracle, count,
  // entries, temperature, units selection, then one axis per entry.
  lines << kSelectionVersion << boolText(WriteUsage) << boolText(WriteOracle) << QString::number(k);
  for (int i = 0; i < k; ++i) lines << TLXMLConfig[i];
  lines << QString::number(UnitsTemperature) << QString::number(UnitsSelection);
  for (int i = 0; i < k; ++i) lines << ParamAxes[i];
  if (!TextFile::WriteLines(UserFile(kSelectionFile), lines)) {
    // The file could not be created at all (a read-only user directory, a full disk): nothing was
    // saved, so this is not reported as success.
    WriteErrors(QStringLiteral("Error in: WriteTLXMLConfigFile: "), UserFile(kSelectionFile), 1);
    return false;
  }
  ConfigWritten = true;
  WriteLibraryDiagnostic();
  return true;
}

void WriteLibraryDiagnostic() {
  const QDateTime now = Clock::Now();
  const QChar ts = LocaleTimeSeparator();
  auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
  // Every part, date and time alike, is joined by the locale's time separator. Each part is padded
  // to two digits, and the year to four.
  const QString stamp = two(now.date().day()) + ts + two(now.date().month()) + ts +
                        QStringLiteral("%1").arg(now.date().year(), 4, 10, QLatin1Char('0')) + ts +
                        two(now.time().hour()) + ts + two(now.time().minute()) + ts + two(now.time().second());
  const int k = qBound(0, TLXMLConfigCount, ParamSlots);
  QStringList lines;
  // Flags are written as -1 for true and 0 for false, values that ParseBool reads back the same
  // way.
  lines << QStringLiteral("Updated:       ") + stamp << QStringLiteral("S/W Version:   Version 2.24")
        << QStringLiteral("ZLML Version:   2.22") << QStringLiteral("Device Config Values:")
        << QStringLiteral("WriteUsage: ") + (WriteUsage ? QStringLiteral("-1") : QStringLiteral("0"))
        << QStringLiteral("WriteOracle: ") + (WriteOracle ? QStringLiteral("-1") : QStringLiteral("0"))
        << QStringLiteral("UnitsSelection: ") + QString::number(UnitsSelection)
        << QStringLiteral("UnitsTemperature: ") + QString::number(UnitsTemperature) << QString::number(k);
  for (int i = 0; i < k; ++i) lines << TLXMLConfig[i] + QLatin1Char('\t');
  // A failed append is only logged; the selection file has already been written.
  if (!AppendDiagnostic(lines))
    WriteErrors(QStringLiteral("Error in: WriteDiagnosticFile: "), DiagnosticFileName(), 0);
}

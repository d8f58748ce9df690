// The device library, the selection file and the parameter tables, under "." and "," locales, with an ASCII
// minus (en_US, de_DE), a minus sign and exponent of their own (sv_SE) or a narrow-space group separator
// (fr_FR).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>

#include "TestEnv.h"
#include "common/Globals.h"
#include "common/Termination.h"
#include "library/Library.h"
#include "library/MeterLibraryForm.h"

namespace {

// Returns the library from the source data directory as raw bytes, or an empty array when it
// cannot be opened; SetUp writes whatever this returns to prog/ZLML.txt, so every test starts from
// the installed library.
QByteArray installedLibrary() {
  QFile f(QStringLiteral(DV_SOURCE_DATA_DIR "/ZLML.txt"));
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Ends every line, the last one included, with CRLF after converting it to Latin-1, so {"2.22",
// "9"} becomes "2.22\r\n9\r\n"; characters outside Latin-1 are not kept, so the test texts stay
// within it.
QByteArray crlf(const QStringList& lines) {
  QByteArray out;
  for (const QString& l : lines) out += l.toLatin1() + "\r\n";
  return out;
}

// The whole dialog list is compared against these texts, so a change to either message must be
// made here too.
const QString kBadLibrary = QStringLiteral("Bad or Missing ZLML.txt - program terminating.");
const QString kBadSelection = QStringLiteral("ZLMLConfig error - default values set.");

// Each TEST_P runs once per locale given to INSTANTIATE_TEST_SUITE_P, so every reading of the
// library and selection files is checked under each locale's decimal, minus and grouping
// conventions.
class LibraryTest : public ::testing::TestWithParam<const char*> {
 protected:
  // The locale is set before anything is read, and MainDirectory gets a trailing slash and names
  // prog/, the directory the library is then written into.
  void SetUp() override {
    UseLocale(GetParam());
    env.makeUserDir();
    QDir().mkpath(env.path(QStringLiteral("prog")));
    MainDirectory = env.path(QStringLiteral("prog")) + QLatin1Char('/');
    setLibrary(installedLibrary());
  }
  void setLibrary(const QByteArray& bytes) { env.write(QStringLiteral("prog/ZLML.txt"), bytes); }
  // The installed library with line `line` (0-based, counting the version and count lines) replaced.
  void setLibraryLine(int line, const QString& text) {
    QStringList l = env.lines(QStringLiteral("prog/ZLML.txt"));
    l[line] = text;
    setLibrary(crlf(l));
  }
  // The selection file lives under user/, beside the diagnostic file that diagnostic() reads.
  void setSelection(const QStringList& lines) { env.write(QStringLiteral("user/ZLMLConfig.txt"), crlf(lines)); }
  QStringList selection() { return env.lines(QStringLiteral("user/ZLMLConfig.txt")); }
  QStringList diagnostic() { return env.lines(QStringLiteral("user/KVDiagnostic.txt")); }

  TestEnv env;
};

}  // namespace

// With no ZLMLConfig.txt the reader succeeds without any dialog, writes the default selection and
// records it as written.
TEST_P(LibraryTest, InstalledLibraryWithoutSelectionSetsAndWritesDefaultsSilently) {
  QLabel units;
  // The label is registered before reading so that the test can check, at the end, that the reader
  // put the selected flow units into it.
  SetFlowUnitsLabel(&units);
  EXPECT_TRUE(ReadTLXMLFiles());
  EXPECT_TRUE(env.dialogs.texts.isEmpty()) << env.dialogs.texts.join(" | ").toStdString();
  EXPECT_FALSE(Termination::Requested());

  EXPECT_EQ(TLXMLVersion, QStringLiteral("2.22"));
  ASSERT_EQ(TLXMLCount, 9);
  ASSERT_EQ(DropDowns.size(), 9);
  EXPECT_EQ(DropDowns[2], QStringLiteral(" 3.  ZF Thermal Flow Meter : Flow in m3/h"));
  EXPECT_EQ(DropDowns[8], QStringLiteral(" 9.  ZT Temperature Sensor : Temperature in degC"));
  for (const QStringList& row : TLXMeters) EXPECT_EQ(row.size(), LibraryFieldCount);

  // The default file: the version with a V prefix, the two booleans, a count of 1, entry 1,
  // temperature 20, units -1, then one axis line per selected entry, here a single "L".
  EXPECT_EQ(selection(), (QStringList{"V2.22", "TRUE", "FALSE", "1", "1", "20", "-1", "L"}));
  EXPECT_TRUE(ConfigWritten);
  EXPECT_EQ(OldTLXMLConfigCount, 1);
  EXPECT_EQ(OldTLXMLConfig[0], QStringLiteral("1"));
  EXPECT_TRUE(OldWriteUsage);

  // Position 0 is entry 1: the F meter's flow in l/min with its identification and usage counter.
  EXPECT_EQ(ParamMPTypes[0], QStringLiteral("F"));
  EXPECT_EQ(ParamNames[0], QStringLiteral("Flow"));
  EXPECT_EQ(ParamUnitsLoggeds[0], QStringLiteral("l/min"));
  EXPECT_EQ(ParamFnCodes[0], 4);
  EXPECT_EQ(Param1stRegs[0], 0);
  EXPECT_EQ(ParamRegCounts[0], 1);
  EXPECT_FLOAT_EQ(ParamFactors[0], 0.1f);
  EXPECT_EQ(ParamIDFnCodes[0], 3);
  EXPECT_EQ(ParamID1stRegs[0], 20);
  EXPECT_EQ(ParamIDCodes[0], 70);
  EXPECT_EQ(ParamCNames[0], QStringLiteral("Usage"));
  EXPECT_EQ(ParamCNumFormats[0], QStringLiteral("F"));
  EXPECT_EQ(ParamC1stRegs[0], 1);
  EXPECT_EQ(ParamCRegCounts[0], 2);
  EXPECT_FLOAT_EQ(ParamCFactors[0], 1.0f);
  EXPECT_EQ(units.text(), QStringLiteral("l/min"));
  EXPECT_EQ(FlowUnitsText(), QStringLiteral("l/min"));

  // The first line carries a time and is compared only by its prefix; the rest is compared in
  // full.
  const QStringList d = diagnostic();
  ASSERT_GE(d.size(), 10);
  EXPECT_TRUE(d[0].startsWith(QStringLiteral("Updated:       ")));
  // In the diagnostic the booleans appear as -1 and 0, whereas the selection file holds TRUE and
  // FALSE.
  EXPECT_EQ(d.mid(1), (QStringList{"S/W Version:   Version 2.24", "ZLML Version:   2.22", "Device Config Values:",
                                   "WriteUsage: -1", "WriteOracle: 0", "UnitsSelection: -1", "UnitsTemperature: 20",
                                   "1", "1\t"}));
}

// Nothing is read in this test, so these are the axes and tables as they stand before
// ReadTLXMLFiles: positions 0 and 4 on L, 1 on R, 5 empty.
TEST_P(LibraryTest, InitialAxesBeforeAnyFile) {
  EXPECT_EQ(ParamAxes[0], QStringLiteral("L"));
  EXPECT_EQ(ParamAxes[1], QStringLiteral("R"));
  EXPECT_EQ(ParamAxes[4], QStringLiteral("L"));
  EXPECT_TRUE(ParamAxes[5].isEmpty());
  EXPECT_EQ(ParamFnCodes[9], 0);
  EXPECT_FALSE(ParamInUse[0]);
}

// Position i of the tables is built from entry TLXMLConfig[i], so after the round trip position 0
// holds entry 8, position 1 entry 4, and so on.
TEST_P(LibraryTest, SelectionRoundTripRebuildsEveryTable) {
  ASSERT_TRUE(ReadTLXMLFiles());
  TLXMLConfigCount = 5;
  const QStringList chosen{"8", "4", "5", "9", "3"};  // 8 and 3: Flow in m3/h of both meters
  for (int i = 0; i < 5; ++i) TLXMLConfig[i] = chosen[i];
  WriteUsage = false;
  WriteOracle = true;
  UnitsTemperature = 0;
  UnitsSelection = 2;
  ParamAxes = {"R", "L", "R", "R", "L"};
  // After the version and booleans come the count, the five entries, UnitsTemperature,
  // UnitsSelection and then one axis line per entry, in position order.
  ASSERT_TRUE(WriteTLXMLConfigFile());
  EXPECT_EQ(selection(), (QStringList{"V2.22", "FALSE", "TRUE", "5", "8", "4", "5", "9", "3", "0", "2", "R", "L", "R",
                                      "R", "L"}));

  // Everything in memory is overwritten from the files.
  WriteUsage = true;
  WriteOracle = false;
  TLXMLConfigCount = 1;
  UnitsSelection = -1;
  ParamAxes.fill(QString());
  // Every value was set away from what the file holds before this read, so the checks below pass
  // only if the reader overwrote each one.
  ASSERT_TRUE(ReadTLXMLFiles());
  EXPECT_TRUE(env.dialogs.texts.isEmpty()) << env.dialogs.texts.join(" | ").toStdString();
  EXPECT_FALSE(WriteUsage);
  EXPECT_TRUE(WriteOracle);
  ASSERT_EQ(TLXMLConfigCount, 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(TLXMLConfig[i], chosen[i]);
  EXPECT_EQ(UnitsTemperature, 0);
  EXPECT_EQ(UnitsSelection, 2);
  EXPECT_EQ(ParamAxes[0], QStringLiteral("R"));
  EXPECT_EQ(ParamAxes[3], QStringLiteral("R"));

  // 8: X flow in m3/h, IEEE floats with identification 88 and an m3 usage counter.
  EXPECT_EQ(ParamMPTypes[0], QStringLiteral("X"));
  EXPECT_EQ(ParamUnitsLoggeds[0], QStringLiteral("m3/h"));
  EXPECT_EQ(ParamNumFormats[0], QStringLiteral("E"));
  EXPECT_EQ(ParamRegCounts[0], 2);
  EXPECT_EQ(ParamIDCodes[0], 88);
  EXPECT_EQ(ParamC1stRegs[0], 4);
  EXPECT_EQ(ParamCUnitsLoggeds[0], QStringLiteral("m3"));
  // 4: the F meter's fluid temperature, signed tenths, no usage counter.
  EXPECT_EQ(ParamMPTypes[1], QStringLiteral("F"));
  EXPECT_EQ(Param1stRegs[1], 5);
  EXPECT_EQ(ParamNumFormats[1], QStringLiteral("N"));
  EXPECT_FLOAT_EQ(ParamFactors[1], 0.1f);
  EXPECT_TRUE(ParamCNames[1].isEmpty());
  // 5: pressure in hundredths of bar from a holding register, no identification read.
  EXPECT_EQ(ParamMPTypes[2], QStringLiteral("P"));
  EXPECT_EQ(ParamFnCodes[2], 3);
  EXPECT_FLOAT_EQ(ParamFactors[2], 0.01f);
  EXPECT_EQ(ParamIDFnCodes[2], 0);
  // 9: the temperature sensor.
  EXPECT_EQ(ParamMPTypes[3], QStringLiteral("T"));
  EXPECT_EQ(ParamUnitsLoggeds[3], QStringLiteral("degC"));
  EXPECT_EQ(FlowUnitsText(), QStringLiteral("m3/h"));
}

TEST_P(LibraryTest, FieldsSplitFromTheLeftAndAMissingLastTabGivesAnEmptyField) {
  // Entry 5 (line 6) stops after four fields, the fourth without its TAB: that field and all after it
  // read as empty.
  setLibraryLine(6, QStringLiteral("a\tb\tPressure\tbar"));
  // The return value is not checked here; the test looks only at how the shortened line was split
  // into fields.
  ReadTLXMLFiles();
  ASSERT_EQ(TLXMLCount, 9);
  EXPECT_EQ(TLXMeters[4][2], QStringLiteral("Pressure"));
  EXPECT_EQ(TLXMeters[4][3], QString());
  EXPECT_EQ(TLXMeters[4][24], QString());
  // The drop-down text is built from the entry number and fields 1, 2 and 3; with the units field
  // empty it ends in "in ".
  EXPECT_EQ(DropDowns[4], QStringLiteral(" 5.  b : Pressure in "));

  // Entry 1 loses its final TAB: field 24 keeps its text, the 25th (the usage factor) reads as empty,
  // so the selected entry's usage factor cannot be converted and the library is refused as bad.
  QStringList l = env.lines(QStringLiteral("prog/ZLML.txt"));
  // Guards the chop below: only if the line really ends in TAB does removing one character drop
  // the separator rather than data.
  ASSERT_TRUE(l[2].endsWith(QLatin1Char('\t')));
  l[2].chop(1);
  setLibrary(crlf(l));
  env.dialogs.texts.clear();
  EXPECT_FALSE(ReadTLXMLFiles());
  // TLXMeters is 0-based while the diagnostic counts fields from 1, so its "field 25" is
  // TLXMeters[0][24].
  EXPECT_EQ(TLXMeters[0][23], QStringLiteral("R"));
  EXPECT_EQ(TLXMeters[0][24], QString());
  EXPECT_EQ(env.dialogs.texts, QStringList{kBadLibrary});
  EXPECT_TRUE(Termination::Requested());
  EXPECT_TRUE(diagnostic().join('\n').contains(QStringLiteral("entry 1 field 25 does not convert")));
}

// A leading "$" marks a hexadecimal field; $46 is 70, the same as the installed decimal value, and
// $0 is 0, so the tables read as they would without the change.
TEST_P(LibraryTest, HexadecimalIntegerFields) {
  QStringList f = env.lines(QStringLiteral("prog/ZLML.txt"))[2].split('\t');
  f[16] = QStringLiteral("$46");
  f[7] = QStringLiteral("$0");
  setLibraryLine(2, f.join('\t'));
  ASSERT_TRUE(ReadTLXMLFiles());
  EXPECT_EQ(ParamIDCodes[0], 70);
  EXPECT_EQ(Param1stRegs[0], 0);
}

// Six entries are named Flow, and each pairing with "Flow rate" is reported once in each order: 6
// + 6 = 12 dialogs.
TEST_P(LibraryTest, SubstringRuleReportsEachOffendingPairInBothOrders) {
  // Entry 5 is renamed "Flow rate": it contains "Flow", the name of entries 1-3 and 6-8.
  QStringList f = env.lines(QStringLiteral("prog/ZLML.txt"))[6].split('\t');
  f[2] = QStringLiteral("Flow rate");
  setLibraryLine(6, f.join('\t'));
  ReadTLXMLFiles();
  EXPECT_TRUE(Termination::Requested());
  const QString ab = QStringLiteral("ZLML file error - Flow and Flow rate break the substring rule. Please correct and re-run.");
  const QString ba = QStringLiteral("ZLML file error - Flow rate and Flow break the substring rule. Please correct and re-run.");
  EXPECT_EQ(env.dialogs.texts.count(ab), 6);
  EXPECT_EQ(env.dialogs.texts.count(ba), 6);
  EXPECT_EQ(env.dialogs.texts.size(), 12);
}

// An empty name would be contained in every other name, yet the entry is left out of the check and
// no dialog appears.
TEST_P(LibraryTest, AnEntryWithoutAParameterNameTakesNoPartInTheSubstringRule) {
  QStringList f = env.lines(QStringLiteral("prog/ZLML.txt"))[6].split('\t');
  f[2].clear();
  setLibraryLine(6, f.join('\t'));
  EXPECT_TRUE(ReadTLXMLFiles());
  EXPECT_FALSE(Termination::Requested());
  EXPECT_TRUE(env.dialogs.texts.isEmpty()) << env.dialogs.texts.join(" | ").toStdString();
}

// Identical names are not treated as one containing the other, so the six "Flow" entries pass.
TEST_P(LibraryTest, EqualParameterNamesNeverBreakTheSubstringRule) {
  // The installed library has six entries named "Flow".
  ReadTLXMLFiles();
  EXPECT_FALSE(Termination::Requested());
  EXPECT_TRUE(env.dialogs.texts.isEmpty());
}

// A bad library refuses the whole read: the message is shown once, termination is requested and no
// selection file is written.
TEST_P(LibraryTest, BadLibraryFilesStopWithTheMessageAndReadNoSelection) {
  QStringList nineLines = env.lines(QStringLiteral("prog/ZLML.txt"));
  QByteArray binary;
  // 4096 bytes from a fixed formula, not lines of text.
  for (int i = 0; i < 4096; ++i) binary += char((i * 131 + 7) % 256);
  // Version, count and the first seven entries; the count line is then made to agree with seven.
  QStringList sevenEntries = nineLines.mid(0, 9);
  sevenEntries[1] = QStringLiteral("7");
  QStringList promisesMore = nineLines;
  promisesMore[1] = QStringLiteral("2000000000");
  // Version, a count of 9 and only eight entry lines.
  QStringList missingEntry = nineLines.mid(0, 10);  // says 9, holds 8
  QStringList notANumber = nineLines;
  notANumber[1] = QStringLiteral("nine");
  struct Case {
    const char* name;
    bool present;
    QByteArray bytes;
  } cases[] = {
      {"missing", false, {}},
      {"empty", true, {}},
      {"version only", true, "2.22\r\n"},
      {"binary", true, binary},
      {"count not a number", true, crlf(notANumber)},
      {"count beyond the file", true, crlf(promisesMore)},
      {"one entry line missing", true, crlf(missingEntry)},
      {"fewer than eight entries", true, crlf(sevenEntries)},
  };
  // Each case removes the file, clears the termination state and installs a handler that does
  // nothing, so the request made by the reader is only recorded here; the dialog list is cleared
  // so only this case's messages are compared.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(env.path(QStringLiteral("prog/ZLML.txt")));
    if (c.present) setLibrary(c.bytes);
    Termination::Reset();
    Termination::SetHandler([] {});
    env.dialogs.texts.clear();
    EXPECT_FALSE(ReadTLXMLFiles());
    EXPECT_EQ(env.dialogs.texts, QStringList{kBadLibrary});
    EXPECT_TRUE(Termination::Requested());
    // The selection file must still be absent: after a bad library the selection is neither read
    // nor written.
    EXPECT_FALSE(QFile::exists(env.path(QStringLiteral("user/ZLMLConfig.txt"))));
  }
}

// The count is read as a leading integer, so "   9 entries" gives 9, and nothing after the ninth
// entry is read, not even a 5000-character line.
TEST_P(LibraryTest, LinesBeyondTheCountAndTextAfterTheCountAreIgnored) {
  QStringList l = env.lines(QStringLiteral("prog/ZLML.txt"));
  l[1] = QStringLiteral("   9 entries");
  l << QStringLiteral("garbage\tline") << QString(5000, QLatin1Char('x'));
  setLibrary(crlf(l));
  EXPECT_TRUE(ReadTLXMLFiles());
  EXPECT_EQ(TLXMLCount, 9);
  EXPECT_TRUE(env.dialogs.texts.isEmpty());
}

// An old-format file has no version line and starts with the booleans; "false" is accepted in any
// case. The entries are used after the message, and the file is not rewritten.
TEST_P(LibraryTest, OldFormatSelectionWithNonStandardEntryIsUsedAfterTheMessage) {
  setSelection({"TRUE", "false", "2", "1", "5"});
  ASSERT_TRUE(ReadTLXMLFiles());
  EXPECT_EQ(env.dialogs.texts,
            QStringList{QStringLiteral("You have been logging non-standard meters - ") + CRLF +
                        QStringLiteral("Please redefine your meter/parameter selection") + CRLF +
                        QStringLiteral("If in doubt please contact ZelmorCorp")});
  EXPECT_TRUE(WriteUsage);
  EXPECT_FALSE(WriteOracle);
  // Entries 1 and 5 give two positions, the second being entry 5's pressure meter P.
  EXPECT_EQ(TLXMLConfigCount, 2);
  EXPECT_EQ(ParamMPTypes[1], QStringLiteral("P"));
  EXPECT_EQ(UnitsTemperature, 20);
  EXPECT_EQ(UnitsSelection, -1);
  // The file itself is left as it was.
  EXPECT_EQ(selection(), (QStringList{"TRUE", "false", "2", "1", "5"}));
}

// Each case selects entries 2 and 4, so position 0 always holds entry 2's l/h flow.
TEST_P(LibraryTest, SelectionFilesEndingEarlyKeepAxesAndDefaultTheUnits) {
  struct Case {
    const char* name;
    QStringList lines;
    int temperature, units;
    QString axis0;
  } cases[] = {
      {"current, ends after entries", {"V2.22", "TRUE", "FALSE", "2", "2", "4"}, 20, -1, "L"},
      {"current, ends after units", {"V2.22", "TRUE", "FALSE", "2", "2", "4", "0", "1"}, 0, 1, "L"},
      {"old, ends after units", {"FALSE", "FALSE", "2", "2", "4", "20", "-1"}, 20, -1, "L"},
      {"current, full", {"V2.22", "TRUE", "FALSE", "2", "2", "4", "0", "1", "R", "R"}, 0, 1, "R"},
      // Axis lines are taken as they are; only "L" and "R" name an axis.
      {"axis lines of any text", {"V2.22", "TRUE", "FALSE", "2", "2", "4", "0", "1", "x", "Left axis"}, 0, 1, "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset to L before each case, so a case without axis lines shows that the axis kept what it
    // held.
    ParamAxes[0] = QStringLiteral("L");
    setSelection(c.lines);
    env.dialogs.texts.clear();
    ASSERT_TRUE(ReadTLXMLFiles());
    EXPECT_TRUE(env.dialogs.texts.isEmpty()) << env.dialogs.texts.join(" | ").toStdString();
    EXPECT_EQ(TLXMLConfigCount, 2);
    EXPECT_EQ(UnitsTemperature, c.temperature);
    EXPECT_EQ(UnitsSelection, c.units);
    EXPECT_EQ(ParamAxes[0], c.axis0);
    EXPECT_EQ(ParamUnitsLoggeds[0], QStringLiteral("l/h"));
  }
}

// Every case here is refused: the defaults are set, written and announced with the one message,
// and unlike a bad library nothing is terminated.
TEST_P(LibraryTest, BadSelectionFilesFallBackToWrittenDefaults) {
  QByteArray binary;
  // 2048 bytes from a fixed formula, not lines of text.
  for (int i = 0; i < 2048; ++i) binary += char((i * 37 + 11) % 256);
  struct Case {
    const char* name;
    QByteArray bytes;
  } cases[] = {
      {"empty", QByteArray()},
      {"binary", binary},
      {"boolean not a boolean", crlf({"V2.22", "YES", "FALSE", "1", "1"})},
      {"count zero", crlf({"V2.22", "TRUE", "FALSE", "0"})},
      {"eleven entries", crlf({"V2.22", "TRUE", "FALSE", "11", "1", "2", "3", "4", "5", "6", "7", "8", "9", "1", "2"})},
      {"count far beyond", crlf({"V2.22", "TRUE", "FALSE", "2000000000", "1"})},
      {"fewer entries than counted", crlf({"V2.22", "TRUE", "FALSE", "3", "1", "4"})},
      {"entry not a number", crlf({"V2.22", "TRUE", "FALSE", "2", "1", "four"})},
      {"units selection missing", crlf({"V2.22", "TRUE", "FALSE", "1", "2", "20"})},
      {"axis lines missing", crlf({"V2.22", "TRUE", "FALSE", "2", "2", "4", "20", "-1", "R"})},
  };
  // The previous test accepts a file that stops right after its entries or right after its units;
  // here a file stopping between the temperature and the units, or between two axis lines, is
  // refused, as are counts of 0 and 11.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    env.write(QStringLiteral("user/ZLMLConfig.txt"), c.bytes);
    // Set to R before each case: the written default takes its axis line from ParamAxes[0], so the
    // file ends in R here where the first test's ends in L.
    ParamAxes[0] = QStringLiteral("R");
    env.dialogs.texts.clear();
    EXPECT_TRUE(ReadTLXMLFiles());
    EXPECT_EQ(env.dialogs.texts, QStringList{kBadSelection});
    EXPECT_TRUE(WriteUsage);
    EXPECT_FALSE(WriteOracle);
    EXPECT_EQ(TLXMLConfigCount, 1);
    EXPECT_EQ(TLXMLConfig[0], QStringLiteral("1"));
    EXPECT_EQ(UnitsTemperature, 20);
    EXPECT_EQ(UnitsSelection, -1);
    EXPECT_EQ(ParamAxes[0], QStringLiteral("R"));  // the axes keep what they held
    EXPECT_EQ(selection(), (QStringList{"V2.22", "TRUE", "FALSE", "1", "1", "20", "-1", "R"}));
    EXPECT_FALSE(Termination::Requested());
  }
}

// Saving is refused when two positions share a parameter name but not its units; the dialog names
// both units.
TEST_P(LibraryTest, SameNameWithDifferentUnitsCannotBeSaved) {
  ASSERT_TRUE(ReadTLXMLFiles());
  const QStringList before = selection();
  env.dialogs.texts.clear();
  // Cleared so the test sees whether this call sets it.
  ConfigWritten = false;
  TLXMLConfigCount = 2;
  TLXMLConfig[0] = QStringLiteral("1");  // Flow in l/min
  TLXMLConfig[1] = QStringLiteral("7");  // Flow in l/h
  EXPECT_FALSE(WriteTLXMLConfigFile());
  ASSERT_EQ(env.dialogs.texts.size(), 1);
  EXPECT_EQ(env.dialogs.texts[0], QStringLiteral("You have selected Flow with different units - l/min and l/h") + CRLF +
                                      QStringLiteral("Please correct this - file not written."));
  // The refused save leaves the earlier file exactly as it was.
  EXPECT_EQ(selection(), before);
  EXPECT_FALSE(ConfigWritten);

  // The same name with the same units can.
  env.dialogs.texts.clear();
  TLXMLConfig[1] = QStringLiteral("6");  // Flow in l/min of the X meter
  EXPECT_TRUE(WriteTLXMLConfigFile());
  EXPECT_TRUE(env.dialogs.texts.isEmpty());
  EXPECT_TRUE(ConfigWritten);
  EXPECT_EQ(selection()[3], QStringLiteral("2"));
}

// Position 0 first takes entry 1 with its usage counter, then entry 4 without one; every counter
// field must be cleared rather than kept from entry 1.
TEST_P(LibraryTest, APositionWhoseEntryHasNoUsageKeepsNoneOfThePreviousSelection) {
  // Position 0: the flow (with its usage counter), then the fluid temperature (none).
  setSelection({"V2.22", "TRUE", "FALSE", "1", "1", "20", "-1", "L"});
  ASSERT_TRUE(ReadTLXMLFiles());
  ASSERT_EQ(ParamCNames[0], QStringLiteral("Usage"));
  ASSERT_EQ(ParamCFnCodes[0], 4);
  setSelection({"V2.22", "TRUE", "FALSE", "1", "4", "20", "-1", "L"});
  ASSERT_TRUE(ReadTLXMLFiles());
  EXPECT_EQ(ParamNames[0], QStringLiteral("Fluid Temp"));
  EXPECT_TRUE(ParamCNames[0].isEmpty());
  EXPECT_EQ(ParamCFnCodes[0], 0);
  EXPECT_EQ(ParamC1stRegs[0], 0);
  EXPECT_EQ(ParamCRegCounts[0], 0);
  EXPECT_TRUE(ParamCNumFormats[0].isEmpty());
  EXPECT_TRUE(ParamCUnitsLoggeds[0].isEmpty());
  EXPECT_EQ(ParamCFactors[0], 0.0f);
}

// Entries 2 and 5 are within the library but 10 is beyond its nine, so building stops at position
// 2 and the program is asked to terminate.
TEST_P(LibraryTest, SelectedEntryBeyondTheLibraryStopsStartUp) {
  setSelection({"V2.22", "TRUE", "FALSE", "3", "2", "5", "10", "20", "-1", "L", "R", "L"});
  // A marker value that only remains if position 2 is never built.
  ParamMPTypes[2] = QStringLiteral("unbuilt");
  EXPECT_FALSE(ReadTLXMLFiles());
  ASSERT_EQ(env.dialogs.texts.size(), 1);
  EXPECT_EQ(env.dialogs.texts[0], QStringLiteral("Error in ZLMLConfig.txt in ") + CRLF + UsersDirectory + CRLF +
                                      QStringLiteral("Delete this file and rebuild Meter / Parameter Selection") + CRLF +
                                      QStringLiteral("Application will now terminate"));
  EXPECT_TRUE(Termination::Requested());
  const QString diag = diagnostic().join('\n');
  EXPECT_TRUE(diag.contains(QStringLiteral("\tError in ZLMLConfig.txt \t") + UsersDirectory)) << diag.toStdString();
  // The positions before the bad one were built; the building stopped there.
  EXPECT_EQ(ParamUnitsLoggeds[0], QStringLiteral("l/h"));
  EXPECT_EQ(ParamMPTypes[1], QStringLiteral("P"));
  EXPECT_EQ(ParamMPTypes[2], QStringLiteral("unbuilt"));
}

// A directory with the file's name makes the write fail; it must return false, leave ConfigWritten
// unset and write a diagnostic line.
TEST_P(LibraryTest, UnwritableSelectionFileIsNotReportedAsSaved) {
  ASSERT_TRUE(ReadTLXMLFiles());
  // A directory in the file's place: the file cannot be created whatever the process's rights.
  QFile::remove(env.path(QStringLiteral("user/ZLMLConfig.txt")));
  QDir().mkpath(env.path(QStringLiteral("user/ZLMLConfig.txt")));
  ConfigWritten = false;
  EXPECT_FALSE(WriteTLXMLConfigFile());
  EXPECT_FALSE(ConfigWritten);
  EXPECT_TRUE(diagnostic().join('\n').contains(QStringLiteral("Error in: WriteTLXMLConfigFile: ")));
}

// The form's methods work on the same globals as the free functions, and reading shows the
// selection once through the hook.
TEST_P(LibraryTest, FormMethodsActOnTheGlobals) {
  TMeterLibraryForm form;
  int shown = 0;
  SetSelectionShownHook([&] { ++shown; });
  EXPECT_TRUE(form.ReadTLXMLFiles());
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(ParamMPTypes[0], QStringLiteral("F"));
  TLXMLConfig[0] = QStringLiteral("3");
  EXPECT_TRUE(form.WriteTLXMLConfigFile());
  // After TLXMLtoATLX the tables hold entry 3's m3/h at position 0.
  EXPECT_TRUE(form.TLXMLtoATLX());
  EXPECT_EQ(ParamUnitsLoggeds[0], QStringLiteral("m3/h"));
  // The hook captures the local counter, so it is removed before the test ends and the counter
  // goes out of scope.
  SetSelectionShownHook(nullptr);
}

// ParseInt takes leading spaces but not trailing ones, fractions or values beyond 32 bits;
// "$FFFFFFFF" wraps to -1 while decimal 2147483648 is refused.
TEST(LibraryConversions, IntegersBooleansAndFactors) {
  int32_t v = 0;
  EXPECT_TRUE(ParseInt(QStringLiteral("  -42"), v));
  EXPECT_EQ(v, -42);
  EXPECT_TRUE(ParseInt(QStringLiteral("$1F"), v));
  EXPECT_EQ(v, 31);
  EXPECT_TRUE(ParseInt(QStringLiteral("$FFFFFFFF"), v));
  EXPECT_EQ(v, -1);
  for (const char* bad : {"", " ", "12 ", "1.5", "2147483648", "$", "abc", "$1G"}) EXPECT_FALSE(ParseInt(QString::fromLatin1(bad), v)) << bad;
  EXPECT_TRUE(ParseLeadingInt(QStringLiteral("  12 entries"), v));
  EXPECT_EQ(v, 12);
  EXPECT_FALSE(ParseLeadingInt(QStringLiteral("twelve"), v));
  // ParseBool accepts TRUE in any case and the numbers 0 and -1; "yes" is refused.
  bool b = false;
  EXPECT_TRUE(ParseBool(QStringLiteral("tRuE"), b));
  EXPECT_TRUE(b);
  EXPECT_TRUE(ParseBool(QStringLiteral("0"), b));
  EXPECT_FALSE(b);
  EXPECT_TRUE(ParseBool(QStringLiteral("-1"), b));
  EXPECT_TRUE(b);
  EXPECT_FALSE(ParseBool(QStringLiteral("yes"), b));

  // Library factors are read the same under every locale: a "." decimal point, an exponent in
  // either case, no grouping separators and no empty text. UseLocale changes the locale for the
  // rest of this test.
  float f = 0;
  for (const char* loc : {"en_US", "de_DE", "sv_SE", "fr_FR"}) {
    UseLocale(loc);
    EXPECT_TRUE(ParseLibraryFactor(QStringLiteral("0.01"), f)) << loc;
    EXPECT_FLOAT_EQ(f, 0.01f);
    EXPECT_TRUE(ParseLibraryFactor(QStringLiteral("1000"), f)) << loc;
    EXPECT_FLOAT_EQ(f, 1000.0f);
    EXPECT_FALSE(ParseLibraryFactor(QString(), f)) << loc;
    EXPECT_FALSE(ParseLibraryFactor(QStringLiteral("1,000.5"), f)) << loc;
    for (const char* small : {"1e-6", "1E-6", "0.000001"}) {
      EXPECT_TRUE(ParseLibraryFactor(QString::fromLatin1(small), f)) << loc << " " << small;
      EXPECT_FLOAT_EQ(f, 1e-6f) << loc << " " << small;
    }
  }
}

// The four locales cover "." and "," decimals, an ASCII or locale-specific minus and exponent, and
// a narrow-space group separator.
INSTANTIATE_TEST_SUITE_P(Locales, LibraryTest, ::testing::Values("en_US", "de_DE", "sv_SE", "fr_FR"));

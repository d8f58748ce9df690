// The configuration form's rules without the form: addresses, meter rows, labels, the interval, the
// recommended minimum, scan findings and the flow-unit table.
#include <gtest/gtest.h>

#include "TestEnv.h"
#include "common/Globals.h"
#include "config/ConfigRules.h"
#include "config/Model.h"

// Each cell goes through NormalizeAddress and then CheckAddress, and the expected address is the
// normalised text. All whitespace is removed and the text is upper-cased, so "\tcom\n4 " becomes
// "COM4". Leading zeros in the number are dropped, so "COM007" becomes "COM7". COM numbers from 1
// to 246 are accepted. COM0 and COM247 are classed out of range but keep their text.
TEST(ConfigRules, AddressCellsAreNormalisedAndClassified) {
  struct Case {
    const char* cell;
    AddressKind kind;
    const char* address;
  };
  // Each case holds the raw cell as typed, the kind CheckAddress must report and the address text
  // it must return.
  const Case cases[] = {
      {"com 7", AddressKind::Com, "COM7"},
      {"COM007", AddressKind::Com, "COM7"},          // every reader takes the number from fixed places
      {"\tcom\n4 ", AddressKind::Com, "COM4"},      // every whitespace character goes, not only spaces
      {"COM246", AddressKind::Com, "COM246"},
      {"COM0", AddressKind::ComOutOfRange, "COM0"},
      {"COM247", AddressKind::ComOutOfRange, "COM247"},
      {"COMX", AddressKind::ComNotInteger, "COMX"},
      {"COM$A", AddressKind::ComNotInteger, "COM$A"},  // typed numbers are decimal
      {"192.168.1.55", AddressKind::Tcp, "192.168.1.55"},
      {"deleted", AddressKind::Deleted, "DELETED"},
      {"othermeters", AddressKind::OtherMeters, "OTHERMETERS"},
      {"  ", AddressKind::Empty, ""},
  };
  for (const Case& c : cases) {
    const AddressCheck r = CheckAddress(NormalizeAddress(QString::fromLatin1(c.cell)));
    // The kinds are compared as int so that a failure prints a plain number next to the offending
    // cell.
    EXPECT_EQ(int(r.kind), int(c.kind)) << c.cell;
    EXPECT_EQ(r.address, QString::fromLatin1(c.address)) << c.cell;
  }
}

// CheckMeterRow returns the list of complaints for one row, and an empty list means the row is
// accepted. Limits are parsed with the current locale. So "1,5" passes under de_DE, while "1,500"
// fails under en_US and "1.500" fails under de_DE, because group separators are refused. The
// complaint for a bad meter type lists each valid type followed by two spaces.
TEST(ConfigRules, MeterRowsUnderBothLocales) {
  const QStringList types = {"F", "X", "P"};
  struct Case {
    const char* locale;
    // The row's fields are type, number, lower limit, upper limit and label, in that order.
    MeterRow row;
    QStringList messages;
  };
  const Case cases[] = {
      {"en_US", {"F", "12", "", "", "C012F"}, {}},
      {"en_US", {"F", "12", "1.5", "20", "T"}, {}},
      {"en_US", {"F", "247", "", "", "A"}, {"Invalid Meter Number: 247 - must be between 1 and 246"}},
      {"en_US", {"F", "0", "", "", "A"}, {"Invalid Meter Number: 0 - must be between 1 and 246"}},
      {"en_US", {"F", "$C", "", "", "A"}, {"Invalid Meter Number: $C - must be integer"}},
      {"en_US", {"Q", "5", "", "", "A"}, {"Meter Type Q invalid.  Valid Meter Type(s):  F  X  P  "}},
      {"en_US", {"F", "5", "abc", "", "A"}, {"Invalid LLim: abc - Must be a valid decimal number"}},
      {"en_US", {"F", "5", "", "1,500", "A"}, {"Invalid ULim: 1,500 - Must be a valid decimal number"}},
      {"en_US", {"F", "5", "inf", "", "A"}, {"Invalid LLim: inf - Must be a valid decimal number"}},
      // A lower limit above the (empty, so 10000) upper one would never be met.
      {"en_US", {"F", "5", "15000", "", "A"}, {"Invalid LLim: 15000 - Must not be above ULim 10000"}},
      {"en_US", {"F", "5", "30", "20", "A"}, {"Invalid LLim: 30 - Must not be above ULim 20"}},
      {"de_DE", {"F", "5", "1,5", "20", "A"}, {}},
      {"de_DE", {"F", "5", "1.500", "", "A"}, {"Invalid LLim: 1.500 - Must be a valid decimal number"}},
      {"de_DE", {"F", "5", "20,5", "20", "A"}, {"Invalid LLim: 20,5 - Must not be above ULim 20"}},
      {"en_US", {"F", "5", "", "", ""}, {"Invalid Label:  - Must be 1 to 15 characters;"}},
      {"en_US", {"F", "5", "", "", "ABCDEFGHIJKLMNOP"}, {"Invalid Label: ABCDEFGHIJKLMNOP - Must be 1 to 15 characters;"}},
  };
  for (const Case& c : cases) {
    UseLocale(c.locale);
    EXPECT_EQ(CheckMeterRow(c.row, types), c.messages) << c.locale << " " << c.row.No.toStdString() << " "
                                                        << c.row.LLim.toStdString();
  }
  // en_US is restored so that tests run later in the same process start from the "." locale.
  UseLocale("en_US");
}

// LabelProblem returns an empty string for a label it accepts. A "{" is refused only at the start,
// and control characters are refused anywhere.
TEST(ConfigRules, LabelsTheFilesCannotCarryAreRefused) {
  struct Case {
    QString label;
    bool ok;
  };
  const Case cases[] = {
      {"Tank1", true},       {QString::fromUtf8("Kühler"), true},  // Latin-1 is stored as is
      {"Tank\t1", false},    // would split the log's and CommsDiagnostic's columns
      {"Tank\n1", false},    {QString(QChar(0x01)) + "A", false},
      {"{A}", false},        // ends the graph reader's meter columns
      {"A{", true},          {QString::fromUtf8("Ω-meter"), false},  // not in the 8-bit code page
  };
  for (const Case& c : cases) EXPECT_EQ(LabelProblem(c.label).isEmpty(), c.ok) << c.label.toStdString();
}

// AutoLabel joins the adapter letter, the number zero-padded to three digits and the type. A
// four-digit number such as 1234 keeps all four digits. SortTheLabels sorts case-sensitively, so
// "Tank1" comes before "tank1" and the two are not duplicates. It flags each entry equal to the
// one before it, so the second "B" and the second "Tank1" give a count of 2.
TEST(ConfigRules, AutomaticLabelsAndTheSortedLabelList) {
  EXPECT_EQ(AutoLabel("C", "12", "F"), "C012F");
  EXPECT_EQ(AutoLabel("A", "5", "X"), "A005X");
  EXPECT_EQ(AutoLabel("A", "1234", "F"), "A1234F");
  const SortedLabels s = SortTheLabels({"Tank1", "tank1", "B", "Tank1", "A", "B"});
  EXPECT_EQ(s.labels, (QStringList{"A", "B", "B", "Tank1", "Tank1", "tank1"}));
  EXPECT_EQ(s.duplicate, (QVector<bool>{false, false, true, false, true, false}));
  EXPECT_EQ(s.duplicates, 2);
}

// IntervalAcceptable refuses zero, negative and non-decimal values. It also refuses any interval
// of an hour or more given in seconds or milliseconds: 3599 s passes, while 3600 s and 3600000 ms
// do not. A minutes value too large for the stored integer is refused as well.
TEST(ConfigRules, IntervalsTheLoopRefusesCannotBeSaved) {
  struct Case {
    const char* value;
    const char* unit;
    bool ok;
  };
  const Case cases[] = {
      {"1", "minutes", true},         {"0", "minutes", false},       {"-5", "minutes", false},
      {"abc", "minutes", false},      {"$10", "seconds", false},     {"90", "minutes", true},
      {"3", "hours", true},           {"45", "seconds", true},       {"3599", "seconds", true},
      {"3600", "seconds", false},     // stored -3600000: "Start Log" could not use it
      {"1500", "milliseconds", true}, {"3600000", "milliseconds", false},
      {"99999999999", "minutes", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IntervalAcceptable(c.value, c.unit), c.ok) << c.value << " " << c.unit;
}

// The third case's comment gives the rule: (RTO + 50) × reads × 1.25, rounded to the next hundred
// strictly above. Applied here, the F meter's usage read counts as a fourth read, so (200 + 50) ×
// 4 × 1.25 = 1250 gives 1300. Without usage reads, 250 × 3 × 1.25 = 937 gives 1000.
TEST(ConfigRules, RecommendedMinimumAndItsDisplay) {
  RmliCounts c;
  c.COMMeters = 3;
  c.COMFCount = 1;
  EXPECT_EQ(RecommendedMinLogInt(c, 200, 200, true), 1300);   // 1250 → next 100 above
  EXPECT_EQ(RecommendedMinLogInt(c, 200, 200, false), 1000);  // 937 → 1000
  RmliCounts twelve;
  twelve.COMMeters = 4;  // 190 + 50 = 240; 240 × 4 × 1.25 = 1200 exactly → 1300
  EXPECT_EQ(RecommendedMinLogInt(twelve, 190, 200, false), 1300);

  UseLocale("en_US");
  // RmliDisplayText converts the milliseconds into the chosen unit with the locale's decimal
  // separator. 1300 ms is 1.3 s, and 1300 / 60000 is 0.0216667 minutes.
  EXPECT_EQ(RmliDisplayText(1300, "seconds"), "1.3");
  EXPECT_EQ(RmliDisplayText(1300, "minutes"), "0.0216667");
  EXPECT_EQ(RmliDisplayText(1300, "milliseconds"), "1300");
  // The typed interval is compared with the displayed recommendation in the same unit. Both
  // strings are parsed in the current locale, so "1" is below "1,3" under de_DE.
  EXPECT_TRUE(IntervalBelowRecommendation("1", "1.3"));
  EXPECT_FALSE(IntervalBelowRecommendation("2", "1.3"));
  UseLocale("de_DE");
  EXPECT_EQ(RmliDisplayText(1300, "seconds"), "1,3");
  EXPECT_TRUE(IntervalBelowRecommendation("1", "1,3"));
  UseLocale("en_US");

  QVector<Ad> ads(3);
  ads[0].AdType = "COM";
  ads[0].AddressEntry = " A : COM4";
  ads[0].MPType = {"F", "X", "F"};
  ads[0].MeterCount = 3;
  ads[1].AdType = "TCP";
  ads[1].AddressEntry = " B : DELETED";
  ads[1].MPType = {"F"};
  ads[1].MeterCount = 1;
  ads[2].AdType = "OTH";
  ads[2].AddressEntry = " C : OTHERMETERS";
  ads[2].MPType = {"P"};
  ads[2].MeterCount = 1;
  // Only the first 3 adapters are counted. The deleted TCP adapter adds no TCP meters, the OTH
  // adapter counts as OTHMeters, and COMFCount counts the two "F" entries on the COM adapter.
  const RmliCounts n = CountRmliMeters(ads, 3);
  EXPECT_EQ(n.COMMeters, 3);
  EXPECT_EQ(n.COMFCount, 2);
  EXPECT_EQ(n.TCPMeters, 0);
  EXPECT_EQ(n.OTHMeters, 1);
}

TEST(ConfigRules, ScanFindingsOnePerTypeAndTheMoreSpecificTypeWins) {
  // When the leading byte is non-zero it is the code. Otherwise the reading itself is taken, so
  // 0x0046 gives 0x46, the same as 0x4600.
  EXPECT_EQ(IdentificationCode(0x4600), 0x46);
  EXPECT_EQ(IdentificationCode(0x5801), 0x58);
  EXPECT_EQ(IdentificationCode(0x0046), 0x46);  // leading byte 0: the reading itself
  EXPECT_EQ(IdentificationCode(70), 70);

  // Flow and Fluid Temp of an "F" meter both answer: one finding.
  QVector<ScanFinding> f;
  // A finding is unique per meter number and type, so the same pair added twice leaves one entry.
  AddScanFinding(f, 3, "F", true);
  AddScanFinding(f, 3, "F", true);
  ASSERT_EQ(f.size(), 1);
  // An unchecked finding followed by an identified one: the identified type replaces it.
  QVector<ScanFinding> g;
  AddScanFinding(g, 9, "P", false);
  AddScanFinding(g, 9, "F", true);
  ASSERT_EQ(g.size(), 1);
  EXPECT_EQ(g[0].MPType, "F");
  // Two unchecked findings stay side by side.
  QVector<ScanFinding> h;
  AddScanFinding(h, 9, "P", false);
  AddScanFinding(h, 9, "T", false);
  EXPECT_EQ(h.size(), 2);
}

TEST(ConfigRules, FlowUnitsTable) {
  // The units table only applies from firmware high byte 14 upward. The limit 0xFF is refused as
  // well.
  EXPECT_FALSE(FirmwareReportsUnits(HighByte(0x0D01)));  // 13
  EXPECT_TRUE(FirmwareReportsUnits(HighByte(0x0E00)));   // 14
  EXPECT_FALSE(FirmwareReportsUnits(HighByte(0xFF00)));
  struct Case {
    int code, base, entry, temperature;
    bool ok;
  };
  const Case cases[] = {{0, 1, 1, 0, true},  {1, 1, 2, 0, true},  {2, 1, 3, 0, true}, {3, 1, 0, 0, false},
                        {4, 6, 7, 20, true}, {5, 6, 8, 20, true}, {6, 1, 0, 0, false}};
  for (const Case& c : cases) {
    int e = 0, t = 0;
    // UnitsEntryFor reports success and fills the entry and temperature through its output
    // arguments. Codes 3 and 6 fail, and their outputs are not checked.
    EXPECT_EQ(UnitsEntryFor(c.code, c.base, e, t), c.ok) << c.code;
    if (c.ok) {
      EXPECT_EQ(e, c.entry) << c.code;
      EXPECT_EQ(t, c.temperature) << c.code;
    }
  }
}

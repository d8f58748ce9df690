// The configuration window driven as an operator drives it: typing into the grids and edits, clicking
// its buttons, answering its messages through the scripted operator.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include "ConfigFormSupport.h"

namespace {
// This question comes when the form closes or cannot save while changes are pending. Answering
// false keeps the form open.
const QString kClosing = QStringLiteral("Configuration changed.  Exit without updating?");
}

// After typing, the cell holds the normalised address and AddressEntry carries a " A : " prefix
// whose letter follows the row. A COM adapter is configured at once, while a TCP adapter is not.
// SelectAd gets one item per adapter.
TEST(KVAdConfigForm, AdapterEntriesAreCheckedAndNormalised) {
  ConfigFormFixture f;
  f.open();
  f.typeAddresses({{1, "com 7"}, {2, " 192.168.1.55 "}});
  ASSERT_EQ(CAdCount, 2);
  EXPECT_EQ(f.adCell(1), "COM7");
  EXPECT_EQ(CAds[0].AdType, "COM");
  EXPECT_EQ(CAds[0].LocalPublic, "Local");
  EXPECT_TRUE(CAds[0].AdConfigured);
  EXPECT_EQ(CAds[0].AddressEntry, " A : COM7");
  EXPECT_EQ(CAds[1].AdType, "TCP");
  EXPECT_FALSE(CAds[1].AdConfigured);
  EXPECT_EQ(f.form->SelectAd->count(), 2);
  EXPECT_TRUE(f.env.dialogs.texts.isEmpty());

  struct Case {
    const char* cell;
    QStringList messages;
  };
  // A bad COM entry gives its own message and then the summary. For a non-integer number the
  // message quotes the lettered entry " C : COMX". COM007 produces no message and is stored as
  // COM7.
  const Case bad[] = {
      {"COM0", {"Invalid COM entry - COM0", "All Adapter addresses are not valid - please correct"}},
      {"com247", {"Invalid COM entry - COM247", "All Adapter addresses are not valid - please correct"}},
      {"COMX", {"Invalid COM entry -  C : COMX", "All Adapter addresses are not valid - please correct"}},
      {"COM007", {}},  // becomes COM7: every reader takes the number from fixed places
  };
  for (const Case& c : bad) {
    f.env.dialogs.texts.clear();
    f.typeAddresses({{3, QString::fromLatin1(c.cell)}});
    EXPECT_EQ(f.env.dialogs.texts, c.messages) << c.cell;
  }
  EXPECT_EQ(f.adCell(3), "COM7");
  EXPECT_TRUE(AdAddrsValid);
}

// Entries typed below empty rows move up one at a time, each with a message, and take the letter
// of their new row. Retyping the same TCP address keeps AdConfigured. A different address clears
// it, so the connection test is needed again.
TEST(KVAdConfigForm, EntriesBelowAGapMoveUpAndTcpChangesNeedTheConnectionTest) {
  ConfigFormFixture f;
  f.open();
  f.typeAddresses({{3, "10.0.0.3"}, {5, "10.0.0.5"}});
  EXPECT_EQ(f.env.dialogs.texts, (QStringList{"Grid entries must be contiguous - moving 10.0.0.3",
                                               "Grid entries must be contiguous - moving 10.0.0.5"}));
  EXPECT_EQ(f.adCell(1), "10.0.0.3");
  EXPECT_EQ(f.adCell(2), "10.0.0.5");
  ASSERT_EQ(CAdCount, 2);
  EXPECT_EQ(CAds[1].AddressEntry, " B : 10.0.0.5");

  CAds[0].AdConfigured = true;  // as after a connection test
  f.typeAddresses({{1, "10.0.0.3"}});
  EXPECT_TRUE(CAds[0].AdConfigured);  // the same address again
  f.typeAddresses({{1, "10.0.0.9"}});
  EXPECT_FALSE(CAds[0].AdConfigured);
  EXPECT_EQ(CAds[0].AddressEntry, " A : 10.0.0.9");
}

// Clearing the cell of an adapter that has meters asks first. Answering yes shows DELETED and
// empties its meters but keeps its row. After saving and reopening, C is still at index 2, so grid
// row, CAds index and selector index all line up.
TEST(KVAdConfigForm, ADeletedAdapterKeepsItsRowThroughSaveAndReload) {
  ConfigFormFixture f;
  f.writeConfig(ConfigLinesOf("1", {BlockOf("COM", " A : COM4", {{"F", 3, "A003F"}}),
                                   BlockOf("TCP", " B : 127.0.0.1", {{"F", 5, "B005F"}}),
                                   BlockOf("TCP", " C : 127.0.0.2", {{"X", 7, "C007X"}})}));
  f.open();
  f.env.dialogs.answers = {true};
  f.typeAddresses({{2, ""}});
  EXPECT_EQ(f.env.dialogs.texts, QStringList{"Adapter 127.0.0.1 deleted - delete all its meters?"});
  EXPECT_EQ(f.adCell(2), "DELETED");
  EXPECT_EQ(CAds[1].AddressEntry, " B : DELETED");
  EXPECT_EQ(CAds[1].MeterCount, 0);

  f.env.dialogs.texts.clear();
  f.form->SaveandExitbtnClick();
  EXPECT_EQ(f.env.dialogs.texts, QStringList{"Configuration Updated"});
  EXPECT_TRUE(f.config().contains(" B : DELETED"));

  // Reloaded: B stays in row B, C in row C, and the selector's index is the adapter's index.
  f.open();
  EXPECT_EQ(f.adCell(2), "DELETED");
  EXPECT_EQ(f.adCell(3), "127.0.0.2");
  f.select(2);
  EXPECT_EQ(f.meterCell(1, 4), "C007X");
  EXPECT_EQ(f.form->SelectAd->itemText(2), CAds[2].AddressEntry);
}

// A deleted entry stored with another letter takes the letter of its position, here B, and later
// adapters keep their rows.
TEST(KVAdConfigForm, AnOlderDeletedEntryIsPlacedAtItsPosition) {
  ConfigFormFixture f;
  f.writeConfig(ConfigLinesOf("1", {BlockOf("COM", " A : COM4", {{"F", 3, "A003F"}}), BlockOf("TCP", " X : DELETED", {}),
                                   BlockOf("TCP", " C : 127.0.0.2", {{"X", 7, "C007X"}})}));
  f.open();
  EXPECT_EQ(f.adCell(2), "DELETED");
  EXPECT_EQ(f.adCell(24), "");
  EXPECT_EQ(CAds[1].AddressEntry, " B : DELETED");
  f.select(2);  // the meters shown are C's
  EXPECT_EQ(f.meterCell(1, 4), "C007X");
}

// An OTHERMETERS adapter read from the file is kept without complaint. Typing "others" into a free
// row is refused with a message, the cell is cleared and the adapter count stays 1.
TEST(KVAdConfigForm, OtherMetersFromTheFileStaysButCannotBeTyped) {
  ConfigFormFixture f;
  f.writeConfig(ConfigLinesOf("1", {BlockOf("OTH", " A : OTHERMETERS", {{"P", 4, "Tank"}})}));
  f.open();
  f.typeAddresses({});
  EXPECT_TRUE(f.env.dialogs.texts.isEmpty());
  EXPECT_EQ(CAds[0].AdType, "OTH");
  EXPECT_EQ(f.adCell(1), "OTHERMETERS");
  f.typeAddresses({{2, "others"}});
  EXPECT_EQ(f.env.dialogs.texts, QStringList{"OTHERMETERS function suspended - please contact ZelmorCorp"});
  EXPECT_EQ(f.adCell(2), "");
  EXPECT_EQ(CAdCount, 1);
}

// Under de_DE, once type and number are typed, the label is built from the adapter letter C. A
// label typed by hand before them is kept. A 17-character label is cut to 15 with a message. A row
// whose number is blanked is dropped on save, so adapter C saves 2 meters.
TEST(KVAdConfigForm, TypedMetersGetLabelsAndAreSavedWithTheirLimits) {
  UseLocale("de_DE");
  ConfigFormFixture f;
  f.open();
  f.typeAddresses({{1, "COM4"}, {2, "COM5"}, {3, "COM6"}});
  f.select(2);
  f.typeMeter(1, 0, "F");
  f.typeMeter(1, 1, "12");
  EXPECT_EQ(f.meterCell(1, 4), "C012F");
  f.typeMeter(2, 4, "Tank1");
  f.typeMeter(2, 0, "X");
  f.typeMeter(2, 1, "13");
  EXPECT_EQ(f.meterCell(2, 4), "Tank1");  // typed by hand
  f.typeMeter(2, 2, "1,5");
  f.typeMeter(2, 3, "20");
  f.typeMeter(3, 4, "ABCDEFGHIJKLMNOPQ");
  EXPECT_EQ(f.meterCell(3, 4), "ABCDEFGHIJKLMNO");
  EXPECT_EQ(f.env.dialogs.texts, QStringList{"Label must be 1 - 15 characters"});
  f.typeMeter(3, 0, "P");
  f.typeMeter(3, 1, "");  // a row without a number is dropped
  // Adapters A and B each get one valid "P" row before saving.
  for (int a : {0, 1}) {
    f.select(a);
    f.typeMeterRow(1, "P", QString::number(a + 1), "", "", QStringLiteral("P%1").arg(a));
  }
  f.select(2);
  f.env.dialogs.texts.clear();
  f.form->SaveandExitbtnClick();
  EXPECT_EQ(f.env.dialogs.texts, QStringList{"Configuration Updated"});
  EXPECT_FALSE(f.form->isVisible());
  const QStringList l = f.config();
  const int c = int(l.indexOf(" C : COM6"));
  ASSERT_GT(c, 0);
  // The saved block is the address, the meter count, then type, number, lower, upper and label for
  // each meter. Empty limits are written as -10000 and 10000, and "1,5" is written as typed in the
  // locale's form.
  EXPECT_EQ(l.mid(c, 11), (QStringList{" C : COM6", "2", "F", "12", "-10000", "10000", "C012F", "X", "13", "1,5", "20"}));

  // Shown again: empty limits are empty cells again.
  f.open();
  f.select(2);
  EXPECT_EQ(f.meterCell(1, 2), "");
  EXPECT_EQ(f.meterCell(2, 2), "1,5");
  UseLocale("en_US");
}

// Each refused row adds its own message, then "Grid errors - Config file not written", and no file
// is created. In the second half only the exact repeat of "Tank1" counts, so DupLabel shows 1. The
// save is refused and the closing question follows, and answering false keeps the form open.
TEST(KVAdConfigForm, RefusedRowsAndDuplicateLabelsBlockTheSave) {
  ConfigFormFixture f;
  f.open();
  f.typeAddresses({{1, "COM4"}});
  f.select(0);
  f.typeMeterRow(1, "F", "247", "", "", "A");
  f.typeMeterRow(2, "F", "5", "15000", "", "Tank\t1");
  f.form->SaveandExitbtnClick();
  EXPECT_EQ(f.env.dialogs.texts,
            (QStringList{"Invalid Meter Number: 247 - must be between 1 and 246",
                         "Invalid LLim: 15000 - Must not be above ULim 10000",
                         "Invalid Label: Tank\t1 - Must not hold a tab, line break or other control character;",
                         "Grid errors - Config file not written"}));
  EXPECT_FALSE(QFile::exists(f.env.path("user/AdConfig.txt")));

  f.env.dialogs.texts.clear();
  f.typeMeterRow(1, "F", "4", "", "", "Tank1");
  f.typeMeterRow(2, "F", "5", "", "", "Tank1");
  f.typeMeterRow(3, "F", "6", "", "", "tank1");
  f.form->CheckGridClick();
  EXPECT_EQ(f.form->DupLabel->text(), "1");
  f.env.dialogs.answers = {false};  // Cancel: stay
  f.form->SaveandExitbtnClick();
  EXPECT_EQ(f.env.dialogs.texts, (QStringList{"Labels invalid - duplicates", kClosing}));
  EXPECT_FALSE(QFile::exists(f.env.path("user/AdConfig.txt")));
  EXPECT_TRUE(f.form->isVisible());
}

// A grid holding a non-integer number reports it before asking to close, and answering false makes
// close() return false. Typing back the file's value 3 leaves nothing changed, so close succeeds
// without a question.
TEST(KVAdConfigForm, ClosingAsksOnceAndAGridWithErrorsIsNotDroppedSilently) {
  ConfigFormFixture f;
  f.writeConfig(ConfigLinesOf("1", {BlockOf("COM", " A : COM4", {{"F", 3, "A003F"}}), BlockOf("COM", " B : COM5", {{"F", 4, "B004F"}})}));
  f.open();
  f.typeMeter(1, 1, "x");
  f.env.dialogs.answers = {false};
  EXPECT_FALSE(f.form->close());
  EXPECT_EQ(f.env.dialogs.texts, (QStringList{"Invalid Meter Number: x - must be integer", kClosing}));
  EXPECT_TRUE(f.form->isVisible());

  f.env.dialogs.texts.clear();
  f.typeMeter(1, 1, "3");
  EXPECT_TRUE(f.form->close());  // nothing changed: no question
  EXPECT_TRUE(f.env.dialogs.texts.isEmpty());
}

TEST(KVAdConfigForm, MoreThan99EntriesAreKept) {
  ConfigFormFixture f;
  QList<std::tuple<QString, int, QString>> meters;
  for (int n = 1; n <= 120; ++n) meters << std::make_tuple(QStringLiteral("F"), n, QStringLiteral("M%1").arg(n));
  f.writeConfig(ConfigLinesOf("1", {BlockOf("COM", " A : COM4", meters)}));
  f.open();
  EXPECT_EQ(f.meterCell(120, 4), "M120");
  f.typeMeter(121, 1, "5");
  f.typeMeter(121, 0, "P");
  f.form->SaveandExitbtnClick();
  EXPECT_EQ(f.env.dialogs.texts, QStringList{"Configuration Updated"});
  EXPECT_EQ(CAds[0].MeterCount, 121);
  EXPECT_EQ(f.config().at(10), "121");
}

// Three COM meters with one "F" give 1300 ms. At 1 second the interval is below 1.3 and the
// warning shows, while 2 seconds hides it. In minutes the recommendation is 1300 / 60000 =
// 0.0216667.
TEST(KVAdConfigForm, IntervalEconomyAndTheRecommendedMinimum) {
  ConfigFormFixture f;
  // Three COM meters (one "F") with usages logged at COMRTO 200: 1300 ms recommended.
  f.writeConfig(ConfigLinesOf("1", {BlockOf("COM", " A : COM4", {{"F", 3, "A003F"}, {"X", 4, "A004X"}, {"P", 5, "A005P"}})}));
  f.open();
  EXPECT_EQ(f.form->RMLI->text(), "1300");
  f.typeInterval("1", "seconds");
  EXPECT_EQ(f.form->RMLIDisplay->text(), "1.3");
  EXPECT_TRUE(f.form->LIWarningLabel->isVisibleTo(f.form.get()));
  f.typeInterval("2", "seconds");
  EXPECT_FALSE(f.form->LIWarningLabel->isVisibleTo(f.form.get()));
  f.form->LogIntUnits->setCurrentText("minutes");
  f.form->LogIntUnitsChange();
  EXPECT_EQ(f.form->RMLIDisplay->text(), "0.0216667");
  EXPECT_EQ(f.form->RecMinUnits->text(), " minutes");

  struct Case {
    const char* value;
    const char* unit;
    bool refused;
  };
  const Case cases[] = {{"0", "minutes", true}, {"-5", "minutes", true}, {"abc", "minutes", true},
                        {"3600", "seconds", true}, {"59", "minutes", false}};
  for (const Case& c : cases) {
    f.env.dialogs.texts.clear();
    f.typeInterval(c.value, c.unit);
    EXPECT_EQ(f.env.dialogs.texts.contains("Log Interval must be a positive integer"), c.refused) << c.value;
    EXPECT_EQ(LogIntervalValid, !c.refused) << c.value;
  }
  f.env.dialogs.texts.clear();
  // Log Economy must be 0 to 50. The value 51 is reported on leaving the edit, while "x" is
  // reported only by the save.
  f.form->LogEcon->setText("51");
  f.form->LogEconExit();
  EXPECT_EQ(f.env.dialogs.texts, QStringList{"Log Economy must be an integer between 0 and 50"});
  f.env.dialogs.texts.clear();
  f.form->LogEcon->setText("x");
  f.form->LogEconExit();
  EXPECT_TRUE(f.env.dialogs.texts.isEmpty());
  f.form->SaveandExitbtnClick();
  EXPECT_TRUE(f.env.dialogs.texts.contains("Log economy invalid"));

  // Saved with the warning shown: the diagnostic record says so.
  f.form->LogEcon->setText("10");
  f.form->LogEconExit();
  f.typeInterval("1", "seconds");
  f.env.dialogs.texts.clear();
  f.form->SaveandExitbtnClick();
  EXPECT_TRUE(f.env.dialogs.texts.contains("Configuration Updated"));
  // One second is stored as -1000, because the file holds intervals under a minute as negative
  // milliseconds. Saving below the recommendation writes the warning and the interval to
  // KVDiagnostic.txt.
  EXPECT_EQ(f.config().at(1), "-1000");
  const QStringList diag = f.env.lines("user/KVDiagnostic.txt");
  EXPECT_TRUE(diag.contains("Log Interval Warning"));
  EXPECT_TRUE(diag.contains("  Log Interval: 1"));
}

// With no configuration, the form starts in first-use mode and the save-and-log button stays
// disabled. AdapterStepDone, ScanStepDone and CheckGridClick each tick a step and move the
// highlight. StopQSClick ends the walk-through and clears FirstUse.
TEST(KVAdConfigForm, FirstUseWalksThroughTheInstructions) {
  ConfigFormFixture f;
  f.open();
  EXPECT_TRUE(FirstUse);
  EXPECT_TRUE(f.form->Instructions->isVisibleTo(f.form.get()));
  EXPECT_FALSE(f.form->SaveAndLogBtn->isEnabled());
  EXPECT_TRUE(f.form->ShapeA1->isVisibleTo(f.form.get()));
  f.form->AdapterStepDone();
  EXPECT_TRUE(f.form->AddAdapter->isChecked());
  EXPECT_TRUE(f.form->ShapeB1->isVisibleTo(f.form.get()));
  f.form->ScanStepDone();
  f.form->CheckGridClick();
  EXPECT_TRUE(f.form->AddValues->isChecked());
  EXPECT_TRUE(f.form->SaveAndLogBtn->isEnabled());
  EXPECT_TRUE(f.form->ShapeD1->isVisibleTo(f.form.get()));
  EXPECT_FALSE(f.form->ShapeA1->isVisibleTo(f.form.get()));
  f.form->StopQSClick();
  EXPECT_FALSE(FirstUse);
  EXPECT_FALSE(f.form->Instructions->isVisibleTo(f.form.get()));
}

// The selection window driven as the operator drives it: choosing in the row lists, ticking the boxes,
// saving and closing, with the messages answered through the scripted operator.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "Screenshot.h"
#include "TestEnv.h"
#include "common/Globals.h"
#include "library/Library.h"
#include "library/MeterLibraryForm.h"

namespace {

QByteArray crlf(const QStringList& lines) {
  QByteArray out;
  for (const QString& l : lines) out += l.toLatin1() + "\r\n";
  return out;
}

struct SelectionFixture {
  TestEnv env;
  std::unique_ptr<TMeterLibraryForm> form;
  int mainShown = 0, configShown = 0;
  // Entries 1 (flow "F"), 5 (pressure), 4 (fluid temp "F"), 9 (temperature "T").
  explicit SelectionFixture(const QString& unitsSelection = "-1") {
    env.makeUserDir();
    InstallDeviceLibrary(env, "prog");
    MainDirectory = env.path("prog") + QLatin1Char('/');
    env.write("user/ZLMLConfig.txt", crlf({"V2.22", "TRUE", "FALSE", "4", "1", "5", "4", "9", "20", unitsSelection, "L", "R", "L", "R"}));
    form = std::make_unique<TMeterLibraryForm>();
    SelectionHooks.ShowMainAfresh = [this] { ++mainShown; };
    SelectionHooks.ShowConfigForm = [this] { ++configShown; };
    form->show();
  }
  ~SelectionFixture() { SelectionHooks = SelectionFormHooks(); }
  // The operator picks library entry e (0: the empty item) in row r.
  void choose(int r, int e) {
    QComboBox* box = form->DSelect[r - 1];
    const int i = box->findData(e);
    ASSERT_GE(i, 0) << "entry " << e << " not listed in row " << r;
    box->setCurrentIndex(i);
    form->ComboBoxSelect(r);
  }
  QVector<int> listed(int r) const {
    QVector<int> out;
    for (int i = 0; i < form->DSelect[r - 1]->count(); ++i) out << form->DSelect[r - 1]->itemData(i).toInt();
    return out;
  }
  QStringList selection() const { return TLXMLConfig.mid(0, TLXMLConfigCount); }
};

}  // namespace

TEST(MeterLibraryForm, RowsFillInOrderAndEachGroupOnce) {
  SelectionFixture f;
  EXPECT_EQ(f.selection(), (QStringList{"1", "5", "4", "9"}));
  EXPECT_EQ(f.form->EditOvly[1]->text(), DropDowns[4]);
  EXPECT_TRUE(f.form->DSelect[1]->currentText().isEmpty());  // the overlay shows the entry, not the list
  EXPECT_EQ(f.form->MPType[1]->text(), "P");
  EXPECT_EQ(f.listed(1), (QVector<int>{1, 2, 3, 6, 7, 8}));
  // Row 2 offers every entry of another group than row 1's (flow "F" uses group FFLOW).
  EXPECT_EQ(f.listed(2), (QVector<int>{0, 4, 5, 6, 7, 8, 9}));
  EXPECT_TRUE(f.listed(6).isEmpty());  // rows below K + 1 get nothing
  Screenshot(f.form.get(), "selection-form.png");

  f.choose(3, 6);  // rows 4.. go
  EXPECT_EQ(f.selection(), (QStringList{"1", "5", "6"}));
  f.choose(2, 0);  // the empty item: only row 1 stays
  EXPECT_EQ(f.selection(), QStringList{"1"});
  f.choose(1, 6);  // row 1 of group XFLOW: the "F" flow entries come back for row 2
  EXPECT_TRUE(f.listed(2).contains(1));
  EXPECT_FALSE(f.listed(2).contains(7));

  // The library has five groups: five rows can be filled, and the sixth offers only the empty item.
  for (int r = 2; f.listed(r).size() > 1; ++r) f.choose(r, f.listed(r).value(1));
  EXPECT_EQ(TLXMLConfigCount, 5);
  EXPECT_EQ(f.listed(6), QVector<int>{0});
  EXPECT_TRUE(f.listed(7).isEmpty());
}

TEST(MeterLibraryForm, AutoSelectedUnitsLockRowOne) {
  SelectionFixture f("1");
  EXPECT_FALSE(f.form->DSelect[0]->isEnabled());
  EXPECT_TRUE(f.form->USAuto->isVisible());
  EXPECT_TRUE(f.form->USAutoStar->isVisible());
  SelectionFixture g;
  EXPECT_TRUE(g.form->DSelect[0]->isEnabled());
  EXPECT_FALSE(g.form->USAuto->isVisible());
}

TEST(MeterLibraryForm, ClosingPathsAndWhatADiscardRestores) {
  {  // Only an axis changed: no question, and the axis is as loaded again.
    SelectionFixture f;
    f.form->ASelect[0]->setCurrentText("R");
    f.form->ComboChange(1);
    EXPECT_TRUE(f.form->close());
    EXPECT_TRUE(f.env.dialogs.texts.isEmpty());
    EXPECT_EQ(ParamAxes[0], "L");
  }
  {  // "Log Usages?" untick, then Exit without saving: asked; Cancel stays, OK restores.
    SelectionFixture f;
    f.form->LogUsage->click();
    EXPECT_FALSE(WriteUsage);
    f.env.dialogs.answers = {false, true};
    f.form->ExitNoSavebtn->click();
    EXPECT_TRUE(f.form->isVisible());
    f.form->ExitNoSavebtn->click();
    EXPECT_FALSE(f.form->isVisible());
    EXPECT_EQ(f.env.dialogs.texts, (QStringList(2, "Configuration changed.  Exit without updating?")));
    EXPECT_TRUE(WriteUsage);
  }
  {  // A changed entry saved: the main window is shown afresh, then the message and the configuration form.
    SelectionFixture f;
    f.choose(2, 6);
    f.form->SaveandExitbtn->click();
    EXPECT_FALSE(f.form->isVisible());
    EXPECT_EQ(f.env.dialogs.texts,
              QStringList{"Config Form will now open.  You MUST Save and Exit there for the changes you made here to take effect."});
    EXPECT_EQ(f.mainShown, 1);
    EXPECT_EQ(f.configShown, 1);
    EXPECT_EQ(f.env.lines("user/ZLMLConfig.txt").mid(3, 3), (QStringList{"2", "1", "6"}));
  }
  {  // Two rows with the same parameter in different units: refused, the window stays.
    SelectionFixture f;
    f.choose(1, 2);  // "F" flow in l/h (the rows below go)
    f.choose(2, 6);  // "X" flow in l/min: Flow twice with different units
    f.form->SaveandExitbtn->click();
    ASSERT_EQ(f.env.dialogs.texts.size(), 1);
    EXPECT_TRUE(f.env.dialogs.texts[0].startsWith("You have selected Flow with different units"));
    EXPECT_TRUE(f.form->isVisible());
  }
}

TEST(MeterLibraryForm, TheLibraryReadAfterTheWindowIsGoneShowsNothing) {
  // Reading the library shows the selection in the window; once the window is gone it must not be
  // reached (it was, through the hook the window had left behind, and the read crashed).
  SelectionFixture f;
  f.form.reset();
  EXPECT_TRUE(ReadTLXMLFiles());
  EXPECT_EQ(f.selection(), (QStringList{"1", "5", "4", "9"}));
}

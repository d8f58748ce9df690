/*
 * Lets the operator pick up to ten library entries, one per row, editing the shared selection
 * globals in place. RefreshScreen rebuilds every row's list from TLXMLConfig, and ComboBoxSelect
 * writes a pick back and then refreshes again, so each row only offers groups not used above it.
 * FormShow reloads the files, snapshots what was loaded and paints the form; ShowLoadedSelection
 * also runs through the library's hook on every reload. Closing goes through FormClose, which
 * either hands over to the main and configuration windows after a write or asks and restores the
 * snapshot.
 */
#include "library/MeterLibraryForm.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/Dialogs.h"
#include "common/Globals.h"
#include "common/WriteErrors.h"

TMeterLibraryForm* MeterLibraryForm = nullptr;
SelectionFormHooks SelectionHooks;

namespace {
// Row 1 offers only these entry numbers, each one only if the library has at least that many
// entries.
constexpr int kRow1Entries[] = {1, 2, 3, 6, 7, 8};
}

// Example: with K = 2, row 4 is past qMin(3, 10) = 3 and gets nothing, while row 3 gets the empty
// item plus every entry whose field 5 is not among rows 1 and 2's groups. A row above with no
// valid entry contributes "" to groupsAbove, so entries with an empty group field are then left
// out.
QVector<int> SelectionRowEntries(int row, int K, const QStringList& groupsAbove) {
  QVector<int> out;
  if (row == 1) {
    for (int e : kRow1Entries)
      if (e <= TLXMLCount) out << e;
    return out;
  }
  // The selection can only grow one row at a time: only the row just after the last selected one
  // is offered new entries.
  if (row > qMin(K + 1, ParamSlots)) return out;
  out << 0;  // the empty item
  for (int e = 1; e <= TLXMLCount; ++e)
    if (!groupsAbove.contains(LibraryField(e, 5))) out << e;
  return out;
}

// Compares against OldTLXMLConfig (the selection file as last read), not against the form's own
// snapshot. Once the counts match, only the first TLXMLConfigCount slots are compared, and the
// axes never count.
int SelectionChangeLevel() {
  bool entries = TLXMLConfigCount != OldTLXMLConfigCount;
  for (int i = 0; i < TLXMLConfigCount && i < ParamSlots && !entries; ++i)
    if (TLXMLConfig.value(i) != OldTLXMLConfig.value(i)) entries = true;
  if (entries) return 2;
  if (WriteUsage != OldWriteUsage || WriteOracle != OldWriteOracle) return 1;
  return 0;
}

TMeterLibraryForm::TMeterLibraryForm(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("MeterLibraryForm"));
  setWindowTitle(QStringLiteral("Meter and Parameter Selection"));
  FormCreate();
}

void TMeterLibraryForm::FormCreate() {
  // ComboBoxSelect and RefreshScreen index these lists by row, so they must hold all ten slots.
  if (TLXMLConfig.size() < ParamSlots) TLXMLConfig.resize(ParamSlots);
  if (OldTLXMLConfig.size() < ParamSlots) OldTLXMLConfig.resize(ParamSlots);
  auto* top = new QVBoxLayout(this);
  top->addWidget(new QLabel(QStringLiteral("Select the required meters and parameters from the dropdowns:"), this));
  top->addWidget(new QLabel(QStringLiteral("After each selection remaining dropdowns are adjusted to show valid values"), this));
  Label4 = new QLabel(this);
  Label4->setObjectName(QStringLiteral("Label4"));
  top->addWidget(Label4);

  auto* grid = new QGridLayout;
  top->addLayout(grid);
  auto* mpCaption = new QLabel(QStringLiteral("MPType"), this);
  mpCaption->setToolTip(QStringLiteral("Designator used on the Config Form"));
  grid->addWidget(mpCaption, 0, 3);
  grid->addWidget(new QLabel(QStringLiteral("Graph axis"), this), 0, 4);
  USAutoStar = new QLabel(QStringLiteral("*"), this);
  USAutoStar->setObjectName(QStringLiteral("USAutoStar"));
  USAutoStar->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
  for (int r = 0; r < ParamSlots; ++r) {
    grid->addWidget(new QLabel(QString::number(r + 1), this), r + 1, 0);
    // The drop-down's own text stays empty; the box over it shows the whole entry and leaves the
    // arrow free.
    auto* holder = new QWidget(this);
    holder->setFixedSize(368, 24);
    DSelect[r] = new QComboBox(holder);
    DSelect[r]->setObjectName(QStringLiteral("DSelect%1").arg(r + 1));
    DSelect[r]->setGeometry(0, 0, 368, 24);
    EditOvly[r] = new QLineEdit(holder);
    EditOvly[r]->setObjectName(QStringLiteral("EditOvly%1").arg(r + 1));
    EditOvly[r]->setReadOnly(true);
    // 20 pixels narrower than the drop-down under it, so clicks on the arrow still reach the list;
    // with no focus, the keyboard also stays with the drop-down.
    EditOvly[r]->setGeometry(0, 0, 348, 24);
    EditOvly[r]->setFocusPolicy(Qt::NoFocus);
    grid->addWidget(holder, r + 1, 1);
    if (r == 0) grid->addWidget(USAutoStar, 1, 2);
    MPType[r] = new QLabel(this);
    MPType[r]->setObjectName(QStringLiteral("MPType%1").arg(r + 1));
    grid->addWidget(MPType[r], r + 1, 3);
    ASelect[r] = new QComboBox(this);
    ASelect[r]->setObjectName(QStringLiteral("ASelect%1").arg(r + 1));
    ASelect[r]->addItems({QStringLiteral("L"), QStringLiteral("R")});
    ASelect[r]->setFixedWidth(60);
    grid->addWidget(ASelect[r], r + 1, 4);
    // activated is emitted only for the operator's own choice, not for clear or addItem, and the
    // lambdas pass rows 1-based.
    connect(DSelect[r], &QComboBox::activated, this, [this, r](int) { ComboBoxSelect(r + 1); });
    connect(ASelect[r], &QComboBox::activated, this, [this, r](int) { ComboChange(r + 1); });
  }
  USAuto = new QLabel(QStringLiteral("*  Flow Meter Units have been auto-selected based on information from a meter in the system"), this);
  USAuto->setObjectName(QStringLiteral("USAuto"));
  USAuto->setStyleSheet(QStringLiteral("color: red;"));
  top->addWidget(USAuto);

  auto* boxes = new QHBoxLayout;
  LogUsage = new QCheckBox(QStringLiteral("Log Usages?"), this);
  LogUsage->setObjectName(QStringLiteral("LogUsage"));
  LogUsage->setToolTip(QStringLiteral("Generate log files for cumulative parameters"));
  SpecialFlowLog = new QCheckBox(QStringLiteral("Special Flow Log?"), this);
  SpecialFlowLog->setObjectName(QStringLiteral("SpecialFlowLog"));
  SpecialFlowLog->setToolTip(QStringLiteral("Write Special Format Flow Log File for Oracle import"));
  WriteLumetraBox = new QCheckBox(QStringLiteral("Write Lumetra Files?"), this);
  WriteLumetraBox->setObjectName(QStringLiteral("WriteLumetraBox"));
  // Hidden, and its click handler does nothing.
  WriteLumetraBox->hide();
  boxes->addWidget(LogUsage);
  boxes->addWidget(SpecialFlowLog);
  boxes->addWidget(WriteLumetraBox);
  boxes->addStretch(1);
  ExitNoSavebtn = new QPushButton(QStringLiteral("Exit without saving"), this);
  ExitNoSavebtn->setObjectName(QStringLiteral("ExitNoSavebtn"));
  SaveandExitbtn = new QPushButton(QStringLiteral("Save and exit"), this);
  SaveandExitbtn->setObjectName(QStringLiteral("SaveandExitbtn"));
  boxes->addWidget(ExitNoSavebtn);
  boxes->addWidget(SaveandExitbtn);
  top->addLayout(boxes);

  Panel1 = new QFrame(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  auto* pl = new QHBoxLayout(Panel1);
  auto* link = new QLabel(QStringLiteral("<a href=\"https://www.zelmorcorp.example/\">ZelmorCorp</a>"), Panel1);
  link->setCursor(Qt::PointingHandCursor);
  link->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
  // With external opening off, the label only emits linkActivated, so the click reaches
  // Dialogs::OpenUrl.
  link->setOpenExternalLinks(false);
  connect(link, &QLabel::linkActivated, this, [](const QString& url) { Dialogs::OpenUrl(url); });
  pl->addWidget(link);
  top->addWidget(Panel1);
  Panel1->hide();
  Version = new QLabel(QStringLiteral("Version 2.24"), this);
  Version->setObjectName(QStringLiteral("Version"));
  top->addWidget(Version);

  connect(LogUsage, &QCheckBox::clicked, this, [this] { LogUsageClick(); });
  connect(SpecialFlowLog, &QCheckBox::clicked, this, [this] { SpecialFlowLogClick(); });
  connect(WriteLumetraBox, &QCheckBox::clicked, this, [this] { WriteLumetraBoxClick(); });
  connect(SaveandExitbtn, &QPushButton::clicked, this, [this] { SaveandExitbtnClick(); });
  connect(ExitNoSavebtn, &QPushButton::clicked, this, [this] { ExitNoSavebtnClick(); });

  // The first five axes start as L R L R L.
  for (int i = 0; i < 5; ++i)
    if (ParamAxes[i].isEmpty()) ParamAxes[i] = (i % 2 == 0) ? QStringLiteral("L") : QStringLiteral("R");
  // The library outlives any one form: a hook left behind by a closed form must not reach it.
  SetSelectionShownHook([form = QPointer<TMeterLibraryForm>(this)] {
    if (form) form->ShowLoadedSelection();
  });
}

bool TMeterLibraryForm::ReadTLXMLFiles() { return ::ReadTLXMLFiles(); }
bool TMeterLibraryForm::TLXMLtoATLX() { return ::TLXMLtoATLX(); }
bool TMeterLibraryForm::WriteTLXMLConfigFile() { return ::WriteTLXMLConfigFile(); }
void TMeterLibraryForm::WriteDiagnosticFile() { WriteLibraryDiagnostic(); }

// Handlers return early while filling_ is set. When UnitsSelection is a units code found in a
// meter (>= 0), the red marks show and row 1 is locked so the flow entry cannot be changed here.
void TMeterLibraryForm::ShowLoadedSelection() {
  filling_ = true;
  LogUsage->setChecked(WriteUsage);
  SpecialFlowLog->setChecked(WriteOracle);
  for (int r = 0; r < ParamSlots; ++r) ASelect[r]->setCurrentText(ParamAxes[r]);
  const bool autoUnits = UnitsSelection >= 0;
  USAuto->setVisible(autoUnits);
  USAutoStar->setVisible(autoUnits);
  DSelect[0]->setEnabled(!autoUnits);
  filling_ = false;
}

void TMeterLibraryForm::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // Shows caused by the window system, such as restoring a minimised window, do not reload and so
  // keep the operator's unsaved edits.
  if (!e->spontaneous()) FormShow();
}

void TMeterLibraryForm::FormShow() {
  Panel1->hide();
  Label4->setText(QStringLiteral("First meter / param must be an Zelmor Flow Meter measuring flow (select units)"));
  ::ReadTLXMLFiles();
  ConfigWritten = false;
  saved_ = false;
  loadedUsage_ = WriteUsage;
  loadedOracle_ = WriteOracle;
  loadedConfig_ = TLXMLConfig;
  loadedCount_ = TLXMLConfigCount;
  loadedAxes_ = ParamAxes;
  RefreshScreen();
  ShowLoadedSelection();
}

void TMeterLibraryForm::RefreshScreen() {
  filling_ = true;
  // Ten empty groups, so a slot whose entry number is outside the library keeps "" as its group.
  GroupsUsed = QStringList(ParamSlots, QString());
  for (int r = 0; r < ParamSlots; ++r) {
    DSelect[r]->clear();
    EditOvly[r]->clear();
    MPType[r]->clear();
  }
  // Example: count 3 with slots "4", "12", "x": rows 1 and 2 show entries 4 and 12, and row 3 is
  // left blank because SelectedEntry gives 0.
  const int K = qBound(0, TLXMLConfigCount, ParamSlots);
  for (int i = 0; i < K; ++i) {
    const int e = SelectedEntry(i);
    if (e < 1 || e > TLXMLCount) continue;
    EditOvly[i]->setText(DropDowns.value(e - 1));
    GroupsUsed[i] = LibraryField(e, 5);
    MPType[i]->setText(LibraryField(e, 6));
  }
  for (int r = 1; r <= ParamSlots; ++r) {
    for (int e : SelectionRowEntries(r, K, GroupsUsed.mid(0, r - 1)))
      DSelect[r - 1]->addItem(e == 0 ? QString() : DropDowns.value(e - 1), e);
    DSelect[r - 1]->setCurrentIndex(-1);  // the list's own text stays empty
  }
  filling_ = false;
}

void TMeterLibraryForm::ComboBoxSelect(int row) {
  if (filling_ || row < 1 || row > ParamSlots) return;
  QComboBox* box = DSelect[row - 1];
  const QString text = box->currentText();
  const int entry = box->currentData().toInt();
  // Example: the empty item in row 3 makes the count 2 and clears slots 2..9. Entry 5 in row 3
  // makes it 3, sets slot 2 to "5" and clears slots 3..9. A pick in row 2 while five rows were
  // selected cuts the selection back to two.
  TLXMLConfigCount = text.isEmpty() ? row - 1 : row;
  if (!text.isEmpty() && entry >= 1) TLXMLConfig[TLXMLConfigCount - 1] = QString::number(entry);
  for (int i = TLXMLConfigCount; i < ParamSlots; ++i) TLXMLConfig[i].clear();
  RefreshScreen();
}

void TMeterLibraryForm::ComboChange(int row) {
  if (filling_ || row < 1 || row > ParamSlots) return;
  // Written straight into the shared ParamAxes; only a discarded close puts back the axes loaded
  // at this showing.
  ParamAxes[row - 1] = ASelect[row - 1]->currentText();
}

void TMeterLibraryForm::LogUsageClick() { WriteUsage = LogUsage->isChecked(); }
void TMeterLibraryForm::SpecialFlowLogClick() { WriteOracle = SpecialFlowLog->isChecked(); }
void TMeterLibraryForm::WriteLumetraBoxClick() {}

void TMeterLibraryForm::SaveandExitbtnClick() {
  // WriteTLXMLConfigFile returns false both on a reported unit conflict and on a failed write.
  if (!::WriteTLXMLConfigFile()) return;  // a unit conflict keeps the window open
  saved_ = true;
  close();
}

void TMeterLibraryForm::ExitNoSavebtnClick() { close(); }

bool TMeterLibraryForm::FormClose() {
  // Level 2 means the entries differ from the file as last read, and 1 means only the usage or
  // special-log options do.
  const int level = SelectionChangeLevel();
  // ConfigWritten is cleared at each showing, so this branch needs a write during this showing.
  // The main window is shown afresh, and the configuration window is opened only when entries
  // changed.
  if (level > 0 && ConfigWritten) {
    if (SelectionHooks.ShowMainAfresh) SelectionHooks.ShowMainAfresh();
    if (level == 2) {
      Dialogs::Info(QStringLiteral("Config Form will now open.  You MUST Save and Exit there for the changes you made here to take effect."));
      if (SelectionHooks.ShowConfigForm) SelectionHooks.ShowConfigForm();
    }
    return true;
  }
  bool discard = true;
  // Cancel returns false, which makes closeEvent ignore the close and keeps the window open with
  // the edits.
  if (level > 0 && !Dialogs::OkCancel(QStringLiteral("Configuration changed.  Exit without updating?"))) return false;
  // Discarded: what was loaded is in force again (axes too, which do not count as a change).
  if (discard && !ConfigWritten) {
    WriteUsage = loadedUsage_;
    WriteOracle = loadedOracle_;
    TLXMLConfig = loadedConfig_;
    TLXMLConfigCount = loadedCount_;
    ParamAxes = loadedAxes_;
  }
  return true;
}

void TMeterLibraryForm::closeEvent(QCloseEvent* e) {
  // Accepting lets the window hide; ignoring leaves it shown.
  if (FormClose())
    e->accept();
  else
    e->ignore();
}

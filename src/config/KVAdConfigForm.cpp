/*
 * The meter and adapter configuration window. The user types addresses into a 26-row adapter grid,
 * picks one adapter in SelectAd, edits that adapter's meters in the meter grid, and saves through
 * the file layer. The working copy is the global CAds with CAdCount: the meter grid only ever
 * shows the record at OldSelectAdIndex, so GridToRecords must write it back before the selection
 * changes, a save or a close, and RecordstoGrid then fills it from the next record. Adapter rows
 * are tied to records through AdPosition, which the adapter grid's enter and exit handlers keep up
 * to date, while loading_ silences the meter grid's change handler during writes made by the code.
 * Auto scan, the connection test and the flow-units check each hold Logging and the busy state
 * while they talk to meters, and the first-use steps move green frames from one control to the
 * next.
 */
#include "config/KVAdConfigForm.h"

#include <QAbstractItemDelegate>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "comms/CommsGlobals.h"
#include "comms/Installation.h"
#include "comms/MeterRead.h"
#include "comms/Sio.h"
#include "comms/VexoLoggerCoreForm.h"
#include "config/AdapterSetup.h"
#include "common/Clock.h"
#include "common/DateTimeUtil.h"
#include "common/Dialogs.h"
#include "common/Globals.h"
#include "common/TextFile.h"
#include "common/WriteErrors.h"
#include "library/Library.h"

TKVAdConfigForm* KVAdConfigForm = nullptr;
// Every use in this file checks that a hook is set before calling it, so an unset hook is simply
// skipped.
ConfigFormHooks ConfigHooks;

namespace {

// One row per letter A to Z; each row's prefix is built from 'A' + r.
constexpr int kAdapterRows = 26;
// The meter grid's starting row count; ensureMeterRows can grow the grid beyond it.
constexpr int kMeterRows = 99;
const QString kSite = QStringLiteral("https://www.zelmorcorp.example");

enum MeterCol { ColType = 0, ColNo = 1, ColLLim = 2, ColULim = 3, ColLabel = 4 };

// A sentinel limit shows as an empty cell, and GridToRecords reads an empty cell back as the same
// sentinel, so "no limit" survives the round trip.
QString limitCell(double v, double none) { return v == none ? QString() : FormatLimit(v); }

// The adapter type of a selector address: "COM", "OTH" or "TCP".
QString addressType(const QString& address) {
  // Only the prefix is looked at, so any other text, "DELETED" included, gives "TCP";
  // AutoScanClick refuses deleted entries before calling this.
  if (address.startsWith(QLatin1String("COM"))) return QStringLiteral("COM");
  if (address.startsWith(QLatin1String("OTH"))) return QStringLiteral("OTH");
  return QStringLiteral("TCP");
}

// The port index of a "COMn" address, or -1.
int comPortIndex(const QString& address) {
  // "COM4" gives port index 3, and "com 4" works too because it is normalised first. Any address
  // that is not a valid COM address gives -1.
  const AddressCheck c = CheckAddress(NormalizeAddress(address));
  return c.kind == AddressKind::Com ? c.address.mid(3).toInt() - 1 : -1;
}

// A link opened by the scan or the units check: the current-adapter globals are set, the link opened,
// and closed again by close().
struct ToolLink {
  QString type, address;
  int port = -1;
  // The current-adapter globals are set before connecting and stay set when the connection fails.
  // Any type other than "COM" or "TCP" sets COMTCP and returns false.
  bool open(const QString& adType, const QString& addr) {
    type = adType;
    address = addr;
    COMTCP = type;
    if (type == QLatin1String("COM")) {
      port = comPortIndex(addr);
      Port = port;
      // A negative port returns false without trying to connect.
      return port >= 0 && Core().ConnectToPort(port);
    }
    if (type == QLatin1String("TCP")) {
      IPAddress = addr;
      return Core().ConnectToIP(addr);
    }
    return false;
  }
  void close() {
    // close acts on the type stored by open, so it does nothing on a link never opened, and it
    // skips SioDone when the COM port index was -1.
    if (type == QLatin1String("COM")) {
      if (port >= 0) SioDone(port);
    } else if (type == QLatin1String("TCP")) {
      Core().DisConnectIP(address);
    }
  }
};

// Holds Logging (and marks the link as the tool's) for the life of a scan or units check.
struct HoldLogging {
  // The destructor clears both flags on every way out of the enclosing scope, including breaks. It
  // sets them false rather than restoring their earlier values.
  HoldLogging() {
    Logging = true;
    LinkHeldByTool = true;
  }
  ~HoldLogging() {
    Logging = false;
    LinkHeldByTool = false;
  }
};

QLabel* makeLabel(QWidget* parent, const char* name, const QString& text) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(QString::fromLatin1(name));
  return l;
}

QPushButton* makeButton(QWidget* parent, const char* name, const QString& text) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(QString::fromLatin1(name));
  // With autoDefault off, pressing Enter in a grid or an edit does not press a button.
  b->setAutoDefault(false);
  return b;
}

QTableWidget* makeGrid(QWidget* parent, const char* name, int rows, const QStringList& headings) {
  auto* g = new QTableWidget(rows, int(headings.size()), parent);
  g->setObjectName(QString::fromLatin1(name));
  g->setHorizontalHeaderLabels(headings);
  g->verticalHeader()->setDefaultSectionSize(20);
  return g;
}

// Column widths as designed, each widened where the font needs more room for the column's heading.
void setColumnWidths(QTableWidget* g, std::initializer_list<int> widths) {
  int c = 0;
  for (const int w : widths) {
    // Example: a designed width of 30 with a heading hint of 45 gives 45.
    g->setColumnWidth(c, std::max(w, g->horizontalHeader()->sectionSizeHint(c)));
    ++c;
  }
}

// The adapter grid's width: its shown columns and 40 pixels for the frame and the scroll bar.
int adapterGridWidth(const QTableWidget* g) {
  // Hidden columns are skipped, so the third adapter column counts only once ReadConfigFile shows
  // it for non-standard parities.
  int w = 40;
  for (int c = 0; c < g->columnCount(); ++c)
    if (!g->isColumnHidden(c)) w += g->columnWidth(c);
  return w;
}

// An underlined label that opens a page through the dialogs seam, with the hand cursor over it.
class LinkLabel : public QLabel {
 public:
  LinkLabel(const QString& text, QString url, QWidget* parent) : QLabel(text, parent), url_(std::move(url)) {
    setCursor(Qt::PointingHandCursor);
    setStyleSheet(QStringLiteral("color: blue; text-decoration: underline;"));
  }
  const QString& url() const { return url_; }

 protected:
  // Any mouse button opens the page on release.
  void mouseReleaseEvent(QMouseEvent*) override { Dialogs::OpenUrl(url_); }

 private:
  QString url_;
};

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Creation

// The child widgets outlive this part of the object: an edit losing its focus as it is deleted would
// call a handler of a form already gone. Cut every connection to this form first.
TKVAdConfigForm::~TKVAdConfigForm() {
  // findChildren also reaches grandchildren such as open cell editors. The qApp connection is cut
  // too, because focusChanged can fire while the window is being torn down.
  for (QObject* child : findChildren<QObject*>()) child->disconnect(this);
  if (qApp) qApp->disconnect(this);
}

TKVAdConfigForm::TKVAdConfigForm(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("KVAdConfigForm"));
  setWindowTitle(QStringLiteral("Meter / Adapter Configuration"));
  FormCreate();
}

void TKVAdConfigForm::buildControls() {
  Menu = new QMenuBar(this);
  Menu->setObjectName(QStringLiteral("Menu"));
  QMenu* file = Menu->addMenu(QStringLiteral("File"));
  ExitMenuItem = file->addAction(QStringLiteral("Exit"));
  ExitMenuItem->setObjectName(QStringLiteral("ExitMenuItem"));
  SetRTO = Menu->addAction(QStringLiteral("Measure Meter Response Times"));
  SetRTO->setObjectName(QStringLiteral("SetRTO"));
  QMenu* parity = Menu->addMenu(QStringLiteral("Parity"));
  parity->setObjectName(QStringLiteral("Parity1"));
  NonStandardParities1 = parity->addAction(QStringLiteral("Non-Standard Parities"));
  NonStandardParities1->setObjectName(QStringLiteral("NonStandardParities1"));

  // Left column: logging settings.
  LogInterval = new QLineEdit(QStringLiteral("1"), this);
  LogInterval->setObjectName(QStringLiteral("LogInterval"));
  LogInterval->setToolTip(QStringLiteral("Enter a positive integer value"));
  LogIntUnits = new QComboBox(this);
  LogIntUnits->setObjectName(QStringLiteral("LogIntUnits"));
  LogIntUnits->addItems({QStringLiteral("milliseconds"), QStringLiteral("seconds"), QStringLiteral("minutes"),
                         QStringLiteral("hours")});
  // Index 2 is "minutes", which matches the default in AdConfigValues.
  LogIntUnits->setCurrentIndex(2);
  LogIntUnits->setToolTip(QStringLiteral("Select the units for the log interval"));
  LogEcon = new QLineEdit(QStringLiteral("0"), this);
  LogEcon->setObjectName(QStringLiteral("LogEcon"));
  LogEcon->setToolTip(QStringLiteral("Log Economy (%) - enter an integer value"));
  LogEconLink = new LinkLabel(QStringLiteral("Log Economy (%):"), kSite + QStringLiteral("/TelluxWeb/TLX_LogEconomy.html"), this);
  LogEconLink->setObjectName(QStringLiteral("LogEconLink"));
  // RMLI is hidden and holds the recommended minimum in milliseconds as text. Its textChanged
  // drives RMLIChange, so the visible RMLIDisplay follows every write made by
  // UpdateRecommendedMinimum.
  RMLI = new QLineEdit(this);
  RMLI->setObjectName(QStringLiteral("RMLI"));
  RMLI->setReadOnly(true);
  RMLI->hide();
  RMLIDisplay = new QLineEdit(this);
  RMLIDisplay->setObjectName(QStringLiteral("RMLIDisplay"));
  RMLIDisplay->setReadOnly(true);
  RecMinUnits = makeLabel(this, "RecMinUnits", QStringLiteral(" minutes"));
  LIWarningLabel = makeLabel(this, "LIWarningLabel", QStringLiteral("Warning!  Log interval <  Recommended Minimum!"));
  LIWarningLabel->setStyleSheet(QStringLiteral("color: red;"));
  LIWarningLabel->hide();
  CParitylbl = makeLabel(this, "CParitylbl", QString());
  WriteUsagelbl = makeLabel(this, "WriteUsagelbl", QString());
  ValidMPs = makeLabel(this, "ValidMPs", QString());
  Version = makeLabel(this, "Version", AppVersion);

  // Adapters.
  AdAddrsGrid = makeGrid(this, "AdAddrsGrid", kAdapterRows, {QStringLiteral("Prefix"), QStringLiteral("AdAddress"), QString()});
  AdAddrsGrid->setToolTip(QStringLiteral("Add local IP addresses (eg 192.168.1.55)  or COM ports (eg COM4)"));
  AdAddrsGrid->verticalHeader()->hide();
  setColumnWidths(AdAddrsGrid, {30, 95, 30});
  for (int r = 0; r < kAdapterRows; ++r) {
    // The leading space makes each entry " A : address": entry.mid(1, 1) is the letter and
    // entry.mid(5) is the address, and the whole file relies on these offsets.
    auto* prefix = new QTableWidgetItem(QStringLiteral(" ") + QChar(QLatin1Char('A' + r)));
    // Prefix cells are enabled only, so they cannot be edited or selected.
    prefix->setFlags(Qt::ItemIsEnabled);
    AdAddrsGrid->setItem(r, 0, prefix);
  }
  AdAddrsGrid->setColumnHidden(2, true);
  // The width is fixed after the third column is hidden; ReadConfigFile recomputes it when that
  // column is shown.
  AdAddrsGrid->setFixedWidth(adapterGridWidth(AdAddrsGrid));
  // Connection test and this PC's address.
  TestConnections = makeButton(this, "TestConnections", QStringLiteral("Test Connections"));
  TestConnections->setToolTip(QStringLiteral("Can the adapter be reached?  This is part of the config - test before leaving this form"));
  AutoConfig485 = new QCheckBox(QStringLiteral("Configure NET485 adapters"), this);
  AutoConfig485->setObjectName(QStringLiteral("AutoConfig485"));
  AutoConfig485->setToolTip(QStringLiteral("Leave this checked if using NET485 devices that are not already configured"));
  AutoConfig485->setChecked(true);
  PCIPlbl = makeLabel(this, "PCIPlbl", QString());
  TryConnectLbl = makeLabel(this, "TryConnectLbl", QString());
  TryConnectLbl->setStyleSheet(QStringLiteral("color: red;"));
  TryConnectLbl->hide();
  SelectAd = new QComboBox(this);
  SelectAd->setObjectName(QStringLiteral("SelectAd"));
  SelectAd->setMinimumWidth(150);

  // Meters.
  MetersGrid = makeGrid(this, "MetersGrid", kMeterRows,
                        {QStringLiteral("MPType"), QStringLiteral("No."), QStringLiteral("LLim"), QStringLiteral("ULim"), QStringLiteral("Label")});
  setColumnWidths(MetersGrid, {45, 30, 40, 40, 120});
  MetersGrid->setToolTip(QStringLiteral("To delete a meter just delete the meter number (not the other values!)"));
  // The grid stays disabled until an adapter is selected; ReadConfigFile or SelectAdSelect enables
  // it.
  MetersGrid->setEnabled(false);
  MetersGrid->setMinimumWidth(320);
  LabelsGrid = makeGrid(this, "LabelsGrid", 0, {QString(), QString()});
  LabelsGrid->horizontalHeader()->hide();
  LabelsGrid->verticalHeader()->hide();
  LabelsGrid->setColumnWidth(0, 110);
  LabelsGrid->setColumnWidth(1, 20);
  // The labels list is read-only and is rebuilt as a whole by LabelsGridRefresh.
  LabelsGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  LabelsGrid->setFixedWidth(150);
  DupLabel = makeLabel(this, "DupLabel", QStringLiteral("0"));
  DupLabel->setToolTip(QStringLiteral("There must be zero duplicates!"));
  CheckGrid = makeButton(this, "CheckGrid", QStringLiteral("Check / Refresh"));

  // Scan.
  AutoScan = makeButton(this, "AutoScan", QStringLiteral("Auto Scan"));
  AbortBtn = makeButton(this, "AbortBtn", QStringLiteral("Abort Scan"));
  AbortBtn->setToolTip(QStringLiteral("Stop the scan when you are convinced all meters have been found!"));
  AutoAllrb = new QRadioButton(QStringLiteral("Find All"), this);
  AutoAllrb->setObjectName(QStringLiteral("AutoAllrb"));
  AutoAllrb->setToolTip(QStringLiteral("Look for all meters"));
  AutoAllrb->setChecked(true);
  AutoConfigrb = new QRadioButton(QStringLiteral("Find in Config"), this);
  AutoConfigrb->setObjectName(QStringLiteral("AutoConfigrb"));
  AutoConfigrb->setToolTip(QStringLiteral("Look only for meters in the current configuration"));
  ScanGrid = makeGrid(this, "ScanGrid", 0, {QStringLiteral("No."), QStringLiteral("MP?")});
  ScanGrid->verticalHeader()->hide();
  ScanGrid->setColumnWidth(0, 40);
  ScanGrid->setColumnWidth(1, 40);
  ScanGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ScanGrid->setFixedWidth(100);
  LookingFor = makeLabel(this, "LookingFor", QString());
  CheckUnitslbl = makeLabel(this, "CheckUnitslbl", QStringLiteral("Checking meter flow units ..."));
  CheckUnitslbl->setStyleSheet(QStringLiteral("color: red;"));
  CheckUnitslbl->hide();

  // Buttons and captions.
  SaveandExitbtn = makeButton(this, "SaveandExitbtn", QStringLiteral("Save and exit"));
  SaveAndLogBtn = makeButton(this, "SaveAndLogBtn", QStringLiteral("Save and start logging"));
  ExitNoSavebtn = makeButton(this, "ExitNoSavebtn", QStringLiteral("Exit without saving"));
  WarnCaption = makeLabel(this, "WarnCaption", QStringLiteral("Take Tellux offline to use this form"));
  WarnCaption->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
  WarnCaption->hide();

  // First-time instructions.
  Instructions = new QGroupBox(QStringLiteral("Instructions for first-time use"), this);
  Instructions->setObjectName(QStringLiteral("Instructions"));
  auto* il = new QVBoxLayout(Instructions);
  il->addWidget(makeLabel(Instructions, "InstructionsLine", QStringLiteral("Assumes you have wired up the meters and set up the adapters.")));
  auto box = [this, il](const char* name, const QString& text) {
    auto* c = new QCheckBox(text, Instructions);
    c->setObjectName(QString::fromLatin1(name));
    // The instruction boxes only show progress: the user cannot tick them, and the step methods
    // check them.
    c->setEnabled(false);
    il->addWidget(c);
    return c;
  };
  AddAdapter = box("AddAdapter", QStringLiteral(" Add an Adapter to the Grid, then click Test Connections.  This may take around 10 seconds."));
  ClickAutoScan = box("ClickAutoScan", QStringLiteral("Select Adapter to process, then click Auto Scan.  When all your meters have been found you can Abort Scan."));
  AddValues = box("AddValues", QStringLiteral("Add meter lower and upper limits (LLim, ULim), if required.  Set the log interval.  Click Check / Refresh."));
  SaveAndLog = box("SaveAndLog", QStringLiteral("Click Save and start logging.  You will get a message saying the Configuration has been updated.  Click OK."));
  DocLink = new LinkLabel(QStringLiteral("If not, click here to see the documentation"), kSite + QStringLiteral("/TelluxWeb/TLX_KVConfig1.html#home"), Instructions);
  DocLink->setObjectName(QStringLiteral("DocLink"));
  il->addWidget(DocLink);
  StopQS = makeButton(Instructions, "StopQS", QStringLiteral("Quit"));
  il->addWidget(StopQS);
  auto* adaptersLink = new LinkLabel(QStringLiteral("Adapters"), kSite + QStringLiteral("/TelluxWeb/TLX_Adapters.html"), this);
  adaptersLink->setObjectName(QStringLiteral("AdaptersLink"));

  // Layout: settings | adapters | meters | labels | scan.
  auto* top = new QVBoxLayout(this);
  top->setMenuBar(Menu);
  auto* row = new QHBoxLayout;
  top->addLayout(row);

  auto* left = new QGridLayout;
  int r = 0;
  left->addWidget(makeLabel(this, "LogIntervalLbl", QStringLiteral("Log Interval:")), r, 0);
  left->addWidget(LogInterval, r++, 1);
  left->addWidget(LogIntUnits, r++, 1);
  left->addWidget(LogEconLink, r, 0);
  left->addWidget(LogEcon, r++, 1);
  left->addWidget(makeLabel(this, "RecMinLbl", QStringLiteral("Recommended minimum:")), r, 0);
  left->addWidget(RMLIDisplay, r, 1);
  left->addWidget(RecMinUnits, r++, 2);
  left->addWidget(LIWarningLabel, r++, 0, 1, 3);
  left->addWidget(makeLabel(this, "WriteUsageCaption", QStringLiteral("Log usages:")), r, 0);
  left->addWidget(WriteUsagelbl, r++, 1);
  left->addWidget(makeLabel(this, "ParityCaption", QStringLiteral("Parity:")), r, 0);
  left->addWidget(CParitylbl, r++, 1);
  left->addWidget(ValidMPs, r++, 0, 1, 3);
  left->addWidget(Instructions, r++, 0, 1, 3);
  // The stretch row pushes the PC address and the version to the bottom of the column.
  left->setRowStretch(r, 1);
  left->addWidget(PCIPlbl, r + 1, 0, 1, 3);
  left->addWidget(Version, r + 2, 0);
  row->addLayout(left);

  auto* ads = new QVBoxLayout;
  ads->addWidget(adaptersLink);
  ads->addWidget(AdAddrsGrid, 1);
  ads->addWidget(TestConnections);
  ads->addWidget(AutoConfig485);
  ads->addWidget(TryConnectLbl);
  row->addLayout(ads);

  auto* meters = new QVBoxLayout;
  meters->addWidget(makeLabel(this, "SelectAdCaption", QStringLiteral("Adapter:")));
  meters->addWidget(SelectAd);
  meters->addWidget(MetersGrid, 1);
  meters->addWidget(CheckGrid);
  row->addLayout(meters, 1);

  auto* labels = new QVBoxLayout;
  labels->addWidget(makeLabel(this, "LabelsCaption", QStringLiteral("Labels")));
  labels->addWidget(LabelsGrid, 1);
  labels->addWidget(makeLabel(this, "DupCaption", QStringLiteral("Duplicates:")));
  labels->addWidget(DupLabel);
  row->addLayout(labels);

  auto* scan = new QVBoxLayout;
  scan->addWidget(AutoScan);
  scan->addWidget(AbortBtn);
  scan->addWidget(AutoAllrb);
  scan->addWidget(AutoConfigrb);
  scan->addWidget(LookingFor);
  scan->addWidget(ScanGrid, 1);
  scan->addWidget(CheckUnitslbl);
  row->addLayout(scan);

  auto* bottom = new QHBoxLayout;
  bottom->addWidget(WarnCaption);
  bottom->addStretch(1);
  bottom->addWidget(SaveandExitbtn);
  bottom->addWidget(SaveAndLogBtn);
  bottom->addWidget(ExitNoSavebtn);
  top->addLayout(bottom);

  // The green highlight frames lie over the controls they point at.
  auto shape = [this](const char* name) {
    auto* f = new QFrame(this);
    f->setObjectName(QString::fromLatin1(name));
    f->setStyleSheet(QStringLiteral("QFrame { border: 3px solid #00C000; background: transparent; }"));
    // The frames let mouse clicks pass through, so the controls beneath them still work while
    // highlighted.
    f->setAttribute(Qt::WA_TransparentForMouseEvents);
    f->hide();
    return f;
  };
  ShapeA1 = shape("ShapeA1");
  ShapeA2 = shape("ShapeA2");
  ShapeB1 = shape("ShapeB1");
  ShapeC1 = shape("ShapeC1");
  ShapeC2 = shape("ShapeC2");
  ShapeC3 = shape("ShapeC3");
  ShapeD1 = shape("ShapeD1");
  resize(1150, 640);

  // Events.
  connect(ExitMenuItem, &QAction::triggered, this, [this] { ExitMenuItemClick(); });
  connect(SetRTO, &QAction::triggered, this, [this] { SetRTOClick(); });
  connect(NonStandardParities1, &QAction::triggered, this, [this] { NonStandardParities1Click(); });
  connect(CheckGrid, &QPushButton::clicked, this, [this] { CheckGridClick(); });
  connect(TestConnections, &QPushButton::clicked, this, [this] { TestConnectionsClick(); });
  connect(SaveandExitbtn, &QPushButton::clicked, this, [this] { SaveandExitbtnClick(); });
  connect(SaveAndLogBtn, &QPushButton::clicked, this, [this] { SaveAndLogBtnClick(); });
  connect(ExitNoSavebtn, &QPushButton::clicked, this, [this] { ExitNoSavebtnClick(); });
  connect(StopQS, &QPushButton::clicked, this, [this] { StopQSClick(); });
  connect(AutoScan, &QPushButton::clicked, this, [this] { AutoScanClick(); });
  connect(AbortBtn, &QPushButton::clicked, this, [this] { AbortBtnClick(); });
  // activated fires only on a user's choice, not when the code calls setCurrentIndex, so
  // rebuildSelector and setSelector never start SelectAdSelect.
  connect(SelectAd, &QComboBox::activated, this, [this](int) { SelectAdSelect(); });
  // The form's cell helpers use 1-based rows, hence row + 1.
  connect(AdAddrsGrid, &QTableWidget::cellClicked, this, [this](int row, int) { AdAddrsGridSelectCell(row + 1); });
  connect(MetersGrid, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* it) {
    // loading_ is set while setCell and ClearMetersGrid write, so labels filled in by the code do
    // not start the auto-label logic again.
    if (!loading_) MetersGridSetEditText(it->row() + 1, it->column());
  });
  // editingFinished also fires on Enter or focus loss with no change. These flags let the exit
  // checks run only after a real edit, and commitEdits reads them too.
  connect(LogInterval, &QLineEdit::textEdited, this, [this] { intervalEdited_ = true; });
  connect(LogEcon, &QLineEdit::textEdited, this, [this] { econEdited_ = true; });
  connect(LogInterval, &QLineEdit::editingFinished, this, [this] {
    if (intervalEdited_) LogIntervalExit();
  });
  connect(LogEcon, &QLineEdit::editingFinished, this, [this] {
    if (econEdited_) LogEconExit();
  });
  connect(LogIntUnits, &QComboBox::activated, this, [this](int) { LogIntUnitsChange(); });
  // textChanged, unlike textEdited, also fires for setText calls made by the code, which is how
  // UpdateRecommendedMinimum reaches RMLIChange.
  connect(RMLI, &QLineEdit::textChanged, this, [this] { RMLIChange(); });
  // Entering and leaving the adapter grid (its cell editors count as inside it).
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    // Focus moving to nothing, as when another application is activated, does not count as
    // leaving. So switching windows and back does not run the exit checks.
    const bool inside = now && (now == AdAddrsGrid || AdAddrsGrid->isAncestorOf(now));
    if (inside && !inAdGrid_) {
      inAdGrid_ = true;
      AdAddrsGridEnter();
    } else if (!inside && inAdGrid_ && now) {
      inAdGrid_ = false;
      AdAddrsGridExit();
    }
  });
}

void TKVAdConfigForm::FormCreate() {
  // AutoScanClick later resets ConnectTO and replaces RTOLI with the installation's scan read
  // time-out.
  ConnectTO = 2000;
  RTOLI = 1000;
  // Reset before the controls exist, so no handler can see a stale count.
  CAdCount = 0;
  buildControls();
  // This PC's address is found once, for the life of the form.
  PCIPAddress = FindPCIP();
  PCIPlbl->setText(QStringLiteral("This Computer's IP is:  ") + PCIPAddress);
}

void TKVAdConfigForm::placeShapes() {
  auto around = [this](QFrame* f, std::initializer_list<QWidget*> ws) {
    QRect r;
    // The frame covers the union of the widgets' rectangles in form coordinates, grown by 4 px on
    // each side, and is raised so it draws above them.
    for (QWidget* w : ws) r = r.united(QRect(w->mapTo(this, QPoint(0, 0)), w->size()));
    f->setGeometry(r.adjusted(-4, -4, 4, 4));
    f->raise();
  };
  around(ShapeA1, {TestConnections});
  around(ShapeA2, {AdAddrsGrid});
  around(ShapeB1, {SelectAd, AutoScan});
  around(ShapeC1, {MetersGrid});
  around(ShapeC2, {LogInterval, LogIntUnits});
  around(ShapeC3, {CheckGrid});
  around(ShapeD1, {SaveAndLogBtn});
}

void TKVAdConfigForm::setShapes(std::initializer_list<QFrame*> shown) {
  // All frames are hidden and placed again on each call, so layout changes since the last call are
  // picked up.
  for (QFrame* f : {ShapeA1, ShapeA2, ShapeB1, ShapeC1, ShapeC2, ShapeC3, ShapeD1}) f->hide();
  placeShapes();
  for (QFrame* f : shown) f->show();
}

void TKVAdConfigForm::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  // Frames are placed by hand, so they are moved again whenever the layout may have shifted.
  placeShapes();
}

// ---------------------------------------------------------------------------------------------------
// Cells

QString TKVAdConfigForm::cell(QTableWidget* g, int row, int col) const {
  // Rows are 1-based; a cell that has never been set reads as empty text.
  const QTableWidgetItem* it = g->item(row - 1, col);
  return it ? it->text() : QString();
}

void TKVAdConfigForm::setCell(QTableWidget* g, int row, int col, const QString& text) {
  // The earlier loading_ value is restored rather than cleared, so a write made during a load
  // leaves the flag set.
  const bool was = loading_;
  loading_ = true;
  // Writing below the last row grows the grid, so RecordstoGrid and the scan copy can fill any
  // row.
  if (row > g->rowCount()) g->setRowCount(row);
  QTableWidgetItem* it = g->item(row - 1, col);
  if (!it) {
    it = new QTableWidgetItem;
    g->setItem(row - 1, col, it);
  }
  it->setText(text);
  loading_ = was;
}

MeterRow TKVAdConfigForm::meterRow(int row) const {
  return {cell(MetersGrid, row, ColType), cell(MetersGrid, row, ColNo), cell(MetersGrid, row, ColLLim),
          cell(MetersGrid, row, ColULim), cell(MetersGrid, row, ColLabel)};
}

void TKVAdConfigForm::ensureMeterRows(int rows) {
  // Always at least the usual 99 rows and one free row below the last entry.
  const int want = qMax(kMeterRows, rows + 1);
  if (MetersGrid->rowCount() < want) MetersGrid->setRowCount(want);
}

QStringList TKVAdConfigForm::validTypes() const {
  QStringList t;
  // Bound by both counts so the parameter table is never read past its slots. The order follows
  // ParamMPTypes.
  for (int k = 0; k < TLXMLConfigCount && k < ParamSlots; ++k) t << ParamMPTypes[k];
  return t;
}

// Must run before any cell or edit value is read: an open cell editor's text is not in its cell
// until committed. The adapter grid's exit checks then run even if focus has not moved, followed
// by any pending interval or economy check.
void TKVAdConfigForm::commitEdits() {
  // An open cell editor gives its text to the cell.
  for (QTableWidget* g : {AdAddrsGrid, MetersGrid}) {
    QWidget* f = QApplication::focusWidget();
    // Only a focused widget inside the grid, and not the grid itself, can be an open editor.
    if (f && f != g && g->isAncestorOf(f)) {
      emit g->itemDelegate()->commitData(f);
      emit g->itemDelegate()->closeEditor(f, QAbstractItemDelegate::NoHint);
    }
  }
  if (inAdGrid_) {
    inAdGrid_ = false;
    AdAddrsGridExit();
  }
  if (intervalEdited_) LogIntervalExit();
  if (econEdited_) LogEconExit();
}

void TKVAdConfigForm::ClearMetersGrid() {
  const bool was = loading_;
  loading_ = true;
  // clearContents removes the items and setRowCount drops any rows ensureMeterRows added, while
  // loading_ keeps itemChanged quiet.
  MetersGrid->clearContents();
  MetersGrid->setRowCount(kMeterRows);
  loading_ = was;
}

void TKVAdConfigForm::ClearAdAddrsGrid() {
  // Written through setCell so the prefix column is left alone.
  for (int r = 1; r <= kAdapterRows; ++r) setCell(AdAddrsGrid, r, 1, QString());
}

void TKVAdConfigForm::ClearLabelsGrid() {
  LabelsGrid->clearContents();
  LabelsGrid->setRowCount(0);
}

void TKVAdConfigForm::ClearScanGrid() {
  ScanGrid->clearContents();
  ScanGrid->setRowCount(0);
}

// ---------------------------------------------------------------------------------------------------
// Showing and loading

void TKVAdConfigForm::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // Show events raised by the window system itself, such as restoring a minimised window, do not
  // reload; only a show by the application does.
  if (!e->spontaneous()) FormShow();
}

void TKVAdConfigForm::SetUpKVDiagnostic() {
  const QString f = UserFile(DiagnosticFileName());
  // Appending no lines creates an empty diagnostic file when none exists.
  if (!QFileInfo::exists(f)) TextFile::AppendLines(f, {});
}

void TKVAdConfigForm::FormShow() {
  SetUpKVDiagnostic();
  ClearMetersGrid();
  ClearAdAddrsGrid();
  ClearLabelsGrid();
  ClearScanGrid();
  LookingFor->clear();
  SelectAd->clear();
  OldSelectAdIndex = -1;
  CAds.clear();
  CAdCount = 0;
  Values = AdConfigValues();
  LogInterval->setText(QStringLiteral("1"));
  LogIntUnits->setCurrentText(QStringLiteral("minutes"));
  LogEcon->setText(QStringLiteral("0"));
  intervalEdited_ = econEdited_ = false;
  // All four flags start true before the load, so only later edits can clear them.
  LogIntervalValid = LogEconValid = AdAddrsValid = LabelsValid = true;
  setShapes({});

  // A read that fails, for example when there is no file yet, puts the form into first use with
  // the instructions and the first two frames shown.
  if (ReadConfigFile()) {
    FirstUse = false;
    Instructions->hide();
    NonStandardParities1->setEnabled(true);
    SaveAndLogBtn->setEnabled(true);
  } else {
    FirstUse = true;
    Instructions->show();
    SaveAndLogBtn->setEnabled(false);
    NonStandardParities1->setEnabled(false);
    setShapes({ShapeA1, ShapeA2});
  }
  LabelsGridRefresh();
  // The parameter tables are reloaded before validTypes is used for the ValidMPs caption below.
  ReadTLXMLFiles();
  // Cleared after the load and the label refresh, so nothing done while loading counts as a user
  // change.
  Values.ConfigChanged = Values.MeterConfigChanged = Values.ConfigUpdated = false;
  SaveAndStartLogging = false;

  WriteUsagelbl->setText(WriteUsage ? QStringLiteral("  Yes") : QStringLiteral("  No"));
  QString mps = QStringLiteral("Valid MPTypes are:  ");
  for (const QString& t : validTypes()) mps += t + QStringLiteral("  ");
  ValidMPs->setText(mps);

  for (QCheckBox* c : {AddAdapter, ClickAutoScan, AddValues, SaveAndLog}) {
    c->setChecked(false);
    c->setEnabled(false);
  }
  AddAdapter->setEnabled(true);
  MaxLabelLength = 6;
  RecMinUnits->setText(QStringLiteral(" ") + LogIntUnits->currentText());
  CParitylbl->setText(SysParity + QStringLiteral("  ") + QString::number(TempStopBits));
  // The recommendation is computed from the CAds just loaded, which also sets the warning through
  // RMLIChange.
  UpdateRecommendedMinimum();
}

bool TKVAdConfigForm::ReadConfigFile() {
  const bool ok = ReadAdConfigFile(Values);
  if (!ok) return false;
  // setText emits no textEdited, so the edited flags stay false and no exit check runs for loaded
  // values.
  loading_ = true;
  LogInterval->setText(Values.LogInterval);
  LogIntUnits->setCurrentText(Values.LogIntUnits);
  LogEcon->setText(Values.LogEcon);
  loading_ = false;
  loadAdapterGrid();
  // The third adapter column is shown only once non-standard parities are in use, and the width is
  // recomputed to include it.
  if (NonStandardParities) {
    AdAddrsGrid->setColumnHidden(2, false);
    AdAddrsGrid->setFixedWidth(adapterGridWidth(AdAddrsGrid));
  }
  if (CAdCount > 0) {
    // The first record is selected and shown, and OldSelectAdIndex 0 records which record the
    // meter grid now holds.
    setSelector(0);
    RecordstoGrid(SelectAd->currentText());
    OldSelectAdIndex = 0;
    MetersGrid->setEnabled(true);
  }
  LogIntervalValid = LogEconValid = true;
  Values.ConfigChanged = Values.MeterConfigChanged = false;
  return true;
}

bool TKVAdConfigForm::WriteConfigFile() {
  Values.LogInterval = LogInterval->text();
  Values.LogIntUnits = LogIntUnits->currentText();
  Values.LogEcon = LogEcon->text();
  // isVisibleTo reports whether the label was set visible, whether or not the form itself is on
  // screen.
  Values.LogIntervalWarning = LIWarningLabel->isVisibleTo(this);
  return WriteAdConfigFile(Values);
}

bool TKVAdConfigForm::ReformatConfigFile(const QString& FileName) { return ReformatAdConfigFile(FileName, Values); }

// Every loaded adapter goes to the row of its letter. An adapter the file marks removed with the old
// " X : DELETED" entry goes to the row of its position instead, and takes that row's letter, so that
// rows, CAds and the selector stay in one order.
void TKVAdConfigForm::loadAdapterGrid() {
  // used is indexed by rows 1 to 26; a rowOf of 0 means no row yet.
  QVector<bool> used(kAdapterRows + 1, false);
  QVector<int> rowOf(CAdCount, 0);
  auto rowOfLetter = [](const QString& entry) {
    // " C : COM3" gives row 3; an entry with no capital letter at index 1 gives 0.
    const QChar c = entry.size() > 1 ? entry.at(1) : QChar();
    return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ? c.unicode() - 'A' + 1 : 0;
  };
  // Live adapters first: they keep their letters, which their automatic labels carry.
  for (int i = 0; i < CAdCount; ++i) {
    if (CAds[i].IsDeleted()) continue;
    const int r = rowOfLetter(CAds[i].AddressEntry);
    // The first live adapter with a letter takes its row. A second adapter with the same letter
    // gets nothing here and falls to the free-row pass.
    if (r > 0 && !used[r]) {
      used[r] = true;
      rowOf[i] = r;
    }
  }
  for (int i = 0; i < CAdCount; ++i) {
    if (!CAds[i].IsDeleted()) continue;
    // Older files wrote every removed adapter as " X : DELETED", whatever its row.
    constexpr int kOldDeletedRow = 'X' - 'A' + 1;
    int r = rowOfLetter(CAds[i].AddressEntry);
    // A deleted record tries row i + 1, its position in CAds. Example: deleted records at indexes
    // 0 and 2, both " X : DELETED", take rows 1 and 3 when those are free, otherwise they wait for
    // the free-row pass.
    if (r == kOldDeletedRow || r == 0 || used[r]) r = (i + 1 <= kAdapterRows && !used[i + 1]) ? i + 1 : 0;
    if (r > 0) {
      used[r] = true;
      rowOf[i] = r;
    }
  }
  // Whatever is left (a damaged file) takes the first free rows.
  for (int i = 0; i < CAdCount; ++i) {
    if (rowOf[i] > 0) continue;
    for (int r = 1; r <= kAdapterRows; ++r)
      if (!used[r]) {
        used[r] = true;
        rowOf[i] = r;
        break;
      }
  }
  for (int i = 0; i < CAdCount; ++i) {
    const int r = rowOf[i];
    // A record placed in no row keeps AdPosition 0, which SaveandExitbtnClick skips in its "no
    // meters" check.
    CAds[i].AdPosition = r;
    if (r == 0) continue;  // more than 26 adapters: not shown
    QString prefix, address;
    ParseAddressEntry(CAds[i].AddressEntry, prefix, address);
    if (CAds[i].IsDeleted()) {
      address = QStringLiteral("DELETED");
      // A deleted entry is rewritten with its row's own prefix, so its letter matches its row.
      CAds[i].AddressEntry = cell(AdAddrsGrid, r, 0) + QStringLiteral(" : DELETED");
    }
    setCell(AdAddrsGrid, r, 1, address);
  }
  // The selector is left with no current item; ReadConfigFile selects index 0 afterwards.
  rebuildSelector(-1);
}

void TKVAdConfigForm::rebuildSelector(int keepIndex) {
  SelectAd->clear();
  // Selector items follow CAds order, so a selector index is also a CAds index; OldSelectAdIndex
  // relies on this.
  for (int i = 0; i < CAdCount; ++i) SelectAd->addItem(CAds[i].AddressEntry);
  // An index that is no longer valid leaves nothing selected.
  SelectAd->setCurrentIndex(keepIndex < CAdCount ? keepIndex : -1);
}

void TKVAdConfigForm::setSelector(int index) { SelectAd->setCurrentIndex(index); }

// Empty when nothing is selected.
QString TKVAdConfigForm::SelectedEntry() const { return SelectAd->currentIndex() >= 0 ? SelectAd->currentText() : QString(); }

// A row with no record, such as one typed since the grid was entered, gives -1.
int TKVAdConfigForm::recordAtRow(int row) const {
  for (int i = 0; i < CAdCount; ++i)
    if (CAds[i].AdPosition == row) return i;
  return -1;
}

void TKVAdConfigForm::ParseAddressEntry(const QString& entry, QString& prefix, QString& address) {
  // " A : COM4" gives prefix "A" and address "COM4"; shorter entries give empty parts.
  prefix = entry.mid(1, 1);
  address = entry.mid(5);
}

// ---------------------------------------------------------------------------------------------------
// The adapter grid

void TKVAdConfigForm::AdAddrsGridEnter() {
  // Rows holding text on entry are marked in use, so erasing one later reads as a deletion and not
  // as a gap to close.
  AdAddrSlotInUse.fill(false);
  for (int r = 1; r <= kAdapterRows; ++r) {
    if (cell(AdAddrsGrid, r, 1).isEmpty()) continue;
    AdAddrSlotInUse[r] = true;
    const QString prefix = cell(AdAddrsGrid, r, 0);
    bool found = false;
    // The first record whose entry starts with the row's prefix is tied to that row.
    for (int i = 0; i < CAdCount; ++i)
      if (CAds[i].AddressEntry.startsWith(prefix)) {
        CAds[i].AdPosition = r;
        found = true;
        break;
      }
    if (!found && !AdAddrSlotInUse.isEmpty()) {
      // A row typed since the grid was last left has no record yet.
      continue;
    }
  }
}

void TKVAdConfigForm::AdAddrsGridExit() {
  // 1. Rows are contiguous: entries below a gap move up (an erased entry is not a gap).
  int gap = 0;
  // The gap is the first row that is empty now and was empty on entry.
  for (int r = 1; r <= kAdapterRows; ++r)
    if (cell(AdAddrsGrid, r, 1).trimmed().isEmpty() && !AdAddrSlotInUse[r]) {
      gap = r;
      break;
    }
  if (gap > 0) {
    int next = gap;
    // Example: rows 1 "COM1", 2 empty and 3 "COM3" give gap 2; COM3 moves to row 2 and its
    // record's AdPosition follows it.
    for (int r = gap + 1; r <= kAdapterRows; ++r) {
      const QString text = cell(AdAddrsGrid, r, 1);
      if (text.trimmed().isEmpty()) continue;
      while (next < r && (!cell(AdAddrsGrid, next, 1).trimmed().isEmpty() || AdAddrSlotInUse[next])) ++next;
      // With no free row above r, nothing further can move up, so the compaction stops.
      if (next >= r) break;
      Dialogs::Info(QStringLiteral("Grid entries must be contiguous - moving ") + text);
      setCell(AdAddrsGrid, next, 1, text);
      setCell(AdAddrsGrid, r, 1, QString());
      const int i = recordAtRow(r);
      if (i >= 0) CAds[i].AdPosition = next;
      AdAddrSlotInUse[next] = AdAddrSlotInUse[r];
      AdAddrSlotInUse[r] = false;
      ++next;
    }
  }

  // 2, 3. Each row against its record.
  AdAddrsValid = true;
  for (int r = 1; r <= kAdapterRows; ++r) {
    const QString prefix = cell(AdAddrsGrid, r, 0);
    QString address = NormalizeAddress(cell(AdAddrsGrid, r, 1));
    const int i = recordAtRow(r);
    AddressCheck c = CheckAddress(address);
    if (c.kind == AddressKind::OtherMeters) {
      // The file pseudo-adapter is kept when it came from the file; it cannot be typed in.
      if (i >= 0 && CAds[i].AdType == QLatin1String("OTH")) {
        setCell(AdAddrsGrid, r, 1, CAds[i].AddressEntry.mid(5));
        continue;
      }
      setCell(AdAddrsGrid, r, 1, QStringLiteral("OTHERMETERS"));
      Dialogs::Info(QStringLiteral("OTHERMETERS function suspended - please contact ZelmorCorp"));
      // A typed "O" cell is cleared, so the row then follows the empty-cell path, which offers to
      // delete any record it had.
      address.clear();
      c = CheckAddress(address);
    }
    // The cell is rewritten in normalised form, so "com04" shows as "COM4".
    setCell(AdAddrsGrid, r, 1, c.address.isEmpty() ? QString() : c.address);
    const QString entry = prefix + QStringLiteral(" : ") + c.address;
    switch (c.kind) {
      case AddressKind::ComNotInteger:
        AdAddrsValid = false;
        Dialogs::Info(QStringLiteral("Invalid COM entry - ") + entry);
        break;
      case AddressKind::ComOutOfRange:
        AdAddrsValid = false;
        Dialogs::Info(QStringLiteral("Invalid COM entry - ") + c.address);
        break;
      case AddressKind::Com:
      case AddressKind::Tcp: {
        Ad* a = nullptr;
        if (i >= 0) {
          a = &CAds[i];
        } else {
          // The new record is appended at the end of CAds, so its selector index is its CAds
          // index. Its row is marked in use so later checks see it as taken.
          Ad fresh;
          fresh.AdPosition = r;
          fresh.MeterCount = 0;
          CAds << fresh;
          CAdCount = int(CAds.size());
          a = &CAds.last();
          AdAddrSlotInUse[r] = true;
        }
        // Compared before the type fields change, so only a different entry text counts as a
        // change.
        const bool changed = a->AddressEntry != entry;
        if (c.kind == AddressKind::Com) {
          a->AdType = QStringLiteral("COM");
          a->LocalPublic = QStringLiteral("Local");
          a->AdConfigured = true;
        } else {
          if (a->AdType != QLatin1String("TCP") || a->AddressEntry.mid(5) != c.address) a->AdConfigured = false;
          a->AdType = QStringLiteral("TCP");
        }
        a->AddressEntry = entry;
        if (changed) Values.ConfigChanged = true;
        break;
      }
      case AddressKind::Deleted:
        break;
      case AddressKind::Empty:
      case AddressKind::OtherMeters:
        if (i >= 0) {
          // A record already deleted keeps the "DELETED" cell instead of being asked about again.
          if (CAds[i].IsDeleted()) {
            setCell(AdAddrsGrid, r, 1, QStringLiteral("DELETED"));
            break;
          }
          QString p, old;
          ParseAddressEntry(CAds[i].AddressEntry, p, old);
          // Cancel puts the old address back in the cell and leaves the record unchanged.
          if (!Dialogs::OkCancel(QStringLiteral("Adapter ") + old + QStringLiteral(" deleted - delete all its meters?"))) {
            setCell(AdAddrsGrid, r, 1, old);
            break;
          }
          // The record stays in CAds marked DELETED, so indexes and selector positions of the
          // other adapters do not shift.
          CAds[i].SizeMeters(0);
          CAds[i].MeterCount = 0;
          if (i == OldSelectAdIndex) ClearMetersGrid();
          setCell(AdAddrsGrid, r, 1, QStringLiteral("DELETED"));
          CAds[i].AddressEntry = prefix + QStringLiteral(" : DELETED");
          Values.ConfigChanged = true;
          Values.MeterConfigChanged = true;
        }
        break;
    }
  }
  // The rebuilt selector keeps the index of the record the meter grid holds.
  rebuildSelector(OldSelectAdIndex);
  UpdateRecommendedMinimum();
  if (!AdAddrsValid) Dialogs::Info(QStringLiteral("All Adapter addresses are not valid - please correct"));
}

void TKVAdConfigForm::AdAddrsGridSelectCell(int row) {
  const QString text = cell(AdAddrsGrid, row, 1);
  // Empty and deleted rows are ignored, and so is any click while an exchange is running.
  if (text.isEmpty() || text == QLatin1String("DELETED") || SelectAd->count() == 0 || Busy()) return;
  for (int i = 0; i < SelectAd->count(); ++i)
    if (SelectAd->itemText(i).mid(5) == text) {
      SelectAd->setCurrentIndex(i);
      SelectAdSelect();
      return;
    }
}

void TKVAdConfigForm::SelectAdSelect() {
  MetersGrid->setEnabled(true);
  const int index = SelectAd->currentIndex();
  // Choosing the adapter already shown does nothing.
  if (index < 0 || index == OldSelectAdIndex) return;
  if (OldSelectAdIndex >= 0 && OldSelectAdIndex < CAdCount) {
    commitEdits();
    // The previous adapter's grid is written back first. On failure the selector is put back, so
    // the grid and OldSelectAdIndex still agree.
    if (!GridToRecords(CAds[OldSelectAdIndex].AddressEntry, true)) {
      Dialogs::Info(QStringLiteral("Errors in grid data - please correct"));
      SelectAd->setCurrentIndex(OldSelectAdIndex);
      return;
    }
  }
  // Updated before RecordstoGrid, so the grid and the index name the same record.
  OldSelectAdIndex = index;
  RecordstoGrid(SelectAd->itemText(index));
  MetersGrid->scrollToTop();
  ClearScanGrid();
  LookingFor->clear();
}

// ---------------------------------------------------------------------------------------------------
// The meter grid

void TKVAdConfigForm::MetersGridSetEditText(int row, int col) {
  // The letter of the selected adapter's entry, such as "B" from " B : COM2".
  const QString letter = SelectAd->currentText().mid(1, 1);
  if (col == ColNo || col == ColType) {
    const QString label = cell(MetersGrid, row, ColLabel);
    // The label is regenerated only when it is empty or starts with the adapter's letter, so a
    // hand-typed label starting with another character survives a number or type edit. setCell
    // keeps loading_ set, so this write does not come back here.
    if (label.isEmpty() || label.startsWith(letter))
      setCell(MetersGrid, row, ColLabel, AutoLabel(letter, cell(MetersGrid, row, ColNo), cell(MetersGrid, row, ColType)));
  } else if (col == ColLabel) {
    const QString label = cell(MetersGrid, row, ColLabel);
    // Text longer than 15 characters is cut to its first 15 and the user is told.
    if (label.size() > MaxLabelChars) {
      setCell(MetersGrid, row, ColLabel, label.left(MaxLabelChars));
      Dialogs::Info(QStringLiteral("Label must be 1 - ") + QString::number(MaxLabelChars) + QStringLiteral(" characters"));
    }
  }
  // Editing the last row adds a free row below it.
  if (row >= MetersGrid->rowCount()) ensureMeterRows(row);
}

bool TKVAdConfigForm::GridToRecords(const QString& entry, bool ClearGrid) {
  // 1. Used rows: up to the first row whose cells are all empty.
  int used = MetersGrid->rowCount();
  for (int r = 1; r <= MetersGrid->rowCount(); ++r)
    if (meterRow(r).isEmpty()) {
      used = r - 1;
      break;
    }
  // 2. Every row with a meter number is checked; each refusal has its message.
  bool valid = true;
  const QStringList types = validTypes();
  QVector<MeterRow> rows;
  for (int r = 1; r <= used; ++r) {
    const MeterRow m = meterRow(r);
    // A row without a number is not stored, which is how a meter is deleted.
    if (m.No.trimmed().isEmpty()) continue;
    const QStringList problems = CheckMeterRow(m, types);
    // Each problem gets its own dialog.
    for (const QString& p : problems) Dialogs::Info(p);
    if (!problems.isEmpty()) valid = false;
    rows << m;
  }
  // On any refusal CAds is left unchanged.
  if (!valid) return false;
  const int index = OldSelectAdIndex;
  // With no record selected there is nothing to store, and the grid counts as valid.
  if (index < 0 || index >= CAdCount) return true;
  // 3. The record from the rows.
  const Ad before = CAds[index];
  Ad& a = CAds[index];
  // The entry is taken from the selector; the entry parameter takes no part.
  if (index < SelectAd->count()) a.AddressEntry = SelectAd->itemText(index);
  Q_UNUSED(entry);
  a.SizeMeters(int(rows.size()));
  a.MeterCount = int(rows.size());
  for (int j = 0; j < rows.size(); ++j) {
    const MeterRow& m = rows[j];
    double lo = NoLowerLimit, hi = NoUpperLimit;
    // These parses cannot fail here, because every stored row passed CheckMeterRow.
    if (!m.LLim.trimmed().isEmpty()) ParseLimitText(m.LLim, lo);
    if (!m.ULim.trimmed().isEmpty()) ParseLimitText(m.ULim, hi);
    a.MPType[j] = m.MPType;
    a.Number[j] = m.No.trimmed().toInt();
    a.LLim[j] = lo;
    a.ULim[j] = hi;
    a.MLabel[j] = m.Label;
  }
  const Ad after = a;
  // When the grid stays on screen it is redrawn from the record, so typed forms show as stored:
  // "+5" becomes "5" and limits appear as FormatLimit writes them.
  if (AdChanged(before, after)) {
    Values.ConfigChanged = true;
    Values.ConfigUpdated = false;
    if (!ClearGrid) RecordstoGrid(SelectAd->itemText(index));
  }
  LabelsGridRefresh();
  UpdateRecommendedMinimum();
  // Callers that move to another adapter clear the grid after storing it.
  if (ClearGrid) ClearMetersGrid();
  return true;
}

bool TKVAdConfigForm::RecordstoGrid(const QString& entry) {
  ClearMetersGrid();
  int index = -1;
  // The record is matched by its exact entry text. No match leaves the grid empty and still
  // returns true.
  for (int i = 0; i < CAdCount; ++i)
    if (CAds[i].AddressEntry == entry) {
      index = i;
      break;
    }
  if (index < 0) return true;
  const Ad& a = CAds[index];
  ensureMeterRows(a.MeterCount);
  for (int j = 0; j < a.MeterCount; ++j) {
    // value(j) gives defaults when a vector is shorter than MeterCount.
    setCell(MetersGrid, j + 1, ColType, a.MPType.value(j));
    setCell(MetersGrid, j + 1, ColNo, QString::number(a.Number.value(j)));
    setCell(MetersGrid, j + 1, ColLLim, limitCell(a.LLim.value(j), NoLowerLimit));
    setCell(MetersGrid, j + 1, ColULim, limitCell(a.ULim.value(j), NoUpperLimit));
    setCell(MetersGrid, j + 1, ColLabel, a.MLabel.value(j));
  }
  return true;
}

bool TKVAdConfigForm::AdChanged(const Ad& before, const Ad& after) {
  auto meterSetChanged = [&] {
    Values.MeterConfigChanged = true;
    return true;
  };
  // A change of type, entry, count, or any meter's type or number also sets MeterConfigChanged,
  // which makes a save run the flow-units check.
  if (before.AdType != after.AdType || before.AddressEntry != after.AddressEntry || before.MeterCount != after.MeterCount)
    return meterSetChanged();
  for (int j = 0; j < after.MeterCount; ++j) {
    if (before.MPType.value(j) != after.MPType.value(j) || before.Number.value(j) != after.Number.value(j))
      return meterSetChanged();
    // Limit and label changes count as a change but leave MeterConfigChanged alone.
    if (before.LLim.value(j) != after.LLim.value(j) || before.ULim.value(j) != after.ULim.value(j) ||
        before.MLabel.value(j) != after.MLabel.value(j))
      return true;
  }
  return false;
}

void TKVAdConfigForm::LabelsGridRefresh() {
  QStringList all;
  // Labels are collected from all records, so duplicates are found across adapters and not only
  // within the one shown.
  for (int i = 0; i < CAdCount; ++i)
    for (int j = 0; j < CAds[i].MeterCount; ++j) all << CAds[i].MLabel.value(j);
  const SortedLabels s = SortTheLabels(all);
  ClearLabelsGrid();
  LabelCount = int(s.labels.size());
  LabelsGrid->setRowCount(LabelCount);
  for (int k = 0; k < LabelCount; ++k) {
    LabelsGrid->setItem(k, 0, new QTableWidgetItem(s.labels[k]));
    LabelsGrid->setItem(k, 1, new QTableWidgetItem(s.duplicate[k] ? QStringLiteral("*") : QString()));
  }
  Duplicates = s.duplicates;
  // Any duplicate marks the labels invalid, which WriteAdConfigFile checks before writing.
  LabelsValid = Duplicates == 0;
  DupLabel->setText(QString::number(Duplicates));
}

// ---------------------------------------------------------------------------------------------------
// Buttons, closing

void TKVAdConfigForm::CheckGridClick() {
  commitEdits();
  if (OldSelectAdIndex >= 0) {
    // The result is not used; any refusal was already shown by GridToRecords.
    GridToRecords(SelectedEntry(), false);
    LabelsGridRefresh();
  }
  if (FirstUse) ValuesStepDone();
}

void TKVAdConfigForm::ValuesChanged() {
  Values.ConfigChanged = true;
  Values.ConfigUpdated = false;
  SaveandExitbtn->setEnabled(true);
}

void TKVAdConfigForm::SaveandExitbtnClick() {
  if (Busy()) return;
  commitEdits();
  // A save needs a selected adapter whose grid can be stored.
  if (OldSelectAdIndex < 0 || SelectAd->currentIndex() < 0) {
    Dialogs::Info(QStringLiteral("Config errors - Config file not written"));
    return;
  }
  if (!GridToRecords(SelectedEntry(), false)) {
    Dialogs::Info(QStringLiteral("Grid errors - Config file not written"));
    return;
  }
  for (int i = 0; i < CAdCount; ++i) {
    // Only the first live, shown adapter with no meters is reported, and the save stops there.
    if (CAds[i].MeterCount > 0 || CAds[i].AdPosition <= 0 ||
        cell(AdAddrsGrid, CAds[i].AdPosition, 1) == QLatin1String("DELETED"))
      continue;
    Dialogs::Info(QStringLiteral("Adapter ") + CAds[i].AddressEntry + QStringLiteral(" has no meters!  Please correct this."));
    return;
  }
  // The interval the loop would refuse, or the file could not hold, is not saved.
  if (!IntervalAcceptable(LogInterval->text(), LogIntUnits->currentText())) LogIntervalValid = false;
  LabelsGridRefresh();
  const bool written = WriteConfigFile();
  FirstUse = false;
  ConfigBeenRead = false;
  // The units check runs only after a successful write that changed the set of meters.
  if (written && Values.MeterConfigChanged) CheckForUnitsSelection();
  // Taken and cleared before close, which may be refused; a refused close then returns without
  // going online.
  const bool startLogging = SaveAndStartLogging;
  SaveAndStartLogging = false;
  if (!close()) return;
  // Only a configuration on file is taken online.
  if (startLogging && written) {
    if (ConfigHooks.ShowMainAfresh) ConfigHooks.ShowMainAfresh();
    if (ConfigHooks.GoOnline) ConfigHooks.GoOnline();
    if (ConfigHooks.StartLog) ConfigHooks.StartLog();
  }
}

void TKVAdConfigForm::SaveAndLogBtnClick() {
  // Sets the flag read by the save path, which does the rest.
  SaveAndStartLogging = true;
  FirstUse = false;
  SaveandExitbtnClick();
}

void TKVAdConfigForm::ExitNoSavebtnClick() { close(); }
void TKVAdConfigForm::ExitMenuItemClick() { close(); }

bool TKVAdConfigForm::FormClose() {
  if (scanning_) {
    Dialogs::Info(QStringLiteral("Autoscan in progress - please abort before leaving the Form"));
    return false;
  }
  // During a connection test or units check the close is refused without a message.
  if (checkingUnits_ || testing_) return false;
  commitEdits();
  bool gridOk = true;
  if (OldSelectAdIndex >= 0 && OldSelectAdIndex < CAdCount) {
    // The shown grid is stored first, so the change flags below include its edits.
    gridOk = GridToRecords(CAds[OldSelectAdIndex].AddressEntry, false);
    LabelsGridRefresh();
  }
  if (ConfigHooks.SpotCheckSetup) ConfigHooks.SpotCheckSetup();
  // A grid failing its checks has edits that were not stored: ask rather than drop them silently.
  if ((!gridOk || Values.ConfigChanged) && !Values.ConfigUpdated)
    return Dialogs::OkCancel(QStringLiteral("Configuration changed.  Exit without updating?"));
  return true;
}

void TKVAdConfigForm::closeEvent(QCloseEvent* e) {
  if (FormClose())
    e->accept();
  else
    e->ignore();
}

void TKVAdConfigForm::StopQSClick() {
  FirstUse = false;
  Instructions->hide();
  setShapes({});
}

// ---------------------------------------------------------------------------------------------------
// Connection test

void TKVAdConfigForm::TestConnectionsClick() {
  if (Busy() || Logging) return;  // one exchange sequence at a time
  commitEdits();
  ConnectionTest test;
  // All 26 cells are passed in row order, empty and "DELETED" ones included.
  for (int row = 1; row <= kAdapterRows; ++row) test.Addresses << cell(AdAddrsGrid, row, 1);
  test.AutoConfig485 = AutoConfig485->isChecked();
  test.TryConnectLbl = TryConnectLbl;
  test.Form = this;
  test.OnAllConnected = [this] { AdapterStepDone(); };
  testing_ = true;
  setBusy(true);
  AutoScan->setEnabled(false);
  {
    // Logging is held only for the length of the test.
    HoldLogging hold;
    ::TestConnections(test);
  }
  AutoScan->setEnabled(true);
  setBusy(false);
  testing_ = false;
  // A test stopped by the user never counts as all connected.
  AllConnectedOK = test.AllConnectedOK && !test.Stopped;
  // A TCP adapter that became configured (Local or Public) is a change to save.
  if (test.ConfigChanged) Values.ConfigChanged = true;
  if (test.MeterConfigChanged) Values.MeterConfigChanged = true;
}

void TKVAdConfigForm::AdapterStepDone() {
  // Each step method acts only in first use. The steps run in order: adapters, scan, values, save.
  if (!FirstUse) return;
  AddAdapter->setChecked(true);
  AddAdapter->setEnabled(false);
  ClickAutoScan->setEnabled(true);
  setShapes({ShapeB1});
}

void TKVAdConfigForm::ScanStepDone() {
  if (!FirstUse) return;
  ClickAutoScan->setChecked(true);
  ClickAutoScan->setEnabled(false);
  AddValues->setEnabled(true);
  setShapes({ShapeC1, ShapeC2, ShapeC3});
}

void TKVAdConfigForm::ValuesStepDone() {
  if (!FirstUse) return;
  AddValues->setChecked(true);
  AddValues->setEnabled(false);
  SaveAndLog->setEnabled(true);
  SaveAndLogBtn->setEnabled(true);
  setShapes({ShapeD1});
}

void TKVAdConfigForm::SetOnline(bool online) {
  setEnabled(!online);
  WarnCaption->setVisible(online);
}

// ---------------------------------------------------------------------------------------------------
// Interval, economy and the recommended minimum

void TKVAdConfigForm::LogIntervalExit() {
  // The flag is cleared first, so commitEdits cannot run this check twice.
  intervalEdited_ = false;
  ValuesChanged();
  LogIntervalValid = true;
  // On failure focus goes back to the interval and the recommendation display is not refreshed.
  if (!IntervalAcceptable(LogInterval->text(), LogIntUnits->currentText())) {
    Dialogs::Info(QStringLiteral("Log Interval must be a positive integer"));
    LogIntervalValid = false;
    LogInterval->setFocus();
    return;
  }
  RMLIChange();
}

void TKVAdConfigForm::LogIntUnitsChange() {
  RecMinUnits->setText(QStringLiteral(" ") + LogIntUnits->currentText());
  // A unit change can make the same number too long for the loop (60 minutes is fine, 3600 seconds not).
  LogIntervalValid = IntervalAcceptable(LogInterval->text(), LogIntUnits->currentText());
  RMLIChange();
}

void TKVAdConfigForm::LogEconExit() {
  econEdited_ = false;
  ValuesChanged();
  LogEconValid = true;
  bool ok = false;
  const int v = LogEcon->text().trimmed().toInt(&ok);
  // Non-integer text is refused without a message; only an integer outside 0 to 50 is reported.
  if (!ok) {
    LogEconValid = false;
  } else if (v < 0 || v > 50) {
    Dialogs::Info(QStringLiteral("Log Economy must be an integer between 0 and 50"));
    LogEconValid = false;
  }
}

void TKVAdConfigForm::RMLIChange() {
  bool ok = false;
  const int r = RMLI->text().toInt(&ok);
  // RMLI is empty until the first UpdateRecommendedMinimum, and nothing is shown until then.
  if (!ok) return;
  RMLIDisplay->setText(RmliDisplayText(r, LogIntUnits->currentText()));
  // The interval number is compared with the recommendation in the same unit, as displayed.
  LIWarningLabel->setVisible(IntervalBelowRecommendation(LogInterval->text(), RMLIDisplay->text()));
}

void TKVAdConfigForm::UpdateRecommendedMinimum() {
  const int v = RecommendedMinLogInt(CountRmliMeters(CAds, CAdCount), COMRTO, TCPRTO, WriteUsage);
  const QString text = QString::number(v);
  // The else branch refreshes the display directly when the milliseconds value is unchanged,
  // because the interval or unit may still have changed.
  if (RMLI->text() != text)
    RMLI->setText(text);
  else
    RMLIChange();
}

void TKVAdConfigForm::SetRTOClick() {
  if (ConfigHooks.ShowSetRTO) ConfigHooks.ShowSetRTO();
}

void TKVAdConfigForm::NonStandardParities1Click() {
  if (!Dialogs::YesNo(QStringLiteral("Values do not need to be set for normal operation - ") + CRLF + QStringLiteral("Do you wish to continue?")))
    return;
  // The shown grid is stored before the parity setup is opened.
  CheckGridClick();
  NonStandardParities = true;
  if (ConfigHooks.ShowParity) ConfigHooks.ShowParity();
}

void TKVAdConfigForm::WriteDiagnosticFile() { WriteConfigDiagnostic(Values); }

// ---------------------------------------------------------------------------------------------------
// Auto scan

void TKVAdConfigForm::setBusy(bool busy) {
  // AutoScan is not in this list; the scan and the connection test enable and disable it
  // themselves.
  for (QWidget* w : std::initializer_list<QWidget*>{SelectAd, AdAddrsGrid, SaveandExitbtn, SaveAndLogBtn, ExitNoSavebtn, CheckGrid,
                                                    MetersGrid, TestConnections, AutoConfig485})
    w->setEnabled(!busy);
  Menu->setEnabled(!busy);
  // Save and start logging comes back only outside first use, or once the values step has enabled
  // it.
  if (!busy) SaveAndLogBtn->setEnabled(!FirstUse || SaveAndLog->isEnabled());
}

// The scan loop checks this flag between exchanges.
void TKVAdConfigForm::AbortBtnClick() { AbortListVal = true; }

void TKVAdConfigForm::AutoScanClick() {
  if (Busy() || Logging) return;  // one exchange sequence at a time
  commitEdits();
  // With no selection, the first adapter is selected and shown before scanning.
  if (SelectAd->currentIndex() < 0 && SelectAd->count() > 0) {
    SelectAd->setCurrentIndex(0);
    SelectAdSelect();
  }
  if (SelectAd->currentIndex() < 0) {
    Dialogs::Info(QStringLiteral("Please select an adapter"));
    SelectAd->setFocus();
    return;
  }
  const QString entry = SelectedEntry();
  // Entries are " X : address", so a deleted adapter has "DELETED" from offset 5.
  if (entry.mid(5, 13) == QLatin1String("DELETED")) {
    Dialogs::Info(QStringLiteral("Please select an adapter"));
    return;
  }
  ConnectTO = 2000;
  RTOLI = ReadInstallationSettings().ScanReadTimeout;
  ::WriteErrors(QStringLiteral("AutoScan: ConnectTO"), QString::number(ConnectTO), 0);
  ::WriteErrors(QStringLiteral("AutoScan: TCPRTO"), QString::number(TCPRTO), 0);
  AutoScan->setEnabled(false);
  ClearScanGrid();

  // What the scan works on is copied now: the selection and the configuration cannot change under it.
  const QString address = entry.mid(5);
  const QString type = addressType(address);
  const QString letter = entry.mid(1, 1);
  // Clamped so the parameter arrays are never read past their slots.
  const int tableCount = qBound(0, TLXMLConfigCount, ParamSlots);
  struct Param {
    QString MPType;
    MeterParameter read, id;
    bool hasId = false;
    int64_t idCode = 0;
  };
  QVector<Param> params;
  for (int k = 0; k < tableCount; ++k) {
    Param p;
    p.MPType = ParamMPTypes[k];
    p.read = MeterParameter{ParamFnCodes[k], Param1stRegs[k], ParamRegCounts[k], ParamNumFormats[k], 1.0};
    // A parameter has an identification check when its identification function code is non-zero.
    p.hasId = ParamIDFnCodes[k] != 0;
    p.id = MeterParameter{ParamIDFnCodes[k], ParamID1stRegs[k], ParamIDRegCounts[k], ParamIDFormats[k], 1.0};
    p.idCode = ParamIDCodes[k];
    params << p;
  }
  QVector<bool> inConfig(MaxMeterNumber + 1, false);
  // Numbers are collected from every record with this address, so "Find in Config" covers them
  // all.
  for (int i = 0; i < CAdCount; ++i)
    if (CAds[i].AddressEntry.mid(5) == address)
      for (int j = 0; j < CAds[i].MeterCount; ++j) {
        const int n = CAds[i].Number.value(j);
        if (n >= 1 && n <= MaxMeterNumber) inConfig[n] = true;
      }
  const bool onlyConfig = AutoConfigrb->isChecked();

  QStringList otherLines;
  ToolLink link;
  if (type == QLatin1String("OTH")) {
    const QString file = UserFile(QStringLiteral("OtherMeters.txt"));
    // The pseudo-adapter opens no link; its meters come from OtherMeters.txt in the user
    // directory.
    if (!QFileInfo::exists(file)) {
      Dialogs::Info(QStringLiteral("OtherMeters.txt not found"));
      AutoScan->setEnabled(true);
      return;
    }
  } else if (!link.open(type, address)) {
    Dialogs::Info(QStringLiteral("Cannot connect to ") + address);
    AutoScan->setEnabled(true);
    return;
  }

  AbortListVal = false;
  scanning_ = true;
  setBusy(true);
  QVector<ScanFinding> all;
  QString stopMessage;
  {
    HoldLogging hold;
    // Numbers 1 to 246 are tried in turn, until the end, an abort or a file error.
    for (int n = 1; n <= MaxMeterNumber && stopMessage.isEmpty(); ++n) {
      if (onlyConfig && !inConfig[n]) continue;
      LookingFor->setText(QString::number(n));
      // Processing events here lets an Abort click set AbortListVal while the scan runs.
      Clock::ProcessEvents();
      if (AbortListVal) break;
      QVector<ScanFinding> found;
      for (const Param& p : params) {
        if (type == QLatin1String("OTH")) {
          // The file is read afresh for every parameter, as another program may be writing it.
          QStringList lines;
          if (!TextFile::ReadLines(UserFile(QStringLiteral("OtherMeters.txt")), lines)) {
            stopMessage = QStringLiteral("OtherMeters File error.  Please check the file format");
            break;
          }
          for (const QString& line : lines) {
            // Each line is number, type and value, separated by tabs. Any malformed line stops the
            // whole scan.
            const QStringList f = line.split(QLatin1Char('\t'));
            int32_t number = 0;
            double value = 0;
            if (f.size() < 3 || !ParseInt(f[0].trimmed(), number) || !ParseLimitText(f[2], value)) {
              stopMessage = QStringLiteral("OtherMeters File error.  Please check the file format");
              break;
            }
            const QString t = f[1].trimmed();
            if (t == QLatin1String("F")) {
              stopMessage = QStringLiteral("Cannot have a ZelmorCorp flowmeter in OTHERMETERS - Please Correct");
              break;
            }
            // A line counts only for this number and parameter type, and only when its value is
            // not negative.
            if (value >= 0 && number == n && t == p.MPType) AddScanFinding(found, n, p.MPType, false);
          }
          if (!stopMessage.isEmpty()) break;
          continue;
        }
        const MeterReading r = ReadMeterParameter(n, p.read);
        // A parameter that does not answer is skipped, unless the user has aborted.
        if (!r.ok()) {
          if (AbortListVal) break;
          continue;
        }
        if (!p.hasId) {
          AddScanFinding(found, n, p.MPType, false);
        } else {
          LookingFor->setText(QString::number(n));
          const MeterReading id = ReadMeterParameter(n, p.id);
          // A failed identification read identifies nothing.
          if (id.ok() && IdentificationCode(int64_t(id.Reading)) == p.idCode) AddScanFinding(found, n, p.MPType, true);
        }
        if (AbortListVal) break;  // the abort takes effect after the exchange in progress
      }
      // Findings go to the scan grid number by number, in the order AddScanFinding kept them.
      for (const ScanFinding& f : found) {
        const int row = ScanGrid->rowCount();
        ScanGrid->setRowCount(row + 1);
        ScanGrid->setItem(row, 0, new QTableWidgetItem(QString::number(f.Number)));
        ScanGrid->setItem(row, 1, new QTableWidgetItem(f.MPType));
        all << f;
      }
      if (AbortListVal) break;
    }
    LookingFor->setText(QStringLiteral("(Done)"));
    if (!stopMessage.isEmpty()) {
      Dialogs::Info(stopMessage);
    } else if (all.isEmpty()) {
      Dialogs::Info(address + QStringLiteral(" has no meters!") + CRLF + QStringLiteral("Please check:") + CRLF +
                    QStringLiteral("  ") + address + QStringLiteral(" is a valid adapter and has been configured.") +
                    CRLF + QStringLiteral("  ") + QStringLiteral("Wiring between the adapter and the meters(s) is correct.") +
                    CRLF + QStringLiteral("  ") + QStringLiteral("If in doubt contact ") + QStringLiteral("ZelmorCorp"));
      AppendDiagnostic({DiagDateTime(Clock::Now()) + QStringLiteral(" IP Address ") + address + QStringLiteral(" has no meters")});
    }
    // The link is closed before Logging is released.
    link.close();
  }
  scanning_ = false;
  setBusy(false);
  AutoScan->setEnabled(true);
  // Findings are copied only into an empty meter grid, so meters already entered are never
  // overwritten.
  if (stopMessage.isEmpty() && meterRow(1).isEmpty() && !all.isEmpty()) {
    copyScanToMeterGrid(letter);
    ScanStepDone();
  }
}

void TKVAdConfigForm::copyScanToMeterGrid(const QString& letter) {
  // Scan rows map one to one onto meter rows from row 1.
  ensureMeterRows(ScanGrid->rowCount());
  for (int r = 0; r < ScanGrid->rowCount(); ++r) {
    const QString no = ScanGrid->item(r, 0)->text();
    const QString type = ScanGrid->item(r, 1)->text();
    setCell(MetersGrid, r + 1, ColNo, no);
    setCell(MetersGrid, r + 1, ColType, type);
    // setCell keeps the change handler quiet, so the label is filled in directly.
    setCell(MetersGrid, r + 1, ColLabel, AutoLabel(letter, no, type));
  }
}

// ---------------------------------------------------------------------------------------------------
// Flow-unit auto-selection

bool TKVAdConfigForm::CheckForUnitsSelection() {
  checkingUnits_ = true;
  setBusy(true);
  CheckUnitslbl->show();
  // Only meters of the first entry's kind can set its units: asking a meter of the other flow kind
  // would switch entry 0 to a type whose meters would then lose their flow.
  const QString flowType = ParamMPTypes[0];
  const QString oldUnits = ParamUnitsLoggeds[0];
  const int unitsBefore = UnitsSelection;
  // -1 means none found yet; the search stops at the first meter answering with a code from 0 to
  // 5.
  UnitsSelection = -1;
  int code = -1, base = 1, meter = 0;
  {
    HoldLogging hold;
    // A copy of the records in use.
    const QVector<Ad> ads = CAds.mid(0, CAdCount);
    for (const Ad& a : ads) {
      if (a.IsDeleted() || UnitsSelection >= 0) continue;
      for (int j = 0; j < a.MeterCount && UnitsSelection < 0; ++j) {
        // The label is toggled at each meter tried, so it blinks while the check runs.
        CheckUnitslbl->setVisible(!CheckUnitslbl->isVisible());
        const QString mp = a.MPType.value(j);
        // Only meters of entry 0's type are asked, and only when that type is "F" or "X".
        if (mp != flowType || (mp != QLatin1String("F") && mp != QLatin1String("X"))) continue;
        ToolLink link;
        // An adapter that cannot be reached is skipped and the next meter tried.
        if (!link.open(a.AdType, a.AddressEntry.mid(5))) {
          link.close();
          continue;
        }
        const int n = a.Number.value(j);
        bool reports = false;
        int b = 1;
        // An "F" meter is asked for its units only when FirmwareReportsUnits accepts the high byte
        // of this reading; an "X" meter is always asked, with base entry 6.
        if (mp == QLatin1String("F")) {
          const MeterReading fw = ReadMeterParameter(n, MeterParameter{3, 16, 1, QStringLiteral("F"), 1.0});
          reports = fw.ok() && FirmwareReportsUnits(HighByte(int64_t(fw.Reading)));
        } else {
          reports = true;
          b = 6;
        }
        int c = -1;
        if (reports) {
          const MeterReading u = ReadMeterParameter(n, MeterParameter{4, 3, 1, QStringLiteral("F"), 1.0});
          if (u.ok()) c = HighByte(int64_t(u.Reading));
        }
        link.close();
        // Codes 0 to 5 end the search, code 3 included, which is then refused below; any other
        // code moves on to the next meter.
        if (c >= 0 && c <= 5) {
          UnitsSelection = c;
          code = c;
          base = b;
          meter = n;
        }
      }
    }
  }
  bool result = true;
  if (code == 3) {
    ::WriteErrors(QStringLiteral("Invalid Units Selection:"), QString::number(code), 2);
    ::WriteErrors(QStringLiteral("from meter:"), QString::number(meter), 1);
    Dialogs::Info(QStringLiteral("Invalid Units Selection: ") + QString::number(code) + QStringLiteral(" from meter: ") +
                  QString::number(meter) + QStringLiteral(".") + CRLF + QStringLiteral("Units unchanged: ") + oldUnits +
                  CRLF + QStringLiteral("Please contact ") + QStringLiteral("ZelmorCorp") + QStringLiteral(" and report this error."));
    // The earlier selection comes back and entry 0 is left unchanged.
    UnitsSelection = unitsBefore;  // nothing of this check is kept
    result = false;
  } else {
    int entry = 0, temperature = 0;
    // With no code found, TLXMLConfig[0] is unchanged, but the file is still written and read
    // back.
    if (code >= 0 && UnitsEntryFor(code, base, entry, temperature)) {
      TLXMLConfig[0] = QString::number(entry);
      UnitsTemperature = temperature;
    }
    // Reading back after the write updates ParamUnitsLoggeds[0] to the new entry's units.
    if (WriteTLXMLConfigFile()) ReadTLXMLFiles();
    const QString newUnits = ParamUnitsLoggeds[0];
    // The user is told only when the units actually changed.
    if (code >= 0 && newUnits != oldUnits)
      Dialogs::Info(QStringLiteral("Flow Meter Units have been AutoSelected - ") + newUnits + QStringLiteral(" (CHANGED FROM ") +
                    oldUnits + QStringLiteral("!)  Start new log files to avoid mixed units in a single file.") + CRLF +
                    QStringLiteral("Contact ") + QStringLiteral("ZelmorCorp") + QStringLiteral(" for further information."));
    if (ConfigHooks.ShowFlowUnits) ConfigHooks.ShowFlowUnits(newUnits);
  }
  CheckUnitslbl->hide();
  checkingUnits_ = false;
  setBusy(false);
  return result;
}

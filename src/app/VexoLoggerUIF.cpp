/*
 * Main window of the logger: it builds the menus and the top panel and, on creation, settles the
 * per-machine and user directories, wires the shared reporting hooks (memo, units label, meter
 * lookups, error count) and puts the menus in their off-line state. The first showing loads the
 * remaining configuration files, and each activation refreshes the rotation data and the memo.
 * Closing goes through FormClose, which refuses while logging and otherwise writes the end line
 * and requests termination. Changing the user directory copies files, rewrites the directory file
 * and always ends the run, and menu items that change configuration pass the password window
 * first.
 */
#include "app/VexoLoggerUIF.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QPointer>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QSysInfo>
#include <QVBoxLayout>
#include <algorithm>

#include "alerts/SMSFrm.h"
#include "app/UserDirectory.h"
#include "common/Clock.h"
#include "common/DateTimeUtil.h"
#include "common/Dialogs.h"
#include "common/DisplayString.h"
#include "common/Globals.h"
#include "common/ParityFile.h"
#include "common/Paths.h"
#include "common/Termination.h"
#include "common/TextFile.h"
#include "common/WriteErrors.h"
#include "comms/VexoLoggerCoreForm.h"
#include "config/KVAdConfigForm.h"
#include "config/Model.h"
#include "config/RuntimeConfig.h"
#include "library/Library.h"
#include "logging/LoopLogic.h"
#include "logging/Rotation.h"
#include "library/MeterLibraryForm.h"
#include "tools/MeterConfigForm.h"
#include "tools/ToolExchange.h"
#include "tools/PWForm.h"
#include "tools/PasswordFile.h"
#include "tools/SCBoard.h"

// Stays null until start-up creates the window, which is why the signal path and the menu lambdas
// check it before use.
TVexoLoggerUIF* VexoLoggerUIF = nullptr;

namespace {
const char* kDiagnosticError = "Diagnostic file read error - Application closing.  Please contact ZelmorCorp";

// Sets the object name from name; an empty hint leaves the tooltip unset.
QLabel* makeLabel(QWidget* parent, const char* name, const QString& text, const QString& hint = QString()) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(QString::fromLatin1(name));
  if (!hint.isEmpty()) l->setToolTip(hint);
  return l;
}

// A hint fills both the status-bar tip and the tooltip; without one, neither is set.
QAction* makeAction(QMenu* menu, const char* name, const QString& caption, const QString& hint = QString()) {
  QAction* a = menu->addAction(caption);
  a->setObjectName(QString::fromLatin1(name));
  if (!hint.isEmpty()) {
    a->setStatusTip(hint);
    a->setToolTip(hint);
  }
  return a;
}

// The edition's logo, drawn rather than shipped as a picture.
QPixmap logoPixmap(int w, int h, int pt) {
  QPixmap pm(w, h);
  // A new QPixmap has undefined contents, so it is filled with the background before the text is
  // drawn.
  pm.fill(QColor(0x1f, 0x4e, 0x79));
  QPainter p(&pm);
  p.setPen(Qt::white);
  QFont f = p.font();
  f.setBold(true);
  f.setPointSize(pt);
  p.setFont(f);
  p.drawText(pm.rect(), Qt::AlignCenter, QStringLiteral("ZelmorCorp"));
  return pm;
}
// A spot-check button: as wide as its caption needs and no wider, so that the five parameter buttons
// and "Usage" share one row; the caption changes with the parameter selection.
class CaptionButton : public QPushButton {
 public:
  using QPushButton::QPushButton;
  // The width is the caption as drawn (with mnemonic handling) plus twice the button margin and
  // frame width, never below 40 pixels; the height stays the default. Example: a 22-pixel caption
  // with margin 6 and frame 1 gives 22 + 14 = 36, so 40 is used.
  QSize sizeHint() const override {
    QStyleOptionButton opt;
    opt.initFrom(this);
    const int margins = 2 * (style()->pixelMetric(QStyle::PM_ButtonMargin, &opt, this) +
                             style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, this));
    const int caption = fontMetrics().size(Qt::TextShowMnemonic, text()).width();
    return {std::max(40, caption + margins), QPushButton::sizeHint().height()};
  }
  // Returning the full hint as the minimum stops layouts from squeezing the button below its
  // caption.
  QSize minimumSizeHint() const override { return sizeHint(); }
};
}  // namespace

QString ShortDirectoryText(const QString& dir) {
  // A path over 65 characters keeps its first 3 and its last 65 with " ... " between, so the text
  // is at most 73 characters; a 100-character path shows characters 1 to 3, " ... ", then
  // characters 36 to 100.
  if (dir.size() > 65) return dir.left(3) + QStringLiteral(" ... ") + dir.right(65);
  return dir;
}

TVexoLoggerUIF::TVexoLoggerUIF(QWidget* parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("VexoLoggerUIF"));
  buildMenus();
  buildPanel();
  resize(900, 640);
  // The maintenance tools run one sequence of meter exchanges at a time with the window's own.
  const QPointer<TVexoLoggerUIF> self(this);
  ToolExchange::SetSequenceQuery([self] { return self ? self->exchanges_ : QString(); });
  ToolExchange::SetOnlineQuery([self] { return self && self->isOnline(); });
}

void TVexoLoggerUIF::buildMenus() {
  Line = menuBar()->addMenu(QStringLiteral("Line"));
  Line->setObjectName(QStringLiteral("Line"));
  menuOnLine = makeAction(Line, "menuOnLine", QStringLiteral("OnLine"),
                          QStringLiteral("Set Tellux online.  Test connections to adapters and meters.  Affects menu options available."));
  menuOffline = makeAction(Line, "menuOffline", QStringLiteral("OffLine"),
                           QStringLiteral("Set Tellux offline.  Affects menu options available."));
  // Both are checkable; FormCreate starts them with off-line checked and disabled, and on-line
  // unchecked and enabled.
  menuOnLine->setCheckable(true);
  menuOffline->setCheckable(true);
  menuExit = makeAction(Line, "menuExit", QStringLiteral("Exit"), QStringLiteral("Exit Tellux"));

  Options = menuBar()->addMenu(QStringLiteral("Options"));
  Options->setObjectName(QStringLiteral("Options"));
  Options->setToolTip(QStringLiteral("Use Line / Online / Offline to toggle option availability "));
  Options->setToolTipsVisible(true);
  DirectorySelection = makeAction(Options, "DirectorySelection", QStringLiteral("Directory Selection"),
                                  QStringLiteral("Select the directory for Tellux files"));
  DeviceSelection = makeAction(Options, "DeviceSelection", QStringLiteral("Meter / Param Selection"),
                               QStringLiteral("Identify the meters and their parameters on your system"));
  KVConfigMI = makeAction(Options, "KVConfigMI", QStringLiteral("Adapter / Meter Config"),
                          QStringLiteral("Set or adjust the meter / adapter configuration and logging parameters"));
  MeterStatus = makeAction(Options, "MeterStatus", QStringLiteral("Meter Status"),
                           QStringLiteral("Show the All Meters and Meter Status Forms"));
  GraphOldLogs = makeAction(Options, "GraphOldLogs", QStringLiteral("Graph Old Logs"), QStringLiteral("Graphs of previous log files"));
  MeterConfig = makeAction(Options, "MeterConfig", QStringLiteral("Meter Renumbering"), QStringLiteral("Applies only to Vexo Flowmeters"));
  InvokePassword = makeAction(Options, "InvokePassword", QStringLiteral("Invoke Password"),
                              QStringLiteral("Password protection on Forms that affect configuration"));
  SCBoardAdapterCheck1 = makeAction(Options, "SCBoardAdapterCheck1", QStringLiteral("SC Board / Adapter Check"));
  WarningMessages = makeAction(Options, "WarningMessages", QStringLiteral("Warning Messages"));
  MeterStatus->setEnabled(false);

  connect(menuExit, &QAction::triggered, this, [this] { menuExitClick(); });
  connect(menuOnLine, &QAction::triggered, this, [this] { menuOnLineClick(); });
  connect(menuOffline, &QAction::triggered, this, [this] { menuOfflineClick(); });
  connect(MeterStatus, &QAction::triggered, this, [this] { MeterStatusClick(); });
  connect(GraphOldLogs, &QAction::triggered, this, [this] { GraphOldLogsClick(); });
  connect(DirectorySelection, &QAction::triggered, this, [this] { DirectorySelectionClick(); });
  connect(DeviceSelection, &QAction::triggered, this, [this] { DeviceSelectionClick(); });
  connect(KVConfigMI, &QAction::triggered, this, [this] { KVTCPConfigMIClick(); });
  connect(MeterConfig, &QAction::triggered, this, [this] { MeterConfigClick(); });
  connect(SCBoardAdapterCheck1, &QAction::triggered, this, [this] { SCBoardAdapterCheck1Click(); });
  connect(InvokePassword, &QAction::triggered, this, [this] { InvokePasswordClick(); });
  connect(WarningMessages, &QAction::triggered, this, [] {
    if (SMSFrm) SMSFrm->show();
  });
  // Runs each time the Options menu opens, so the Invoke Password item follows the password file
  // as it is at that moment.
  connect(Options, &QMenu::aboutToShow, this, [this] { OptionsClick(); });
}

void TVexoLoggerUIF::buildPanel() {
  auto* central = new QWidget(this);
  auto* outer = new QVBoxLayout(central);
  outer->setContentsMargins(6, 6, 6, 6);

  auto* panel = new QFrame(central);
  panel->setObjectName(QStringLiteral("TopPanel"));
  panel->setFrameShape(QFrame::StyledPanel);
  auto* grid = new QGridLayout(panel);
  grid->setHorizontalSpacing(10);

  Zelmorimg = makeLabel(panel, "Zelmorimg", QString());
  Zelmorimg->setPixmap(logoPixmap(130, 44, 12));
  vexoimg = makeLabel(panel, "vexoimg", QStringLiteral("Vexo"));
  TLXimg = makeLabel(panel, "TLXimg", QStringLiteral("Tellux"));
  Weblinkslbl = makeLabel(panel, "Weblinkslbl", QStringLiteral("Web links"));
  from = makeLabel(panel, "from", QStringLiteral("from"));
  for (QLabel* l : {vexoimg, TLXimg}) l->setCursor(Qt::PointingHandCursor);
  grid->addWidget(Zelmorimg, 0, 0, 2, 1);
  grid->addWidget(vexoimg, 2, 0);
  grid->addWidget(TLXimg, 3, 0);
  grid->addWidget(Weblinkslbl, 4, 0);
  grid->addWidget(from, 5, 0);

  // Spot checks.
  Label5 = makeLabel(panel, "Label5", QStringLiteral("Spot-Checks:"));
  auto* spotRow = new QHBoxLayout();
  spotRow->addWidget(Label5);
  SpotCheckUsage = new QPushButton(QStringLiteral("Usage"), panel);
  SpotCheckUsage->setObjectName(QStringLiteral("SpotCheckUsage"));
  SpotCheckUsage->setToolTip(QStringLiteral("sceen only - not logged"));
  spotRow->addWidget(SpotCheckUsage);
  for (int i = 0; i < 5; ++i) {
    // Captions start as the index digits and are replaced as the parameter selection changes; the
    // fixed size policy keeps each button at its caption width.
    SpotCheckBtn[i] = new CaptionButton(QString::number(i), panel);
    // Button 2's object name is "Spotcheck2", unlike the "SpotCheck%1" pattern of the others, so a
    // lookup by name must use it exactly.
    SpotCheckBtn[i]->setObjectName(i == 2 ? QStringLiteral("Spotcheck2") : QStringLiteral("SpotCheck%1").arg(i));
    SpotCheckBtn[i]->setToolTip(QStringLiteral("sceen only - not logged"));
    SpotCheckBtn[i]->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    spotRow->addWidget(SpotCheckBtn[i]);
    // i is captured by value, so each button passes its own ParamNames entry, read at click time
    // rather than when the button is built.
    connect(SpotCheckBtn[i], &QPushButton::clicked, this, [this, i] { this->SpotCheck(ParamNames[i]); });
  }
  connect(SpotCheckUsage, &QPushButton::clicked, this, [this] { this->SpotCheck(QStringLiteral("Usage")); });
  spotRow->addStretch();
  grid->addLayout(spotRow, 0, 1, 1, 3);

  // Units, directory, interval.
  Label3 = makeLabel(panel, "Label3", QStringLiteral("Flow Meter Units:"));
  VexoFlowUnits = makeLabel(panel, "VexoFlowUnits", QString());
  VexoUsageUnits = makeLabel(panel, "VexoUsageUnits", QString());
  grid->addWidget(Label3, 1, 1);
  auto* unitsRow = new QHBoxLayout();
  unitsRow->addWidget(VexoFlowUnits);
  unitsRow->addWidget(VexoUsageUnits);
  unitsRow->addStretch();
  grid->addLayout(unitsRow, 1, 2);

  Label7 = makeLabel(panel, "Label7", QStringLiteral("Mouse Over for Current Directory:"));
  // The filter, together with WA_Hover, lets eventFilter show the full directory label only while
  // the pointer is over this label.
  Label7->installEventFilter(this);
  Label7->setAttribute(Qt::WA_Hover);
  Directorylbl = makeLabel(panel, "Directorylbl", QString());
  Directorylbl->setVisible(false);
  grid->addWidget(Label7, 2, 1);
  grid->addWidget(Directorylbl, 2, 2, 1, 2);

  LogIntervalLabel = makeLabel(panel, "LogIntervalLabel", QStringLiteral("Log Interval"),
                               QStringLiteral("change in Options \\ Tellux config"));
  LogInterval = makeLabel(panel, "LogInterval", QString(), QStringLiteral("change in Options \\ Tellux config"));
  grid->addWidget(LogIntervalLabel, 3, 1);
  grid->addWidget(LogInterval, 3, 2);

  Label1 = makeLabel(panel, "Label1", QStringLiteral("Log Economy (%):"));
  LogEconDisplay = makeLabel(panel, "LogEconDisplay", QString());
  grid->addWidget(Label1, 4, 1);
  grid->addWidget(LogEconDisplay, 4, 2);

  SMSOnOff = makeLabel(panel, "SMSOnOff", QStringLiteral("SMS Messaging is OFF"), QStringLiteral("Set in Options / Warning Messages"));
  grid->addWidget(SMSOnOff, 5, 1, 1, 2);

  // Logging controls.
  LoggerGoing = makeLabel(panel, "LoggerGoing", QStringLiteral("Logger is running"));
  LoggerGoing->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
  StartLog = new QPushButton(QStringLiteral("Start Log"), panel);
  StartLog->setObjectName(QStringLiteral("StartLog"));
  StartLog->setToolTip(QStringLiteral("start writing values to the log file"));
  StopLog = new QPushButton(QStringLiteral("Stop Log"), panel);
  StopLog->setObjectName(QStringLiteral("StopLog"));
  StopLog->setToolTip(QStringLiteral("stop writing values to the log file"));
  LogToScreen = new QCheckBox(QStringLiteral("Display Log On Screen"), panel);
  LogToScreen->setObjectName(QStringLiteral("LogToScreen"));
  LogToScreen->setToolTip(QStringLiteral("toggle screen display - log values always written to file"));
  connect(LogToScreen, &QCheckBox::clicked, this, [this] { LogToScreenClick(); });

  ExistingLog = new QRadioButton(QStringLiteral("Add to current log files"), panel);
  ExistingLog->setObjectName(QStringLiteral("ExistingLog"));
  NewLog = new QRadioButton(QStringLiteral("Start new log files every:"), panel);
  NewLog->setObjectName(QStringLiteral("NewLog"));
  SNLFEvery = new QLineEdit(panel);
  SNLFEvery->setObjectName(QStringLiteral("SNLFEvery"));
  SNLFEvery->setMaximumWidth(60);
  Label2 = makeLabel(panel, "Label2", QStringLiteral("hours"));
  // The two radio buttons share the panel as parent and are therefore mutually exclusive; adding
  // to current files is the starting choice.
  ExistingLog->setChecked(true);

  // LogRotation holds these four widgets, and the lambdas below pass their events to it.
  LogRotation.Attach({ExistingLog, NewLog, SNLFEvery, Label2});
  connect(ExistingLog, &QRadioButton::clicked, this, [] { LogRotation.ExistingLogClick(); });
  connect(NewLog, &QRadioButton::clicked, this, [] { LogRotation.NewLogClick(); });
  connect(SNLFEvery, &QLineEdit::textEdited, this, [] { LogRotation.SNLFEveryChange(); });
  // editingFinished also fires on a focus change without edits, so SNLFEveryExit runs only while
  // NewLogFileIntChanged is set; FormActivate clears that flag.
  connect(SNLFEvery, &QLineEdit::editingFinished, this, [] {
    if (NewLogFileIntChanged) LogRotation.SNLFEveryExit();
  });
  connect(StartLog, &QPushButton::clicked, this, [this] { StartLogClick(); });
  connect(StopLog, &QPushButton::clicked, this, [this] { StopLogClick(); });

  auto* logBox = new QGridLayout();
  logBox->addWidget(LoggerGoing, 0, 0, 1, 2);
  logBox->addWidget(StartLog, 1, 0);
  logBox->addWidget(StopLog, 1, 1);
  logBox->addWidget(LogToScreen, 2, 0, 1, 2);
  logBox->addWidget(ExistingLog, 3, 0, 1, 3);
  logBox->addWidget(NewLog, 4, 0);
  logBox->addWidget(SNLFEvery, 4, 1);
  logBox->addWidget(Label2, 4, 2);
  grid->addLayout(logBox, 1, 3, 5, 1);

  CurrentErrors = makeLabel(panel, "CurrentErrors", QStringLiteral("0"));
  MaxErrors = makeLabel(panel, "MaxErrors", QStringLiteral("500"));
  lblErrorPeriod = makeLabel(panel, "lblErrorPeriod", QStringLiteral("1"));
  // These counters stay hidden; CurrentErrors is updated by the error-count observer registered in
  // FormCreate.
  for (QLabel* l : {CurrentErrors, MaxErrors, lblErrorPeriod}) l->setVisible(false);

  outer->addWidget(panel);

  MemoMain = new QPlainTextEdit(central);
  MemoMain->setObjectName(QStringLiteral("MemoMain"));
  MemoMain->setReadOnly(true);
  MemoMain->setToolTip(QStringLiteral("messages and logging values"));
  MemoMain->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  MemoMain->setLineWrapMode(QPlainTextEdit::NoWrap);
  // A logger shows values for months: the memo keeps the newest lines only (the logs keep everything).
  MemoMain->setMaximumBlockCount(MemoMaxLines);
  QFont courier(QStringLiteral("Courier New"));
  courier.setStyleHint(QFont::Monospace);
  MemoMain->setFont(courier);
  outer->addWidget(MemoMain, 1);
  setCentralWidget(central);

  zlimg = makeLabel(this, "zlimg", QString());
  zlimg->setPixmap(logoPixmap(90, 18, 8));
  // The version is set again in FormCreate and at each first showing in FormShow.
  Version = makeLabel(this, "Version", AppVersion, QStringLiteral("Quote version number in correspondence"));
  ParityLbl = makeLabel(this, "ParityLbl", QString(), QStringLiteral("System parity and number of stop bits"));
  statusBar()->addWidget(zlimg);
  statusBar()->addWidget(Version);
  statusBar()->addWidget(ParityLbl);
}

// ---------------------------------------------------------------------------------------------------
// Window creation

void TVexoLoggerUIF::FormCreate() {
  // 1. Logos and caption.
  Zelmorimg->setVisible(true);
  zlimg->setVisible(true);
  for (QLabel* l : {vexoimg, TLXimg, Weblinkslbl, from}) l->setVisible(false);
  setWindowTitle(AppName);
  QApplication::setApplicationName(AppName);
  UserStop = false;

  // The memo is everybody's; errors are shown in the hidden count label.
  SetMainMemo(MemoMain);
  SetFlowUnitsLabel(VexoFlowUnits);
  SetConfigLabels(LogIntervalLabel, LogInterval, LogEconDisplay);
  // getValuesOTH finds a meter's number in the runtime model.
  SetMeterNumberLookup([](int I, int J, int& Number) {
    if (I < 0 || I >= Ads.size() || J < 0 || J >= Ads[I].Number.size()) return false;
    Number = Ads[I].Number[J];
    return true;
  });
  // getValue tells a late reply of another meter on the same serial port from the polled meter's.
  SetSerialLineMeterLookup([](int Port, int Address) {
    // A meter counts only when its adapter is not deleted, is a COM adapter on the same port index
    // and lists the address among its numbers; the first match answers true.
    for (const Ad& a : Ads)
      if (!a.IsDeleted() && a.AdType == QLatin1String("COM") && AdapterPortIndex(a.AddressEntry) == Port &&
          a.Number.contains(Address))
        return true;
    return false;
  });
  // Each change of the error count is written into the hidden CurrentErrors label.
  SetErrorCountObserver([this](int n) { CurrentErrors->setText(QString::number(n)); });

  // 2. Directories.
  bool usable = true;
  // A failure requests termination but the later steps still set the window's state; only the
  // writing steps after step 7 are skipped.
  if (!NewlyInstalled()) {
    Dialogs::Info(QStringLiteral("Failed in NewlyInstalled"));
    Termination::Request();
    usable = false;
  }
  // 3. Locale settings.
  FS = QLocale();
  // DecSep follows the system locale of this start.
  DecSep = FS.decimalPoint();
  // 4. The user directory.
  if (usable && !ReadDirectoryFile()) {
    Termination::Request();
    usable = false;
  }
  // 5. Version and error accounting.
  Version->setText(AppVersion);
  InitErrorAccounting();
  CurrentErrors->setText(QStringLiteral("0"));
  lblErrorPeriod->setText(QStringLiteral("1"));
  MaxErrors->setText(QStringLiteral("500"));
  // 6. Off-line menus.
  menuOffline->setChecked(true);
  // Off-line state: on-line can be chosen, off-line cannot, and the spot-check and logging buttons
  // are disabled.
  menuOffline->setEnabled(false);
  menuOnLine->setChecked(false);
  menuOnLine->setEnabled(true);
  MeterConfig->setEnabled(false);
  ButtonsOnOff(false);
  LoggerGoing->setVisible(false);
  // 7. Flags and the open dialog.
  Logging = false;
  WritingLogs = false;
  COMRTO = 200;
  TCPRTO = 200;
  StopBits = 2;
  OpenDialogInitialDir = QDir::currentPath();
  OpenDialogFilter = QStringLiteral("Zelmor Combined Log Files (ZelmorCD*.txt)");
  IsGraphingOldLogs = false;
  StatusSet = false;
  GraphNeedsDrawing.clear();
  ConfigBeenRead = false;
  MemoMainReset = false;

  // Without a settled user directory the run is ending; nothing is written into whatever directory
  // happens to be current.
  if (!usable) return;

  // 8. Start lines of the diagnostic file.
  const QStringList start = {DiagDateTime(Clock::Now()) + QLatin1Char(' ') + AppVersion + QStringLiteral(" initiated"),
                             QStringLiteral("Windows Version: ") + QSysInfo::prettyProductName() + QStringLiteral(" (kernel ") +
                                 QSysInfo::kernelType() + QLatin1Char(' ') + QSysInfo::kernelVersion() + QLatin1Char(')'),
                             QStringLiteral("User Directory: ") + UsersDirectory};
  // A failed write of the start lines ends the run with the diagnostic error dialog, before
  // password protection is reset.
  if (!AppendDiagnostic(start)) {
    Dialogs::Info(QString::fromLatin1(kDiagnosticError));
    Termination::Request();
    return;
  }
  // 9. Password protection is off at every start. Failures are ignored.
  WritePWRecord(PWNoProtectionMarker);
}

// Creates the per-machine directory and a default user directory under the documents folder; when
// the per-machine directory holds the directory file, its line replaces the default. Returns false
// when either directory cannot be created or the file cannot be read, and shows "Failed in Setup"
// in the memo.
bool TVexoLoggerUIF::NewlyInstalled() {
  bool ok = true;
  ProgDataDir = AddVexoTLX(ProgDataBase());
  if (ProgDataDir.isEmpty()) ok = false;
  MainDirectory = FindMainDirectory();
  UserDocsDir = DocumentsFolder();
  UsersDirectory = AddVexoTLX(UserDocsDir);
  if (UsersDirectory.isEmpty()) ok = false;
  if (ok && QFileInfo(ProgDataDir).isDir()) {
    QDir::setCurrent(ProgDataDir);
    if (QFile::exists(DirectoryFilePath())) {
      QString first;
      if (ReadUserDirectoryFile(first))
        UsersDirectory = first;
      else
        ok = false;
    }
  }
  if (!ok) ShowInMemo(QStringLiteral("Failed in Setup"));
  // Even on failure the current directory moves to the user directory whenever one is known.
  if (!UsersDirectory.isEmpty()) QDir::setCurrent(UsersDirectory);
  return ok;
}

// The file exists and names an existing directory: that directory becomes current. It exists but
// cannot be read, or names no directory: false, the latter after the directory picker, which
// itself ends the run. It is missing: it is created with the default from NewlyInstalled. On
// success the parity file is read from the user directory and shown.
bool TVexoLoggerUIF::ReadDirectoryFile() {
  QDir::setCurrent(ProgDataDir);
  const QString file = DirectoryFilePath();
  if (QFile::exists(file)) {
    QString first;
    if (!ReadUserDirectoryFile(first)) {
      Dialogs::Info(QStringLiteral("Directory file read error - Application closing.  Please contact ZelmorCorp"));
      Termination::Request();
      return false;
    }
    UsersDirectory = first;
    // An empty or missing directory clears UsersDirectory before the picker, so nothing is copied
    // from the old place and LocalWriteKVD writes only into the new directory.
    if (first.isEmpty() || !QFileInfo(first).isDir()) {
      Dialogs::Info(QStringLiteral("Error - selected directory (") + first +
                    QStringLiteral(") does not exist!  Select an existing directory"));
      UsersDirectory.clear();
      DirectorySelectionClick();
      return false;
    }
    QDir::setCurrent(UsersDirectory);
  } else if (!WriteUserDirectoryFile(UsersDirectory)) {
    Dialogs::Info(QStringLiteral("Directory file creation error - Application closing.  Please contact ZelmorCorp"));
    Termination::Request();
    return false;
  }
  Directorylbl->setText(ShortDirectoryText(UsersDirectory));
  QDir::setCurrent(UsersDirectory);
  ReadParityFile();
  // Shows the parity text, two spaces, then the stop-bit count.
  ParityLbl->setText(SysParity + QStringLiteral("  ") + QString::number(TempStopBits));
  return true;
}

// Lets the user pick a new user directory, copies files from the old one, rewrites the directory
// file, records the change and then requests termination, so each completed selection ends the
// run; a cancelled picker changes nothing and restores the current directory.
void TVexoLoggerUIF::DirectorySelectionClick() {
  Dialogs::Info(QStringLiteral("Choose a directory to store DireveVizavo files.") + CRLF +
                QStringLiteral("Existing files can be copied to the chosen directory.") + CRLF +
                QStringLiteral("Create a new directory - just add \\yournewdir in the Directory Name dialog") + CRLF + CRLF +
                QStringLiteral("Current directory is: ") + UsersDirectory + CRLF + QStringLiteral("If the Directory is changed ") +
                AppName + QStringLiteral(" will close so changes can take effect.  Please restart it"));
  const QString chosen = Dialogs::PickDirectory(UserDocsDir);
  if (chosen.isEmpty()) {
    Dialogs::Info(QStringLiteral("Directory selection aborted"));
    if (!UsersDirectory.isEmpty()) QDir::setCurrent(UsersDirectory);
    return;
  }
  // mkpath creates a new folder typed into the picker's path before it becomes current.
  QDir().mkpath(chosen);
  QDir::setCurrent(chosen);
  const QString oldDir = UsersDirectory;
  const QString newDir = WithSlash(chosen);
  QString Copied = QStringLiteral("No");
  if (!oldDir.isEmpty()) {
    const QString Source = WithSlash(oldDir), Target = newDir;
    // Spreadsheet files are copied whatever the answer to the question below.
    CopyFiles(Source, Target, QStringLiteral("*.xls"));
    CopyFiles(Source, Target, QStringLiteral("*.xlsm"));
    if (Dialogs::YesNo(QStringLiteral("Copy files to new location?"))) {
      CopyFiles(Source, Target, QStringLiteral("*.txt"));
      // After the bulk .txt copy, these named files are removed from the target, so they stay only
      // in the old directory.
      for (const char* name : {"ZLML.txt", "KVNET485Config23.txt", "KVNET485ConfigOdd23.txt", "KVNET485ConfigEven23.txt",
                               "KVNET485Config25.txt", "KVNET485Config25Odd.txt", "KVNET485Config25Even.txt"})
        QFile::remove(Target + QString::fromLatin1(name));
      QDir(Target).mkpath(QStringLiteral("Export"));
      CopyFiles(Source + QStringLiteral("Export/"), Target + QStringLiteral("Export/"), QStringLiteral("*.txt"));
      Dialogs::Info(QStringLiteral("Files copied to ") + newDir + CRLF + QStringLiteral(" - this is now the ") + AppName +
                    QStringLiteral(" Directory for user files"));
      Copied = QStringLiteral("Yes");
    } else {
      // A missing source is skipped; onlyIfMissing keeps an existing target, used for the password
      // file; otherwise the target is replaced and a failed copy shows the given message.
      auto copyOne = [&](const QString& name, bool onlyIfMissing, const QString& failure) {
        const QString to = Target + name;
        if (onlyIfMissing && QFile::exists(to)) return;
        if (!QFile::exists(Source + name)) return;
        if (QFile::exists(to)) QFile::remove(to);
        if (!QFile::copy(Source + name, to)) Dialogs::Info(failure);
      };
      copyOne(QStringLiteral("KVPW.txt"), true, QStringLiteral("copy of password file failed"));
      copyOne(QStringLiteral("ParityFile.txt"), false, QStringLiteral("copy of parity file failed"));
      copyOne(QStringLiteral("ZSMS.txt"), false, QStringLiteral("copy of SMS file failed"));
    }
  } else {
    Dialogs::Info(newDir + QStringLiteral(" is now the ") + AppName + QStringLiteral(" Directory for user files"));
  }
  // The directory file is rewritten only when it already exists; otherwise only a message is
  // shown.
  if (QFile::exists(DirectoryFilePath())) {
    if (!WriteUserDirectoryFile(newDir))
      Dialogs::Info(QStringLiteral("Directory file creation error - Application closing.  Please contact ZelmorCorp"));
  } else {
    Dialogs::Info(QStringLiteral("Got to Oh Shit!"));
  }
  // Logged with Copied "Yes" only when the full copy was chosen; the old directory's file is
  // written only when there was one.
  LocalWriteKVD(oldDir, newDir, Copied);
  QDir::setCurrent(newDir);
  UsersDirectory = newDir;
  Directorylbl->setText(ShortDirectoryText(UsersDirectory));
  Dialogs::Info(QStringLiteral("DireveVizavo will now close so changes take effect - Please restart it."));
  // The new directory is used from the next start, as this run ends here.
  Termination::Request();
}

// ---------------------------------------------------------------------------------------------------
// Showing and activation

void TVexoLoggerUIF::showEvent(QShowEvent* e) {
  QMainWindow::showEvent(e);
  // Every show event calls FormShow, which loads files only at the first one because it sets
  // shown_.
  FormShow();
}

bool TVexoLoggerUIF::event(QEvent* e) {
  if (e->type() == QEvent::WindowActivate) FormActivate();
  return QMainWindow::event(e);
}

void TVexoLoggerUIF::FormShow() {
  if (shown_) return;  // loaded once, at the first showing
  shown_ = true;
  // Loading order: the TLXML files, then the SMS file, then the adapter configuration, then the
  // spot-check setup.
  ReadTLXMLFiles();
  if (SMSFrm) {
    // The SMS window is given the on/off label before it reads its file.
    SMSFrm->SMSOnOff = SMSOnOff;
    SMSFrm->ReadSMSFile();
  }
  ::ReadConfigFile(AdConfigFileName);
  SpotCheckSetup();
  Version->setText(AppVersion);
}

void TVexoLoggerUIF::ShowAfresh() {
  // Hiding and clearing shown_ and ConfigBeenRead make the following show reload everything as at
  // the first showing.
  hide();
  shown_ = false;
  ConfigBeenRead = false;
  show();
  if (!shown_) FormShow();  // a platform without a window system sends no show event
}

void TVexoLoggerUIF::FormActivate() {
  // Rotation data is re-read only while neither logging nor the logging loop is running, so the
  // settings of a running log are not replaced.
  if (!Logging && !InLoggingLoop) LogRotation.ReadNewLogFileData();
  NewLogFileIntChanged = false;
  // A change of log files under way (the run stopped, the next not yet started) is never cancelled by
  // an activation: the warning window lets events run in between.
  if (!runActive_) NewLogFileInProgress = false;
  FirstUse = false;
  // With no AdConfig.txt in the user directory the memo shows a green welcome box and FirstUse is
  // set; otherwise the memo is cleared and switched to a black proportional font once, tracked by
  // MemoMainReset, so later activations keep logged lines.
  if (!QFile::exists(UserFile(QStringLiteral("AdConfig.txt")))) {
    MemoMain->clear();
    QFont courier(QStringLiteral("Courier New"));
    courier.setStyleHint(QFont::Monospace);
    MemoMain->setFont(courier);
    MemoMain->setStyleSheet(QStringLiteral("color: green;"));
    // Blank lines of 55 spaces put the box below the top of the memo.
    const QString blank(55, QLatin1Char(' '));
    const QString edge = QStringLiteral("     *                                                *");
    const QStringList box = {blank, blank, blank,
                             QStringLiteral("     **************************************************"), edge, edge,
                             QStringLiteral("     *              Welcome, new user!                *"), edge,
                             QStringLiteral("     *        First, set up your configuration.       *"),
                             QStringLiteral("     *      Use   Options: Meter / Adapter Config     *"),
                             QStringLiteral("     *       above, then follow the instructions.     *"), edge, edge,
                             QStringLiteral("     **************************************************")};
    MemoMain->setPlainText(box.join(QLatin1Char('\n')));
    FirstUse = true;
  } else if (!MemoMainReset) {
    MemoMain->clear();
    QFont tahoma(QStringLiteral("Tahoma"));
    tahoma.setStyleHint(QFont::SansSerif);
    MemoMain->setFont(tahoma);
    MemoMain->setStyleSheet(QStringLiteral("color: black;"));
    MemoMainReset = true;
  }
}

bool TVexoLoggerUIF::eventFilter(QObject* obj, QEvent* e) {
  if (obj == Label7) {
    // Both the plain and the hover enter/leave events are handled, since WA_Hover adds the hover
    // variants; the event is then passed on unchanged.
    if (e->type() == QEvent::Enter || e->type() == QEvent::HoverEnter) Directorylbl->setVisible(true);
    if (e->type() == QEvent::Leave || e->type() == QEvent::HoverLeave) Directorylbl->setVisible(false);
  }
  return QMainWindow::eventFilter(obj, e);
}

// ---------------------------------------------------------------------------------------------------
// Closing

void TVexoLoggerUIF::menuExitClick() {
  // Exit is refused while logging; otherwise closing still passes through FormClose.
  if (Logging) {
    Dialogs::Info(QStringLiteral("Data logging in progress!  Please stop logging before exiting."));
    return;
  }
  close();
}

// With logging, the logging loop or a run active, SystemStopPending is set and logging is stopped
// when there is something to stop, and the close is left to that stop; with nothing running, the
// window closes at once.
void TVexoLoggerUIF::SystemStopRequest() {
  if (Logging || InLoggingLoop || runActive_) {
    // As "Stop Log": the round in progress ends, the final line is written, then the window closes. A
    // change of log files under way does not start the next run.
    SystemStopPending = true;
    if (Logging || NewLogFileInProgress) StopLogClick();
    return;
  }
  close();
}

void TVexoLoggerUIF::closeEvent(QCloseEvent* e) {
  // Ignoring the event keeps the window open when FormClose refuses; the program's end comes from
  // Termination::Request, since quitting on the last window closing is turned off at start-up.
  if (FormClose())
    e->accept();
  else
    e->ignore();
}

bool TVexoLoggerUIF::FormClose() {
  if (Logging) {
    Dialogs::Info(QStringLiteral("Logging in progress!  Please stop logging before exiting"));
    return false;
  }
  // A changed interval not yet applied is passed to SNLFEveryExit before the end.
  if (NewLogFileIntChanged) LogRotation.SNLFEveryExit();
  // The end line goes into the diagnostic file only when a user directory was settled.
  if (!UsersDirectory.isEmpty())
    AppendDiagnostic({DiagDateTime(Clock::Now()) + QLatin1Char(' ') + AppVersion + QStringLiteral(" terminated")});
  // A warning still on its way (a stop's "logging stopped") goes out before the end; each has its time-out.
  if (SMSFrm) SMSFrm->WaitForSending();
  Termination::Request();
  return true;
}

// ---------------------------------------------------------------------------------------------------
// Reporting, state and the memo

bool TVexoLoggerUIF::WriteErrors(const QString& MyValue, const QString& Msg, int CountIt) {
  return ::WriteErrors(MyValue, Msg, CountIt);
}

void TVexoLoggerUIF::ButtonsOnOff(bool OnOff) {
  // Spot checks and both logging buttons are switched together.
  SpotChecksOnOff(OnOff);
  StartLog->setEnabled(OnOff);
  StopLog->setEnabled(OnOff);
}

void TVexoLoggerUIF::SpotChecksOnOff(bool OnOff) {
  SpotCheckUsage->setEnabled(OnOff);
  for (QPushButton* b : SpotCheckBtn) b->setEnabled(OnOff);
}

void TVexoLoggerUIF::DisplayValues(const QDateTime& MyDateTime, const QString& MLabel, const QString& FU, double MyValue) {
  ::DisplayValues(MyDateTime, MLabel, FU, MyValue);
}

void TVexoLoggerUIF::LogToScreenClick() {
  // Writes a timestamped line into the memo, after a line break, marking the display toggle.
  ShowInMemo(CRLF + LocaleDateTimeText(Clock::Now()) +
             (LogToScreen->isChecked() ? QStringLiteral("  Display log screen started") : QStringLiteral("  Display log on screen stopped")));
}

// ---------------------------------------------------------------------------------------------------
// Windows opened from the menu

namespace {
// Shows the password window modally; true when it accepted a password (or no protection is in force).
bool PasswordGate() {
  // With no password window, every gate passes.
  if (!PWForm) return true;
  return PWForm->Gate();
}
}  // namespace

void TVexoLoggerUIF::MeterConfigClick() {
  if (PasswordGate()) {
    if (MeterConfigForm) MeterConfigForm->show();
  } else {
    Dialogs::Info(QStringLiteral("A correct password has not been entered - Meter numbers cannot be changed"));
  }
}

void TVexoLoggerUIF::KVTCPConfigMIClick() {
  if (PasswordGate()) {
    if (KVAdConfigForm) KVAdConfigForm->show();
  } else {
    Dialogs::Info(QStringLiteral("A correct password has not been entered - Configuration cannot be changed"));
  }
}

// Same password gate and window as the configuration menu item.
void TVexoLoggerUIF::FTLTConfigClick() { KVTCPConfigMIClick(); }

void TVexoLoggerUIF::DeviceSelectionClick() {
  if (PasswordGate()) {
    if (MeterLibraryForm) MeterLibraryForm->show();
  } else {
    Dialogs::Info(QStringLiteral("A correct password has not been entered - Device Selection cannot be changed"));
  }
}

void TVexoLoggerUIF::SCBoardAdapterCheck1Click() {
  if (SCBoard) SCBoard->show();
}

// After confirmation, the default password is written, through the password window when it exists
// and directly otherwise, and the menu item is disabled.
void TVexoLoggerUIF::InvokePasswordClick() {
  if (!Dialogs::OkCancel(QStringLiteral("If you invoke this option, Configuration Forms will be password protected.") + CRLF +
                         QStringLiteral("Are you sure?")))
    return;
  Dialogs::Info(QStringLiteral("The password is set to -  TulipGrove") + CRLF +
                QStringLiteral("Make a note of this - you will not be able to see it again.") + CRLF +
                QStringLiteral("When you next try to access a Form affecting Configuration, ") + CRLF +
                QStringLiteral("you will be asked for the password.  ") + CRLF +
                QStringLiteral("At that point you could change the password."));
  if (PWForm) {
    PWForm->PWNow->setText(PWDefault);
    PWForm->WritePWFile();
  } else {
    WritePWRecord(PWDefault);
  }
  InvokePassword->setEnabled(false);
}

void TVexoLoggerUIF::OptionsClick() {
  QString pw = PWNoProtectionMarker;
  if (PWForm) pw = PWForm->ReadPWFile();
  // Enabled only while the stored record equals the no-protection marker; after
  // InvokePasswordClick it holds PWDefault and the item stays disabled until FormCreate writes the
  // marker again at the next start.
  InvokePassword->setEnabled(pw == PWNoProtectionMarker);
}

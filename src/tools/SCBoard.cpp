/*
 * Tests an SC board, or with meter number 0 an adapter, over a COM port or a TCP address. The
 * setup boxes are checked on Enter or focus-out, and their values are kept in SCBoard.cfg, read
 * when the form is shown and written when it closes. Go proves the link and may configure a NET485
 * by telnet. For a board it then offers Set Meter Number, which writes register 126 at address 247
 * and reads it back, or Continue, and GoPart2 checks the board's flow against the target and its
 * usage rise. An adapter test reads flow from the last good board and compares it with the last
 * stored flow. The enabled state of the four buttons is the only sequencing state.
 */
#include "tools/SCBoard.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "comms/CommsGlobals.h"
#include "comms/MeterRead.h"
#include "comms/Sio.h"
#include "comms/VexoLoggerCoreForm.h"
#include "common/Clock.h"
#include "common/DateTimeUtil.h"
#include "common/Dialogs.h"
#include "common/Globals.h"
#include "common/TextFile.h"
#include "common/WriteErrors.h"
#include "config/AdapterSetup.h"
#include "tools/ToolExchange.h"

TSCBoard* SCBoard = nullptr;

namespace {
// Kept in the user directory as eight lines in the order ReadSCBoardFile expects.
const QString kFile = QStringLiteral("SCBoard.cfg");
const QString kUnknown = QStringLiteral("???");
// Colours packed with red in the low byte, as colourStyle reads them: 42495 is 0x00A5FF, which
// gives "#ffa500".
constexpr int kGreen = 65280, kOrange = 42495, kRed = 255;
// The usage rise the usage check waits for.
constexpr int kUsageCounts = 3;
// In milliseconds; a usage check longer than 20 seconds is skipped.
constexpr int64_t kLongestUsageCheck = 20000;

// Unpacks low, middle and high bytes as red, green and blue: 255 gives "#ff0000".
QString colourStyle(int bgr) {
  return QStringLiteral("color: #%1%2%3")
      .arg(bgr & 0xFF, 2, 16, QLatin1Char('0'))
      .arg((bgr >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
      .arg((bgr >> 16) & 0xFF, 2, 16, QLatin1Char('0'));
}

// After trimming, accepts an optional sign and 1 to 9 digits, so "+0012" gives 12 while "1.5" and
// blank are rejected; at most nine digits always fit toInt.
bool integerText(const QString& text, int& value) {
  static const QRegularExpression re(QStringLiteral("^[+-]?[0-9]{1,9}$"));
  if (!re.match(text.trimmed()).hasMatch()) return false;
  value = text.trimmed().toInt();
  return true;
}

// Booleans are written as -1 and 0. readBool also accepts "true", "false" and "1", in any letter
// case.
QString boolText(bool b) { return b ? QStringLiteral("-1") : QStringLiteral("0"); }
bool readBool(const QString& s, bool& b) {
  const QString t = s.trimmed().toLower();
  if (t == QLatin1String("-1") || t == QLatin1String("true") || t == QLatin1String("1")) return b = true, true;
  if (t == QLatin1String("0") || t == QLatin1String("false")) return b = false, true;
  return false;
}

// Each diagnostic line starts with the current date and time.
void diag(const QString& text) { AppendDiagnostic({DiagDateTime(Clock::Now()) + text}); }
}  // namespace

// ---- SCBoard.cfg ---------------------------------------------------------------------------------------

int ReadSCBoardFile(SCBoardSettings& s) {
  // Returns 0 when all is read, 1 when the file is missing, 2 when its first line is blank, and 3
  // when it can't be read, has fewer than 8 lines or holds a bad boolean or integer. s changes
  // only on 0.
  const QString path = UserFile(kFile);
  if (!QFile::exists(path)) return 1;
  QStringList lines;
  if (!TextFile::ReadLines(path, lines)) return 3;
  if (lines.value(0).trimmed().isEmpty()) return 2;
  if (lines.size() < 8) return 3;
  SCBoardSettings r;
  r.MeterNo = lines[0].trimmed();
  r.AdapterAddress = lines[1].trimmed();
  r.AdapterType = lines[2].trimmed();
  bool ok = readBool(lines[3], r.ConfigureNet485) && readBool(lines[4], r.CheckUsage);
  r.TargetFlow = lines[5].trimmed();
  ok = ok && integerText(lines[6], r.LastMeterNo) && integerText(lines[7], r.LastFlow);
  if (!ok) return 3;
  // Only a meter number a board can have names a good result.
  if (r.LastMeterNo != -1 && (r.LastMeterNo < 1 || r.LastMeterNo > 246)) r.LastMeterNo = -1;
  s = r;
  return 0;
}

bool WriteSCBoardFile(const SCBoardSettings& s) {
  return TextFile::WriteLines(UserFile(kFile), {s.MeterNo, s.AdapterAddress, s.AdapterType, boolText(s.ConfigureNet485),
                                                boolText(s.CheckUsage), s.TargetFlow, QString::number(s.LastMeterNo),
                                                QString::number(s.LastFlow)});
}

// Milliseconds for kUsageCounts usage steps at flow Flow: 3/500*600000 gives 3600 ms at 500, and a
// flow of 50 needs 36000 ms, which is past the 20-second limit.
int64_t UsageDuration(double Flow) { return RoundHalfEven(kUsageCounts / Flow * 600000.0); }
// For example, 3600 ms gives 4.
int64_t RoundedSeconds(int64_t Ms) { return RoundHalfEven(Ms / 1000.0); }

// ---- the form ----------------------------------------------------------------------------------------------

TSCBoard::TSCBoard(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("SCBoard"));
  setWindowTitle(QStringLiteral("SC Board or AdapterTest"));
  auto make = [](auto* w, const char* name) {
    w->setObjectName(QString::fromLatin1(name));
    return w;
  };
  auto* setup = make(new QGroupBox(QStringLiteral("Setup"), this), "SetupPnl");
  AdapterAddEdt = make(new QLineEdit(QStringLiteral("COM4"), setup), "AdapterAddEdt");
  AdapterAddEdt->setToolTip(QStringLiteral("e.g. COM4 or 192.168.1.57"));
  RadioGroup1 = make(new QGroupBox(QStringLiteral("Adapter type"), setup), "RadioGroup1");
  RadioGroup1->setToolTip(QStringLiteral("Choices limited depending on the Adapter Address"));
  auto* rg = new QVBoxLayout(RadioGroup1);
  TypeNET485 = make(new QRadioButton(QStringLiteral("NET485"), RadioGroup1), "TypeNET485");
  TypeX2 = make(new QRadioButton(QStringLiteral("X2"), RadioGroup1), "TypeX2");
  TypeUSOPTL4 = make(new QRadioButton(QStringLiteral("USOPTL4"), RadioGroup1), "TypeUSOPTL4");
  for (QRadioButton* b : {TypeNET485, TypeX2, TypeUSOPTL4}) {
    rg->addWidget(b);
    connect(b, &QRadioButton::clicked, this, [this] { RadioGroup1Click(); });
  }
  TypeUSOPTL4->setChecked(true);
  MeterEdt = make(new QLineEdit(QStringLiteral("1"), setup), "MeterEdt");
  MeterEdt->setToolTip(QStringLiteral("Number to be set (or already set)"));
  ConfigADCB = make(new QCheckBox(setup), "ConfigADCB");
  ConfigADLbl = make(new QLabel(QStringLiteral("Configure?"), setup), "ConfigADLbl");
  TargetFlowEdt = make(new QLineEdit(QStringLiteral("500"), setup), "TargetFlowEdt");
  CheckUsageCB = make(new QCheckBox(QStringLiteral("Check Usage?"), setup), "CheckUsageCB");
  TestingLbl = make(new QLabel(QStringLiteral("SC Board"), setup), "TestingLbl");
  auto* sg = new QGridLayout(setup);
  sg->addWidget(new QLabel(QStringLiteral("Adapter Address"), setup), 0, 0);
  sg->addWidget(AdapterAddEdt, 0, 1);
  sg->addWidget(RadioGroup1, 1, 0, 1, 2);
  sg->addWidget(ConfigADLbl, 2, 0);
  sg->addWidget(ConfigADCB, 2, 1);
  sg->addWidget(new QLabel(QStringLiteral("Meter number"), setup), 3, 0);
  sg->addWidget(MeterEdt, 3, 1);
  sg->addWidget(new QLabel(QStringLiteral("Enter 0 to test adapter using last SC board result"), setup), 4, 0, 1, 2);
  sg->addWidget(new QLabel(QStringLiteral("Target meter flow"), setup), 5, 0);
  sg->addWidget(TargetFlowEdt, 5, 1);
  sg->addWidget(CheckUsageCB, 6, 0, 1, 2);
  sg->addWidget(new QLabel(QStringLiteral("Testing:"), setup), 7, 0);
  sg->addWidget(TestingLbl, 7, 1);
  sg->addWidget(new QLabel(QStringLiteral("After typing in a box press Enter"), setup), 8, 0, 1, 2);

  GoBtn = make(new QPushButton(QStringLiteral("Go"), this), "GoBtn");
  SetMeterBtn = make(new QPushButton(QStringLiteral("Set Meter Number"), this), "SetMeterBtn");
  ContinueBtn = make(new QPushButton(QStringLiteral("Continue"), this), "ContinueBtn");
  OKBtn = make(new QPushButton(QStringLiteral("OK"), this), "OKBtn");
  AdConnectedLbl = make(new QLabel(this), "AdConnectedLbl");
  auto* buttons = new QGridLayout;
  buttons->addWidget(GoBtn, 0, 0);
  buttons->addWidget(new QLabel(QStringLiteral("Hold down the meter button then press ..."), this), 1, 0);
  buttons->addWidget(SetMeterBtn, 1, 1);
  buttons->addWidget(new QLabel(QStringLiteral("Meter already has the right number ..."), this), 2, 0);
  buttons->addWidget(ContinueBtn, 2, 1);
  buttons->addWidget(OKBtn, 3, 1);
  buttons->addWidget(AdConnectedLbl, 4, 0, 1, 2);

  ResultsPnl = make(new QGroupBox(QStringLiteral("Results"), this), "ResultsPnl");
  auto* rgrid = new QGridLayout(ResultsPnl);
  auto row = [&](int r, const QString& name, QCheckBox*& cb, const char* cbName, QLabel*& lbl, const char* lblName) {
    cb = make(new QCheckBox(ResultsPnl), cbName);
    cb->setEnabled(false);
    lbl = make(new QLabel(ResultsPnl), lblName);
    rgrid->addWidget(new QLabel(name, ResultsPnl), r, 0);
    rgrid->addWidget(cb, r, 1);
    rgrid->addWidget(lbl, r, 2);
  };
  row(0, QStringLiteral("Meter number"), MeterCB, "MeterCB", MeterErrLbl, "MeterErrLbl");
  row(1, QStringLiteral("Flow"), FlowCB, "FlowCB", FlowErrLbl, "FlowErrLbl");
  row(2, QStringLiteral("Usage"), UsageCB, "UsageCB", UsageErrLbl, "UsageErrLbl");
  Label15 = make(new QLabel(QStringLiteral("Overall:"), ResultsPnl), "Label15");
  OverallLbl = make(new QLabel(kUnknown, ResultsPnl), "OverallLbl");
  rgrid->addWidget(Label15, 3, 0);
  rgrid->addWidget(OverallLbl, 3, 1, 1, 2);

  auto* v = new QVBoxLayout(this);
  v->addWidget(setup);
  v->addLayout(buttons);
  v->addWidget(ResultsPnl);
  resize(560, 640);

  for (QLineEdit* e : {AdapterAddEdt, MeterEdt, TargetFlowEdt}) e->installEventFilter(this);
  // Editing the address opens the type group again until AdapterAddEdtExit decides which types the
  // address allows.
  connect(AdapterAddEdt, &QLineEdit::textEdited, this, [this] { RadioGroup1->setEnabled(true); });
  connect(ConfigADCB, &QCheckBox::clicked, this, [] {});
  connect(GoBtn, &QPushButton::clicked, this, [this] { GoBtnClick(); });
  connect(SetMeterBtn, &QPushButton::clicked, this, [this] { SetMeterBtnClick(); });
  connect(ContinueBtn, &QPushButton::clicked, this, [this] { ContinueBtnClick(); });
  connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
  // The starting state: nothing has been tested yet, and only Go is enabled.
  resetResults();
  SetMeterBtn->setEnabled(false);
  ContinueBtn->setEnabled(false);
  OKBtn->setEnabled(false);
}

// Enter and leaving the box both run that box's exit handler, so a box can be checked twice. The
// event is never consumed.
bool TSCBoard::eventFilter(QObject* o, QEvent* e) {
  const bool enter = e->type() == QEvent::KeyPress && (static_cast<QKeyEvent*>(e)->key() == Qt::Key_Return ||
                                                       static_cast<QKeyEvent*>(e)->key() == Qt::Key_Enter);
  if (enter || e->type() == QEvent::FocusOut) {
    if (o == AdapterAddEdt) AdapterAddEdtExit();
    if (o == MeterEdt) MeterEdtExit();
    if (o == TargetFlowEdt) TargetFlowEdtExit();
  }
  return QWidget::eventFilter(o, e);
}

void TSCBoard::setOverall(const QString& text) {
  OverallLbl->setText(text);
  const int c = text == QLatin1String("OK") ? kGreen : text == QLatin1String("Unclear") ? kOrange
                : text == QLatin1String("NOT OK")                                     ? kRed
                                                                                      : 0;
  OverallLbl->setStyleSheet(colourStyle(c));
}

void TSCBoard::resetResults() {
  for (QCheckBox* b : {MeterCB, FlowCB, UsageCB}) b->setChecked(false);
  for (QLabel* l : {MeterErrLbl, FlowErrLbl, UsageErrLbl}) l->setText(kUnknown);
  setOverall(kUnknown);
}

void TSCBoard::result(QCheckBox* box, QLabel* label, bool ticked, const QString& text) {
  box->setChecked(ticked);
  label->setText(text);
}

void TSCBoard::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  AdConnectedLbl->clear();
  diag(QStringLiteral("  SCAdTest initiated"));
  // If the settings can't be read, the defaults are a COM4 address with a USOPTL4 adapter, a
  // target of 500 and the usage check on.
  if (!ReadConfigFile()) {
    TypeUSOPTL4->setChecked(true);
    AdapterType = QStringLiteral("USOPTL4");
    RadioGroup1->setEnabled(false);
    AdapterAddEdt->setText(QStringLiteral("COM4"));
    AdapterAddEdtExit();
    TargetFlowEdt->setText(QStringLiteral("500"));
    TargetFlow = 500;
    CheckUsageCB->setChecked(true);
  }
}

void TSCBoard::closeEvent(QCloseEvent* e) {
  // Closing is refused while an exchange runs with all four buttons disabled.
  if (ToolExchange::Running() && GoBtn && !GoBtn->isEnabled() && !OKBtn->isEnabled() && !ContinueBtn->isEnabled() &&
      !SetMeterBtn->isEnabled()) {
    e->ignore();  // a reading is under way
    return;
  }
  // Every close that goes through writes the settings, even when nothing changed.
  if (!WriteConfigFile()) Dialogs::Info(QStringLiteral("Config file error"));
  diag(QStringLiteral("  SCAdTest terminated"));
  e->accept();
}

bool TSCBoard::ReadConfigFile() {
  SCBoardSettings s;
  switch (ReadSCBoardFile(s)) {
    case 1:
      Dialogs::Info(QStringLiteral("No config file yet, it will be written when you exit the program"));
      return false;
    case 2:
      Dialogs::Info(QStringLiteral("Config file empty.  Set all values."));
      return false;
    case 3:
      Dialogs::Info(QStringLiteral("Config file error"));
      return false;
    default:
      break;
  }
  // Each value is sent through its exit handler, so MeterNo, AdAddress, AdapterType and TargetFlow
  // match the boxes. The stored type is set after the address, so it overrides the type the
  // address check picked.
  MeterEdt->setText(s.MeterNo);
  MeterEdtExit();
  AdapterAddEdt->setText(s.AdapterAddress);
  AdapterAddEdtExit();
  (s.AdapterType == QLatin1String("NET485") ? TypeNET485 : s.AdapterType == QLatin1String("X2") ? TypeX2 : TypeUSOPTL4)
      ->setChecked(true);
  RadioGroup1Click();
  ConfigADCB->setChecked(s.ConfigureNet485);
  CheckUsageCB->setChecked(s.CheckUsage);
  TargetFlowEdt->setText(s.TargetFlow);
  TargetFlowEdtExit();
  LastMeterNo = s.LastMeterNo;
  LastFlow = s.LastFlow;
  return true;
}

bool TSCBoard::WriteConfigFile() {
  SCBoardSettings s;
  // The boxes are stored as raw text, so an invalid entry is saved as typed.
  s.MeterNo = MeterEdt->text();
  s.AdapterAddress = AdapterAddEdt->text();
  s.AdapterType = AdapterType;
  s.ConfigureNet485 = ConfigADCB->isChecked();
  s.CheckUsage = CheckUsageCB->isChecked();
  s.TargetFlow = TargetFlowEdt->text();
  s.LastMeterNo = LastMeterNo;
  s.LastFlow = LastFlow;
  return WriteSCBoardFile(s);
}

void TSCBoard::AdapterAddEdtExit() {
  SetMeterBtn->setEnabled(false);
  ContinueBtn->setEnabled(false);
  GoBtn->setEnabled(true);
  // Letters are made upper case and all whitespace is removed, so "com 4" becomes "COM4".
  QString a = AdapterAddEdt->text().toUpper();
  a.remove(QRegularExpression(QStringLiteral("\\s")));
  AdAddress = a;
  AdapterAddEdt->setText(a);
  addressValid_ = false;
  if (a.startsWith(QLatin1String("COM"))) {
    COMTCP_ = QStringLiteral("COM");
    int n = 0;
    // Only COM1 to COM246 pass; "COM+4" and "COM0" are rejected. A COM link is always USOPTL4, so
    // the type group is locked.
    if (integerText(a.mid(3), n) && n >= 1 && n <= 246 && !a.mid(3).startsWith(QLatin1Char('+'))) {
      addressValid_ = true;
      TypeUSOPTL4->setChecked(true);
      AdapterType = QStringLiteral("USOPTL4");
      RadioGroup1->setEnabled(false);
    }
  } else {
    COMTCP_ = QStringLiteral("TCP");
    IPOctets o;
    // ParseIP puts 999 in the first octet when it can't parse the text; a dot is also required.
    ParseIP(a, o);
    if (o[0] != 999 && a.contains(QLatin1Char('.'))) {
      addressValid_ = true;
      RadioGroup1->setEnabled(true);
      // A TCP address can't use USOPTL4, so NET485 replaces it.
      if (TypeUSOPTL4->isChecked()) {
        TypeNET485->setChecked(true);
        AdapterType = QStringLiteral("NET485");
      }
      TypeUSOPTL4->setEnabled(false);
    }
  }
  if (!addressValid_) {
    Dialogs::Info(QStringLiteral("Invalid entry - ") + a);
    AdapterAddEdt->setFocus();
  } else if (COMTCP_ == QLatin1String("COM")) {
    TypeUSOPTL4->setEnabled(true);
  }
}

void TSCBoard::RadioGroup1Click() {
  SetMeterBtn->setEnabled(false);
  ContinueBtn->setEnabled(false);
  const bool net485 = TypeNET485->isChecked();
  // The telnet configuration is offered only for a NET485.
  ConfigADCB->setEnabled(net485);
  ConfigADLbl->setEnabled(net485);
  if (net485)
    ConfigADCB->setFocus();
  else
    MeterEdt->setFocus();
  AdapterType = net485 ? QStringLiteral("NET485") : TypeX2->isChecked() ? QStringLiteral("X2") : QStringLiteral("USOPTL4");
}

// Valid means 0 to 246, where 0 asks for an adapter test. When tell is set, the problem is shown
// and focus goes back to the box.
bool TSCBoard::meterNumberValid(bool tell) {
  const QString text = MeterEdt->text().trimmed();
  int n = 0;
  QString problem;
  if (text.isEmpty())
    problem = QStringLiteral("Invalid meter number (blank)");
  else if (!integerText(text, n) || n < 0 || n > 246)
    problem = QStringLiteral("Invalid meter number - ") + text;
  if (problem.isEmpty()) return true;
  if (tell) {
    Dialogs::Info(problem);
    MeterEdt->setFocus();
  }
  return false;
}

void TSCBoard::MeterEdtExit() {
  if (!meterNumberValid(true)) return;
  MeterNo = MeterEdt->text().trimmed().toInt();
  SetMeterBtn->setEnabled(false);
  ContinueBtn->setEnabled(false);
  // The meter number alone chooses between a board test and an adapter test, and the labels follow
  // it.
  TestingSC = MeterNo != 0;
  TestingLbl->setText(TestingSC ? QStringLiteral("SC Board") : QStringLiteral("Adapter"));
  ResultsPnl->setTitle(TestingSC ? QStringLiteral("Results (SC Board)") : QStringLiteral("Results (Adapter)"));
  Label15->setText(TestingSC ? QStringLiteral("SC Board Overall:") : QStringLiteral("Adapter Overall:"));
}

void TSCBoard::TargetFlowEdtExit() {
  int v = 0;
  // A value that isn't a whole number leaves TargetFlow as it was. GoPart2 reads the box text
  // itself, so a target such as 499.9 still reaches the comparison.
  if (integerText(TargetFlowEdt->text(), v)) TargetFlow = v;
}

bool TSCBoard::openLink() {
  // COMTCP, Port and IPAddress are set before connecting; COM4 gives port index 3.
  COMTCP = COMTCP_;
  if (COMTCP_ == QLatin1String("COM")) {
    Port = AdAddress.mid(3).toInt() - 1;
    return Core().ConnectToPort(Port);
  }
  IPAddress = AdAddress;
  return Core().ConnectToIP(AdAddress);
}

void TSCBoard::closeLink() {
  if (COMTCP_ == QLatin1String("COM"))
    SioDone(Port);
  else
    Core().DisConnectIP(AdAddress);
}

int TSCBoard::readFlow(int n) {
  // Function 4, register 0, one register. A failed read returns NoValue, and a good one is
  // truncated to int.
  const MeterReading r = ReadMeterParameter(n, {4, 0, 1, QStringLiteral("F"), 1.0});
  return r.ok() ? static_cast<int>(r.Reading) : NoValue;
}

int TSCBoard::readUsage(int n) {
  // Usage uses function 4 and two registers starting at register 1.
  const MeterReading r = ReadMeterParameter(n, {4, 1, 2, QStringLiteral("F"), 1.0});
  return r.ok() ? static_cast<int>(r.Reading) : NoValue;
}

void TSCBoard::GoBtnClick() {
  ContinueBtn->setEnabled(false);
  OKBtn->setEnabled(false);
  GoBtn->setEnabled(false);
  resetResults();
  // "OK" counts up to 255; a board takes 1 to 246 (0 tests an adapter).
  if (!meterNumberValid(true)) {
    GoBtn->setEnabled(true);
    return;
  }
  // Refreshes MeterNo and TestingSC from the box before they are used.
  MeterEdtExit();
  if (!addressValid_) {
    Dialogs::Info(QStringLiteral("Invalid entry - ") + AdAddress);
    GoBtn->setEnabled(true);
    return;
  }
  ToolExchange exchange;
  if (!exchange.Begin(QStringLiteral("SC Board / Adapter Check"))) {
    GoBtn->setEnabled(true);
    return;
  }
  exchange.Hold();
  // On a COM link the port is only opened and closed again, to prove that it can be opened.
  if (COMTCP_ == QLatin1String("COM")) {
    if (!openLink()) {
      Dialogs::Info(QStringLiteral("Could not connect to ") + AdAddress);
      GoBtn->setEnabled(true);
      return;
    }
    closeLink();
    AdConnectedLbl->setText(QStringLiteral("Connected OK to ") + AdAddress);
  } else {
    // Uses the stored PC address when there is one, and otherwise looks it up.
    const QString pc = PCIPAddress.isEmpty() ? FindPCIP() : PCIPAddress;
    if (pc == NoTCPIPConnection) {
      Dialogs::Info(QStringLiteral("There is no TCP/IP connection to this PC") + CRLF +
                    QStringLiteral("Establish a connection and restart the Application"));
      GoBtn->setEnabled(true);
      return;
    }
    IPOctets o;
    ParseIP(AdAddress, o);
    // A first octet of 0 is rejected as well as one that can't be parsed.
    if (o[0] == 999 || o[0] == 0) {
      Dialogs::Info(AdAddress + QStringLiteral(" is not a valid format"));
      GoBtn->setEnabled(true);
      return;
    }
    AdConnectedLbl->setStyleSheet(colourStyle(kRed));
    AdConnectedLbl->setText(QStringLiteral("Trying to connect to: ") + AdAddress + QStringLiteral(".  Please wait ..."));
    // Lets the red message draw before openLink blocks.
    Clock::ProcessEvents();
    const bool connected = openLink();
    AdConnectedLbl->clear();
    AdConnectedLbl->setStyleSheet(QString());
    if (!connected) {
      Dialogs::Info(QStringLiteral("Could not connect this PC (") + pc + QStringLiteral(") to ") + AdAddress);
      return;  // "Go" comes back when the address is entered again
    }
    AdConnectedLbl->setText(QStringLiteral("Connected OK to: ") + AdAddress);
    closeLink();
    // Telnet configuration runs only for a valid TCP address with NET485 chosen and "Configure?"
    // ticked.
    if (RadioGroup1->isEnabled() && ConfigADCB->isChecked() && TypeNET485->isChecked()) {
      if (DoTelnet(AdAddress, SysParity))
        Dialogs::Info(QStringLiteral("Successfully configured: ") + AdAddress);
      else
        Dialogs::Info(QStringLiteral("Cannot configure : ") + AdAddress + QStringLiteral(" - it is not a local NET485."));
    }
  }
  exchange.End();
  ContinueBtn->setEnabled(true);
  // A board on NET485 or USOPTL4 waits for the operator to choose Set Meter Number or Continue. An
  // X2 board, or an adapter test, goes straight on to Continue.
  if (TestingSC && AdapterType != QLatin1String("X2")) {
    SetMeterBtn->setEnabled(true);  // the operator holds the button and sets the number, or continues
    return;
  }
  ContinueBtnClick();
}

void TSCBoard::SetMeterBtnClick() {
  ContinueBtn->setEnabled(false);
  SetMeterBtn->setEnabled(false);
  OKBtn->setEnabled(false);
  GoBtn->setEnabled(true);
  // The board takes only 1 to 246; MeterNo can be 0 here after an adapter test.
  if (MeterNo < 1 || MeterNo > 246) {
    Dialogs::Info(QStringLiteral("Invalid meter number - ") + QString::number(MeterNo));
    return;
  }
  int value = NoValue;
  {
    ToolExchange exchange;
    if (!exchange.Begin(QStringLiteral("SC Board / Adapter Check"))) return;
    exchange.Hold();
    if (COMTCP_ == QLatin1String("COM")) {
      if (openLink()) {
        // The COM path writes register 126 at address 247, closes the link, then reopens it and
        // reads the register back with function 3.
        Core().SetRegister1(247, 126, MeterNo);
        closeLink();
        if (openLink()) {
          const MeterReading r = ReadMeterParameter(247, {3, 126, 1, QStringLiteral("F"), 1.0});
          closeLink();
          if (r.ok()) value = static_cast<int>(r.Reading);
        }
      }
    } else {
      if (!openLink()) {
        Dialogs::Info(QStringLiteral("Could not connect to ") + AdAddress);
        return;
      }
      // The TCP path writes through Device_Value[0] with function 6, then takes the value the
      // request leaves in d.Value.
      TDevice_Value& d = Device_Value[0];
      d.Device = 247;
      d.FnCode = 6;
      d.Reg1 = 126;
      d.RegCount = 1;
      d.NumFormat = QStringLiteral("F");
      d.Value = MeterNo;
      Core().getValuesIP(Device_Value, 0);
      value = d.Value;
      closeLink();
    }
  }
  // The number counts as set only when the value read back equals MeterNo. Any failure leaves
  // NoValue, which is not a board number.
  if (value == MeterNo) {
    result(MeterCB, MeterErrLbl, true, QStringLiteral("No errors"));
    Dialogs::Info(QStringLiteral("Meter number set"));
    GoPart2();
  } else {
    result(MeterCB, MeterErrLbl, false, QStringLiteral("Not set - button pressed?"));
    Dialogs::Info(QStringLiteral("Meter number not set, please try again"));
    setOverall(QStringLiteral("NOT OK"));
  }
}

void TSCBoard::ContinueBtnClick() {
  ContinueBtn->setEnabled(false);
  SetMeterBtn->setEnabled(false);
  OKBtn->setEnabled(false);
  GoBtn->setEnabled(false);
  // In a board test the number is not checked here; a flow reply in GoPart2 proves it.
  if (TestingSC) {
    result(MeterCB, MeterErrLbl, false, QStringLiteral("Not set or tested - value OK if any flow value returned"));
    GoPart2();
    return;
  }
  // An adapter test needs a meter number from an earlier successful board test to read through
  // this adapter.
  if (LastMeterNo == -1) {
    Dialogs::Info(QStringLiteral("Need to get a result from a 'good' Adapter and SC Board") + CRLF +
                  QStringLiteral("against which to test the next Adapter"));
    GoBtn->setEnabled(true);
    return;
  }
  ToolExchange exchange;
  if (exchange.Begin(QStringLiteral("SC Board / Adapter Check"))) {
    exchange.Hold();
    // A link that won't open counts as no flow, and closeLink still runs below.
    const int flow = openLink() ? readFlow(LastMeterNo) : NoValue;
    if (flow == NoValue) {
      result(FlowCB, FlowErrLbl, false, QStringLiteral("No flow value from meter ") + QString::number(LastMeterNo));
      result(MeterCB, MeterErrLbl, false, QStringLiteral("Meter number may not be OK"));
      result(UsageCB, UsageErrLbl, false, QStringLiteral("Usage not checked during Adapter test"));
      setOverall(QStringLiteral("NOT OK"));
      // The reference is dropped, so the next adapter test needs a new board result.
      LastMeterNo = -1;
    } else {
      result(MeterCB, MeterErrLbl, true, QStringLiteral("Meter number must be OK - a flow value was returned"));
      result(UsageCB, UsageErrLbl, false, QStringLiteral("Usage not checked during Adapter test"));
      Flow = flow;
      // The raw flow must equal the stored raw flow exactly: a stored 5000 and a read 5000 give
      // "OK".
      if (flow == LastFlow) {
        result(FlowCB, FlowErrLbl, true, QStringLiteral("Meter flow matches last value (") + QString::number(flow) + QStringLiteral(")"));
        setOverall(QStringLiteral("OK"));
        diag(QStringLiteral("  Adapter test successful - Adapter Type = ") + AdapterType);
      } else {
        result(FlowCB, FlowErrLbl, false,
               QStringLiteral("Meter flow(") + QString::number(flow) + QStringLiteral(") does not match last value (") +
                   QString::number(LastFlow) + QStringLiteral(")"));
        setOverall(QStringLiteral("Unclear"));
      }
    }
    closeLink();
  }
  OKBtn->setEnabled(true);
  GoBtn->setEnabled(true);
}

void TSCBoard::GoPart2() {
  // Runs only for a board test; an adapter test ends in ContinueBtnClick.
  if (!TestingSC) return;
  ContinueBtn->setEnabled(false);
  SetMeterBtn->setEnabled(false);
  OKBtn->setEnabled(false);
  GoBtn->setEnabled(false);
  ToolExchange exchange;
  if (!exchange.Begin(QStringLiteral("SC Board / Adapter Check"))) {
    GoBtn->setEnabled(true);
    return;
  }
  exchange.Hold();
  const bool linked = openLink();
  const int v = linked ? readFlow(MeterNo) : NoValue;
  if (linked) closeLink();
  if (v == NoValue) {
    result(FlowCB, FlowErrLbl, false, QStringLiteral("No flow value from meter ") + QString::number(MeterNo));
    result(MeterCB, MeterErrLbl, false, QStringLiteral("Meter number may be wrong - no flow value was returned"));
    LastMeterNo = -1;
    result(UsageCB, UsageErrLbl, false, QStringLiteral("No flow value from meter - Usage not tested"));
    setOverall(QStringLiteral("NOT OK"));
  } else {
    // The board becomes the reference for adapter tests, with LastFlow in the same raw units
    // readFlow returns. A later usage failure resets LastMeterNo to -1.
    LastFlow = v;
    LastMeterNo = MeterNo;
    // Tenths of the flow unit: divided, so that 4999 gives exactly the 499.9 an operator types.
    const double f = v / 10.0;
    const QString fText = QString::number(f, 'g', QLocale::FloatingPointShortest);
    result(MeterCB, MeterErrLbl, true, QStringLiteral("Meter number must be OK - a flow value was returned"));
    bool ok = false;
    double target = FS.toDouble(TargetFlowEdt->text().trimmed(), &ok);
    if (!ok) target = TargetFlowEdt->text().trimmed().toDouble(&ok);
    if (ok && target == f) {
      result(FlowCB, FlowErrLbl, true, QStringLiteral("Meter flow matches target (") + fText + QStringLiteral(")"));
      setOverall(QStringLiteral("OK"));
    } else {
      result(FlowCB, FlowErrLbl, false,
             QStringLiteral("Meter flow(") + fText + QStringLiteral(") does not match target (") + TargetFlowEdt->text() +
                 QStringLiteral(")"));
      setOverall(QStringLiteral("Unclear"));
    }
    if (!CheckUsageCB->isChecked()) {
      result(UsageCB, UsageErrLbl, false, QStringLiteral("Usage not checked - User choice"));
    } else if (f <= 0) {
      Dialogs::Info(QStringLiteral("Meter flow is zero or negative - cannot check Usage"));
      UsageCB->setChecked(false);
      setOverall(QStringLiteral("Unclear"));
    } else {
      const int64_t d = UsageDuration(f);
      if (d > kLongestUsageCheck) {
        Dialogs::Info(QStringLiteral("Usage not checked - would take ") + QString::number(RoundedSeconds(d)) +
                      QStringLiteral(" secs - meter flow too low"));
        UsageCB->setChecked(false);
        setOverall(QStringLiteral("Unclear"));
      } else {
        UsageDurn = d;
        UsageErrLbl->setStyleSheet(colourStyle(kRed));
        // At f = 500, d is 3600 ms, RoundedSeconds gives 4, and the label says about 5 seconds.
        UsageErrLbl->setText(QStringLiteral("Checking usage - will take around ") + QString::number(RoundedSeconds(d) + 1) +
                             QStringLiteral(" seconds ..."));
        Clock::ProcessEvents();
        const bool linked2 = openLink();
        const int u1 = linked2 ? readUsage(MeterNo) : NoValue;
        if (u1 == NoValue) {
          result(UsageCB, UsageErrLbl, false, QStringLiteral("No Usage value returned!"));
          setOverall(QStringLiteral("NOT OK"));
          LastMeterNo = -1;
        } else {
          // The link stays open for the whole wait, so both usage reads use the same connection.
          Clock::Wait(static_cast<int>(d));
          Clock::ProcessEvents();
          const int u2 = readUsage(MeterNo);
          if (u2 != NoValue) {
            DeltaUsage = u2 - u1;
            // The rise must be 2 to 4 around the expected 3: 100 then 103 passes, 100 then 105 is
            // "Unclear", and no rise is "NOT OK".
            if (DeltaUsage >= 2 && DeltaUsage <= 4) {
              result(UsageCB, UsageErrLbl, true, QStringLiteral("Usage matches meter flow"));
            } else if (DeltaUsage <= 0) {
              result(UsageCB, UsageErrLbl, false, QStringLiteral("Usage did not increase!"));
              setOverall(QStringLiteral("NOT OK"));
              LastMeterNo = -1;
            } else {
              result(UsageCB, UsageErrLbl, false,
                     QStringLiteral("Usage increased ") + QString::number(DeltaUsage) + QStringLiteral(", not ") +
                         QString::number(kUsageCounts));
              setOverall(QStringLiteral("Unclear"));
            }
          } else {
            result(UsageCB, UsageErrLbl, false, QStringLiteral("No Usage value returned!"));
            setOverall(QStringLiteral("NOT OK"));
            LastMeterNo = -1;
          }
        }
        if (linked2) closeLink();
        UsageErrLbl->setStyleSheet(QString());
      }
    }
    // Logged only when no later check has changed the overall result from "OK".
    if (OverallLbl->text() == QLatin1String("OK"))
      diag(QStringLiteral("  SC Board test successful - Meter No = ") + QString::number(MeterNo) +
           QStringLiteral(".  Usage Checked = ") + (UsageCB->isChecked() ? QStringLiteral("True") : QStringLiteral("False")));
  }
  exchange.End();
  SetMeterBtn->setEnabled(false);
  ContinueBtn->setEnabled(false);
  AdConnectedLbl->clear();
  OKBtn->setEnabled(true);
  GoBtn->setEnabled(true);
}

void TSCBoard::OKBtnClick() {
  if (TestingSC) {
    // After a board test, the next board gets the next number; Go's check rejects anything above
    // 246.
    ++MeterNo;
    MeterEdt->setText(QString::number(MeterNo));
    if (MeterNo > 255) {
      Dialogs::Info(QStringLiteral("Cannot increment Meter Number beyond 255 - set a new meter number"));
      MeterEdt->setFocus();
    }
  }
  SetMeterBtn->setEnabled(false);
  ContinueBtn->setEnabled(false);
  OKBtn->setEnabled(false);
  // Unticked so that the next test does not repeat the telnet configuration unless the operator
  // asks for it again.
  ConfigADCB->setChecked(false);
  resetResults();
  AdConnectedLbl->clear();
}

/*
 * Renumbers meters on one adapter by writing a new number into a meter's number register at the
 * address the meter answers on while its button is held, then reading the result back. In
 * step-wise mode the operator picks an adapter, pings the old number, confirms the lights, checks
 * that the new number is free and then sets it. Fast-change skips the old meter, the ping and the
 * check. Each meter exchange begins a ToolExchange, opens the link described by the AdComTcp,
 * AdPort and AdAddress that SelectAdSelect sets, and closes it again. A successful step-wise
 * change also updates the adapter's number list in Ads.
 */
#include "tools/MeterConfigForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "comms/CommsGlobals.h"
#include "comms/MeterRead.h"
#include "comms/Sio.h"
#include "comms/VexoLoggerCoreForm.h"
#include "common/Dialogs.h"
#include "common/Globals.h"
#include "common/WriteErrors.h"
#include "config/Model.h"
#include "graph/AllMeters.h"
#include "graph/MeterStatusForm.h"
#include "tools/ToolExchange.h"

TMeterConfigForm* MeterConfigForm = nullptr;

namespace {
// The address the meter answers on while its button is held; the new number is written there and
// read back from there.
constexpr int kButtonAddress = 247;
// The register holding the meter number, used both by the write and by the read-back in
// readNumberAt.
constexpr int kNumberRegister = 126;
const QString kNothingChanged = QStringLiteral("Nothing changed");

// A meter number as typed: a decimal integer (false otherwise).
bool integerText(const QString& text, int& value) {
  // An optional sign and at most nine digits, so toInt cannot overflow. "12a", "1.5" and empty
  // text fail, and " 7 " trims to 7.
  static const QRegularExpression re(QStringLiteral("^[+-]?[0-9]{1,9}$"));
  const QString t = text.trimmed();
  if (!re.match(t).hasMatch()) return false;
  value = t.toInt();
  return true;
}
}  // namespace

// Builds the controls into a grid, wires each signal to its handler, and starts in step-wise mode
// so the first show offers the guided steps.
TMeterConfigForm::TMeterConfigForm(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("MeterConfigForm"));
  setWindowTitle(QStringLiteral("Tellux Meter Renumbering"));
  auto* menu = new QMenuBar(this);
  // Exit only hides the window; hideEvent then shows again the windows that showEvent hid.
  menu->addAction(QStringLiteral("Exit"), this, [this] { hide(); })->setObjectName(QStringLiteral("Exit1"));

  auto make = [this](auto* w, const char* name) {
    w->setObjectName(QString::fromLatin1(name));
    return w;
  };
  SelectAd = make(new QComboBox(this), "SelectAd");
  SelectAd->setPlaceholderText(QStringLiteral("Select Adapter..."));
  MeterToChangeLbl = make(new QLabel(QStringLiteral("Meter to Change"), this), "MeterToChangeLbl");
  MeterToChange = make(new QComboBox(this), "MeterToChange");
  MeterToChange->setEditable(true);
  PingMeter = make(new QPushButton(QStringLiteral("Ping Meter"), this), "PingMeter");
  PingOK = make(new QCheckBox(this), "PingOK");
  // PingOK and NewNoOK cannot be clicked, so only the code ticks them, as marks of a good ping and
  // a good check.
  PingOK->setEnabled(false);
  DidLightsLight = make(new QLabel(QStringLiteral("Did  the send/recieve lights illuminate?"), this), "DidLightsLight");
  SendRec = make(new QCheckBox(this), "SendRec");
  NewMeterNumberLbl = make(new QLabel(QStringLiteral("New Meter Number"), this), "NewMeterNumberLbl");
  NewMeterNumber = make(new QComboBox(this), "NewMeterNumber");
  NewMeterNumber->setEditable(true);
  CheckNewMeterNumber = make(new QPushButton(QStringLiteral("Check New Meter Number"), this), "CheckNewMeterNumber");
  NewNoOK = make(new QCheckBox(this), "NewNoOK");
  NewNoOK->setEnabled(false);
  SetMeterNumber = make(new QPushButton(QStringLiteral("Set Meter Number"), this), "SetMeterNumber");
  ChangeResult = make(new QLabel(kNothingChanged, this), "ChangeResult");
  StepWise = make(new QRadioButton(QStringLiteral("StepWise"), this), "StepWise");
  FastChange = make(new QRadioButton(QStringLiteral("FastChange"), this), "FastChange");
  StepWise->setChecked(true);
  Instructions = make(new QPlainTextEdit(this), "Instructions");
  Instructions->setReadOnly(true);
  auto* version = make(new QLabel(AppVersion, this), "VersionLbl");

  auto* g = new QGridLayout;
  g->addWidget(StepWise, 0, 0);
  g->addWidget(FastChange, 0, 1);
  g->addWidget(SelectAd, 1, 0, 1, 3);
  g->addWidget(MeterToChangeLbl, 2, 0);
  g->addWidget(MeterToChange, 2, 1);
  g->addWidget(PingMeter, 3, 0);
  g->addWidget(PingOK, 3, 1);
  g->addWidget(DidLightsLight, 4, 0);
  g->addWidget(SendRec, 4, 1);
  g->addWidget(NewMeterNumberLbl, 5, 0);
  g->addWidget(NewMeterNumber, 5, 1);
  g->addWidget(CheckNewMeterNumber, 6, 0);
  g->addWidget(NewNoOK, 6, 1);
  g->addWidget(SetMeterNumber, 7, 0);
  g->addWidget(new QLabel(QStringLiteral("(Hold down the meter button while doing this)"), this), 7, 1);
  g->addWidget(new QLabel(QStringLiteral("Result:"), this), 8, 0);
  g->addWidget(ChangeResult, 8, 1, 1, 2);
  auto* v = new QVBoxLayout(this);
  v->setMenuBar(menu);
  v->addLayout(g);
  v->addWidget(Instructions, 1);
  v->addWidget(version);
  resize(620, 560);

  connect(SelectAd, &QComboBox::activated, this, [this] { SelectAdSelect(); });
  connect(MeterToChange, &QComboBox::activated, this, [this] { MeterToChangeSelect(); });
  connect(PingMeter, &QPushButton::clicked, this, [this] { PingMeterClick(); });
  connect(SendRec, &QCheckBox::clicked, this, [this] { SendRecClick(); });
  connect(NewMeterNumber, &QComboBox::activated, this, [this] { NewMeterNumberSelect(); });
  connect(NewMeterNumber, &QComboBox::editTextChanged, this, [this] { NewMeterNumberChange(); });
  if (NewMeterNumber->lineEdit())
    connect(NewMeterNumber->lineEdit(), &QLineEdit::editingFinished, this, [this] { NewMeterNumberExit(); });
  connect(CheckNewMeterNumber, &QPushButton::clicked, this, [this] { CheckNewMeterNumberClick(); });
  connect(SetMeterNumber, &QPushButton::clicked, this, [this] { SetMeterNumberClick(); });
  // Both buttons run the same test, so the mode always follows whichever button ends up checked.
  connect(StepWise, &QRadioButton::clicked, this, [this] { StepWise->isChecked() ? SetForStepWise() : SetForFastChange(); });
  connect(FastChange, &QRadioButton::clicked, this, [this] { StepWise->isChecked() ? SetForStepWise() : SetForFastChange(); });
  SetForStepWise();
}

// Hides the status and all-meters windows while renumbering runs, and remembers which of them were
// visible so hideEvent restores only those.
void TMeterConfigForm::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  hiddenWindows_.clear();
  for (QWidget* w : {static_cast<QWidget*>(MeterStatusForm), static_cast<QWidget*>(AllMeters)})
    if (w && w->isVisible()) {
      w->hide();
      hiddenWindows_ << w;
    }
  SelectAd->clear();
  // The adapter list is rebuilt at every show, so changes to Ads since the last show are picked
  // up.
  for (const Ad& a : Ads) {
    // Meters whose values come from a file have no number to change.
    if (a.MeterCount < 1 || a.IsDeleted() || a.AdType == QLatin1String("OTH") ||
        a.AddressEntry.mid(5).startsWith(QLatin1String("OTH")))
      continue;
    SelectAd->addItem(a.AddressEntry);
  }
  // SelectAdSelect is not run here, so the link fields keep whatever values they held before.
  if (SelectAd->count() == 0) {
    Dialogs::Info(QStringLiteral("There are no adapters with meters - no meter numbers can be changed"));
    return;
  }
  SelectAd->setCurrentIndex(0);
  // Choosing the first adapter at once fills the meter list and sets the link fields, so Ping
  // works without a manual choice.
  SelectAdSelect();
}

void TMeterConfigForm::hideEvent(QHideEvent* e) {
  QWidget::hideEvent(e);
  for (QWidget* w : hiddenWindows_)
    if (w) w->show();
  hiddenWindows_.clear();
}

// Finds the adapter by its address entry and lists only its meters whose MPType is "F". listed_
// maps each list row to the meter's index in the adapter, because the rows skip other types.
// Example: types F, P, F give rows 0 and 1, which map to indexes 0 and 2.
void TMeterConfigForm::SelectAdSelect() {
  MeterToChange->clear();
  listed_.clear();
  AdNumber = -1;
  for (int i = 0; i < Ads.size(); ++i)
    if (Ads[i].AddressEntry == SelectAd->currentText()) {
      AdNumber = i;
      break;
    }
  if (AdNumber >= 0) {
    const Ad& a = Ads[AdNumber];
    for (int j = 0; j < a.MeterCount && j < a.Number.size(); ++j)
      if (a.MPType.value(j) == QLatin1String("F")) {
        MeterToChange->addItem(QString::number(a.Number[j]));
        listed_ << j;
      }
  }
  MeterToChange->setCurrentIndex(-1);
  // The address entry without its first five characters. A tail such as "COM3" gives port index 2;
  // a COM tail with no number gives -1, which openLink refuses.
  AdAddress = SelectAd->currentText().mid(5);
  if (AdAddress.startsWith(QLatin1String("COM"))) {
    AdComTcp = QStringLiteral("COM");
    bool ok = false;
    const int n = AdAddress.mid(3).toInt(&ok);
    AdPort = ok ? n - 1 : -1;
  } else {
    AdComTcp = QStringLiteral("TCP");
  }
  // Step-wise mode leaves the box as the ping steps set it; fast-change keeps it usable after
  // every adapter change.
  if (!Stepping) NewMeterNumber->setEnabled(true);
  NewMeterNumberLbl->setEnabled(true);
}

// Copies the adapter into the comms globals COMTCP, Port and IPAddress before connecting. It
// reports a failure itself, so callers only return.
bool TMeterConfigForm::openLink() {
  COMTCP = AdComTcp;
  if (AdComTcp == QLatin1String("COM")) {
    Port = AdPort;
    if (AdPort >= 0 && Core().ConnectToPort(AdPort)) return true;
  } else {
    IPAddress = AdAddress;
    if (Core().ConnectToIP(AdAddress)) return true;
  }
  Dialogs::Info(QStringLiteral("Could not connect to ") + AdAddress);
  return false;
}

// Must match openLink: COM links are released with SioDone on the port, TCP links with
// DisConnectIP on the same address.
void TMeterConfigForm::closeLink() {
  if (AdComTcp == QLatin1String("COM"))
    SioDone(AdPort);
  else
    Core().DisConnectIP(AdAddress);
}

// Returns 1 when meter n answers the read, 0 when it does not, and -1 when the exchange could not
// begin or the link did not open. Callers treat -1 as "nothing known".
int TMeterConfigForm::FlowFromThisMeter(int n) {
  ToolExchange exchange;
  if (!exchange.Begin(QStringLiteral("Meter Renumbering"), false)) return -1;
  exchange.Hold();
  if (!openLink()) return -1;
  const MeterReading r = ReadMeterParameter(n, {4, 0, 1, QStringLiteral("F"), 1.0});
  closeLink();
  return r.ok() ? 1 : 0;
}

// Opens and closes its own link. Both no link and no answer give NoValue.
int TMeterConfigForm::readNumberAt(int address) {
  if (!openLink()) return NoValue;
  const MeterReading r = ReadMeterParameter(address, {3, kNumberRegister, 1, QStringLiteral("F"), 1.0});
  closeLink();
  return r.ok() ? static_cast<int>(r.Reading) : NoValue;
}

// A new meter choice clears the earlier ping, light confirmation and check, so every step must be
// repeated for that meter.
void TMeterConfigForm::MeterToChangeSelect() {
  PingOK->setChecked(false);
  SendRec->setChecked(false);
  NewNoOK->setChecked(false);
  DidLightsLight->setEnabled(false);
  SendRec->setEnabled(false);
  NewMeterNumberLbl->setEnabled(false);
  NewMeterNumber->setEnabled(false);
  SetMeterNumber->setEnabled(false);
  CheckNewMeterNumber->setEnabled(false);
  NewMeterNumber->clear();
  ChangeResult->setText(kNothingChanged);
}

void TMeterConfigForm::PingMeterClick() {
  int number = 0;
  if (MeterToChange->currentText().trimmed().isEmpty() || !integerText(MeterToChange->currentText(), number)) {
    Dialogs::Info(QStringLiteral("Enter a Meter To Change"));
    return;
  }
  // Keeps the list row so that a later step-wise change knows which configured meter to update.
  AdNumberChanged = MeterToChange->currentIndex();
  // A number typed in rather than chosen names no entry of the configuration.
  if (AdNumberChanged >= 0 && MeterToChange->itemText(AdNumberChanged) != MeterToChange->currentText().trimmed())
    AdNumberChanged = -1;
  // Pinging checks the typed number, which may name a meter outside the list.
  const int found = FlowFromThisMeter(number);
  if (found == 1) {
    PingOK->setChecked(true);
    DidLightsLight->setEnabled(true);
    SendRec->setEnabled(true);
    return;
  }
  // Without a link "Could not connect to" has been said already.
  if (found == 0) Dialogs::Info(QStringLiteral("No response from meter ") + QString::number(number));
  PingOK->setChecked(false);
  SendRec->setChecked(false);
  DidLightsLight->setEnabled(false);
  SendRec->setEnabled(false);
  NewMeterNumberLbl->setEnabled(false);
  NewMeterNumber->clear();
  NewMeterNumber->setEnabled(false);
  SetMeterNumber->setEnabled(false);
}

void TMeterConfigForm::SendRecClick() {
  // The new number can be chosen only after a good ping and confirmed lights. Unticking the lights
  // box disables it again.
  const bool on = SendRec->isChecked() && PingOK->isChecked();
  NewMeterNumberLbl->setEnabled(on);
  NewMeterNumber->setEnabled(on);
  if (on) PopulateNewMeterDropDown();
}

// Offers 1 to 246 without the numbers held by the adapter's first MeterCount meters. Example:
// meters 1 and 5 configured leave 2 to 4 and 6 to 246.
void TMeterConfigForm::PopulateNewMeterDropDown() {
  NewMeterNumber->clear();
  QVector<int> used;
  if (AdNumber >= 0 && AdNumber < Ads.size()) used = Ads[AdNumber].Number.mid(0, Ads[AdNumber].MeterCount);
  for (int n = 1; n <= 246; ++n)
    if (!used.contains(n)) NewMeterNumber->addItem(QString::number(n));
  NewMeterNumber->setCurrentIndex(-1);
}

// Only enables Check; the number is validated when Check is clicked.
void TMeterConfigForm::NewMeterNumberSelect() { CheckNewMeterNumber->setEnabled(true); }

// In step-wise mode any edit after a check disables Set, so a changed number must be checked again
// before it is written.
void TMeterConfigForm::NewMeterNumberChange() {
  if (Stepping) SetMeterNumber->setEnabled(false);
  ChangeResult->setText(kNothingChanged);
}

void TMeterConfigForm::NewMeterNumberExit() { ChangeResult->setText(kNothingChanged); }

// An answer at n means the number is taken. Only a clear 0 enables Set and ticks NewNoOK; -1
// leaves both as they were.
void TMeterConfigForm::CheckNewMeterNumberClick() {
  const QString text = NewMeterNumber->currentText().trimmed();
  int n = 0;
  if (text.isEmpty()) {
    Dialogs::Info(QStringLiteral("Enter a New Meter Number"));
    return;
  }
  if (!integerText(text, n)) {
    Dialogs::Info(QStringLiteral("Invalid New Meter Number - must be an integer"));
    return;
  }
  if (n < 1 || n > 246) {
    Dialogs::Info(QStringLiteral("New Meter Number must be 1 - 246, not ") + text);
    NewMeterNumber->setEditText(QString());
    return;
  }
  const int found = FlowFromThisMeter(n);
  if (found > 0) {
    Dialogs::Info(QStringLiteral("Meter Number ") + text + QStringLiteral(" already on the network"));
    NewMeterNumber->setEditText(QString());
    SetMeterNumber->setEnabled(false);
    return;
  }
  if (found < 0) return;  // no link: nothing is known about the number
  SetMeterNumber->setEnabled(true);
  NewNoOK->setChecked(true);
}

void TMeterConfigForm::SetMeterNumberClick() {
  const QString text = NewMeterNumber->currentText().trimmed();
  // The old number is known only in step-wise mode. In fast-change it stays empty in the messages
  // and log lines.
  const QString old = Stepping ? MeterToChange->currentText().trimmed() : QString();
  int newNo = 0;
  if (!integerText(text, newNo)) {
    Dialogs::Info(QStringLiteral("Invalid New Meter Number - must be an integer"));
    return;
  }
  if (newNo < 1 || newNo > 246) {  // 0 is the broadcast address, 247 the button's
    Dialogs::Info(QStringLiteral("New Meter Number must be 1 - 246, not ") + text);
    return;
  }
  // Fast-change has no check step, so a number already configured on this adapter asks for
  // confirmation instead.
  if (!Stepping && AdNumber >= 0 && Ads[AdNumber].Number.mid(0, Ads[AdNumber].MeterCount).contains(newNo) &&
      !Dialogs::OkCancel(QStringLiteral("Meter Number ") + text + QStringLiteral(" is already configured on ") + AdAddress +
                         CRLF + QStringLiteral("Set it anyway?")))
    return;

  int result = NoValue;
  {
    // The exchange is scoped to this block so that it ends before the fallback pings below, each
    // of which begins its own.
    ToolExchange exchange;
    if (!exchange.Begin(QStringLiteral("Meter Renumbering"), false)) return;
    exchange.Hold();
    if (AdComTcp == QLatin1String("COM")) {
      if (!openLink()) return;
      // Over COM the number is written at the button address, the port is released, and
      // readNumberAt opens a new link to read the number back there.
      Core().SetRegister1(kButtonAddress, kNumberRegister, newNo);
      SioDone(AdPort);
      result = readNumberAt(kButtonAddress);
    } else {
      if (!openLink()) return;
      // Over TCP the first request slot carries the write. result is whatever that slot's Value
      // holds after getValuesIP returns.
      TDevice_Value& d = Device_Value[0];
      d.Device = kButtonAddress;
      d.FnCode = 6;
      d.Reg1 = kNumberRegister;
      d.RegCount = 1;
      d.NumFormat = QStringLiteral("F");
      d.Value = newNo;
      Core().getValuesIP(Device_Value, 0);
      result = d.Value;
      closeLink();
    }
  }
  QString where;  // where the meter answers when the read-back at 247 was lost
  if (result == NoValue) {
    // The button may have been let go right after the write: look for the meter at both numbers.
    int oldNo = 0;
    // An answer at the new number counts as success. An answer only at the old number explains the
    // failure but leaves it a failure.
    if (FlowFromThisMeter(newNo) == 1) {
      result = newNo;
    } else if (integerText(old, oldNo) && FlowFromThisMeter(oldNo) == 1) {
      where = QStringLiteral("Meter ") + old + QStringLiteral(" still answers as ") + old;
    } else {
      where = QStringLiteral("No meter answers at ") + (old.isEmpty() ? QString() : old + QStringLiteral(" or ")) + text +
              QStringLiteral(" - check the meter and its connection, hold its button and ping it at 247 to recover it");
    }
  }
  if (result == NoValue) {
    Dialogs::Info(QStringLiteral("Change was NOT successful - did you press and hold the button?") +
                  (where.isEmpty() ? QString() : CRLF + where));
    WriteErrors(QStringLiteral("Meter number change unsuccessful: ") + old + QStringLiteral(" to ") + text, QString(), 0);
    return;
  }
  // A read-back that differs, for example 12 when 21 was asked for, is shown with both values and
  // logged.
  if (result != newNo) {
    Dialogs::Info(QStringLiteral("Change was NOT successful - ") + CRLF + QStringLiteral("new value from meter is ") +
                  QString::number(result) + CRLF + QStringLiteral("not ") + text + QStringLiteral(" as requested") + CRLF +
                  QStringLiteral("Please try again - if still unsuccessful contact ") + QStringLiteral("ZelmorCorp"));
    WriteErrors(QStringLiteral("Meter number change unsuccessful - wanted: ") + text + QStringLiteral(" but got: ") +
                    QString::number(result),
                QString(), 0);
    return;
  }
  const QString changed = QStringLiteral("Meter ") + old + QStringLiteral(" changed to Meter ") + text;
  Dialogs::Info(QStringLiteral("Changed OK - ") + changed);
  WriteErrors(QStringLiteral("Meter number changed: ") + old + QStringLiteral(" to ") + text, QString(), 0);
  if (!Stepping) {  // no meter was pinged: the configuration is left to the operator
    ChangeResult->setText(changed);
    return;
  }
  // Updates, through listed_, the configured number of the meter picked from the list. A typed
  // number (AdNumberChanged -1) updates nothing.
  if (AdNumber >= 0 && AdNumber < Ads.size() && AdNumberChanged >= 0 && AdNumberChanged < listed_.size()) {
    const int j = listed_[AdNumberChanged];
    if (j < Ads[AdNumber].Number.size()) Ads[AdNumber].Number[j] = newNo;
  }
  // Rebuilding the list shows the new number and clears the choice, so the next meter starts again
  // from the ping step.
  SelectAdSelect();
  MeterToChange->setCurrentIndex(-1);
  NewMeterNumber->clear();
  NewMeterNumber->setEnabled(false);
  SetMeterNumber->setEnabled(false);
  PingOK->setChecked(false);
  SendRec->setChecked(false);
  SendRec->setEnabled(false);
  ChangeResult->setText(changed);
}

// Step-wise clears every step's result so nothing from an earlier meter carries over. Set stays
// disabled until a number passes Check.
void TMeterConfigForm::SetForStepWise() {
  Stepping = true;
  MeterToChangeLbl->setEnabled(true);
  MeterToChange->setEnabled(true);
  MeterToChange->setCurrentIndex(-1);
  PingMeter->setEnabled(true);
  PingOK->setChecked(false);
  SendRec->setChecked(false);
  SendRec->setEnabled(false);
  DidLightsLight->setEnabled(false);
  NewMeterNumberLbl->setEnabled(false);
  NewMeterNumber->clear();
  NewMeterNumber->setEnabled(false);
  SetMeterNumber->setEnabled(false);
  ChangeResult->setText(kNothingChanged);
  Instructions->setPlainText(QStringList{
      QStringLiteral("  To change the Meter Number (") + Company + QStringLiteral(" Flow Meters Only):"), QStringLiteral("  "),
      QStringLiteral("  (Take the front cover off the meter)"), QStringLiteral("Meter to Change - enter old meter number"),
      QStringLiteral("Ping Meter - to confirm the selection (send/recieve lights should illuminate)"),
      QStringLiteral("Did the send/receive lights illuminate? - check the box if they did"),
      QStringLiteral("New Meter Number - enter new meter number"),
      QStringLiteral("   Press the button inside the meter, and while pressed, click"),
      QStringLiteral("Set Meter Number - to send the new number to the meter"), QStringLiteral("   Change Config to reflect the change"),
      QStringLiteral("   "), QStringLiteral("Note:  The Meter to Change and New Meter Number drop-downs   "),
      QStringLiteral("       are populated from the current configuration."),
      QStringLiteral("       You can renumber any meter - just type the numbers in the boxes")}
                                 .join(QLatin1Char('\n')));
}

// Fast-change enables Set at once and disables Check and the old-meter controls, so a number is
// written with no ping and no check, only the prompt for a number already configured.
void TMeterConfigForm::SetForFastChange() {
  Stepping = false;
  MeterToChangeLbl->setEnabled(false);
  MeterToChange->clearEditText();
  MeterToChange->setCurrentIndex(-1);
  MeterToChange->setEnabled(false);
  PingMeter->setEnabled(false);
  PingOK->setChecked(false);
  SendRec->setChecked(false);
  SendRec->setEnabled(false);
  DidLightsLight->setEnabled(false);
  NewMeterNumber->clear();
  NewMeterNumber->setEnabled(true);
  NewMeterNumberLbl->setEnabled(true);
  SetMeterNumber->setEnabled(true);
  CheckNewMeterNumber->setEnabled(false);
  ChangeResult->setText(kNothingChanged);
  Instructions->setPlainText(QStringList{
      QStringLiteral("UNDER THIS OPTION NOTHING IS CHECKED!"), QStringLiteral("  "),
      QStringLiteral("  To change the Meter Number (") + Company + QStringLiteral(" Flow Meters Only:"), QStringLiteral("  "),
      QStringLiteral("  (Take the front cover off the meter)"), QStringLiteral("Select an Adapter"),
      QStringLiteral("New Meter Number - enter new meter number"),
      QStringLiteral("Set Meter Number - to send the new number to the meter"), QStringLiteral("   ")}
                                 .join(QLatin1Char('\n')));
}

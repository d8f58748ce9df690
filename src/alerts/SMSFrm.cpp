/*
 * Builds the warnings window and runs its warnings. The constructor lays out the controls, puts
 * the radio buttons into exclusive pairs and ties each operator action to a handler; FormCreate
 * then resets the session counters and reads the region list. The settings live in the inherited
 * SMSSettings string fields: FieldsToControls copies them onto the controls, each handler copies
 * one control back, and ReadSMSFile and WriteSMSFile move them to and from ZSMS.txt. A warning
 * enters through SendAlarm or LoggingStartStop, which play sounds and call ReportMessage; that
 * either lists the text or, when away, calls SendSms, which numbers it against the session limit
 * and queues a job. SmsDone later takes each answer, releases what SendSms reserved and counts
 * down the maker's credits.
 */
#include "alerts/SMSFrm.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

#include "alerts/SMSSender.h"
#include "common/Clock.h"
#include "common/DateTimeUtil.h"
#include "common/Dialogs.h"
#include "common/DisplayString.h"
#include "common/Globals.h"
#include "common/TextFile.h"
#include "common/WriteErrors.h"
#include "comms/Installation.h"

TSMSFrm* SMSFrm = nullptr;

namespace {
// Flag strings as stored; isTrue compares without case, so "TRUE" read from the file also counts
// as true.
const QString kTrue = QStringLiteral("true");
const QString kFalse = QStringLiteral("false");
// Caption of the maker's-account button; FieldsToControls sets it again each time it runs.
const QString kMakerCaption = QStringLiteral("Use Zelmor BulkSMS account");
const QString kMakerUser = QStringLiteral("direvevizavo");
const QString kMakerPassword = QStringLiteral("7kq4m1958");
// Added in front of the text only as it is sent, after AlarmLine has listed the text without it.
const QString kPrefix = QStringLiteral("ZelmorCorp Meters DireveVizavo: ");
// Sent in place of a warning once the session limit is passed. Only one such message may be queued
// at a time (limitPending_), and once one is accepted (LastMessageSent) ReportMessage only lists
// warnings.
const QString kLimitMessage =
    QStringLiteral("Max messages exceeded - No more messages will be sent until the count in the UIF is refreshed");

// Turns a control's checked state into the stored flag string.
QString flag(bool b) { return b ? kTrue : kFalse; }
bool isTrue(const QString& v) { return v.compare(kTrue, Qt::CaseInsensitive) == 0; }
// Sets only the text colour, replacing any style sheet the widget had before.
void colour(QWidget* w, const char* c) { w->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(c))); }
QString smsFileName() { return UserFile(QStringLiteral("ZSMS.txt")); }
}  // namespace

// Every control is a child of this window, so Qt deletes it with the window, and each object name
// matches its member name. FormCreate runs last, after sender_ exists, because it sets the
// sender's time-out.
TSMSFrm::TSMSFrm(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("SMSFrm"));
  setWindowTitle(QStringLiteral("SMS Messaging and Audible Warnings"));

  // Plain text, so a provider site or region name containing markup is shown literally; a tooltip
  // is set only when one is given.
  auto label = [this](const char* name, const QString& text, const QString& hint = QString()) {
    auto* l = new QLabel(text, this);
    l->setObjectName(QString::fromLatin1(name));
    l->setTextFormat(Qt::PlainText);
    if (!hint.isEmpty()) l->setToolTip(hint);
    return l;
  };
  auto check = [this](const char* name, const QString& text) {
    auto* c = new QCheckBox(text, this);
    c->setObjectName(QString::fromLatin1(name));
    return c;
  };
  auto radio = [this](const char* name, const QString& text) {
    auto* r = new QRadioButton(text, this);
    r->setObjectName(QString::fromLatin1(name));
    return r;
  };

  Label1 = label("Label1", QStringLiteral("Send messages to:"),
                 QStringLiteral("Country code and number - no spaces - eg 441234123434"));
  NumToCall = new QLineEdit(this);
  NumToCall->setObjectName(QStringLiteral("NumToCall"));
  // Typed values are capped at what one settings line can hold, so a saved value reads back
  // unchanged.
  NumToCall->setMaxLength(SMSMaxValueLength);
  DoSMSNoData = check("DoSMSNoData", QStringLiteral("No Data From Meter - count has changed"));
  DoSMSOOL = check("DoSMSOOL", QStringLiteral("Meter Out Of Limits - count has changed"));
  DoSMSStartStop = check("DoSMSStartStop", QStringLiteral("Meter Logging Starts or Stops"));
  Nearrb = radio("Nearrb", QStringLiteral("Near the computer (no SMS messages)"));
  Farrb = radio("Farrb", QStringLiteral("Away from the computer (send SMS messages)"));
  UseVexorb = radio("UseVexorb", kMakerCaption);
  UseVexorb->setToolTip(QStringLiteral("Use this as long as you have Vexo credits remaining.  Thereafter you have to register and "
                                       "use your own credits (around 0.05 USD per message)"));
  UseOwnrb = radio("UseOwnrb", QStringLiteral("Use my BulkSMS account"));
  CreditsRemaining = label("CreditsRemaining", QStringLiteral("25"));
  UserNameEdt = new QLineEdit(this);
  UserNameEdt->setObjectName(QStringLiteral("UserNameEdt"));
  UserNameEdt->setMaxLength(SMSMaxValueLength);
  PasswordEdt = new QLineEdit(this);
  PasswordEdt->setObjectName(QStringLiteral("PasswordEdt"));
  PasswordEdt->setMaxLength(SMSMaxValueLength);
  PasswordEdt->setEchoMode(QLineEdit::Password);
  PasswordEdt->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));  // masked with "*"
  AudioMessages = check("AudioMessages", QStringLiteral("Audible warnings?"));
  Voicerb = radio("Voicerb", QStringLiteral("Voice"));
  Tonerb = radio("Tonerb", QStringLiteral("Tone"));
  Regioncb = new QComboBox(this);
  Regioncb->setObjectName(QStringLiteral("Regioncb"));
  // Editable, so a saved region name that is not in the list can still be shown; RegioncbSelect
  // reports such a name when it runs.
  Regioncb->setEditable(true);
  TASlbl = label("TASlbl", QStringLiteral("Test_Always_Succeed set - messages will not be sent"));
  MessagesRemainingVexolbl = label("MessagesRemainingVexolbl", QStringLiteral("10"),
                                   QStringLiteral("Prevents runaway usage.  Double-click to reset."));
  MessagesRemainingUserlbl = label("MessagesRemainingUserlbl", QStringLiteral("20"),
                                   QStringLiteral("Prevents runaway usage.  Double-click to reset."));
  auto* userNameLbl = label("Label2", QStringLiteral("UserName"));
  auto* passwordLbl = label("Label3", QStringLiteral("Password"));
  auto* credentialsLbl = label("Label4", QStringLiteral("BulkSMS credentials:"));
  Label8 = label("Label8", QStringLiteral("Credits Remaining:"));
  auto* seeSiteLbl = label("Label9", QStringLiteral("(See BulkSMS website)"));
  Label16 = label("Label16", QStringLiteral("Messages remaining this session:"));
  Label17 = label("Label17", QStringLiteral("Registration help"));
  Label6 = label("Label6", QStringLiteral("Region"));
  auto* notChargedLbl = label("Label7", QStringLiteral("(Not charged to you)"),
                              QStringLiteral("The credits provided by Vexo Meters are free of charge"));
  Label15 = label("Label15", QStringLiteral("Messages remaining this session:"));
  Label5 = label("Label5", QStringLiteral("Credits Remaining:"));
  Label10 = label("Label10", QString(),
                  QStringLiteral("Enabled when 'Use my BulkSMS account' is selected, then click to link"));
  Label18 = label("Label18", QStringLiteral("Help"), QStringLiteral("Opens an annotated picture of this Form"));
  TestLink = new QPushButton(QStringLiteral("Test Link"), this);
  TestLink->setObjectName(QStringLiteral("TestLink"));
  TestLink->setToolTip(QStringLiteral("When you enter a new recipient number try this to make sure it works.  You will be charged one credit"));
  Logging = label("Logging", QStringLiteral("NOT Logging"));
  AllInLimits = label("AllInLimits", QString());
  AllSendingData = label("AllSendingData", QString());
  TestResult = label("TestResult", QStringLiteral("No messages attempted in this session"),
                     QStringLiteral("The result of the last attempt to send an SMS message.  Note:  Return code 0 : Description - "
                                    "IN_PROGRESS - is good!"));
  LastResultDateTime = label("LastResultDateTime", QString());
  Alarms = new QPlainTextEdit(this);
  Alarms->setObjectName(QStringLiteral("Alarms"));
  Alarms->setReadOnly(true);
  Alarms->setToolTip(QStringLiteral("Messages sent to the number to call"));
  // Holds at most AlarmsMaxLines blocks; once more are added, the oldest lines are dropped from
  // the top.
  Alarms->setMaximumBlockCount(AlarmsMaxLines);
  Alarms->setPlainText(QStringLiteral("Warnings"));

  // Exclusive groups (the QButtonGroup default), so checking one button of a pair clears the
  // other, even where FieldsToControls checks only one.
  nearFar_ = new QButtonGroup(this);
  nearFar_->addButton(Nearrb);
  nearFar_->addButton(Farrb);
  account_ = new QButtonGroup(this);
  account_->addButton(UseVexorb);
  account_->addButton(UseOwnrb);
  voiceTone_ = new QButtonGroup(this);
  voiceTone_->addButton(Voicerb);
  voiceTone_->addButton(Tonerb);

  // ShowHideUserAccountStuff shows one of these two lists and hides the other, depending on which
  // account is in use.
  ownGroup_ = {userNameLbl, passwordLbl, credentialsLbl, Label8, seeSiteLbl, Label16, Label17, Label6,
               UserNameEdt, PasswordEdt, MessagesRemainingUserlbl, Regioncb};
  makerGroup_ = {notChargedLbl, Label15, Label5, MessagesRemainingVexolbl, CreditsRemaining};

  // Where a row holds several widgets, r stays the same until the row's last widget uses r++.
  auto* grid = new QGridLayout(this);
  int r = 0;
  grid->addWidget(Label1, r, 0);
  grid->addWidget(NumToCall, r, 1);
  grid->addWidget(TestLink, r++, 2);
  grid->addWidget(DoSMSNoData, r++, 0, 1, 3);
  grid->addWidget(DoSMSOOL, r++, 0, 1, 3);
  grid->addWidget(DoSMSStartStop, r++, 0, 1, 3);
  grid->addWidget(Nearrb, r, 0, 1, 2);
  grid->addWidget(Logging, r++, 2);
  grid->addWidget(Farrb, r, 0, 1, 2);
  grid->addWidget(AllInLimits, r++, 2);
  grid->addWidget(UseVexorb, r, 0, 1, 2);
  grid->addWidget(AllSendingData, r++, 2);
  grid->addWidget(notChargedLbl, r, 0);
  grid->addWidget(Label5, r, 1);
  grid->addWidget(CreditsRemaining, r++, 2);
  grid->addWidget(Label15, r, 1);
  grid->addWidget(MessagesRemainingVexolbl, r++, 2);
  grid->addWidget(UseOwnrb, r++, 0, 1, 3);
  grid->addWidget(credentialsLbl, r, 0);
  grid->addWidget(seeSiteLbl, r++, 1);
  grid->addWidget(userNameLbl, r, 0);
  grid->addWidget(UserNameEdt, r++, 1);
  grid->addWidget(passwordLbl, r, 0);
  grid->addWidget(PasswordEdt, r++, 1);
  grid->addWidget(Label6, r, 0);
  grid->addWidget(Regioncb, r, 1);
  grid->addWidget(Label17, r++, 2);
  grid->addWidget(Label8, r, 0);
  grid->addWidget(Label16, r, 1);
  grid->addWidget(MessagesRemainingUserlbl, r++, 2);
  grid->addWidget(Label10, r++, 0, 1, 3);
  grid->addWidget(AudioMessages, r, 0);
  grid->addWidget(Voicerb, r, 1);
  grid->addWidget(Tonerb, r++, 2);
  grid->addWidget(TestResult, r++, 0, 1, 3);
  grid->addWidget(LastResultDateTime, r, 0, 1, 2);
  grid->addWidget(Label18, r++, 2);
  grid->addWidget(TASlbl, r++, 0, 1, 3);
  grid->addWidget(Alarms, r++, 0, 1, 3);

  // These labels act as links: eventFilter turns a left-button release on one of them into its
  // Click handler.
  for (QLabel* l : {Label10, Label17, Label18}) {
    l->setCursor(Qt::PointingHandCursor);
    l->installEventFilter(this);
  }
  // A double-click on either count resets the session count (see eventFilter).
  for (QLabel* l : {MessagesRemainingVexolbl, MessagesRemainingUserlbl}) l->installEventFilter(this);

  // Only the operator's actions run the handlers; code that sets a control sets the field as well.
  connect(NumToCall, &QLineEdit::editingFinished, this, [this] { NumToCallExit(); });
  connect(DoSMSNoData, &QCheckBox::clicked, this, [this] { DoSMSNoDataClick(); });
  connect(DoSMSOOL, &QCheckBox::clicked, this, [this] { DoSMSOOLClick(); });
  connect(DoSMSStartStop, &QCheckBox::clicked, this, [this] { DoSMSStartStopClick(); });
  connect(Nearrb, &QRadioButton::clicked, this, [this] { NearrbClick(); });
  connect(Farrb, &QRadioButton::clicked, this, [this] { FarrbClick(); });
  connect(UseVexorb, &QRadioButton::clicked, this, [this] { UseVexorbClick(); });
  connect(UseOwnrb, &QRadioButton::clicked, this, [this] { UseOwnrbClick(); });
  connect(UserNameEdt, &QLineEdit::textEdited, this, [this] { UserNameEdtChange(); });
  connect(PasswordEdt, &QLineEdit::textEdited, this, [this] { PasswordEdtChange(); });
  connect(AudioMessages, &QCheckBox::clicked, this, [this] { AudioMessagesClick(); });
  connect(Voicerb, &QRadioButton::clicked, this, [this] { VoicerbClick(); });
  connect(Tonerb, &QRadioButton::clicked, this, [this] { TonerbClick(); });
  // activated fires only when the operator picks an item, not on setEditText or addItem.
  connect(Regioncb, &QComboBox::activated, this, [this] { RegioncbSelect(); });
  connect(TestLink, &QPushButton::clicked, this, [this] { TestLinkClick(); });

  // OnDone brings every finished job back to SmsDone on the event loop.
  sender_ = new SMSSender(this);
  sender_->OnDone = [this](const SMSJob& job, const GatewayAnswer& answer) { SmsDone(job, answer); };
  FormCreate();
}

// Cleared here because sender_, as a child, is destroyed by QObject only after this body and the
// members are gone.
TSMSFrm::~TSMSFrm() {
  if (sender_) sender_->OnDone = nullptr;
}

void TSMSFrm::FormCreate() {
  TAS = QStringLiteral("0");
  // TAS goes to the gateway as test_always_succeed; with "0" the warning label stays hidden.
  TASlbl->setVisible(TAS == QLatin1String("1"));
  MessagesSent = 0;
  MaxMessagesVexo = 10;
  MaxMessagesUser = 20;
  MessagesRemainingVexolbl->setText(QStringLiteral("10"));
  MessagesRemainingUserlbl->setText(QStringLiteral("20"));
  LastMessageSent = false;
  const InstallationSettings inst = ReadInstallationSettings();
  Label10->setText(QStringLiteral("This service uses an SMS Gateway provided by ") + inst.SmsProviderSite);
  // Installation.txt gives seconds; for example, 30 becomes 30000 ms.
  SetSendTimeoutMs(inst.SmsTimeoutSeconds * 1000);
  ReadBulkSMSRegions();
  FieldsToControls();
}

void TSMSFrm::SetSendTimeoutMs(int ms) { sender_->SetTimeoutMs(ms); }
int TSMSFrm::SendsInFlight() const { return sender_->Pending(); }

QString TSMSFrm::ProviderSite() const { return ReadInstallationSettings().SmsProviderSite; }

// ---------------------------------------------------------------------------------------------------
// Settings

void TSMSFrm::ReadSMSFile() {
  const QString path = smsFileName();
  // A missing file means first use: the fields go back to their defaults and are written out at
  // once.
  if (!QFile::exists(path)) {
    // Assigns only the SMSSettings base part, leaving session state and the controls untouched.
    static_cast<SMSSettings&>(*this) = SMSSettings();
    WriteSMSFile();
  } else {
    QStringList lines;
    // If the read fails, every field keeps its value; ApplySMSSettingsLines likewise keeps any
    // field whose line is damaged.
    if (TextFile::ReadLines(path, lines)) ApplySMSSettingsLines(lines, *this);
  }
  // The saved region's URL, so that an unattended restart with the own account can send.
  RegionURL.clear();
  // Needs bRegion, which FormCreate has already filled. For a name that is not listed, RegionURL
  // stays empty, and SendSms for the own account then finds no URL and returns false.
  const int at = bRegion.indexOf(Region);
  if (at >= 0) RegionURL = bURL.value(at);
  ShowSMSOnOff();
  FieldsToControls();
}

// The result of WriteLines is passed on; SmsDone logs it when the write fails.
bool TSMSFrm::WriteSMSFile() { return TextFile::WriteLines(smsFileName(), SMSSettingsLines(*this)); }

void TSMSFrm::ReadBulkSMSRegions() {
  // Cleared first, so that a second call, or a missing or unreadable file, leaves an empty list
  // rather than a stale one.
  bRegion.clear();
  bURL.clear();
  RegionCount = 0;
  Regioncb->clear();
  // Read from the program directory, whereas ZSMS.txt goes through UserFile.
  const QString path = QDir(MainDirectory).filePath(QStringLiteral("SMSRegions.txt"));
  if (!QFile::exists(path)) {
    Dialogs::Notice(QStringLiteral("No SMSRegionsFile!"));
    return;
  }
  QStringList lines;
  if (!TextFile::ReadLines(path, lines)) {
    Dialogs::Notice(QStringLiteral("Error reading SMSRegionsFile!"));
    return;
  }
  // Each pair adds one name, one URL and one combo item, so bRegion, bURL and Regioncb stay
  // index-aligned.
  for (const SMSRegion& r : ParseRegions(lines)) {
    bRegion << r.Name;
    bURL << r.URL;
    Regioncb->addItem(r.Name);
  }
  RegionCount = bRegion.size();
}

void TSMSFrm::ShowHideUserAccountStuff(bool TF) {
  for (QWidget* w : ownGroup_) w->setVisible(TF);
  for (QWidget* w : makerGroup_) w->setVisible(!TF);
  // Label10 is enabled only with the own account, and Label10Click does nothing while it is
  // disabled.
  Label10->setEnabled(TF);
}

void TSMSFrm::ShowSMSOnOff() {
  // SMSOnOff belongs to the main window and is null until that window sets it; until then nothing
  // is shown.
  if (!SMSOnOff) return;
  if (isTrue(Away)) {
    SMSOnOff->setText(QStringLiteral("SMS messaging is ON"));
    colour(SMSOnOff, "red");
  } else {
    SMSOnOff->setText(QStringLiteral("SMS messaging is OFF"));
    colour(SMSOnOff, "black");
  }
}

void TSMSFrm::SetNearFarColours() {
  // The chosen button of the pair is drawn in blue.
  colour(Farrb, isTrue(Away) ? "blue" : "black");
  colour(Nearrb, isTrue(Away) ? "black" : "blue");
}

// Sets the controls directly. The handlers hang on clicked, textEdited, editingFinished and
// activated, and none of these calls emits them, so no field is written back here.
void TSMSFrm::FieldsToControls() {
  UseVexorb->setText(kMakerCaption);
  NumToCall->setText(MyNumber);
  DoSMSNoData->setChecked(isTrue(NDFM));
  DoSMSOOL->setChecked(isTrue(MOOL));
  DoSMSStartStop->setChecked(isTrue(TLXSS));
  (isTrue(Away) ? Farrb : Nearrb)->setChecked(true);
  SetNearFarColours();
  // Re-enabled first because SelectOwnAccount may have disabled it; it is disabled again below
  // while credits are under one.
  UseVexorb->setEnabled(true);
  if (isTrue(UseVexo)) {
    UseVexorb->setChecked(true);
    ShowHideUserAccountStuff(false);
  } else {
    UseOwnrb->setChecked(true);
    ShowHideUserAccountStuff(true);
  }
  CreditsRemaining->setText(VexoCredits);
  UserNameEdt->setText(AUserName);
  PasswordEdt->setText(APassword);
  // toLongLong gives 0 for text that is not a number, so both "0" and unreadable credits switch to
  // the own account.
  if (VexoCredits.toLongLong() < 1) {
    SelectOwnAccount();
  }
  AudioMessages->setChecked(isTrue(AudibleOn));
  // Voice and tone can be chosen only while audible warnings are on.
  Voicerb->setEnabled(AudioMessages->isChecked());
  Tonerb->setEnabled(AudioMessages->isChecked());
  (isTrue(VoiceOn) ? Voicerb : Tonerb)->setChecked(true);
  Regioncb->setEditText(Region);
}

// Forces the own account and stores UseVexo as "false". The maker's button stays disabled until
// FieldsToControls runs with credits of at least one.
void TSMSFrm::SelectOwnAccount() {
  ShowHideUserAccountStuff(true);
  UseOwnrb->setChecked(true);
  UseVexo = kFalse;
  UseVexorb->setEnabled(false);
}

void TSMSFrm::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  FormShow();
}

void TSMSFrm::FormShow() {
  // Runs on every show, so the controls always reflect the current fields, including credits
  // counted down since the last show.
  FieldsToControls();
  if (isTrue(UseVexo)) Region = QStringLiteral("Intnational");
  Regioncb->setEditText(Region);
  // The default "Select" matches no listed name unless the region file holds one, so the operator
  // is told at once that no URL was found.
  if (Region == QLatin1String("Select")) RegioncbSelect();
  TestLink->setFocus();
}

void TSMSFrm::closeEvent(QCloseEvent* e) {
  FormClose();
  // Settings are saved on every close; the event is accepted so that the window closes.
  e->accept();
}

void TSMSFrm::FormClose() {
  // A number still being edited has not yet sent editingFinished, so it is checked here before the
  // file is written.
  if (NumToCall->hasFocus()) NumToCallExit();
  TestLink->setFocus();
  WriteSMSFile();
}

void TSMSFrm::NumToCallExit() {
  if (inNumberCheck_) return;  // the message box below moves the focus, which ends the editing again
  inNumberCheck_ = true;
  const QString t = NumToCall->text().trimmed();
  // For example, " 441234123434 " trims to 12 digits and is kept, while "44 1234" fails; MyNumber
  // then becomes empty and TestLinkClick and SendSms refuse to send.
  if (ValidRecipientNumber(t)) {
    MyNumber = t;
  } else {
    MyNumber.clear();
    Dialogs::Info(QStringLiteral("Not a valid number - must be 11 or 12 digits, no spaces") + CRLF +
                  QStringLiteral("Don't forget the country code!"));
    // The focus goes back to the field for correction; the guard stops the editingFinished this
    // causes from checking again.
    NumToCall->setFocus();
  }
  inNumberCheck_ = false;
}

void TSMSFrm::DoSMSNoDataClick() {
  NDFM = flag(DoSMSNoData->isChecked());
  // The box stays as clicked even when none are left; the notice only warns. With none selected,
  // FarrbClick refuses Away and SendAlarm lists that nothing is monitored.
  if (!AnyMessagesSelected()) Dialogs::Info(QStringLiteral("Select at least one change to be monitored"));
}

void TSMSFrm::DoSMSOOLClick() {
  MOOL = flag(DoSMSOOL->isChecked());
  if (!AnyMessagesSelected()) Dialogs::Info(QStringLiteral("Select at least one change to be monitored"));
}

void TSMSFrm::DoSMSStartStopClick() {
  TLXSS = flag(DoSMSStartStop->isChecked());
  if (!AnyMessagesSelected()) Dialogs::Info(QStringLiteral("Select at least one change to be monitored"));
}

void TSMSFrm::NearrbClick() {
  // Also called by FarrbClick after it forces Near, so Away is stored as false on that path too.
  Away = flag(!Nearrb->isChecked());
  ShowSMSOnOff();
  SetNearFarColours();
}

void TSMSFrm::FarrbClick() {
  // Away needs at least one monitored change; otherwise the choice is undone, and NearrbClick
  // stores and draws the near state.
  if (Farrb->isChecked() && !AnyMessagesSelected()) {
    Dialogs::Info(QStringLiteral("Select some changes to monitor"));
    Nearrb->setChecked(true);
    NearrbClick();
    Nearrb->setFocus();
    return;
  }
  Away = flag(Farrb->isChecked());
  ShowSMSOnOff();
  SetNearFarColours();
}

void TSMSFrm::UseVexorbClick() {
  // Only the button that is now checked changes UseVexo and the visible group.
  if (!UseVexorb->isChecked()) return;
  ShowHideUserAccountStuff(false);
  UseVexo = kTrue;
}

void TSMSFrm::UseOwnrbClick() {
  if (!UseOwnrb->isChecked()) return;
  ShowHideUserAccountStuff(true);
  UseVexo = kFalse;
}

void TSMSFrm::UserNameEdtChange() { AUserName = UserNameEdt->text(); }
void TSMSFrm::PasswordEdtChange() { APassword = PasswordEdt->text(); }

void TSMSFrm::AudioMessagesClick() {
  AudibleOn = flag(AudioMessages->isChecked());
  Voicerb->setEnabled(AudioMessages->isChecked());
  Tonerb->setEnabled(AudioMessages->isChecked());
}

// Both handlers read Voicerb: in the exclusive pair, clicking Tone leaves Voicerb unchecked, so
// VoiceOn becomes "false".
void TSMSFrm::VoicerbClick() { VoiceOn = flag(Voicerb->isChecked()); }
void TSMSFrm::TonerbClick() { VoiceOn = flag(Voicerb->isChecked()); }

void TSMSFrm::RegioncbSelect() {
  RegionURL.clear();
  const QString text = Regioncb->currentText();
  // The text must match a listed name exactly, case included. On a miss, RegionURL stays empty and
  // Region keeps its old value, so the file still holds the previous name.
  const int at = bRegion.indexOf(text);
  if (at >= 0) {
    RegionURL = bURL.value(at);
    Region = bRegion[at];
  } else {
    Dialogs::Info(QStringLiteral("Could not find URL for Region: ") + text);
  }
}

void TSMSFrm::Label10Click() {
  if (!Label10->isEnabled()) return;
  const QString page = ReadInstallationSettings().SmsProviderPage;
  // The page comes from the installation settings; when it is empty, the click does nothing.
  if (!page.isEmpty()) Dialogs::OpenUrl(page);
}

void TSMSFrm::Label17Click() { Dialogs::OpenUrl(QDir(MainDirectory).absoluteFilePath(QStringLiteral("ZelmorBulkSMS.png"))); }
void TSMSFrm::Label18Click() {
  Dialogs::OpenUrl(QDir(MainDirectory).absoluteFilePath(QStringLiteral("ZelmorWarningMessagesKey.png")));
}

// Returns the base result, which is false, so the labels still receive every event after the
// handlers have run.
bool TSMSFrm::eventFilter(QObject* obj, QEvent* e) {
  if (e->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
    if (obj == Label10) Label10Click();
    if (obj == Label17) Label17Click();
    if (obj == Label18) Label18Click();
  }
  if (e->type() == QEvent::MouseButtonDblClick) {
    if (obj == MessagesRemainingVexolbl) MessagesRemainingVexolblDblClick();
    if (obj == MessagesRemainingUserlbl) MessagesRemainingUserlblDblClick();
  }
  return QWidget::eventFilter(obj, e);
}

// ---------------------------------------------------------------------------------------------------
// Warnings

void TSMSFrm::AlarmLine(const QString& text) {
  // Each entry begins with CRLF, so it starts on a line of its own after the previous entry.
  DisplayString(Alarms, CRLF + LocaleDateTimeText(Clock::Now()) + QLatin1Char(' ') + text);
}

// Reads the check boxes, not the flag fields; the handlers and FieldsToControls keep the two in
// step.
bool TSMSFrm::AnyMessagesSelected() const {
  return DoSMSNoData->isChecked() || DoSMSOOL->isChecked() || DoSMSStartStop->isChecked();
}

void TSMSFrm::PlaySound(const QString& Sound) {
  if (!AudioMessages->isChecked()) return;
  // Sound is a bare name: for example, "ClearTone" becomes Sounds/ClearTone.wav under
  // MainDirectory. A missing file is skipped silently.
  const QString path = QDir(MainDirectory).filePath(QStringLiteral("Sounds/") + Sound + QStringLiteral(".wav"));
  if (QFile::exists(path)) Dialogs::PlaySound(path);
}

bool TSMSFrm::ReportMessage(const QString& text) {
  // The text is listed instead of sent when near the computer, when the limit message has been
  // accepted or while it is still queued; a listed warning counts as reported.
  if (!isTrue(Away) || LastMessageSent || limitPending_) {
    AlarmLine(text);
    return true;
  }
  if (SendSms(text)) return true;
  // SendSms may already have listed its own reason; this line adds the text that was lost.
  AlarmLine(QStringLiteral(" Unable to send: ") + text + QStringLiteral(" Internet connected?"));
  return false;
}

bool TSMSFrm::SendAlarm(int N, int N0, int D, int D0) {
  if (!AnyMessagesSelected()) {
    AlarmLine(QStringLiteral("No change to be monitored has been selected - no message sent"));
    return false;
  }
  // The status labels are updated on every call, before the text is built, so they show the counts
  // even when nothing is reported.
  AllInLimits->setVisible(true);
  AllSendingData->setVisible(true);
  if (N == 0) {
    AllInLimits->setText(QStringLiteral("All In Limits"));
    colour(AllInLimits, "green");
  } else {
    AllInLimits->setText(QString::number(N) + QStringLiteral(" NOT In Limits"));
    colour(AllInLimits, "red");
  }
  if (D == 0) {
    AllSendingData->setText(QStringLiteral("All Sending Data"));
    colour(AllSendingData, "green");
  } else {
    AllSendingData->setText(QString::number(D) + QStringLiteral(" NOT Sending Data"));
    colour(AllSendingData, "red");
  }
  // Gets the check boxes, so a kind of change that is not monitored adds no text; the sounds play
  // in the order given, whether or not any text results.
  const AlarmText a = BuildAlarmText(DoSMSOOL->isChecked(), DoSMSNoData->isChecked(), isTrue(VoiceOn), N, N0, D, D0);
  Mymessage = a.Text;
  for (const QString& s : a.Sounds) PlaySound(s);
  // Empty text means no monitored count changed: there is nothing to list or send, and that counts
  // as success.
  if (Mymessage.isEmpty()) return true;
  return ReportMessage(Mymessage);
}

bool TSMSFrm::LoggingStartStop(bool Started) {
  // While log files are being changed, the stop and restart are neither shown nor reported.
  if (ChangingLogFiles) return true;
  Mymessage.clear();
  if (Started) {
    Logging->setText(QStringLiteral("Logging"));
  } else {
    Logging->setText(QStringLiteral("NOT Logging"));
    // Hidden on stop; the next SendAlarm shows them again.
    AllSendingData->setVisible(false);
    AllInLimits->setVisible(false);
  }
  // The label changes either way; the sound and the message follow only when start and stop are
  // monitored.
  if (!DoSMSStartStop->isChecked()) return true;
  Mymessage = Started ? QStringLiteral("logging started") : QStringLiteral("logging stopped");
  PlaySound(Started ? QStringLiteral("ClearTone") : QStringLiteral("AlarmTone"));
  return ReportMessage(Mymessage);
}

bool TSMSFrm::SendSms(const QString& AMessage) {
  const bool maker = isTrue(UseVexo);
  // A number that is not one (the "Number to Call" text included) is no number.
  if (!ValidRecipientNumber(MyNumber)) {
    const QString t = QStringLiteral("Number to call not set");
    Dialogs::Notice(t);
    AlarmLine(t);
    return false;
  }
  // Credits reserved by queued maker messages count as spent, so with "2" credits and two messages
  // queued a third is refused before any answer arrives.
  if (maker && VexoCredits.toLongLong() - makerCreditsReserved_ <= 0) {
    const QString t = QStringLiteral("No remaining ZelmorCorp credits - please purchase your own at ") + ProviderSite();
    Dialogs::Notice(t);
    AlarmLine(t);
    return false;
  }
  // Counted before the limit check. With a limit of 10, messages 1 to 10 go out as "Message n of
  // 10", and the 11th is replaced by kLimitMessage.
  ++MessagesSent;
  const int limit = maker ? MaxMessagesVexo : MaxMessagesUser;
  const int remaining = limit - MessagesSent;
  QString text;
  bool limitMessage = false;
  if (remaining >= 0) {
    text = QStringLiteral("  Message ") + QString::number(MessagesSent) + QStringLiteral(" of ") + QString::number(limit) +
           QStringLiteral(":  ") + AMessage;
    (maker ? MessagesRemainingVexolbl : MessagesRemainingUserlbl)->setText(QString::number(remaining));
  } else {
    text = kLimitMessage;
    limitMessage = true;
    // Once a limit message is queued or accepted, later ones past the limit are refused.
    if (LastMessageSent || limitPending_) return false;
  }
  // The time is kept with the job, so SmsDone shows when the message was sent, not when it was
  // answered.
  MessageTime = Clock::Now();
  MessagesRemainingUserlbl->setText(QString::number(MaxMessagesUser - MessagesSent));
  AlarmLine(text);
  text = kPrefix + text;
  SMSJob job;
  job.URL = maker ? MakerSubmissionURL(ReadInstallationSettings().SmsGateway) : CheckedSubmissionURL(RegionURL);
  // Without a usable URL nothing is queued and nothing is reserved.
  if (job.URL.isEmpty()) return false;
  job.Body = SMSBody(maker ? kMakerUser : AUserName, maker ? kMakerPassword : APassword, MyNumber, text, TAS);
  job.Original = AMessage;
  job.MakerAccount = maker;
  job.LimitMessage = limitMessage;
  job.MessageTime = MessageTime;
  // Reserved only once the job is sure to be queued; SmsDone releases the reservation.
  if (maker) ++makerCreditsReserved_;
  if (limitMessage) limitPending_ = true;
  sender_->Enqueue(job);
  return true;
}

void TSMSFrm::SmsDone(const SMSJob& job, const GatewayAnswer& answer) {
  // Released first, for every job that comes back, whether it was accepted or not.
  if (job.MakerAccount) --makerCreditsReserved_;
  if (job.LimitMessage) limitPending_ = false;
  // Without an HTTP answer, the last result shown stays as it was.
  if (answer.Answered) {
    TestResult->setText(answer.Shown());
    colour(TestResult, answer.Accepted() ? "green" : "red");
    LastResultDateTime->setText(LocaleDateTimeText(job.MessageTime));
  }
  if (!answer.Accepted()) {
    AlarmLine(QStringLiteral(" Unable to send: ") + job.Original + QStringLiteral(" Internet connected?"));
    return;
  }
  // Only an accepted limit message stops further sending; a failed one lets the next warning try
  // again.
  if (job.LimitMessage) LastMessageSent = true;
  if (!job.MakerAccount) return;
  // One credit per accepted maker message, written out at once so a restart keeps the count. For
  // example, "1" becomes "0", which shows the window and switches to the own account.
  const qint64 credits = VexoCredits.toLongLong() - 1;
  VexoCredits = QString::number(credits);
  CreditsRemaining->setText(VexoCredits);
  if (!WriteSMSFile())
    WriteErrors(QString(), QStringLiteral("Error in: SendSms: ZSMS.txt could not be written"), 0);
  if (credits <= 0) {
    show();
    const QString t = QStringLiteral("Your message was sent, but you have no ZelmorCorp credits left.") + CRLF +
                      QStringLiteral("To send further messages you must register At ") + ProviderSite() + CRLF +
                      QStringLiteral("and enter your username and password in the SMS Messaging form.");
    Dialogs::Notice(t);
    AlarmLine(t);
    SelectOwnAccount();
    WriteSMSFile();
  }
}

void TSMSFrm::TestLinkClick() {
  // The field may still be in editing, so the number is checked first.
  NumToCallExit();
  if (MyNumber.isEmpty()) {
    Dialogs::Info(QStringLiteral("Enter a number to call"));
    return;
  }
  const QString t = QStringLiteral("** TEST ** Message");
  // A test goes straight to SendSms, whatever the Away setting, and counts toward the session
  // limit like any other message.
  if (!SendSms(t)) AlarmLine(QStringLiteral(" Unable to send: ") + t + QStringLiteral(" Internet connected?"));
}

void TSMSFrm::MessagesRemainingVexolblDblClick() {
  // MessagesSent is shared by both accounts, so either double-click restores both counts, though
  // only its own label is redrawn; clearing LastMessageSent lets sending resume.
  MessagesSent = 0;
  MaxMessagesVexo = 10;
  MessagesRemainingVexolbl->setText(QString::number(MaxMessagesVexo));
  LastMessageSent = false;
}

void TSMSFrm::MessagesRemainingUserlblDblClick() {
  MessagesSent = 0;
  MaxMessagesUser = 20;
  MessagesRemainingUserlbl->setText(QString::number(MaxMessagesUser));
  LastMessageSent = false;
}

// Blocks until the sender has no job left, each job being bounded by its time-out.
void TSMSFrm::WaitForSending() { sender_->WaitIdle(); }

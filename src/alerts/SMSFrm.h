#pragma once
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "alerts/AlarmLogic.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class SMSSender;
struct SMSJob;

// The "SMS Messaging and Audible Warnings" window: the warning settings (kept in ZSMS.txt), the warning
// list, and the warnings themselves: sounds, and SMS through the gateway. Created once at start-up and
// shown or hidden for the life of the process. The settings are its fields (SMSSettings); the controls
// show them, and every handler keeps the two in step.
//
// An SMS never holds the caller: SendSms builds and numbers the message and queues it; the answer (or
// the time-out) is handled later on the event loop, one request at a time, in order.
class TSMSFrm : public QWidget, public SMSSettings {
  Q_OBJECT
 public:
  explicit TSMSFrm(QWidget* parent = nullptr);
  ~TSMSFrm() override;

  // ---- Settings ----
  // Loads ZSMS.txt (writing the defaults when it is missing), looks the saved region up and sets the
  // main window's SMSOnOff label and this window's controls.
  void ReadSMSFile();
  bool WriteSMSFile();
  // Reads SMSRegions.txt from the program directory into the region list.
  void ReadBulkSMSRegions();
  void ShowHideUserAccountStuff(bool TF);

  // ---- Warnings ----
  // Counts changed: N/N0 out of limits now/before, D/D0 without data. False when nothing could be
  // reported; an SMS handed to the gateway counts as reported, and its failure is listed when known.
  virtual bool SendAlarm(int N, int N0, int D, int D0);
  // Logging started (true) or stopped (false).
  virtual bool LoggingStartStop(bool Started);
  // Builds, numbers and queues one SMS. False when it was refused here (no number, no credits, limit
  // reached, no URL); the gateway's outcome arrives later (SmsDone).
  bool SendSms(const QString& AMessage);
  // Queues a sound file when audible warnings are on and the file exists.
  void PlaySound(const QString& Sound);
  bool AnyMessagesSelected() const;
  // Waits while a queued SMS is still on its way (each has its time-out), so a last message goes out
  // before the program ends.
  void WaitForSending();
  // How long one submission may take; set from Installation.txt at creation.
  void SetSendTimeoutMs(int ms);
  int SendsInFlight() const;

  // ---- Handlers ----
  void FormCreate();
  void FormShow();
  void FormClose();
  void NumToCallExit();
  void DoSMSNoDataClick();
  void DoSMSOOLClick();
  void DoSMSStartStopClick();
  void NearrbClick();
  void FarrbClick();
  void UseVexorbClick();
  void UseOwnrbClick();
  void UserNameEdtChange();
  void PasswordEdtChange();
  void AudioMessagesClick();
  void VoicerbClick();
  void TonerbClick();
  void RegioncbSelect();
  void Label10Click();
  void Label17Click();
  void Label18Click();
  void TestLinkClick();
  void MessagesRemainingVexolblDblClick();
  void MessagesRemainingUserlblDblClick();

  // ---- State ----
  QString TAS;
  int MessagesSent = 0;
  int MaxMessagesVexo = 10;
  int MaxMessagesUser = 20;
  bool LastMessageSent = false;
  QDateTime MessageTime;
  QString Mymessage;
  QStringList bRegion, bURL;
  int RegionCount = 0;
  QString RegionURL;
  QLabel* SMSOnOff = nullptr;  // the main window's label, set by the main window
  // Set by the main window while a scheduled change of log files stops and restarts logging: that is
  // no stop and start to report.
  bool ChangingLogFiles = false;

  // ---- Controls ----
  QLabel* Label1 = nullptr;  // "Send messages to:"
  QLineEdit* NumToCall = nullptr;
  QCheckBox* DoSMSNoData = nullptr;
  QCheckBox* DoSMSOOL = nullptr;
  QCheckBox* DoSMSStartStop = nullptr;
  QRadioButton* Nearrb = nullptr;
  QRadioButton* Farrb = nullptr;
  QRadioButton* UseVexorb = nullptr;
  QRadioButton* UseOwnrb = nullptr;
  QLabel* CreditsRemaining = nullptr;
  QLineEdit* UserNameEdt = nullptr;
  QLineEdit* PasswordEdt = nullptr;
  QCheckBox* AudioMessages = nullptr;
  QRadioButton* Voicerb = nullptr;
  QRadioButton* Tonerb = nullptr;
  QComboBox* Regioncb = nullptr;
  QLabel* TASlbl = nullptr;
  QLabel* MessagesRemainingVexolbl = nullptr;
  QLabel* MessagesRemainingUserlbl = nullptr;
  QLabel* Label5 = nullptr;   // "Credits Remaining:" (maker's account)
  QLabel* Label6 = nullptr;   // "Region"
  QLabel* Label8 = nullptr;   // "Credits Remaining:" (own account)
  QLabel* Label10 = nullptr;  // the gateway provider, a link
  QLabel* Label15 = nullptr;  // "Messages remaining this session:" (maker's account)
  QLabel* Label16 = nullptr;  // "Messages remaining this session:" (own account)
  QLabel* Label17 = nullptr;  // "Registration help"
  QLabel* Label18 = nullptr;  // "Help"
  QPushButton* TestLink = nullptr;
  QLabel* Logging = nullptr;
  QLabel* AllInLimits = nullptr;
  QLabel* AllSendingData = nullptr;
  QLabel* TestResult = nullptr;
  QLabel* LastResultDateTime = nullptr;
  QPlainTextEdit* Alarms = nullptr;

  // The lines kept in the warning list.
  static constexpr int AlarmsMaxLines = 50000;

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  bool eventFilter(QObject* obj, QEvent* e) override;

 private:
  // A warning-list line: line break, date and time, a space, the text.
  void AlarmLine(const QString& text);
  // The label for SMS on or off, on the main window.
  void ShowSMSOnOff();
  void SetNearFarColours();
  // Settings to controls, without running any handler.
  void FieldsToControls();
  // Step 7 of a warning: list it, or send it.
  bool ReportMessage(const QString& text);
  void SmsDone(const SMSJob& job, const GatewayAnswer& answer);
  void SelectOwnAccount();
  QString ProviderSite() const;

  SMSSender* sender_ = nullptr;
  QButtonGroup* nearFar_ = nullptr;
  QButtonGroup* account_ = nullptr;
  QButtonGroup* voiceTone_ = nullptr;
  QList<QWidget*> ownGroup_, makerGroup_;
  int makerCreditsReserved_ = 0;  // maker's-account messages queued, not yet answered
  bool limitPending_ = false;     // the limit message is on its way
  bool inNumberCheck_ = false;
};

extern TSMSFrm* SMSFrm;

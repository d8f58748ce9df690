/*
 * Builds the response-time form and its helpers; the log-interval formula and the positive-integer
 * check are free functions usable without the form. Each show of the form rebuilds the COM and TCP
 * adapter lists and meter counts from CAds. Each change of counts or waits recomputes the
 * recommended log interval, copies it to the configuration form and can flag the configuration as
 * changed. A Measure click takes the tool exchange, reads each meter of the chosen adapter ten
 * times and shows the slowest answer as the recommended wait. After construction, this file
 * changes COMRTO and TCPRTO only in the user-wait handlers.
 */
#include "tools/SetRTOFrm.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <algorithm>

#include "comms/CommsGlobals.h"
#include "comms/MeterRead.h"
#include "comms/Sio.h"
#include "comms/VexoLoggerCoreForm.h"
#include "common/Dialogs.h"
#include "common/DisplayString.h"
#include "common/Globals.h"
#include "config/ConfigFile.h"
#include "config/KVAdConfigForm.h"
#include "library/Library.h"
#include "tools/ToolExchange.h"

TSetRTOFrm* SetRTOFrm = nullptr;

// Flow-meter counts drop to zero unless usages are logged, and integer division truncates at each
// step. Worked example: COMRTO 200 with 4 COM meters and 1 flow meter gives 250×5×125/100 = 1562.
// With no TCP meters, the sum 1562 becomes (15+1)×100 = 1600, and an exact 1500 would also become
// 1600.
MinLogIntParts MinLogInterval(int64_t COMRTO_, int64_t TCPRTO_, int64_t COMMeters, int64_t TCPMeters, int64_t COMFCount,
                              int64_t TCPFCount, bool WriteUsage_) {
  if (!WriteUsage_) COMFCount = TCPFCount = 0;
  MinLogIntParts p;
  p.COMMinLogInt = (COMRTO_ + 50) * (COMMeters + COMFCount) * 125 / 100;
  p.TCPMinLogInt = (TCPRTO_ + 50) * (TCPMeters + TCPFCount) * 125 / 100;
  p.MinLogIntValue = ((p.COMMinLogInt + p.TCPMinLogInt) / 100 + 1) * 100;
  return p;
}

// Trims spaces, then requires 1 to 10 digits with no sign. toInt refuses values above the int
// range: 9999999999 matches the pattern but fails. Zero is refused. On false, value is left
// untouched, so callers keep their previous number.
bool PositiveInteger(const QString& text, int& value) {
  static const QRegularExpression digits(QStringLiteral("^[0-9]{1,10}$"));
  const QString t = text.trimmed();
  if (!digits.match(t).hasMatch()) return false;
  bool ok = false;
  const int v = t.toInt(&ok);
  if (!ok || v <= 0) return false;
  value = v;
  return true;
}

namespace {
// Sets the Qt object name and hands back the same pointer, so a widget can be created, named and
// stored in one expression; findChild can then locate it by that name.
template <typename T>
T* named(T* w, const char* name) {
  w->setObjectName(QString::fromLatin1(name));
  return w;
}

// The adapters the configuration form lists in its adapter selector. The form rebuilds its selector from
// CAds, in CAds order, whenever the adapters change, so the list is CAds itself.
QStringList listedEntries() {
  // Bounded by both CAdCount and the vector size, so a count larger than the vector cannot index
  // past its end.
  QStringList out;
  for (int i = 0; i < CAdCount && i < CAds.size(); ++i) out << CAds[i].AddressEntry;
  return out;
}

// Both helpers do nothing, or answer false, while the configuration form does not exist.
void setConfigChanged() {
  if (KVAdConfigForm) KVAdConfigForm->Values.ConfigChanged = true;
}
bool configChanged() { return KVAdConfigForm && KVAdConfigForm->Values.ConfigChanged; }
}  // namespace

TSetRTOFrm::TSetRTOFrm(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("SetRTOFrm"));
  setWindowTitle(QStringLiteral("Measure Meter Response Times and Set Wait For Device Reply"));

  auto* menu = new QMenuBar(this);
  menu->addAction(QStringLiteral("Exit"), this, [this] { close(); })->setObjectName(QStringLiteral("Exit1"));

  // Builds one adapter-kind panel and writes each created widget into the member pointer passed by
  // reference. The save warning and the result label start hidden.
  auto panel = [this](const QString& title, QComboBox*& select, const char* selectName, QPushButton*& measureBtn,
                      const char* measureName, QLabel*& rec, const char* recName, QLineEdit*& user, const char* userName,
                      QLabel*& cfg, const char* cfgName, QLabel*& meters, const char* metersName, const QString& metersText,
                      QLabel*& save, const char* saveName, QLabel*& result, const char* resultName) {
    auto* box = new QGroupBox(title, this);
    auto* g = new QGridLayout(box);
    select = named(new QComboBox(box), selectName);
    select->setPlaceholderText(QStringLiteral("Select Adapter..."));
    measureBtn = named(new QPushButton(QStringLiteral("Measure"), box), measureName);
    rec = named(new QLabel(box), recName);
    user = named(new QLineEdit(box), userName);
    user->setToolTip(QStringLiteral("this value will be written to the config file"));
    cfg = named(new QLabel(box), cfgName);
    meters = named(new QLabel(box), metersName);
    save = named(new QLabel(QStringLiteral("Must save Config"), box), saveName);
    save->setStyleSheet(QStringLiteral("color: red"));
    save->hide();
    result = named(new QLabel(box), resultName);
    result->hide();
    g->addWidget(select, 0, 0, 1, 2);
    g->addWidget(measureBtn, 0, 2);
    g->addWidget(new QLabel(QStringLiteral("Recommended:"), box), 1, 0);
    g->addWidget(rec, 1, 1, 1, 2);
    g->addWidget(new QLabel(QStringLiteral("User value:"), box), 2, 0);
    g->addWidget(user, 2, 1);
    g->addWidget(save, 2, 2);
    g->addWidget(new QLabel(QStringLiteral("Config. file value:"), box), 3, 0);
    g->addWidget(cfg, 3, 1);
    g->addWidget(new QLabel(metersText, box), 4, 0);
    g->addWidget(meters, 4, 1);
    g->addWidget(result, 5, 0, 1, 3);
    return box;
  };
  QGroupBox* com = panel(QStringLiteral("COM"), COMSelect, "COMSelect", GetResponseTime, "GetResponseTime", RecWaitCOM,
                         "RecWaitCOM", UserWaitCOM, "UserWaitCOM", ConfigWaitCOM, "ConfigWaitCOM", COMMeterlabel,
                         "COMMeterlabel", QStringLiteral("Meters on COM adapters:"), SaveCOMLbl, "SaveCOMLbl", ResponseTime,
                         "ResponseTime");
  QGroupBox* tcp = panel(QStringLiteral("TCP"), IPSelect, "IPSelect", GetRTO, "GetRTO", RecWaitTCP, "RecWaitTCP",
                         UserWaitTCP, "UserWaitTCP", ConfigWaitTCP, "ConfigWaitTCP", TCPMeterlabel, "TCPMeterlabel",
                         QStringLiteral("Meters on TCP adapters:"), SaveTCPLbl, "SaveTCPLbl", ResponseTimeTCP,
                         "ResponseTimeTCP");

  MeterCountedt = named(new QLineEdit(QStringLiteral("3"), this), "MeterCountedt");
  OTHMeterLabel = named(new QLabel(this), "OTHMeterLabel");
  MinLogInt = named(new QLabel(this), "MinLogInt");
  MinLogInt->setToolTip(QStringLiteral("don't choose a Log Interval less than this"));
  LogUsage = named(new QCheckBox(QStringLiteral("Log Usage (Set on Meter Selection Form)"), this), "LogUsage");
  LogUsage->setEnabled(false);
  MemoMain = named(new QPlainTextEdit(this), "MemoMain");
  MemoMain->setReadOnly(true);
  auto* version = named(new QLabel(AppVersion, this), "VersionLbl");

  auto* shared = new QGridLayout;
  shared->addWidget(new QLabel(QStringLiteral("Number of meters to average:"), this), 0, 0);
  shared->addWidget(MeterCountedt, 0, 1);
  shared->addWidget(new QLabel(QStringLiteral("Meters read from file:"), this), 1, 0);
  shared->addWidget(OTHMeterLabel, 1, 1);
  shared->addWidget(new QLabel(QStringLiteral("Recommended min. log interval in millisecs:"), this), 2, 0);
  shared->addWidget(MinLogInt, 2, 1);
  shared->addWidget(LogUsage, 3, 0, 1, 2);
  auto* panels = new QHBoxLayout;
  panels->addWidget(com);
  panels->addWidget(tcp);
  auto* v = new QVBoxLayout(this);
  v->setMenuBar(menu);
  v->addLayout(panels);
  v->addLayout(shared);
  v->addWidget(MemoMain, 1);
  v->addWidget(version);
  resize(640, 520);

  // The wait edits react to every text change, whether typed or set by code. Text that is not a
  // positive integer is ignored by the handlers, so partial edits leave the waits in force.
  connect(GetResponseTime, &QPushButton::clicked, this, [this] { GetResponseTimeClick(); });
  connect(GetRTO, &QPushButton::clicked, this, [this] { GetRTOClick(); });
  connect(UserWaitCOM, &QLineEdit::textChanged, this, [this] { UserWaitCOMChange(); });
  connect(UserWaitTCP, &QLineEdit::textChanged, this, [this] { UserWaitTCPChange(); });
  connect(MeterCountedt, &QLineEdit::textChanged, this, [this] { MeterCountedtChange(); });

  // Creation: both waits at 200 until the configuration says otherwise.
  TCPRTO = 200;
  COMRTO = 200;
  ConfigWaitCOM->setText(QStringLiteral("200"));
  ConfigWaitTCP->setText(QStringLiteral("200"));
}

// Runs Initialise on every show, so lists, counts and waits follow configuration edits made while
// the form was hidden.
void TSetRTOFrm::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  Initialise();
}

// Closing mid-measurement is refused, because measure still holds the port and the exchange mark
// until its loop finishes.
void TSetRTOFrm::closeEvent(QCloseEvent* e) {
  if (Measuring_) {
    Dialogs::Info(QStringLiteral("Measurement in progress - please wait for it to finish before closing the Form"));
    e->ignore();
    return;
  }
  e->accept();
}

// Counts are rebuilt first, so the change handlers that may run when the user edits get their text
// compute the log interval from current counts. The save warnings reappear if the configuration is
// already marked changed.
void TSetRTOFrm::Initialise() {
  UpdateDropDowns();
  ConfigWaitCOM->setText(QString::number(COMRTO));
  UserWaitCOM->setText(ConfigWaitCOM->text());
  ConfigWaitTCP->setText(QString::number(TCPRTO));
  UserWaitTCP->setText(ConfigWaitTCP->text());
  RecWaitCOM->clear();
  ResponseTime->clear();
  SaveCOMLbl->setVisible(configChanged());
  SaveTCPLbl->setVisible(configChanged());
}

void TSetRTOFrm::UpdateDropDowns() {
  COMSelect->clear();
  IPSelect->clear();
  // Counts restart at zero because every call recounts all adapters.
  COMMeters = TCPMeters = OTHMeters = COMFCount = TCPFCount = 0;
  const QStringList listed = listedEntries();
  for (int i = 0; i < CAdCount && i < CAds.size(); ++i) {
    const Ad& a = CAds[i];
    // Skips adapters missing from the listed entries, and deleted ones, checked both by the name
    // text from position 5 and by IsDeleted.
    if (!listed.contains(a.AddressEntry) || a.AddressEntry.mid(5, 13).startsWith(QLatin1String("DELETED")) || a.IsDeleted())
      continue;
    const QString name = a.AddressEntry.mid(5);
    // Counts "F" entries as flow meters, only among the first MeterCount meter types, clipped to
    // the list length.
    const int flow = static_cast<int>(std::count(a.MPType.begin(), a.MPType.begin() + std::min<qsizetype>(a.MeterCount, a.MPType.size()),
                                                 QStringLiteral("F")));
    if (a.AdType == QLatin1String("COM")) {
      COMSelect->addItem(name);
      COMMeters += a.MeterCount;
      COMFCount += flow;
    } else if (a.AdType == QLatin1String("TCP")) {
      IPSelect->addItem(name);
      TCPMeters += a.MeterCount;
      TCPFCount += flow;
    } else {
      // Adapters of any other kind add to the file-meter count only and get no selector entry.
      OTHMeters += a.MeterCount;
    }
  }
  // No adapter starts selected, so Measure asks for a choice first.
  COMSelect->setCurrentIndex(-1);
  IPSelect->setCurrentIndex(-1);
  COMMeterlabel->setText(QString::number(COMMeters));
  TCPMeterlabel->setText(QString::number(TCPMeters));
  OTHMeterLabel->setText(QString::number(OTHMeters));
  UpdateLogInts();
}

void TSetRTOFrm::UpdateLogInts() {
  const MinLogIntParts p = MinLogInterval(COMRTO, TCPRTO, COMMeters, TCPMeters, COMFCount, TCPFCount, WriteUsage);
  // MinLogInterval zeroes only its own copies; this clears the member counts too, so they read
  // zero while usages are not logged.
  if (!WriteUsage) COMFCount = TCPFCount = 0;
  COMMinLogInt = p.COMMinLogInt;
  TCPMinLogInt = p.TCPMinLogInt;
  MinLogIntValue = p.MinLogIntValue;
  const QString old = MinLogInt->text();
  MinLogInt->setText(QString::number(MinLogIntValue));
  // Mirrors the value into the configuration form's RMLI edit when that form and edit exist.
  if (KVAdConfigForm)
    if (auto* rmli = KVAdConfigForm->findChild<QLineEdit*>(QStringLiteral("RMLI"))) rmli->setText(MinLogInt->text());
  // An empty old text means the first fill, which does not flag a change. After that, any
  // different value, for example 1600 becoming 1300, marks the configuration changed and shows
  // both save warnings.
  if (MinLogInt->text() != old && !old.isEmpty()) {
    setConfigChanged();
    SaveCOMLbl->show();
    SaveTCPLbl->show();
  }
  LogUsage->setChecked(WriteUsage);
}

void TSetRTOFrm::UserWaitCOMChange() {
  int v = 0;
  if (!PositiveInteger(UserWaitCOM->text(), v)) return;  // the wait in force stays
  COMRTO = v;
  ConfigWaitCOM->setText(QString::number(v));
  UpdateLogInts();
}

void TSetRTOFrm::UserWaitTCPChange() {
  int v = 0;
  if (!PositiveInteger(UserWaitTCP->text(), v)) return;
  TCPRTO = v;
  ConfigWaitTCP->setText(QString::number(v));
  UpdateLogInts();
}

// Invalid text keeps the previous average count, which is 3 initially.
void TSetRTOFrm::MeterCountedtChange() {
  int v = 0;
  if (PositiveInteger(MeterCountedt->text(), v)) meterCount_ = v;
}

void TSetRTOFrm::GetResponseTimeClick() { measure(false); }
void TSetRTOFrm::GetRTOClick() { measure(true); }

void TSetRTOFrm::measure(bool tcp) {
  QComboBox* select = tcp ? IPSelect : COMSelect;
  QLabel* rec = tcp ? RecWaitTCP : RecWaitCOM;
  QLabel* result = tcp ? ResponseTimeTCP : ResponseTime;
  // Reads the text only when an item is actually selected.
  const QString chosen = select->currentIndex() >= 0 ? select->currentText() : QString();
  if (chosen.isEmpty()) {
    Dialogs::Info(QStringLiteral("First select an adapter"));
    select->setFocus();
    return;
  }
  ToolExchange exchange;
  // Begin has already logged any refusal, so this returns quietly. Later early returns end the
  // exchange through ToolExchange's destructor, which calls End.
  if (!exchange.Begin(QStringLiteral("Measure"))) return;
  const int n = meterCount_;
  // Both Measure buttons are disabled so a second measurement cannot start during this one; every
  // exit below re-enables them.
  GetResponseTime->setEnabled(false);
  GetRTO->setEnabled(false);
  auto enableButtons = [this] {
    GetResponseTime->setEnabled(true);
    GetRTO->setEnabled(true);
  };
  // A copy: a reload of the configuration during the reads cannot pull the meters away.
  Ad adapter;
  bool found = false;
  // Matches by the same name the selector shows: the entry text from position 5.
  for (int i = 0; i < CAdCount && i < CAds.size(); ++i)
    if (CAds[i].AddressEntry.mid(5) == chosen) {
      adapter = CAds[i];
      found = true;
      break;
    }
  if (!found) {  // the lists come from the same adapters; a stale list is refreshed
    enableButtons();
    UpdateDropDowns();
    return;
  }
  // Only the first m meters are read: the average count, capped by the adapter's meter count.
  const int m = std::min(adapter.MeterCount, n);
  const QString cannot = QStringLiteral("Cannot connect to ") + chosen;
  // RTOLI is saved before the TCP branch may raise it and restored after the loop, on both
  // completed and aborted runs.
  const int savedRTOLI = RTOLI;
  if (!tcp) {
    bool ok = false;
    // The port number is up to three characters from position 3 of the name, made zero-based, so
    // "12" gives Port 11. A non-number or a value below 1 fails the connection.
    const int number = chosen.mid(3, 3).toInt(&ok);
    Port = ok ? number - 1 : -1;
    COMTCP = QStringLiteral("COM");
    if (!ok || number < 1 || !Core().ConnectToPort(Port)) {
      Dialogs::Info(cannot);
      enableButtons();
      return;
    }
  } else {
    COMTCP = QStringLiteral("TCP");
    IPAddress = chosen;
    // A meter slower than the read time-out reads as silent: over TCP wait at least the TCP wait.
    RTOLI = std::max(RTOLI, TCPRTO);
  }
  // Measuring_ and the busy mark are set only after the COM port opened, so a failed connection
  // leaves neither set.
  Measuring_ = true;
  exchange.Hold();
  DisplayString(MemoMain, QStringLiteral("\n") + chosen + QStringLiteral(":"));
  int maxTime = -1;
  bool aborted = false;
  for (int j = 0; j < m && !aborted; ++j) {
    // value(j) gives 0 when the adapter lists fewer numbers than meters.
    const int address = adapter.Number.value(j);
    rec->clear();
    DisplayString(MemoMain, QStringLiteral("\nResponses From Meter") + QString::number(address) + QStringLiteral(": "));
    // Over TCP, each meter gets a fresh connection, closed after its ten reads; a failed
    // connection stops the whole run.
    if (tcp && !Core().ConnectToIP(chosen)) {
      Dialogs::Info(cannot);
      aborted = true;
      break;
    }
    int k = 0;
    while (k < ParamSlots && ParamMPTypes[k] != adapter.MPType.value(j)) ++k;
    bool answered = false;
    // Ten reads per meter. A failed read shows -1 in the memo, and each read adds a dot to the
    // recommendation label as progress.
    for (int r = 0; r < 10; ++r) {
      int rt = -1;
      if (k < ParamSlots) {
        const MeterReading reading =
            ReadMeterParameter(address, {ParamFnCodes[k], Param1stRegs[k], ParamRegCounts[k], ParamNumFormats[k], 1.0});
        if (reading.ok()) rt = Device_Value[0].ResponseTime;
      }
      DisplayString(MemoMain, QString::number(rt) + QStringLiteral(" "));
      rec->setText(rec->text() + QStringLiteral("."));
      if (rt >= 0) {
        answered = true;
        // maxTime keeps the slowest answer over every meter and every read, so one slow meter sets
        // the recommendation.
        maxTime = std::max(maxTime, rt);
      }
    }
    if (tcp) Core().DisConnectIP(chosen);
    if (!answered)
      Dialogs::Info(QStringLiteral("No response from Meter ") + QString::number(address) +
                    QStringLiteral(" while measuring response times.") + CRLF +
                    QStringLiteral("A meter slower than the wait in force reads as silent: raise the user value and measure again."));
  }
  // This cleanup runs for both completed and aborted runs: it closes the COM port, restores RTOLI,
  // clears the busy flags and re-enables the buttons.
  if (!tcp) SioDone(Port);
  RTOLI = savedRTOLI;
  result->clear();
  Measuring_ = false;
  exchange.End();
  enableButtons();
  // An aborted run shows no result, even if some meters answered.
  if (aborted) return;
  if (maxTime >= 0) {
    result->setText(QString::number(maxTime));
    rec->setText(QString::number(maxTime));
  } else {
    Dialogs::Info(QStringLiteral("Values not set - no meters responded!"));
  }
}

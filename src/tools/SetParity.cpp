/*
 * Changes the serial parity and stop bits used across the system in two steps. First it writes the
 * chosen parity to register 124 of every meter behind each configured adapter. Then it switches
 * the application's own values and reconfigures each TCP adapter. FormShow resets the form from
 * the globals Parity, SysParity and TempStopBits, and builds a progress table with one column per
 * adapter and a row per meter; the cell colours live in FG and a delegate paints them. Editing the
 * parity or stop bits turns meter cells red, and each meter written turns green. The meter step
 * records the meters it left unchanged, and the application step asks about them before going on.
 */
#include "tools/SetParity.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "comms/CommsGlobals.h"
#include "comms/Sio.h"
#include "comms/VexoLoggerCoreForm.h"
#include "common/Clock.h"
#include "common/DateTimeUtil.h"
#include "common/Dialogs.h"
#include "common/Globals.h"
#include "common/ParityFile.h"
#include "common/WriteErrors.h"
#include "config/AdapterSetup.h"
#include "config/ConfigFile.h"
#include "tools/ToolExchange.h"

TSetParity* SetParity = nullptr;

namespace {
// Indexed by SelectedParity: 0 None, 1 Odd, 2 Even.
const QStringList kParityNames{QStringLiteral("None"), QStringLiteral("Odd"), QStringLiteral("Even")};

// Colours are held as integers with red in the low byte and blue in the third byte; for example
// 0x0000FF gives pure red and 0xFF0000 pure blue.
QColor fromBgr(int c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// Draws each cell's text 2 pixels in from its corner, in the cell's colour of the table.
class ProgressDelegate : public QStyledItemDelegate {
 public:
  // Keeps the form so that each paint can look up the cell's colour in the form's FG table.
  ProgressDelegate(TSetParity* form, QObject* parent) : QStyledItemDelegate(parent), form_(form) {}
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    p->save();
    p->fillRect(option.rect, option.palette.base());
    // CellColour takes the column first and the row second, the reverse of QModelIndex's order.
    p->setPen(fromBgr(form_->CellColour(index.column(), index.row())));
    p->drawText(option.rect.adjusted(2, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop, index.data().toString());
    p->restore();
  }

 private:
  TSetParity* form_;
};

// Characters 5 to 7 of an entry are checked for a deletion mark; elsewhere the address proper is
// taken from character 5 onwards.
bool isDeleted(const Ad& a) { return a.AddressEntry.mid(5, 3) == QLatin1String("DEL"); }

// Puts the new values, e.g. "Even  2", on every label in the application that has either object
// name, so other open forms update without a direct link to this one.
void showParityLabels() {
  const QString text = SysParity + QStringLiteral("  ") + QString::number(TempStopBits);
  for (QWidget* w : QApplication::allWidgets()) {
    if (w->objectName() == QLatin1String("ParityLbl") || w->objectName() == QLatin1String("CParitylbl"))
      if (auto* l = qobject_cast<QLabel*>(w)) l->setText(text);
  }
}
}  // namespace

TSetParity::TSetParity(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("SetParity"));
  setWindowTitle(QStringLiteral("Set System Parity and Stop Bits"));

  SetParityRG = new QGroupBox(QStringLiteral("System Parity"), this);
  SetParityRG->setObjectName(QStringLiteral("SetParityRG"));
  auto* rg = new QVBoxLayout(SetParityRG);
  ParityNone = new QRadioButton(QStringLiteral("None"), SetParityRG);
  ParityOdd = new QRadioButton(QStringLiteral("Odd"), SetParityRG);
  ParityEven = new QRadioButton(QStringLiteral("Even"), SetParityRG);
  ParityNone->setObjectName(QStringLiteral("ParityNone"));
  ParityOdd->setObjectName(QStringLiteral("ParityOdd"));
  ParityEven->setObjectName(QStringLiteral("ParityEven"));
  for (QRadioButton* b : {ParityNone, ParityOdd, ParityEven}) {
    rg->addWidget(b);
    connect(b, &QRadioButton::clicked, this, [this] { SetParityRGClick(); });
  }
  // Odd is disabled here and again in FormShow, so only None or Even can be chosen.
  ParityOdd->setEnabled(false);

  Edit1 = new QLineEdit(QString::number(TempStopBits), this);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  // textEdited fires only on typing, so the setText calls in Edit1Change and FormShow do not
  // re-enter this handler.
  connect(Edit1, &QLineEdit::textEdited, this, [this] { Edit1Change(); });
  MeterParityBtn = new QPushButton(QStringLiteral("Set Meter Parities"), this);
  MeterParityBtn->setObjectName(QStringLiteral("MeterParityBtn"));
  TLXParitybtn = new QPushButton(QStringLiteral("Set Application Parity"), this);
  TLXParitybtn->setObjectName(QStringLiteral("TLXParitybtn"));
  CloseBtn = new QPushButton(QStringLiteral("Close"), this);
  CloseBtn->setObjectName(QStringLiteral("CloseBtn"));
  connect(MeterParityBtn, &QPushButton::clicked, this, [this] { MeterParityBtnClick(); });
  connect(TLXParitybtn, &QPushButton::clicked, this, [this] { TLXParitybtnClick(); });
  connect(CloseBtn, &QPushButton::clicked, this, [this] { close(); });

  // Starts at 2 rows by 1 column; FormShow sizes it to the adapters each time the form is shown.
  ProgressGrid = new QTableWidget(2, 1, this);
  ProgressGrid->setObjectName(QStringLiteral("ProgressGrid"));
  ProgressGrid->setToolTip(QStringLiteral("Meter change progress"));
  ProgressGrid->horizontalHeader()->hide();
  ProgressGrid->verticalHeader()->hide();
  ProgressGrid->horizontalHeader()->setDefaultSectionSize(100);
  ProgressGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ProgressGrid->setItemDelegate(new ProgressDelegate(this, ProgressGrid));
  ConfigAdLbl = new QLabel(QStringLiteral("Configuring Adapter  ..."), this);
  ConfigAdLbl->setObjectName(QStringLiteral("ConfigAdLbl"));
  ConfigAdLbl->hide();
  Instructions = new QPlainTextEdit(this);
  Instructions->setObjectName(QStringLiteral("Instructions"));
  Instructions->setReadOnly(true);

  auto* left = new QVBoxLayout;
  left->addWidget(SetParityRG);
  auto* stop = new QHBoxLayout;
  stop->addWidget(new QLabel(QStringLiteral("Stop Bits: (1 or 2)"), this));
  stop->addWidget(Edit1);
  left->addLayout(stop);
  left->addWidget(MeterParityBtn);
  left->addWidget(TLXParitybtn);
  left->addWidget(ConfigAdLbl);
  left->addStretch();
  left->addWidget(CloseBtn);
  auto* top = new QHBoxLayout;
  top->addLayout(left);
  top->addWidget(Instructions, 1);
  auto* v = new QVBoxLayout(this);
  v->addLayout(top, 1);
  v->addWidget(ProgressGrid, 1);
  resize(760, 600);

  // Gives CellColour a table before the first show; FormShow replaces it to match the grid.
  FG = QVector<QVector<int>>(10, QVector<int>(100, GridBlack));
}

int TSetParity::CellColour(int Column, int Row) const {
  // Out-of-range cells paint black instead of indexing past the vectors.
  if (Column < 0 || Column >= FG.size() || Row < 0 || Row >= FG[Column].size()) return GridBlack;
  return FG[Column][Row];
}

// With no button checked the result is 0, None.
int TSetParity::SelectedParity() const { return ParityEven->isChecked() ? 2 : ParityOdd->isChecked() ? 1 : 0; }
QString TSetParity::SelectedParityName() const { return kParityNames[SelectedParity()]; }

void TSetParity::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // Each showing resets the form from the globals, discarding any unsaved choices from an earlier
  // showing.
  FormShow();
}

void TSetParity::FormShow() {
  Instructions->setPlainText(QStringList{
      QStringLiteral("ONLY USE WITH ZelmorCorp Thermal Meters connected via COM, or via TCP/IP using a GridConnect NET485"),
      QString(),
      QStringLiteral("This will set DireveVizavo and all ZelmorCorp meters to use the selected Parity and Stop Bits."),
      QStringLiteral("Only necessary if other elements in your system require values other than NONE, 2."),
      QString(),
      QStringLiteral("MUST have a valid DireveVizavo config.  MUST be connected to the meters."),
      QString(),
      QStringLiteral("Select System Parity - NOTE - Odd parity is not supported"),
      QString(),
      QStringLiteral("Set Stop Bits - NOTE - ZelmorCorp Meters always send 2 stop bits"),
      QString(),
      QStringLiteral("Click Set Meter Parities.  Software will select each meter in the grid."),
      QStringLiteral("When the meter's entry in the Progress Table turns green the meter change has been made."),
      QString(),
      QStringLiteral("Power-cycle all meters to finalise settings changes, otherwise meters may not be reachable."),
      QString(),
      QStringLiteral("Click Set Application Parity")}.join(QLatin1Char('\n')));
  ParityOdd->setEnabled(false);
  (Parity == 2 ? ParityEven : ParityNone)->setChecked(true);
  Parity = SelectedParity();
  SysParity = SelectedParityName();
  // NewStopBits starts equal to TempStopBits, so only an edit counts as a change.
  NewStopBits = TempStopBits;
  Edit1->setText(QString::number(TempStopBits));
  HasChanged = MeterParityRun = TLXParityRun = false;
  MetersNotChanged.clear();
  TLXParitybtn->setEnabled(true);

  // One column per adapter, a row per meter below the adapter's entry.
  const int columns = std::max(1, CAdCount);
  int rows = 2;
  for (int i = 0; i < CAdCount && i < CAds.size(); ++i) rows = std::max(rows, CAds[i].MeterCount + 1);
  ProgressGrid->clear();
  ProgressGrid->setColumnCount(columns);
  ProgressGrid->setRowCount(rows);
  // Every cell starts black, indexed [column][row] like CellColour.
  FG = QVector<QVector<int>>(columns, QVector<int>(rows, GridBlack));
  for (int i = 0; i < CAdCount && i < CAds.size(); ++i) {
    const Ad& a = CAds[i];
    ProgressGrid->setItem(0, i, new QTableWidgetItem(a.AddressEntry));
    // 100 pixels, or as wide as the adapter's entry drawn 2 pixels in, with as much room after it.
    ProgressGrid->setColumnWidth(i, std::max(100, ProgressGrid->fontMetrics().horizontalAdvance(a.AddressEntry) + 4));
    // Deleted adapters keep their heading but list no meters, matching both steps, which skip
    // them.
    if (isDeleted(a)) continue;
    for (int j = 0; j < a.MeterCount && j < a.Number.size(); ++j)
      ProgressGrid->setItem(j + 1, i, new QTableWidgetItem(QString::number(a.Number[j])));
  }
}

// Row 0 holds the adapter headings and keeps its colour; only meter rows change.
void TSetParity::ColourGrid(int Colour) {
  for (auto& column : FG)
    for (int r = 1; r < column.size(); ++r) column[r] = Colour;
  ProgressGrid->viewport()->update();
}

void TSetParity::SetParityRGClick() {
  // Picking the parity already in force changes nothing; picking another marks every meter red,
  // since none carries it yet. HasChanged stays set even if the old choice is picked again.
  if (SelectedParity() != Parity) {
    HasChanged = true;
    ColourGrid(GridRed);
  }
}

void TSetParity::Edit1Change() {
  const QString text = Edit1->text().trimmed();
  // NewStopBits keeps its last value while the box is empty.
  if (text.isEmpty()) return;  // still typing
  bool ok = false;
  const int v = text.toInt(&ok);
  // Anything but 1 or 2, e.g. "3" or "x", is reset to 2; that reset counts as a change only when
  // TempStopBits is 1.
  if (!ok || (v != 1 && v != 2)) {
    Dialogs::Info(QStringLiteral("Invalid value for stop-bits - set to 2."));
    NewStopBits = 2;
    Edit1->setText(QStringLiteral("2"));
  } else {
    NewStopBits = v;
  }
  if (NewStopBits != TempStopBits) {
    HasChanged = true;
    ColourGrid(GridRed);
  }
}

void TSetParity::WriteDiagnosticFile(const QString& Message) {
  // Each entry is prefixed with the current date and time.
  AppendDiagnostic({DiagDateTime(Clock::Now()) + QStringLiteral("Parity: ") + Message});
}

void TSetParity::MeterParityBtnClick() {
  ToolExchange exchange;
  // Does nothing while a step is running or when the exchange cannot begin.
  if (busy_ || !exchange.Begin(QStringLiteral("Set Meter Parities"))) return;
  busy_ = true;
  MeterParityRun = true;
  const int v = SelectedParity();
  const QString name = SelectedParityName();
  int tried = 0, done = 0;
  QStringList notChanged, fromFile;
  const QVector<Ad> ads = CAds.mid(0, std::min<qsizetype>(CAdCount, CAds.size()));  // a reload cannot pull them away
  for (int i = 0; i < ads.size(); ++i) {
    const Ad& a = ads[i];
    if (isDeleted(a)) continue;
    // COM adapters are recognised by the address text, TCP adapters by AdType; anything else falls
    // to the file case below.
    const QString address = a.AddressEntry.mid(5);
    const bool com = address.startsWith(QLatin1String("COM"));
    const bool tcp = a.AdType == QLatin1String("TCP");
    bool adapterDown = false;
    for (int j = 0; j < a.MeterCount && j < a.Number.size(); ++j) {
      const int meter = a.Number[j];
      const QString who = address + QStringLiteral(" meter ") + QString::number(meter);
      if (!com && !tcp) {  // values read from a file: nothing to write
        fromFile << who;
        continue;
      }
      ++tried;
      int result = NoValue;  // each meter's own result
      // After a TCP connection fails, the adapter's remaining meters are listed as unchanged and
      // counted as tried, without another attempt or message.
      if (adapterDown) {
        notChanged << who;
        continue;
      }
      // Every path out of a meter's exchange releases the hold before any dialog is shown.
      exchange.Hold();
      if (com) {
        COMTCP = QStringLiteral("COM");
        bool ok = false;
        // The port is zero-based from up to three digits after "COM": "COM12" gives Port 11. A
        // non-number gives -1 and a connection failure.
        const int number = address.mid(3, 3).toInt(&ok);
        Port = ok ? number - 1 : -1;
        if (!ok || !Core().ConnectToPort(Port)) {
          exchange.Release();
          Dialogs::Info(QStringLiteral("Could not connect to ") + address);
          notChanged << who;
          continue;
        }
        // The parity code v (0 or 2) goes to register 124; NoValue means the write failed.
        result = Core().SetRegister1(meter, 124, v);
        // The port is finished with whether or not the write worked.
        SioDone(Port);
        if (result == NoValue) {
          exchange.Release();
          Dialogs::Info(QStringLiteral("Could not set value (") + QString::number(v) + QStringLiteral(") in Meter ") +
                        QString::number(meter));
          notChanged << who;
          continue;
        }
      } else {
        COMTCP = QStringLiteral("TCP");
        IPAddress = address;
        if (!Core().ConnectToIP(address)) {
          // This adapter's meters stay as they are; the others are still set.
          exchange.Release();
          Dialogs::Info(QStringLiteral("Could not connect to ") + address);
          adapterDown = true;
          notChanged << who;
          continue;
        }
        // The TCP write uses the first Device_Value slot as its request: function code 6, one
        // register at 124, value v. The slot's Value after the call is taken as the result.
        TDevice_Value& d = Device_Value[0];
        d.Device = meter;
        d.Reg1 = 124;
        d.RegCount = 1;
        d.NumFormat = QStringLiteral("F");
        d.FnCode = 6;
        d.Value = v;
        Core().getValuesIP(Device_Value, 0);
        result = d.Value;
        // Each meter opens and closes its own connection.
        Core().DisConnectIP(address);
        if (result == NoValue)
          Dialogs::Info(QStringLiteral("Could not set value (") + QString::number(v) + QStringLiteral(") in Meter ") +
                        QString::number(meter));
      }
      exchange.Release();
      if (result != NoValue) {
        // Meter j of adapter i sits at row j+1 of column i.
        if (i < FG.size() && j + 1 < FG[i].size()) FG[i][j + 1] = GridGreen;
        ProgressGrid->viewport()->update();
        ++done;
      } else {
        notChanged << who;
      }
    }
  }
  exchange.End();
  busy_ = false;
  // Replaced on each run, so the application step sees only the latest run's leftovers, including
  // meters read from file that were never tried.
  MetersNotChanged = notChanged + fromFile;

  QString message;
  const QString stopBits = QStringLiteral(".  Stop Bits = ") + QString::number(NewStopBits);
  // For example, 3 tried and 3 done gives "all 3", 2 done of 3 gives "2 out of 3", and 0 done
  // gives "Nothing changed!" even when nothing was tried. The partial message omits the stop bits.
  if (done == 0)
    message = QStringLiteral("Nothing changed!");
  else if (done == tried && tried == 1)
    message = QStringLiteral("Parity on one meter set for: ") + name + stopBits;
  else if (done == tried && tried == 2)
    message = QStringLiteral("Parity on both meters set for: ") + name + stopBits;
  else if (done == tried)
    message = QStringLiteral("Parities on all ") + QString::number(tried) + QStringLiteral(" meters changed to: ") + name + stopBits;
  else
    message = QString::number(done) + QStringLiteral(" out of ") + QString::number(tried) + QStringLiteral(" meters set for: ") +
              name + CRLF + QStringLiteral("Try repeating the changes - otherwise contact Vexo Meters");
  // Meters left at the old parity must not be power-cycled into a parity the system does not use yet.
  QString left;
  if (!notChanged.isEmpty())
    left = QStringLiteral("Not changed: ") + notChanged.join(QStringLiteral(", ")) +
           QStringLiteral(" - do not power-cycle; fix and run again");
  if (!fromFile.isEmpty())
    left += (left.isEmpty() ? QString() : QStringLiteral(".  ")) + QStringLiteral("Read from file, not changed: ") +
            fromFile.join(QStringLiteral(", "));
  Dialogs::Info(left.isEmpty() ? message : message + CRLF + left);
  WriteDiagnosticFile(QString::number(done) + QStringLiteral(" out of ") + QString::number(tried) +
                      QStringLiteral("meters set for: ") + name + (left.isEmpty() ? QString() : QStringLiteral(".  ") + left));
  TLXParitybtn->setEnabled(true);
}

void TSetParity::TLXParitybtnClick() {
  if (busy_) return;
  // Asks only when the meter step has run and left meters unchanged; cancelling stops before
  // anything is changed.
  if (MeterParityRun && !MetersNotChanged.isEmpty() &&
      !Dialogs::OkCancel(QStringLiteral("Not changed: ") + MetersNotChanged.join(QStringLiteral(", ")) + CRLF +
                         QStringLiteral("Set Application Parity anyway?")))
    return;
  // Answering No only warns; the step continues.
  if (!Dialogs::YesNo(QStringLiteral("Have the meters been power-cycled?")))
    Dialogs::Info(QStringLiteral("You may lose connection to meters until they are power-cycled!"));
  ToolExchange exchange;
  if (!exchange.Begin(QStringLiteral("Set Application Parity"))) return;
  busy_ = true;
  TLXParityRun = true;
  // The system's values change once, whatever the adapters.
  OldSysParity = SysParity;
  // The globals change before any adapter is configured, so DoTelnet receives the new SysParity.
  Parity = SelectedParity();
  SysParity = SelectedParityName();
  TempStopBits = NewStopBits;
  QStringList failed;
  const QVector<Ad> ads = CAds.mid(0, std::min<qsizetype>(CAdCount, CAds.size()));
  for (const Ad& a : ads) {
    if (isDeleted(a) || a.AdType != QLatin1String("TCP")) continue;  // COM ports take it at their next opening
    const QString address = a.AddressEntry.mid(5);
    // The label is shown and events are processed so it paints before the blocking exchange; Close
    // stays disabled until the adapter is done.
    Clock::Wait(100);
    ConfigAdLbl->setText(QStringLiteral("Configuring ") + address);
    ConfigAdLbl->show();
    Clock::ProcessEvents();
    CloseBtn->setEnabled(false);
    exchange.Hold();
    // A failed adapter does not stop the others. The globals have already changed, so a rerun
    // reconfigures every TCP adapter again.
    if (!DoTelnet(address, SysParity)) failed << address;
    exchange.Release();
    CloseBtn->setEnabled(true);
    ConfigAdLbl->hide();
  }
  exchange.End();
  busy_ = false;
  showParityLabels();
  // Written even when some adapters failed, since the system values have already changed.
  WriteParityFile();
  QString message = QStringLiteral(" Tellux parity set to: ") + SysParity + QStringLiteral(".  Stop bits = ") +
                    QString::number(TempStopBits);
  if (!failed.isEmpty()) {
    message += CRLF + QStringLiteral("NET485 not reconfigured: ") + failed.join(QStringLiteral(", ")) +
               QStringLiteral(" - fix the connection and click Set Application Parity again");
    WriteDiagnosticFile(QStringLiteral("NET485 not reconfigured: ") + failed.join(QStringLiteral(", ")));
  }
  Dialogs::Info(message);
}

void TSetParity::closeEvent(QCloseEvent* e) {
  // Closing is refused while a step runs, because the steps process events and the window could
  // otherwise close during an exchange.
  if (busy_) {
    e->ignore();
    return;
  }
  // Warns only when something changed and at least one step has not run; once both have run, even
  // with failures, the form closes without asking.
  if (HasChanged && (!MeterParityRun || !TLXParityRun)) {
    QString text = QStringLiteral("Values changed but ");
    if (!MeterParityRun) text += CRLF + QStringLiteral(" Set Meter Parities has not been run");
    if (!TLXParityRun) text += CRLF + QStringLiteral(" Set TLX Parities has not been run");
    if (!Dialogs::OkCancel(text + CRLF + QStringLiteral("Exit anyway?"))) {
      e->ignore();
      return;
    }
  }
  e->accept();
}

#pragma once
// The configuration window in a fresh world: user and program directories, the device library, a
// selection of flow "F", flow "X" and pressure, and a scripted operator. Typing goes through the grids'
// cells the way an edit by the operator ends.
#include <QComboBox>
#include <QCoreApplication>
#include <QProcess>
#include <QThread>
#include <QLineEdit>
#include <QTableWidget>

#include "Screenshot.h"
#include "TestEnv.h"
#include "common/Globals.h"
#include "config/KVAdConfigForm.h"
#include "library/Library.h"

inline QByteArray CrlfBytes(const QStringList& lines) {
  QByteArray out;
  for (const QString& l : lines) out += l.toLatin1() + "\r\n";
  return out;
}

struct ConfigFormFixture {
  TestEnv env;
  std::unique_ptr<TKVAdConfigForm> form;

  // selection: the lines of ZLMLConfig.txt (default: entries 1, 6, 5 = Flow "F", Flow "X", Pressure).
  // virtualClock: waits take no real time (the NET485 reboot wait of the connection test).
  explicit ConfigFormFixture(const QStringList& selection = {"V2.22", "TRUE", "FALSE", "3", "1", "6", "5", "20", "-1", "L", "R", "L"},
                             bool virtualClock = false)
      : env(virtualClock) {
    env.makeUserDir();
    InstallDeviceLibrary(env, QStringLiteral("prog"));
    MainDirectory = env.path(QStringLiteral("prog")) + QLatin1Char('/');
    ProgDataDir = env.path(QStringLiteral("all")) + QLatin1Char('/');
    env.write(QStringLiteral("user/ZLMLConfig.txt"), CrlfBytes(selection));
    form = std::make_unique<TKVAdConfigForm>();
  }
  void writeConfig(const QStringList& lines) { env.write(QStringLiteral("user/AdConfig.txt"), CrlfBytes(lines)); }
  QStringList config() const { return env.lines(QStringLiteral("user/AdConfig.txt")); }
  void open() {
    form->show();
    env.dialogs.texts.clear();
  }

  QString adCell(int row) const {
    auto* it = form->AdAddrsGrid->item(row - 1, 1);
    return it ? it->text() : QString();
  }
  // The operator enters the adapter grid, types into rows and leaves it.
  void typeAddresses(std::initializer_list<std::pair<int, QString>> cells) {
    form->AdAddrsGridEnter();
    for (const auto& [row, text] : cells) {
      auto* it = form->AdAddrsGrid->item(row - 1, 1);
      if (!it) form->AdAddrsGrid->setItem(row - 1, 1, it = new QTableWidgetItem);
      it->setText(text);
    }
    form->AdAddrsGridExit();
  }
  void select(int index) {
    form->SelectAd->setCurrentIndex(index);
    form->SelectAdSelect();
  }
  QString meterCell(int row, int col) const {
    auto* it = form->MetersGrid->item(row - 1, col);
    return it ? it->text() : QString();
  }
  // One edited meter cell (the grid then runs its label maintenance).
  void typeMeter(int row, int col, const QString& text) {
    auto* it = form->MetersGrid->item(row - 1, col);
    if (!it)
      form->MetersGrid->setItem(row - 1, col, new QTableWidgetItem(text));
    else
      it->setText(text);
  }
  void typeMeterRow(int row, const QString& type, const QString& no, const QString& lo, const QString& hi, const QString& label) {
    typeMeter(row, 0, type);
    typeMeter(row, 1, no);
    typeMeter(row, 2, lo);
    typeMeter(row, 3, hi);
    typeMeter(row, 4, label);
  }
  void typeInterval(const QString& value, const QString& unit) {
    form->LogIntUnits->setCurrentText(unit);
    form->LogIntUnitsChange();
    form->LogInterval->setText(value);
    form->LogIntervalExit();
  }
};

// A configuration file in the current layout: interval, economy, COMRTO, TCPRTO, then adapter blocks.
inline QStringList ConfigLinesOf(const QString& interval, const QList<QStringList>& blocks) {
  QStringList l{"Ad2.nn", interval, "0", "200", "200", QString::number(blocks.size())};
  for (const QStringList& b : blocks) l += b;
  return l;
}
// An adapter block: type, entry and meters as (type, number, label) triples with no limits.
inline QStringList BlockOf(const QString& type, const QString& entry, const QList<std::tuple<QString, int, QString>>& meters,
                           const QString& configured = QStringLiteral("TRUE")) {
  QStringList l{type, "Local", configured, entry, QString::number(meters.size())};
  for (const auto& [t, n, label] : meters) l += QStringList{t, QString::number(n), "-10000", "10000", label};
  return l;
}


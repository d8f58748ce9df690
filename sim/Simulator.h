#pragma once
// The simulator as a whole: the lines and meters of the description, their servers, and the control
// commands that change values and faults while it runs.
#include <QMap>
#include <QObject>
#include <QSocketNotifier>
#include <QStringList>
#include <QTcpServer>
#include <QTimer>

#include <cstdio>
#include <memory>

#include "SimModel.h"
#include "SimServers.h"

namespace sim {

class Simulator : public QObject {
  Q_OBJECT
 public:
  explicit Simulator(QObject* parent = nullptr);
  ~Simulator() override;

  // Command line (see Usage()); false with a message on a bad argument or description.
  bool parseArgs(const QStringList& args, QString* err);
  // One description line: "line <name> rtu|tcp <endpoint> [key=value...]" or
  // "meter <number> <type> [key=value...]"; empty lines and "#" comments are skipped.
  bool addDescription(const QString& line, QString* err);
  bool loadFile(const QString& path, QString* err);
  // Opens every line and the control port; prints nothing.
  bool start(QString* err);
  // "ready" followed by name=endpoint for every listening thing.
  QString readyLine() const;
  // Runs one control command; returns the reply lines, the last being "ok ..." or "error ...".
  QStringList execute(const QString& command);
  bool helpRequested = false;

  static QString Usage();

 private:
  struct LineEntry {
    std::unique_ptr<Line> line;
    QMap<QString, QString> options;
    RtuServer* rtu = nullptr;
    TcpServer* tcp = nullptr;
    SetupServer* setup = nullptr;
  };
  bool addLine(const QStringList& tokens, QString* err);
  bool addMeter(const QStringList& tokens, QString* err);
  QList<Meter*> select(const QString& selector, QString* err);
  LineEntry* findLine(const QString& name);
  void onControlConnection();
  void onStdin();

  std::vector<std::unique_ptr<LineEntry>> lines_;
  std::vector<std::shared_ptr<Meter>> meters_;
  QStringList cliTcpOptions_;
  QString controlSpec_;
  QString truthPath_;
  std::FILE* truth_ = nullptr;
  bool verbose_ = false;
  QTcpServer control_;
  QSocketNotifier* stdin_ = nullptr;
  QByteArray stdinBuf_;
  QTimer tick_;
};

}  // namespace sim

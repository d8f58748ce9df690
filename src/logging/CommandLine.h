#pragma once
#include <QObject>
#include <QStringList>

// The command-line handler: an invisible form created last at start-up whose creation examines the
// program's arguments ("/StartLog", "/LumetraFiles").
class TCommandLine : public QObject {
  Q_OBJECT
 public:
  explicit TCommandLine(const QStringList& args, QObject* parent = nullptr);
  void FormCreate();

 private:
  QStringList args_;
};

extern TCommandLine* CommandLine;

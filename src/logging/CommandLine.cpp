#include "logging/CommandLine.h"

TCommandLine* CommandLine = nullptr;

TCommandLine::TCommandLine(const QStringList& args, QObject* parent) : QObject(parent), args_(args) {
  setObjectName(QStringLiteral("CommandLine"));
}

void TCommandLine::FormCreate() {}

#include "app/Startup.h"

#include <QApplication>

#include "app/VexoLoggerUIF.h"

int RunApplication(QApplication& app) {
  VexoLoggerUIF = new TVexoLoggerUIF();
  VexoLoggerUIF->show();
  return app.exec();
}

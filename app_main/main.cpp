/*
 * Starts the Qt application and exits with RunApplication's result.
 */
#include <QApplication>

#include "app/Startup.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  return RunApplication(app);
}

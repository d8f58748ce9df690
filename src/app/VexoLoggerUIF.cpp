#include "app/VexoLoggerUIF.h"

TVexoLoggerUIF* VexoLoggerUIF = nullptr;

TVexoLoggerUIF::TVexoLoggerUIF(QWidget* parent) : QMainWindow(parent) { setWindowTitle(QStringLiteral("DireveVizavo")); }

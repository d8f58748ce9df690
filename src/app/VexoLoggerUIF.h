#pragma once
#include <QMainWindow>

class TVexoLoggerUIF : public QMainWindow {
  Q_OBJECT
 public:
  explicit TVexoLoggerUIF(QWidget* parent = nullptr);
};

extern TVexoLoggerUIF* VexoLoggerUIF;

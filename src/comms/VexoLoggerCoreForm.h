#pragma once
#include <QObject>

// The communication core: frame building, CRC and value decoding, and the meter exchanges. It has no
// window; one instance exists for the life of the process.
class TVexoLoggerCoreForm : public QObject {
  Q_OBJECT
 public:
  explicit TVexoLoggerCoreForm(QObject* parent = nullptr);
};

extern TVexoLoggerCoreForm* VexoLoggerCoreForm;

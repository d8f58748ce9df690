#pragma once
#include <QWidget>

#include "config/ConfigFile.h"

// The "Adapter / Meter Configuration" window. Created once at start-up and shown or hidden for the life of the process.
// Its file operations are those of config/ConfigFile.h, applied to the values its controls hold.
class TKVAdConfigForm : public QWidget {
  Q_OBJECT
 public:
  explicit TKVAdConfigForm(QWidget* parent = nullptr);

  bool WriteConfigFile();
  bool ReadConfigFile();
  bool ReformatConfigFile(const QString& FileName);

  // Interval, economy, time-outs as loaded, change and validity flags.
  AdConfigValues Values;
};

extern TKVAdConfigForm* KVAdConfigForm;

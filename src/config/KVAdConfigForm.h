#pragma once
#include <QWidget>

// The "Adapter / Meter Configuration" window. Created once at start-up and shown or hidden for the life of the process.
class TKVAdConfigForm : public QWidget {
  Q_OBJECT
 public:
  explicit TKVAdConfigForm(QWidget* parent = nullptr);
};

extern TKVAdConfigForm* KVAdConfigForm;

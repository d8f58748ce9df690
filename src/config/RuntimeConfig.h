#pragma once
// The main window's reader of AdConfig.txt (or of a snapshot AdConfig<n>.txt when graphing an old log):
// fills the runtime model of config/Model.h, the "parameter in use" flags of the device library, COMRTO,
// and the interval and economy texts the main window shows.
#include <QString>

class QLabel;

// Loads FileName (relative names are in the user directory) into the model. Returns true at once while
// ConfigBeenRead is set; false without a message when the file is missing; false with a message for a
// file of the older layout or a damaged file (the model then holds what was read, consistently sized).
bool ReadConfigFile(const QString& FileName);

// The main window registers its labels; every successful ReadConfigFile sets their texts from
// LogIntervalLabelText, LogIntervalText and LogEconText (Model.h), which callers may also read directly.
void SetConfigLabels(QLabel* LogIntervalLabel, QLabel* LogInterval, QLabel* LogEconDisplay);

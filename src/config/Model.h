#pragma once
// The runtime configuration model: the adapters and the flat list of meter entries that polling,
// logging, status displays and graphs work on, filled from AdConfig.txt by ReadConfigFile (Loader.h).
// Also the adapter record shared with the configuration form's working copy (CAds, ConfigFile.h).
#include <QString>
#include <QStringList>
#include <QVector>
#include <cstdint>

// One adapter and the meter entries behind it. The six per-meter arrays are indexed 0 to MeterCount-1.
struct Ad {
  QString AdType;        // "COM", "TCP" or "OTH"
  QString AddressEntry;  // " A : COM4"; ends in "DELETED" for an adapter the operator removed
  QString LocalPublic;   // "Local" or "Public"
  bool AdConfigured = false;
  int AdPosition = 0;    // adapter-grid row; not stored in the file
  int MeterCount = 0;
  QStringList MPType;
  QStringList MeterStatus;  // runtime only
  QVector<int32_t> Number;
  QVector<double> LLim;
  QVector<double> ULim;
  QStringList MLabel;

  // Sizes the six meter arrays to n entries (new elements empty / 0).
  void SizeMeters(int n);
  bool IsDeleted() const { return AddressEntry.endsWith(QStringLiteral("DELETED")); }
};

// One entry of the flat meter list: its label and where it lives (IJ[0] adapter index in Ads,
// IJ[1] meter index within that adapter's arrays).
struct AdMeter {
  QString MLabel;
  int32_t IJ[2] = {0, 0};
};

// All adapters of the configuration in file order, deleted ones included.
extern QVector<Ad> Ads;
extern int AdCount;
// Every meter entry of every adapter; the index is the "meter position".
extern QVector<AdMeter> AdMeters;
extern int MeterCount;
// Limits per meter position, and the graph's limit-line positions per plot slot.
extern QVector<double> MeterLLim;
extern QVector<double> MeterULim;
extern QVector<double> MeterLLimG;
extern QVector<double> MeterULimG;
// Status colour per meter position (white 0xFFFFFF after loading).
extern QVector<int> MeterStatusArray;
// Longest label seen by the reader (the status grid's column width follows it).
extern int MaxLabelLength;

constexpr int StatusWhite = 16777215;

// The log interval as stored (positive minutes, negative minus milliseconds) and, for a negative
// value, its magnitude split into whole minutes, seconds and remaining milliseconds.
extern int LogIntervalVal;
extern int LogIntMin;
extern int LogIntSec;
extern int LogIntMSec;

// Texts for the main window's interval and economy labels, set by the reader.
extern QString LogIntervalLabelText;  // "Log Interval (minutes)" ...
extern QString LogIntervalText;       // the interval number in that unit
extern QString LogEconText;           // the log economy text as stored

// Empties the model (no adapters, no meters).
void ClearModel();

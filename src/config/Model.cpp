/*
 * Storage for the runtime model's globals, with SizeMeters keeping an adapter's six meter arrays
 * at one length and ClearModel emptying the adapters, the flat meter list and the per-position
 * arrays.
 */
#include "config/Model.h"

QVector<Ad> Ads;
int AdCount = 0;
QVector<AdMeter> AdMeters;
int MeterCount = 0;
QVector<double> MeterLLim;
QVector<double> MeterULim;
QVector<double> MeterLLimG;
QVector<double> MeterULimG;
QVector<int> MeterStatusArray;
int MaxLabelLength = 6;

int LogIntervalVal = 0;
int LogIntMin = 0;
int LogIntSec = 0;
int LogIntMSec = 0;

QString LogIntervalLabelText;
QString LogIntervalText;
QString LogEconText;

void Ad::SizeMeters(int n) {
  // A negative count is clamped to zero, so resize never gets a negative size.
  if (n < 0) n = 0;
  MPType.resize(n);
  MeterStatus.resize(n);
  Number.resize(n);
  LLim.resize(n);
  ULim.resize(n);
  MLabel.resize(n);
}

void ClearModel() {
  Ads.clear();
  AdCount = 0;
  AdMeters.clear();
  MeterCount = 0;
  MeterLLim.clear();
  MeterULim.clear();
  MeterLLimG.clear();
  MeterULimG.clear();
  MeterStatusArray.clear();
}

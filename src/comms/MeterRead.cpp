/*
 * Fills the shared request record Device_Value[0] from the parameter and runs the exchange that
 * COMTCP selects. It then returns the decoded reading and its scaled value. For OTH adapters the
 * value comes from the file and is written into both result fields of the record.
 */
#include "comms/MeterRead.h"

#include <cmath>

#include "comms/CommsGlobals.h"
#include "comms/VexoLoggerCoreForm.h"

static bool isOtherMeters(const QString& type) {
  return type == QLatin1String("OTH") || type == QLatin1String("OTHERMETERS");
}

MeterReading ReadMeterParameter(int MeterNumber, const MeterParameter& P) {
  TDevice_Value& d = Device_Value[0];
  d.Device = MeterNumber;
  d.Reg1 = P.Reg1;
  d.RegCount = P.RegCount;
  d.NumFormat = P.NumFormat;
  d.FnCode = P.FnCode;
  MeterReading r;
  if (isOtherMeters(COMTCP)) {
    const float v = Core().getValuesOTHMeter(MeterNumber);
    d.ValSingle = v;
    // The integer field holds the value when it fits one.
    d.Value = (v == NoValueF || std::fabs(v) >= 2.0e9f) ? NoValue : static_cast<int>(std::lround(v));
    r.Reading = v == NoValueF ? NoValue : static_cast<double>(v);
  } else {
    if (COMTCP == QLatin1String("COM"))
      Core().getValue(Device_Value, 0);
    else
      Core().getValuesIP(Device_Value, 0);
    // Format E is decoded into ValSingle and any other format into Value, so the reading is taken
    // from the field that the exchange wrote.
    if (P.NumFormat == QLatin1String("E"))
      r.Reading = d.ValSingle == NoValueF ? NoValue : static_cast<double>(d.ValSingle);
    else
      r.Reading = d.Value;
  }
  // A failed reading stays -999999 and is never scaled. With factor 0.1, a reading of 2345 gives
  // 234.5.
  r.Value = r.ok() ? r.Reading * P.Factor : NoValue;
  return r;
}

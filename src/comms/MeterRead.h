#pragma once
// Reading one parameter of one meter: the one function that going online, logging, spot checks, the
// scan and the tools call for every reading.
//
// Before calling, set the current adapter (COMTCP "COM" with Port, "TCP" with IPAddress, or "OTH" /
// "OTHERMETERS" with OtherMetersFile) and open its link (ConnectToPort / ConnectToIP); close it after
// (SioDone(Port) / DisConnectIP). The function fills Device_Value[0] from its arguments, runs the
// exchange for the adapter type, and returns the reading and the engineering value. Device_Value[0]
// keeps the details (Value, ValSingle, HexValue, ResponseTime, MessageNumber) until the next request.
#include <QString>

#include "common/Globals.h"

// A parameter as the parameter tables give it (function code, first register, register count, number
// format, factor).
struct MeterParameter {
  int FnCode = 4;
  int Reg1 = 0;
  int RegCount = 1;
  QString NumFormat;
  double Factor = 1.0;
};

struct MeterReading {
  double Reading = NoValue;  // the decoded value, or -999999
  double Value = NoValue;    // Reading × factor, or -999999 (never scaled)
  bool ok() const { return Reading != NoValue; }
};

// COM: serial read; OTH / OTHERMETERS: OtherMeters.txt; any other type: TCP exchange. The reading is
// ValSingle for format "E" and Value otherwise (the file's value for OTHERMETERS).
MeterReading ReadMeterParameter(int MeterNumber, const MeterParameter& P);

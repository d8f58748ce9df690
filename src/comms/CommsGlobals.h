#pragma once
// State of the meter links and of polling, shared by every caller that talks to meters (going online,
// logging, spot checks, the scan and the maintenance tools). Serial line settings and the reply
// time-outs COMRTO / TCPRTO / StopBits / Parity live in common/Globals.h.
#include <QString>

// The adapter currently being addressed. Whoever opens a link or reads a meter sets these first.
extern int Port;            // zero-based serial port index (COM4 gives 3)
extern QString PortLabel;   // "COM" + one-based number; set when opening a port fails
extern QString IPAddress;   // IPv4 address of the TCP adapter being used
extern QString COMTCP;      // adapter type: "COM", "TCP" or "OTHERMETERS"

// TCP time-outs (ms). The configuration form sets 2000 / 1000 when it is created; going online
// recalculates them from the log interval.
extern int ConnectTO;  // connect time-out
extern int RTOLI;      // read time-out, applies to every read on the connection

// Set while the configuration form's scan or units check uses a link (with Logging held): a lost link is
// then reported as "(not logging)", since no logging round is waiting on it.
extern bool LinkHeldByTool;

// One request and its result. Every caller fills Device_Value[0] before a read or write.
struct TDevice_Value {
  int Device = 0;          // meter number (slave address / unit identifier)
  int Value = 0;           // integer result or -999999; for function 6 over TCP, the value to write
  float ValSingle = 0.0f;  // floating result or -999999.0
  int MessageNumber = 0;   // TCP transaction number used for this request
  int Reg1 = 0;            // first register address
  int RegCount = 1;        // 1 or 2
  int FnCode = 3;          // Modbus function code, sent unchanged
  QString NumFormat;       // number format code: "F", "E", "N" or other
  int ResponseTime = 0;    // ms from the end of sending to the end of the exchange
  QString HexValue;        // the reply's data bytes as upper-case hexadecimal, in decoding order
};

// The shared request record: a one-element array, element 0 is used.
extern TDevice_Value Device_Value[1];

// TCP transaction number of the next request (0..255, wraps) and of the last reply.
extern int MessageNo;
extern int MessageNoReturned;

// OtherMeters.txt in the user directory: the text file of the OTHERMETERS pseudo-adapter. Whoever opens
// that adapter assigns the path (it is opened, read and closed by every read).
extern QString OtherMetersFile;
// The logging loop counts its rounds here (one more at the start of each). While the loop runs, a line
// of OtherMeters.txt that cannot be read is recorded in the diagnostic file once per round instead of
// being shown in a message box that would hold an unattended logger.
extern int LoggingRound;

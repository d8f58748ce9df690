#pragma once
// The serial-port layer: a small set of port functions, addressed by zero-based port index (index 3 is
// "COM4"), over the terminal driver (termios) on POSIX systems and over Qt SerialPort on Windows. Every
// meter exchange over a local serial port goes through these.
//
// Port names: on Windows index n opens COM(n+1). Elsewhere COM(n+1) is looked up in SerialPorts.txt in
// ProgDataDir, one line per port such as "COM4=/dev/ttyUSB0" (blank lines and lines starting with '#'
// are ignored); a port without a line is /dev/ttyS(n).
#include <QString>
#include <cstdint>

// Results (negative = failure).
constexpr int SIO_NO_DATA = -1;        // SioGetc: no byte has arrived
constexpr int SIO_NO_SUCH_PORT = -100; // SioReset: the port does not exist or cannot be used as one
constexpr int SIO_ALREADY_OPEN = -101; // SioReset: open here already, or in use by another program
constexpr int SIO_NO_MEMORY = -102;    // SioReset: the queues or the port could not be allocated
constexpr int SIO_NOT_OPEN = -103;     // any call on a port that is not open
constexpr int SIO_RANGE = -104;        // an argument out of range
constexpr int SIO_PORT_LOST = -105;    // the device went away while open (unplugged, peer closed)
constexpr int SIO_LINE_ERROR = -106;   // the driver refused a setting or a line-control change

// Event masks for SioEvent.
constexpr int EV_RXCHAR = 1;   // a byte is waiting
constexpr int EV_TXEMPTY = 4;  // the transmit queue is empty

// Opens the port (closed ports only) with receive / transmit queues of the given sizes and discards
// anything pending. 0 on success.
int SioReset(int Port, int RxQueSize, int TxQueSize);
// Speed code: 0 110, 1 300, 2 1200, 3 2400, 4 4800, 5 9600, 6 19200, 7 38400, 8 57600, 9 115200.
int SioBaud(int Port, int BaudCode);
// Parity 0 none, 1 odd, 2 even; StopBits 0 one, 1 one and a half, 2 two; DataBits 5 to 8.
int SioParms(int Port, int Parity, int StopBits, int DataBits);
// 'S' sets RTS, 'C' clears it, 'R' reads it (1 set, 0 clear).
int SioRTS(int Port, char Cmd);
// Queues Size bytes for transmission; returns the number queued (what fits in the transmit queue).
int SioPuts(int Port, const uint8_t* Buffer, int Size);
// Bytes still waiting to be transmitted.
int SioTxQue(int Port);
// Waits (bounded, never for ever) for the event in Mask; returns the mask when it occurred, 0 when it
// did not within the bound.
int SioEvent(int Port, int Mask);
// The next received byte (0..255), SIO_NO_DATA when none has arrived, or a negative failure.
int SioGetc(int Port);
// Closes the port. 0 on success.
int SioDone(int Port);

// Additions to the classic set, used by the exchanges:
// Discards received bytes not yet read.
int SioRxClear(int Port);
// Blocks at most ms milliseconds (without using the processor) until a byte is waiting. True when one
// is; false on time-out, when the port is not open or when the device has gone.
bool SioWaitRx(int Port, int ms);
// True when the port is open and its device has gone away.
bool SioPortLost(int Port);
bool SioIsOpen(int Port);

// "COM" + (Port + 1).
QString SioPortLabel(int Port);
// The device the port index opens on this platform (see above).
QString SioDeviceName(int Port);

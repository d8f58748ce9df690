#pragma once
// The communication core: frames, CRC and value decoding, the adapter links (serial port and the one
// TCP client) and the meter exchanges (read one parameter, write one register). It has no window; one
// instance exists for the life of the process, reached through VexoLoggerCoreForm.
//
// Every exchange runs on the window thread and blocks its caller until the reply or the time-out. While
// it waits it sleeps in the operating system (no busy polling), and lets the window repaint after every
// 20 ms slice that passed without the awaited connect or bytes; operator input is held back until the
// exchange's one full message-loop turn at its end, so that no handler can start another exchange in
// the middle of this one.
#include <QDateTime>
#include <QObject>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>

#include "comms/CommsGlobals.h"

class TcpConnection;

class TVexoLoggerCoreForm : public QObject {
  Q_OBJECT
 public:
  explicit TVexoLoggerCoreForm(QObject* parent = nullptr);
  ~TVexoLoggerCoreForm() override;

  // Frames and decoding (see comms/ModbusFrames.h).
  static uint16_t CRCArray16(const uint8_t* Text, int High);
  static void EndianSwap(uint16_t& ValueIn);
  static int32_t HexToInt(const QString& HexNum);
  static float floattosingle(const QString& FPValue);

  // Links. Each returns true on success and reports its own failures.
  // Opens the serial port with zero-based index TempPort at 9600 baud, 8 data bits, Parity and
  // TempStopBits. Closing it is SioDone(Port) by whoever opened it.
  bool ConnectToPort(int TempPort);
  // Creates the TCP client and connects it to Address (port from the installation settings).
  bool ConnectToIP(const QString& Address);
  // Drops and re-creates the TCP connection to the same host (before every TCP request).
  bool DisReConnectIP();
  // Disconnects and releases the TCP client (the argument is not used).
  bool DisConnectIP(const QString& Address = QString());
  // Milliseconds from Start to Stop (signed 32-bit; 0 outside that range).
  static int32_t DateTimeDiff(const QDateTime& Start, const QDateTime& Stop);
  // Sends an 8-byte serial request on Port: RTS set, send, wait for the transmit queue to empty, 1 ms
  // (only where RTS could be set: a port without modem lines has no driver to hold), RTS cleared. False
  // when the port did not take the bytes.
  bool SendSerialRequest(const std::array<uint8_t, 8>& Request);

  // Polling. Devices[0] is the request record (normally Device_Value); High is the last index passed.
  // One serial read on Port: -999999 on failure; the register value for a one-register read; 0 for a
  // successful two-register read (Value or ValSingle holds the reading).
  int getValue(TDevice_Value* Devices, int High);
  // One TCP exchange on the current client: a read, or a write of Value's low byte when FnCode is 6.
  void getValuesIP(TDevice_Value* Devices, int High);
  // The value of meter Ads[I].Number[J] from OtherMetersFile, or -999999.
  float getValuesOTH(int I, int J);
  // The same for a meter number.
  float getValuesOTHMeter(int MeterNumber);

  // Writing one holding register over the serial port Port (function 6). Value when the meter
  // acknowledged the write, -999999 otherwise.
  int SetRegister1(int MeterNumber, int RegisterNumber, int Value);

  // The TCP client between a connect and the matching disconnect (nullptr otherwise), and its host.
  TcpConnection* Client = nullptr;
  QString ClientHost;

 private:
  // Connects the client to host; request (n bytes), when given, is sent as soon as the connection takes
  // it (see TcpConnection::connectToHost).
  bool connectClient(const QString& host, const uint8_t* request = nullptr, int n = 0);
  // DisReConnectIP, handing the request to the new connection.
  bool reconnectWith(const uint8_t* request, int n);
  void releaseClient();
  void reportLostLink(const QString& address);
  // Reads exactly n bytes into out within RTOLI; err receives the failure text.
  bool readExactly(int n, uint8_t* out, QString& err);
};

extern TVexoLoggerCoreForm* VexoLoggerCoreForm;
// The core, created on first use when start-up has not created it yet.
TVexoLoggerCoreForm& Core();

// Where getValuesOTH(I, J) finds the meter number Ads[I].Number[J]: the runtime configuration model
// installs this. Returns false when (I, J) names no meter.
using MeterNumberLookup = std::function<bool(int I, int J, int& Number)>;
void SetMeterNumberLookup(MeterNumberLookup lookup);

// Whether Address is the number of a configured meter on serial port Port (a port index as in
// ConnectToPort). getValue takes a reply from another address for the requested meter's, except
// from such a meter. The runtime configuration model installs this; without it every address is taken.
using SerialLineMeterLookup = std::function<bool(int Port, int Address)>;
void SetSerialLineMeterLookup(SerialLineMeterLookup lookup);

// Lets the window repaint and handle everything but operator input (used inside waits).
void LetWindowPaint();

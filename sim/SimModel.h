#pragma once
// The simulated meters and the RS-485 lines they sit on. Everything here is transport-free: a line takes
// one request (unit number and protocol data unit) and says what goes back, with the faults of the
// addressed meter applied. The serial and TCP servers only add their framing.
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <memory>
#include <random>

namespace sim {

// The simulator's own version, shown in its banners.
inline constexpr const char* kSimVersion = "1.0";

// Seconds since the simulator started (monotonic).
double Now();

// Modbus CRC-16 of the first len bytes (as it goes on the wire: low byte first).
quint16 Crc16(const QByteArray& bytes, int len);

// Text of bytes as "01 03 00 ..." for logs and control replies.
QString Hex(const QByteArray& bytes);

// A value that moves with time: steady "12.5", "sine:<mean>:<amplitude>:<period s>" or
// "walk:<start>:<step per second>:<min>:<max>".
class Signal {
 public:
  bool parse(const QString& text, QString* err);
  double at(double t);
  QString text() const { return text_; }
  void seed(unsigned s) { rng_.seed(s); }

 private:
  enum Kind { Steady, Sine, Walk } kind_ = Steady;
  QString text_ = "0";
  double a_ = 0, b_ = 0, c_ = 0, d_ = 0, e_ = 0;
  double walk_ = 0;
  qint64 walkSec_ = -1;
  std::mt19937 rng_{1};
};

enum class FaultKind { Silent, Short, BadCrc, WrongFc, WrongAddr, Exception, Delay, WrongTid, Drop };

// One scripted misbehaviour. remaining < 0: until cleared; otherwise for that many more requests.
struct Fault {
  FaultKind kind = FaultKind::Silent;
  int arg = -1;
  int remaining = -1;
  // "name[:arg][*count]", e.g. "silent", "delay:150", "exception:2*3", "short:4".
  static bool Parse(const QString& text, Fault* out, QString* err);
  static QString Name(FaultKind k);
  QString text() const;
};

// What the faults do to one reply.
struct FaultEffects {
  bool silent = false, drop = false, badCrc = false, wrongTid = false;
  int exception = -1, delayMs = 0, cut = -1, wrongFc = -1, wrongAddr = -1;
  bool shortReply = false;
  QList<Fault> played;  // the faults that took part, in the meter's order
};

class Meter {
 public:
  Meter(int number, const QString& type);

  int number = 1;
  QString type;        // "F", "X", "P" or "T"
  QStringList lines;   // names of the lines it is on; empty: every line
  Signal flow, temp, pressure;
  double usageLitres = 0;
  double litresPerCount = 1;  // "F" usage counter step
  int units = 0;              // flow units code
  int firmware = 0x0F01;
  int ident = -1;             // identification register; -1: the type's own
  int parity = 0;             // register 124 as written
  int activeParity = 0;       // parity in force since the last power-up
  bool held = false;          // button held (answers at 247)
  double holdUntil = -1;      // held until this time; < 0: until released
  bool releaseAfterWrite = false;  // the button is let go after the next accepted number write
  unsigned seed = 0;          // of the random walks; 0: taken from the meter number
  QMap<int, quint16> extraIr, extraHr;  // raw registers added by the description
  QList<Fault> faults;

  // Applies one "key=value" of the description file or of the "set" command.
  bool apply(const QString& key, const QString& value, QString* err);
  bool isHeld(double t);
  bool hasButton() const { return type == "F" || type == "X"; }
  // Integrates the usage counter up to time t.
  void advance(double t);
  // Handles one request PDU (function code first); returns the reply PDU (normal or exception).
  QByteArray process(const QByteArray& pdu, bool viaButtonAddress, double t);
  // Counts one request against the fault list and says what the faults do.
  FaultEffects takeFaults();
  void setFault(const Fault& f);
  void clearFaults(const QString& name);
  QString describe(double t);

 private:
  // One register of the given table (3 holding, 4 input) at time t; false when it does not exist.
  bool readRegister(int fc, int reg, double t, quint16* out);
  int writeRegister(int reg, int value, bool viaButtonAddress);  // 0 or an exception code
  double litresPerSecondPerUnit() const;
  double last_ = -1;
};

// How one request is answered.
struct Reply {
  bool none = true;      // nothing goes back
  bool drop = false;     // the connection is closed instead (TCP)
  int unit = 0;          // address / unit identifier of the reply
  QByteArray pdu;        // function code and data
  int delayMs = 0;
  int cut = -1;          // send only this many bytes of the whole frame
  bool shortReply = false;  // cut the last 3 bytes (when cut is not given)
  bool badCrc = false;
  bool wrongTid = false;
  // For a reply that goes out later (delayMs): the truth record's line to add when it cannot go out
  // after all (see TruthLine); the sender writes it with WriteTruth.
  QByteArray unsentTruth;
};

// Puts a reply into a frame: RTU (address, PDU, CRC) or TCP (6-byte header with the transaction
// number of the request, unit, PDU), applying the byte-level faults.
QByteArray RtuFrame(const Reply& r);
QByteArray TcpFrame(const Reply& r, quint16 transaction, quint16 protocol);

// The ground-truth record: when set, every request that reaches a meter of any line adds one line to
// this file (see TruthLine). Tests compare what a logger wrote with what was really served.
void SetTruthFile(std::FILE* file);
// Adds a line (with its line end) to the record, when there is one.
void WriteTruth(const QByteArray& line);
// One line of the record: wall-clock time in milliseconds since 1970 (three decimals), line name,
// meter number, function code, first register, register count, the register words served in decimal
// separated by "," ("-" when no data went back), and the faults played, separated by "," ("none"). Only
// faults that act on the line's transport are named: "badcrc" only on serial lines, "wrongtid" only
// on TCP lines. An exception reply that the meter itself gives (an unknown register) has no words and
// the fault field "reply-exception:<code>". The line is written when the request is answered; a late
// reply that then cannot go out, because its connection or port is gone when it is due (the client
// gave up and closed, the line went down), adds a second line: the same time, meter, function and
// registers, no words, and the fault "unsent" added to the faults played.
QString TruthLine(double epochMs, const QString& line, int meter, const QByteArray& request, const QByteArray& reply,
                  const QStringList& faults);

// One RS-485 line: the meters that hear its requests.
class Line {
 public:
  QString name;
  QString kind;       // "rtu" or "tcp"
  QString endpoint;   // device path, or host:port
  char parity = 'N';  // the line's serial parity; meters whose active parity differs do not answer
  int stopBits = 1;
  bool down = false;
  QList<std::shared_ptr<Meter>> meters;

  Meter* find(int unit, double t);
  Reply handle(int unit, const QByteArray& pdu);
};

}  // namespace sim

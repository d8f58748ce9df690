/*
 * Simulates Modbus meters for a test line. A Signal makes each flow, temperature or pressure value
 * over time (steady, sine or a seeded random walk). A Meter integrates its flow into usage, maps
 * its state onto input and holding registers, and answers read and write PDUs. Faults set per
 * meter are taken once per request. Line::handle finds the addressed meter, runs the request and
 * the faults into a Reply, and RtuFrame or TcpFrame turn that Reply into bytes. Each exchange can
 * also be written as one truth line to a shared file.
 */
#include "SimModel.h"

#include <QElapsedTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace sim {

// Seconds since the first call, from one timer started then; every time in the model shares this
// origin.
double Now() {
  static QElapsedTimer timer;
  if (!timer.isValid()) timer.start();
  return timer.nsecsElapsed() / 1e9;
}

// Modbus RTU CRC: start 0xFFFF, reflected polynomial 0xA001, over the first len bytes (fewer if
// the array is shorter); RtuFrame sends the low byte first.
quint16 Crc16(const QByteArray& bytes, int len) {
  quint16 crc = 0xFFFF;
  for (int i = 0; i < len && i < bytes.size(); ++i) {
    crc ^= static_cast<quint8>(bytes[i]);
    for (int b = 0; b < 8; ++b) crc = (crc & 1) ? static_cast<quint16>((crc >> 1) ^ 0xA001) : crc >> 1;
  }
  return crc;
}

// Space-separated upper-case hex, e.g. bytes 0x01 0xab give "01 AB".
QString Hex(const QByteArray& bytes) { return QString::fromLatin1(bytes.toHex(' ')).toUpper(); }

namespace {

// Surrounding spaces are allowed, but inf and nan fail, so signal parameters stay finite.
bool ToDouble(const QString& s, double* out) {
  bool ok = false;
  *out = s.trimmed().toDouble(&ok);
  return ok && std::isfinite(*out);
}

// Base 0 lets C-style prefixes through: "0x1F" gives 31, "010" gives 8. Out of [lo, hi] fails,
// though *out is already written.
bool ToInt(const QString& s, int* out, int lo, int hi) {
  bool ok = false;
  *out = s.trimmed().toInt(&ok, 0);
  return ok && *out >= lo && *out <= hi;
}

// Single-precision bits of v, narrowed from double first; the register maps split them into two
// words.
quint32 FloatBits(double v) {
  float f = static_cast<float>(v);
  quint32 bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

// Modbus exception PDU: the function code with its top bit set, then the code, e.g. fc 3, code 2
// gives 83 02.
QByteArray ExceptionPdu(int fc, int code) {
  QByteArray e;
  e.append(static_cast<char>((fc | 0x80) & 0xFF));
  e.append(static_cast<char>(code));
  return e;
}

// Meter parity 0 none, 1 odd, 2 even as a line letter; any other number counts as none.
char ParityLetter(int code) { return code == 2 ? 'E' : code == 1 ? 'O' : 'N'; }

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Signal

bool Signal::parse(const QString& text, QString* err) {
  const QStringList p = text.split(':');
  double v[5] = {0, 0, 0, 0, 0};
  // numbers(n) needs exactly n parameters after the kind word and reads them into v in order.
  auto numbers = [&](int n) {
    if (p.size() != n + 1) return false;
    for (int i = 0; i < n; ++i)
      if (!ToDouble(p[i + 1], &v[i])) return false;
    return true;
  };
  if (p.size() == 1 && ToDouble(p[0], &v[0])) {
    kind_ = Steady;
  } else if (p[0] == "sine" && numbers(3) && v[2] > 0) {
    kind_ = Sine;
  } else if (p[0] == "walk" && numbers(4) && v[1] >= 0 && v[2] <= v[3]) {
    kind_ = Walk;
  } else {
    *err = "bad value \"" + text + "\" (a number, sine:<mean>:<amplitude>:<period s> or " +
           "walk:<start>:<step>:<min>:<max>)";
    return false;
  }
  // Parameters a kind does not use stay 0.
  a_ = v[0], b_ = v[1], c_ = v[2], d_ = v[3], e_ = v[4];
  // The walk position starts clamped into [min, max], e.g. walk:15:1:0:10 starts at 10; for other
  // kinds both bounds are a_, so walk_ equals a_.
  walk_ = std::clamp(a_, kind_ == Walk ? c_ : a_, kind_ == Walk ? d_ : a_);
  // -1 means no second stepped yet, so at() takes the origin from its first call.
  walkSec_ = -1;
  text_ = text;
  return true;
}

double Signal::at(double t) {
  switch (kind_) {
    case Steady:
      return a_;
    case Sine:
      // E.g. sine:5:2:60 at t = 15 gives 5 + 2·sin(π/2) = 7.
      return a_ + b_ * std::sin(2 * M_PI * t / c_);
    case Walk: {
      // One random step per whole second; the walk starts at its first use.
      const qint64 sec = static_cast<qint64>(std::floor(t));
      if (walkSec_ < 0) walkSec_ = sec;
      std::uniform_real_distribution<double> step(-b_, b_);
      // Catches up every whole second since the last call, one uniform step in [-step, step] each,
      // clamped after each step; a long gap costs one draw per second.
      for (; walkSec_ < sec; ++walkSec_) walk_ = std::clamp(walk_ + step(rng_), c_, d_);
      return walk_;
    }
  }
  // Not reached for the three kinds; falls back to the first parameter.
  return a_;
}

// ---------------------------------------------------------------------------------------------------
// Faults

QString Fault::Name(FaultKind k) {
  // These names are what Parse accepts and what text(), clearFaults and the truth records write.
  switch (k) {
    case FaultKind::Silent: return "silent";
    case FaultKind::Short: return "short";
    case FaultKind::BadCrc: return "badcrc";
    case FaultKind::WrongFc: return "wrongfc";
    case FaultKind::WrongAddr: return "wrongaddr";
    case FaultKind::Exception: return "exception";
    case FaultKind::Delay: return "delay";
    case FaultKind::WrongTid: return "wrongtid";
    case FaultKind::Drop: return "drop";
  }
  return "?";
}

// Form name[:arg][*count], e.g. "delay:500*3": the count after the star is split off first, then
// the name and argument at the colon.
bool Fault::Parse(const QString& text, Fault* out, QString* err) {
  Fault f;
  QString faultText = text.trimmed();
  const int star = faultText.indexOf('*');
  if (star >= 0) {
    // The count must be 1 to 1000000; without a star, remaining keeps the Fault default.
    if (!ToInt(faultText.mid(star + 1), &f.remaining, 1, 1000000)) {
      *err = "bad count in fault \"" + text + "\"";
      return false;
    }
    faultText = faultText.left(star);
  }
  const int colon = faultText.indexOf(':');
  const QString name = colon >= 0 ? faultText.left(colon) : faultText;
  const QString arg = colon >= 0 ? faultText.mid(colon + 1) : QString();
  static const FaultKind kinds[] = {FaultKind::Silent,    FaultKind::Short,     FaultKind::BadCrc,
                                    FaultKind::WrongFc,   FaultKind::WrongAddr, FaultKind::Exception,
                                    FaultKind::Delay,     FaultKind::WrongTid,  FaultKind::Drop};
  bool known = false;
  for (FaultKind k : kinds)
    if (Name(k) == name || (k == FaultKind::Exception && name == "exc")) f.kind = k, known = true;
  if (!known) {
    *err = "unknown fault \"" + name + "\" (silent, short[:n], badcrc, wrongfc[:fc], wrongaddr[:a], " +
           "exception:<code>, delay:<ms>, wrongtid, drop)";
    return false;
  }
  // short, wrongfc and wrongaddr may take an argument, exception and delay must, the others must
  // not.
  const bool takesArg = f.kind == FaultKind::Short || f.kind == FaultKind::WrongFc ||
                        f.kind == FaultKind::WrongAddr || f.kind == FaultKind::Exception ||
                        f.kind == FaultKind::Delay;
  const bool needsArg = f.kind == FaultKind::Exception || f.kind == FaultKind::Delay;
  if (colon >= 0 && !takesArg) {
    *err = "fault \"" + name + "\" takes no argument";
    return false;
  }
  if (needsArg && colon < 0) {
    *err = "fault \"" + name + "\" needs an argument";
    return false;
  }
  if (colon >= 0) {
    // Bounds: delay up to 600000 ms, short up to 1000 bytes kept, the others one byte (0 to 255).
    const int hi = f.kind == FaultKind::Delay ? 600000 : f.kind == FaultKind::Short ? 1000 : 255;
    if (!ToInt(arg, &f.arg, 0, hi)) {
      *err = "bad argument in fault \"" + text + "\"";
      return false;
    }
  }
  *out = f;
  return true;
}

QString Fault::text() const {
  QString s = Name(kind);
  // Rebuilds the Parse form, e.g. delay:500*3; a negative arg or remaining is left out.
  if (arg >= 0) s += ":" + QString::number(arg);
  if (remaining >= 0) s += "*" + QString::number(remaining);
  return s;
}

// ---------------------------------------------------------------------------------------------------
// Meter

Meter::Meter(int n, const QString& t) : number(n), type(t) {
  QString unused;
  // Steady temperature 20 and pressure 1 to start; parse cannot fail on these, so the error text
  // is dropped.
  temp.parse("20", &unused);
  pressure.parse("1", &unused);
}

// Applies one key=value setting; on failure err holds the message and the setting keeps its
// earlier value.
bool Meter::apply(const QString& key, const QString& value, QString* err) {
  int i = 0;
  double d = 0;
  auto bad = [&](const QString& what) {
    *err = "bad " + key + " \"" + value + "\" (" + what + ")";
    return false;
  };
  if (key == "on") {
    // The names of the lines this meter is on, as a comma list; empty items are dropped.
    lines = value.split(',', Qt::SkipEmptyParts);
  } else if (key == "flow" || key == "temp" || key == "pressure") {
    Signal s;
    if (!s.parse(value, err)) return false;
    const double t = Now();
    advance(t);  // the usage so far was earned at the old flow
    Signal& target = key == "flow" ? flow : key == "temp" ? temp : pressure;
    // Each signal gets its own seed: base (the seed setting, else the meter number) times 3, plus
    // 0 for flow, 1 for temp, 2 for pressure. E.g. meter 5 with no seed seeds temp with 16.
    s.seed((seed ? seed : static_cast<unsigned>(number)) * 3 + (key == "flow" ? 0 : key == "temp" ? 1 : 2));
    target = s;
  } else if (key == "usage") {
    if (!ToDouble(value, &d) || d < 0) return bad("litres, 0 or more");
    // Usage is brought up to now before being replaced, so the next advance counts from d.
    advance(Now());
    usageLitres = d;
  } else if (key == "uscale") {
    if (!ToDouble(value, &d) || d <= 0) return bad("litres per count, above 0");
    litresPerCount = d;
  } else if (key == "units") {
    if (!ToInt(value, &i, 0, 255)) return bad("0 to 255");
    // The unit changes the litres per second of the flow, so the usage so far is settled at the
    // old unit.
    advance(Now());
    units = i;
  } else if (key == "fw") {
    if (!ToInt(value, &i, 0, 0xFFFF)) return bad("0 to 0xFFFF");
    firmware = i;
  } else if (key == "id") {
    if (!ToInt(value, &i, 0, 0xFFFF)) return bad("0 to 0xFFFF");
    ident = i;
  } else if (key == "parity") {
    if (!ToInt(value, &i, 0, 2)) return bad("0 none, 1 odd, 2 even");
    // Both the stored and the active parity change here, while a register 124 write changes only
    // the stored one.
    parity = activeParity = i;
  } else if (key == "hold") {
    if (!ToInt(value, &i, 0, 1)) return bad("0 or 1");
    held = i == 1;
    // A hold set here has no time limit.
    holdUntil = -1;
  } else if (key == "seed") {
    // The cap keeps seed * 3 + 2 within unsigned.
    if (!ToInt(value, &i, 1, 0x3FFFFFFF)) return bad("1 or more");
    seed = static_cast<unsigned>(i);
    flow.seed(seed * 3), temp.seed(seed * 3 + 1), pressure.seed(seed * 3 + 2);
  } else if (key == "fault") {
    Fault f;
    if (!Fault::Parse(value, &f, err)) return false;
    setFault(f);
  } else if ((key.startsWith("ir") || key.startsWith("hr")) && key.size() > 2) {
    int reg = 0;
    if (!ToInt(key.mid(2), &reg, 0, 0xFFFF)) return bad("register number 0 to 65535");
    if (!ToInt(value, &i, -32768, 0xFFFF)) return bad("-32768 to 65535");
    (key.startsWith("ir") ? extraIr : extraHr)[reg] = static_cast<quint16>(i);
  } else {
    *err = "unknown setting \"" + key + "\"";
    return false;
  }
  return true;
}

bool Meter::isHeld(double t) {
  // A timed hold ends at holdUntil, and this check releases it.
  if (held && holdUntil >= 0 && t >= holdUntil) held = false, holdUntil = -1;
  return held;
}

// Litres per second for one unit of flow, e.g. units 0 and flow 6 (l/min) give 0.1 l/s.
double Meter::litresPerSecondPerUnit() const {
  switch (units) {
    case 0: return 1.0 / 60;               // l/min
    case 2: case 5: return 1000.0 / 3600;  // m3/h
    default: return 1.0 / 3600;            // l/h
  }
}

void Meter::advance(double t) {
  // The first call only sets the clock, so no usage is counted before it.
  if (last_ < 0) last_ = t;
  // Only F and X meters count usage; the others just move the clock forward.
  if (type != "F" && type != "X") {
    last_ = std::max(last_, t);
    return;
  }
  // Small steps, so that a varying flow is integrated closely enough.
  while (last_ < t) {
    const double dt = std::min(0.1, t - last_);
    // Flow is taken at the middle of each step; a flow of 0 or below adds nothing. E.g. 6 l/min
    // over 1 s adds 10 steps of 0.01 l.
    const double f = flow.at(last_ + dt / 2);
    if (f > 0) usageLitres += f * litresPerSecondPerUnit() * dt;
    last_ += dt;
  }
}

bool Meter::readRegister(int fc, int reg, double t, quint16* out) {
  // Pinned registers win over the model: input registers for fc 4, holding registers otherwise.
  const QMap<int, quint16>& extra = fc == 4 ? extraIr : extraHr;
  if (extra.contains(reg)) {
    *out = extra[reg];
    return true;
  }
  auto hi = [](quint32 v) { return static_cast<quint16>(v >> 16); };
  auto lo = [](quint32 v) { return static_cast<quint16>(v & 0xFFFF); };
  if (fc == 4) {
    if (type == "F") {
      // Whole counts of litresPerCount wrapped to 32 bits, e.g. 1234.5 l at 0.1 l per count gives
      // 12345.
      const quint32 count = static_cast<quint32>(std::fmod(std::floor(usageLitres / litresPerCount), 4294967296.0));
      switch (reg) {
        // Flow in tenths, clamped to 0..65535.
        case 0: *out = static_cast<quint16>(std::clamp<long>(std::lround(flow.at(t) * 10), 0, 65535)); return true;
        case 1: *out = lo(count); return true;  // low word first
        case 2: *out = hi(count); return true;
        case 3: *out = static_cast<quint16>((units & 0xFF) << 8); return true;
        case 4: *out = 0; return true;
        // Temperature in tenths as a signed word, e.g. -1.5 is sent as 0xFFF1.
        case 5: *out = static_cast<quint16>(std::clamp<long>(std::lround(temp.at(t) * 10), -32768, 32767)); return true;
      }
    } else if (type == "X") {
      switch (reg) {
        case 0: *out = hi(FloatBits(flow.at(t))); return true;  // high word first
        case 1: *out = lo(FloatBits(flow.at(t))); return true;
        case 2: *out = 0; return true;
        case 3: *out = static_cast<quint16>((units & 0xFF) << 8); return true;
        // Usage in thousands of litres, as a float.
        case 4: *out = hi(FloatBits(usageLitres / 1000)); return true;
        case 5: *out = lo(FloatBits(usageLitres / 1000)); return true;
      }
    } else if (type == "T") {
      if (reg == 0) return *out = hi(FloatBits(temp.at(t))), true;
      if (reg == 1) return *out = lo(FloatBits(temp.at(t))), true;
    }
    return false;
  }
  // Pressure in hundredths on holding register 0 of a P meter.
  if (type == "P" && reg == 0) {
    *out = static_cast<quint16>(std::clamp<long>(std::lround(pressure.at(t) * 100), -32768, 32767));
    return true;
  }
  // The remaining holding registers exist only on meters with a button.
  if (!hasButton()) return false;
  switch (reg) {
    case 16:
      if (type != "F") return false;
      *out = static_cast<quint16>(firmware);
      return true;
    // Register 20 is the id setting if one was given, else a default by type.
    case 20: *out = static_cast<quint16>(ident >= 0 ? ident : type == "F" ? 0x4600 : 0x5800); return true;
    case 124: *out = static_cast<quint16>(parity); return true;
    case 126: *out = static_cast<quint16>(number); return true;
  }
  return false;
}

// Returns a Modbus exception code for process to send: 0 done, 2 no such writable register, 3 bad
// value.
int Meter::writeRegister(int reg, int value, bool viaButtonAddress) {
  if (extraHr.contains(reg)) {
    extraHr[reg] = static_cast<quint16>(value);
    return 0;
  }
  if (hasButton() && reg == 124) {
    if (value > 2) return 3;
    parity = value;  // in force from the next power-up
    return 0;
  }
  if (hasButton() && reg == 126) {
    if (!viaButtonAddress && !isHeld(Now())) return 2;  // the number changes only with the button held
    if (value < 1 || value > 246) return 3;
    number = value;
    // releaseAfterWrite ends the hold after one accepted number change.
    if (releaseAfterWrite) held = false, holdUntil = -1, releaseAfterWrite = false;
    return 0;
  }
  return 2;  // read-only or not there
}

QByteArray Meter::process(const QByteArray& pdu, bool viaButtonAddress, double t) {
  // Usage is settled before any register is read.
  advance(t);
  if (pdu.isEmpty()) return {};
  const int fc = static_cast<quint8>(pdu[0]);
  // Register numbers and values are big-endian.
  auto u16 = [&](int i) { return (static_cast<quint8>(pdu[i]) << 8) | static_cast<quint8>(pdu[i + 1]); };
  if (fc == 3 || fc == 4) {
    // A read PDU is exactly function, start and count: 5 bytes.
    if (pdu.size() != 5) return ExceptionPdu(fc, 3);
    const int reg = u16(1), count = u16(3);
    if (count < 1 || count > 125) return ExceptionPdu(fc, 3);
    QByteArray reply;
    reply.append(static_cast<char>(fc));
    reply.append(static_cast<char>(count * 2));
    for (int r = reg; r < reg + count; ++r) {
      quint16 v = 0;
      // One missing register fails the whole read, e.g. 3 registers from 4 on an F meter gives 84
      // 02 at register 6.
      if (!readRegister(fc, r, t, &v)) return ExceptionPdu(fc, 2);
      reply.append(static_cast<char>(v >> 8));
      reply.append(static_cast<char>(v & 0xFF));
    }
    return reply;
  }
  if (fc == 6) {
    if (pdu.size() != 5) return ExceptionPdu(fc, 3);
    const int code = writeRegister(u16(1), u16(3), viaButtonAddress);
    // An accepted write echoes the request PDU.
    return code ? ExceptionPdu(fc, code) : pdu;
  }
  // Any other function gives exception 1.
  return ExceptionPdu(fc, 1);
}

FaultEffects Meter::takeFaults() {
  FaultEffects e;
  // Every fault on the meter acts on this one request; their effects are merged.
  for (Fault& f : faults) {
    switch (f.kind) {
      case FaultKind::Silent: e.silent = true; break;
      case FaultKind::Drop: e.drop = true; break;
      case FaultKind::Short: e.shortReply = true, e.cut = f.arg; break;
      case FaultKind::BadCrc: e.badCrc = true; break;
      // -2 marks no argument, which handle turns into the next function code or unit; -1 there
      // means no such fault.
      case FaultKind::WrongFc: e.wrongFc = f.arg >= 0 ? f.arg : -2; break;
      case FaultKind::WrongAddr: e.wrongAddr = f.arg >= 0 ? f.arg : -2; break;
      case FaultKind::Exception: e.exception = f.arg; break;
      // Several delays add up.
      case FaultKind::Delay: e.delayMs += f.arg; break;
      case FaultKind::WrongTid: e.wrongTid = true; break;
    }
    e.played.append(f);
    // Only a positive count goes down; a fault reaching 0 is removed below, any other stays for
    // later requests.
    if (f.remaining > 0) --f.remaining;
  }
  faults.erase(std::remove_if(faults.begin(), faults.end(), [](const Fault& f) { return f.remaining == 0; }),
               faults.end());
  return e;
}

void Meter::setFault(const Fault& f) {
  // A fault replaces any earlier one of the same kind.
  clearFaults(Fault::Name(f.kind));
  faults.append(f);
}

void Meter::clearFaults(const QString& name) {
  // An empty name clears every fault.
  faults.erase(std::remove_if(faults.begin(), faults.end(),
                              [&](const Fault& f) { return name.isEmpty() || Fault::Name(f.kind) == name; }),
               faults.end());
}

QString Meter::describe(double t) {
  advance(t);
  QStringList f;
  for (const Fault& x : faults) f << x.text();
  // One status line, e.g. "5 F flow=... faults=none", after bringing usage up to t.
  QString s = QString("%1 %2").arg(number).arg(type);
  if (type == "F" || type == "X")
    s += QString(" flow=%1 usage=%2 units=%3").arg(flow.at(t), 0, 'f', 3).arg(usageLitres, 0, 'f', 3).arg(units);
  if (type == "F" || type == "T") s += QString(" temp=%1").arg(temp.at(t), 0, 'f', 2);
  if (type == "P") s += QString(" pressure=%1").arg(pressure.at(t), 0, 'f', 3);
  if (hasButton())
    s += QString(" parity=%1 active-parity=%2 held=%3").arg(parity).arg(activeParity).arg(isHeld(t) ? 1 : 0);
  s += " faults=" + (f.isEmpty() ? QString("none") : f.join(','));
  return s;
}

// ---------------------------------------------------------------------------------------------------
// Frames and lines

QByteArray RtuFrame(const Reply& r) {
  QByteArray f;
  f.append(static_cast<char>(r.unit & 0xFF));
  f.append(r.pdu);
  quint16 crc = Crc16(f, static_cast<int>(f.size()));
  // Flipping bits with 0x5A5A makes the CRC check fail.
  if (r.badCrc) crc ^= 0x5A5A;
  f.append(static_cast<char>(crc & 0xFF));
  f.append(static_cast<char>(crc >> 8));
  // A cut length wins over short; short drops the last 3 bytes, e.g. a 7-byte frame keeps 4. A
  // length beyond the frame keeps it all.
  const int keep = r.cut >= 0 ? r.cut : r.shortReply ? static_cast<int>(f.size()) - 3 : static_cast<int>(f.size());
  return f.left(std::max(0, keep));
}

QByteArray TcpFrame(const Reply& r, quint16 transaction, quint16 protocol) {
  // The transaction number wraps, so 65535 becomes 0.
  if (r.wrongTid) transaction = static_cast<quint16>(transaction + 1);
  // The MBAP length counts the unit byte and the PDU.
  const int length = 1 + static_cast<int>(r.pdu.size());
  QByteArray f;
  f.append(static_cast<char>(transaction >> 8));
  f.append(static_cast<char>(transaction & 0xFF));
  f.append(static_cast<char>(protocol >> 8));
  f.append(static_cast<char>(protocol & 0xFF));
  f.append(static_cast<char>(length >> 8));
  f.append(static_cast<char>(length & 0xFF));
  f.append(static_cast<char>(r.unit & 0xFF));
  f.append(r.pdu);
  const int keep = r.cut >= 0 ? r.cut : r.shortReply ? static_cast<int>(f.size()) - 3 : static_cast<int>(f.size());
  return f.left(std::max(0, keep));
}

namespace {
std::FILE* g_truth = nullptr;
}

// The file is used as given and never closed here; null turns recording off.
void SetTruthFile(std::FILE* file) { g_truth = file; }

void WriteTruth(const QByteArray& line) {
  if (!g_truth || line.isEmpty()) return;
  std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), g_truth);
  // Each line is flushed at once, so a reader of the file sees it immediately.
  std::fflush(g_truth);
}

// Fields: time, line, meter, fc, first register, count, reply words or "-", faults or "none".
QString TruthLine(double epochMs, const QString& line, int meter, const QByteArray& request, const QByteArray& reply,
                  const QStringList& faults) {
  auto u16 = [](const QByteArray& b, int i) {
    // -1 where the bytes for a word are missing.
    return i + 1 < b.size() ? (static_cast<quint8>(b[i]) << 8) | static_cast<quint8>(b[i + 1]) : -1;
  };
  const int fc = request.isEmpty() ? -1 : static_cast<quint8>(request[0]);
  const int reg = u16(request, 1);
  // A single-register write always counts 1.
  const int count = fc == 6 ? 1 : u16(request, 3);
  QStringList words;
  QStringList f = faults;
  if (!reply.isEmpty() && (static_cast<quint8>(reply[0]) & 0x80)) {
    // An exception reply with no fault named is recorded as reply-exception with its code.
    if (f.isEmpty()) f << "reply-exception:" + QString::number(reply.size() > 1 ? static_cast<quint8>(reply[1]) : 0);
  } else if (fc == 6 && reply.size() >= 5) {
    words << QString::number(u16(reply, 3));
  } else if (reply.size() >= 2) {
    // Read reply words start after the function and byte count.
    for (int i = 2; i + 1 < reply.size(); i += 2) words << QString::number(u16(reply, i));
  }
  return QString("%1 %2 %3 %4 %5 %6 %7 %8")
      .arg(epochMs, 0, 'f', 3)
      .arg(line)
      .arg(meter)
      .arg(fc)
      .arg(reg)
      .arg(count)
      .arg(words.isEmpty() ? QString("-") : words.join(','))
      .arg(f.isEmpty() ? QString("none") : f.join(','));
}

// An exact number comes first; unit 247 then reaches any button meter that is held.
Meter* Line::find(int unit, double t) {
  for (auto& m : meters)
    if (m->number == unit) return m.get();
  if (unit == 247)
    for (auto& m : meters)
      if (m->hasButton() && m->isHeld(t)) return m.get();
  return nullptr;
}

Reply Line::handle(int unit, const QByteArray& pdu) {
  Reply r;
  const double t = Now();
  // A down line or an empty PDU returns the default Reply untouched.
  if (down || pdu.isEmpty()) return r;
  Meter* m = find(unit, t);
  // A meter set to another parity than the line's cannot make sense of the request.
  if (!m || ParityLetter(m->activeParity) != parity) return r;
  const FaultEffects f = m->takeFaults();
  // The record names only what the faults did on this transport.
  QStringList played;
  for (const Fault& x : f.played) {
    // bad CRC counts only on rtu lines and a wrong transaction number only on tcp lines.
    if ((x.kind == FaultKind::BadCrc && kind != "rtu") || (x.kind == FaultKind::WrongTid && kind != "tcp")) continue;
    played << Fault::Name(x.kind) + (x.arg >= 0 ? ":" + QString::number(x.arg) : QString());
  }
  // A late reply also gets the line that says it did not go out, for its sender to write if so.
  auto record = [&](const QByteArray& reply, bool late = false) {
    if (!g_truth) return;
    const double epochMs = std::chrono::duration<double, std::milli>(
                               std::chrono::system_clock::now().time_since_epoch()).count();
    WriteTruth(TruthLine(epochMs, name, m->number, pdu, reply, played).toLatin1() + '\n');
    if (late) r.unsentTruth = TruthLine(epochMs, name, m->number, pdu, {}, played + QStringList{"unsent"}).toLatin1() + '\n';
  };
  if (f.silent || f.drop) {
    record({});
    // silent sends nothing; drop is flagged separately for the transport to act on.
    r.none = f.silent;
    r.drop = !f.silent;
    return r;
  }
  r.none = false;
  r.unit = unit;
  // Reached at 247 only through the hold, which lets writeRegister change the number without a
  // held check.
  const bool viaButton = unit == 247 && m->number != 247;
  // An exception fault skips the meter, so its usage and registers are not touched.
  r.pdu = f.exception >= 0 ? ExceptionPdu(static_cast<quint8>(pdu[0]), f.exception) : m->process(pdu, viaButton, t);
  // A delayed reply also gets the "unsent" line, for the case it never goes out.
  record(r.pdu, !r.pdu.isEmpty() && f.delayMs > 0);
  if (r.pdu.isEmpty()) {
    r.none = true;
    return r;
  }
  // Default wrong function is the request's plus 1 in 7 bits, e.g. 3 gives 4 and 0x7F gives 0.
  if (f.wrongFc != -1) r.pdu[0] = static_cast<char>(f.wrongFc >= 0 ? f.wrongFc : (static_cast<quint8>(pdu[0]) + 1) & 0x7F);
  // Default wrong unit is the next one, wrapping 255 to 1.
  if (f.wrongAddr != -1) r.unit = f.wrongAddr >= 0 ? f.wrongAddr : (unit % 255) + 1;
  // The framing faults go on to RtuFrame or TcpFrame.
  r.delayMs = f.delayMs;
  r.cut = f.cut;
  r.shortReply = f.shortReply;
  r.badCrc = f.badCrc;
  r.wrongTid = f.wrongTid;
  return r;
}

}  // namespace sim

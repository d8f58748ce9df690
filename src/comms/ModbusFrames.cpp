/*
 * Builds serial and TCP request frames, checks reply CRCs, and turns reply bytes and hexadecimal
 * text into numbers. ModbusCRC16 underlies both CRCArray16, which puts check bytes on requests,
 * and ReplyCrcOk, which verifies replies. BytesToHex produces the upper-case text that HexValue
 * carries. The decoders either write into a TDevice_Value or return plain integers.
 */
#include "comms/ModbusFrames.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "comms/CommsGlobals.h"
#include "common/Globals.h"

uint16_t ModbusCRC16(const uint8_t* bytes, int len) {
  uint16_t crc = 0xFFFF;
  for (int i = 0; i < len; ++i) {
    crc ^= bytes[i];
    // For each bit, shift right, and fold in the reflected polynomial when the bit shifted out was
    // 1.
    for (int b = 0; b < 8; ++b) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
  }
  return crc;
}

void EndianSwap(uint16_t& ValueIn) { ValueIn = static_cast<uint16_t>((ValueIn << 8) | (ValueIn >> 8)); }

uint16_t CRCArray16(const uint8_t* Text, int High) {
  // High is the last index, so the length is High + 1; SerialRequest passes 5 to cover bytes 0..5.
  uint16_t crc = ModbusCRC16(Text, High < 0 ? 0 : High + 1);
  EndianSwap(crc);
  return crc;
}

static int hexDigit(QChar c) {
  const ushort u = c.unicode();
  if (u >= '0' && u <= '9') return u - '0';
  if (u >= 'A' && u <= 'F') return u - 'A' + 10;
  if (u >= 'a' && u <= 'f') return u - 'a' + 10;
  return -1;
}

// Parses up to eight hexadecimal digits into their 32-bit pattern.
static bool parseHex32(const QString& text, uint32_t& out) {
  // More than eight digits would overflow 32 bits, so such text is refused rather than truncated.
  if (text.isEmpty() || text.size() > 8) return false;
  uint32_t v = 0;
  for (QChar c : text) {
    const int d = hexDigit(c);
    if (d < 0) return false;
    // Each digit shifts the pattern one nibble left: "1A" gives 0x1, then 0x1A = 26.
    v = (v << 4) | static_cast<uint32_t>(d);
  }
  out = v;
  return true;
}

int32_t HexToInt(const QString& HexNum, bool* ok) {
  uint32_t v = 0;
  const bool good = parseHex32(HexNum, v);
  if (ok) *ok = good;
  // The unsigned pattern is reinterpreted as signed, so "FFFFFFFF" gives -1.
  return good ? static_cast<int32_t>(v) : 0;
}

float floattosingle(const QString& FPValue, bool* ok) {
  uint32_t bits = 0;
  // Exactly eight digits are required; a shorter text is not padded with leading zeros.
  const bool good = FPValue.size() == 8 && parseHex32(FPValue, bits);
  if (ok) *ok = good;
  if (!good) return std::nanf("");
  float f;
  // The bits are copied, not converted as a number, so "3F800000" gives 1.0.
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

QString StringDecToHex(const QString& Dec, bool* ok) {
  bool good = false;
  const qlonglong v = Dec.trimmed().toLongLong(&good);
  // The accepted range covers every negative 32-bit integer as well as every unsigned 32-bit
  // pattern.
  if (!good || v < INT32_MIN || v > UINT32_MAX) {
    if (ok) *ok = false;
    return QString();
  }
  if (ok) *ok = true;
  const uint32_t pattern = static_cast<uint32_t>(v);
  // Negative values show all eight digits of their 32-bit pattern, while others are padded to at
  // least four digits: "-1" gives "FFFFFFFF" and "70000" gives "11170".
  const int width = v < 0 ? 8 : 4;
  return QStringLiteral("%1").arg(pattern, width, 16, QLatin1Char('0')).toUpper();
}

QString BytesToHex(const uint8_t* bytes, int len) {
  // Written straight into the string: this runs for every reading.
  static constexpr char kDigits[] = "0123456789ABCDEF";
  // Two characters are made per byte; a negative len gives an empty string and the loop does not
  // run.
  QString hex(2 * std::max(len, 0), Qt::Uninitialized);
  QChar* out = hex.data();
  for (int i = 0; i < len; ++i) {
    *out++ = QLatin1Char(kDigits[bytes[i] >> 4]);
    *out++ = QLatin1Char(kDigits[bytes[i] & 0x0F]);
  }
  return hex;
}

std::array<uint8_t, 8> SerialRequest(int Device, int FnCode, int Register, int CountOrValue) {
  std::array<uint8_t, 8> r{};
  r[0] = static_cast<uint8_t>(Device & 0xFF);
  r[1] = static_cast<uint8_t>(FnCode & 0xFF);
  r[2] = static_cast<uint8_t>((Register >> 8) & 0xFF);
  r[3] = static_cast<uint8_t>(Register & 0xFF);
  r[4] = 0;
  // Byte 4 is 0 and only the low byte of CountOrValue is sent, so 300 goes out as 44.
  r[5] = static_cast<uint8_t>(CountOrValue & 0xFF);
  // The swapped CRC holds the low CRC byte in its high half, so writing the high half first puts
  // the CRC on the wire in the correct order.
  const uint16_t crc = CRCArray16(r.data(), 5);
  r[6] = static_cast<uint8_t>(crc >> 8);  // CRC low byte
  r[7] = static_cast<uint8_t>(crc & 0xFF);
  return r;
}

std::array<uint8_t, 12> TcpRequest(int MessageNo, int Device, int FnCode, int Register, int CountOrValue) {
  std::array<uint8_t, 12> r{};
  r[0] = 0;
  // The transaction number occupies byte 1 only, so it wraps at 256.
  r[1] = static_cast<uint8_t>(MessageNo & 0xFF);
  r[2] = 0;
  r[3] = 0;
  r[4] = 0;
  // The length 6 counts the six bytes from the unit byte to the end of the frame.
  r[5] = 6;
  r[6] = static_cast<uint8_t>(Device & 0xFF);
  r[7] = static_cast<uint8_t>(FnCode & 0xFF);
  r[8] = static_cast<uint8_t>((Register >> 8) & 0xFF);
  r[9] = static_cast<uint8_t>(Register & 0xFF);
  r[10] = 0;
  r[11] = static_cast<uint8_t>(CountOrValue & 0xFF);
  return r;
}

QString BytesInDecimal(const uint8_t* bytes, int len) {
  QStringList parts;
  for (int i = 0; i < len; ++i) parts << QString::number(bytes[i]);
  return parts.join(QStringLiteral("  "));
}

bool ReplyCrcOk(const uint8_t* frame, int len) {
  if (len < 3) return false;
  const uint16_t crc = ModbusCRC16(frame, len - 2);
  // The reply's CRC low byte comes first on the wire, so it is compared with crc & 0xFF.
  return frame[len - 2] == (crc & 0xFF) && frame[len - 1] == (crc >> 8);
}

void DecodeTwoRegisters(const uint8_t d[4], const QString& NumFormat, TDevice_Value& dv) {
  // The value is the bit pattern that HexValue spells, taken from the bytes without reading the text back.
  if (NumFormat == QLatin1String("F")) {
    // The second register is the high word here, so data bytes 00 01 00 02 give 0x00020001 =
    // 131073.
    const uint8_t order[4] = {d[2], d[3], d[0], d[1]};
    dv.HexValue = BytesToHex(order, 4);
    dv.Value = static_cast<int32_t>(uint32_t(order[0]) << 24 | uint32_t(order[1]) << 16 | uint32_t(order[2]) << 8 | order[3]);
  } else {
    dv.HexValue = BytesToHex(d, 4);
    // Registers are taken in reply order as the bit pattern of an IEEE single.
    const uint32_t bits = uint32_t(d[0]) << 24 | uint32_t(d[1]) << 16 | uint32_t(d[2]) << 8 | d[3];
    float f;
    std::memcpy(&f, &bits, sizeof f);
    // NaN and the infinities are no reading: they would reach the log files as text no reader takes.
    dv.ValSingle = std::isfinite(f) ? f : NoValueF;
  }
}

int DecodeOneRegister(uint8_t high, uint8_t low, const QString& NumFormat) {
  int v = high * 256 + low;
  // Signed 16-bit: high 0xFF and low 0xFE give 65534, which becomes -2.
  if (NumFormat == QLatin1String("N") && v > 32767) v -= 65536;
  return v;
}

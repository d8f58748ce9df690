// Frames, CRC and value decoding, checked against known values and against the bytes an independent
// Modbus master (mbpoll) puts on the wire for the same requests.
#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>
#include <climits>
#include <cmath>

#include "comms/CommsGlobals.h"
#include "comms/ModbusFrames.h"
#include "comms/VexoLoggerCoreForm.h"
#include "common/Globals.h"

namespace {
// Wraps n raw bytes so that frames can be compared as hex strings.
QByteArray bytesOf(const uint8_t* p, int n) { return QByteArray(reinterpret_cast<const char*>(p), n); }
}  // namespace

// ModbusCRC16 returns 0x0A84, so the frame carries 84 then 0A, low byte first. CRCArray16 is given
// 5 for the same six-byte request and returns the two bytes the other way round.
TEST(Frames, CrcOfTheStandardReadRequest) {
  const uint8_t req[6] = {0x01, 0x03, 0x00, 0x00, 0x00, 0x01};
  EXPECT_EQ(ModbusCRC16(req, 6), 0x0A84);
  EXPECT_EQ(CRCArray16(req, 5), 0x840A);
  EXPECT_EQ(TVexoLoggerCoreForm::CRCArray16(req, 5), 0x840A);
  // The request is address, function, two-byte start register, two-byte count and CRC: 01 03 0000
  // 0001 84 0A.
  const auto frame = SerialRequest(1, 3, 0, 1);
  EXPECT_EQ(bytesOf(frame.data(), 8).toHex(), QByteArray("010300000001840a"));
  uint16_t v = 0x1234;
  EndianSwap(v);
  EXPECT_EQ(v, 0x3412);
}

// A reply passes only when its last two bytes are the CRC of the rest, low byte first. One flipped
// data bit fails it, and lengths below three are refused.
TEST(Frames, ReplyCrcCheck) {
  const QByteArray good = QByteArray::fromHex("0104020001");
  uint8_t frame[7];
  memcpy(frame, good.constData(), 5);
  const uint16_t crc = ModbusCRC16(frame, 5);
  frame[5] = crc & 0xFF;
  frame[6] = crc >> 8;
  EXPECT_TRUE(ReplyCrcOk(frame, 7));
  frame[4] ^= 0x01;
  EXPECT_FALSE(ReplyCrcOk(frame, 7));
  for (int len = 0; len < 3; ++len) EXPECT_FALSE(ReplyCrcOk(frame, len)) << len;
}

// HexToInt reads up to eight hex digits, in either case, as a 32-bit pattern, so 80000000 is
// INT32_MIN and FFFFFFFF is -1. Empty text, a non-hex digit, nine digits or a sign give 0 with ok
// false.
TEST(Frames, HexToIntTable) {
  struct Case {
    const char* text;
    int32_t value;
    bool ok;
  } cases[] = {
      {"0", 0, true},          {"FFFF", 65535, true},      {"4120", 16672, true},     {"abc", 2748, true},
      {"7FFFFFFF", INT32_MAX, true}, {"FFFFFFFF", -1, true}, {"80000000", INT32_MIN, true},
      {"00020001", 131073, true}, {"", 0, false},          {"G1", 0, false},          {"123456789", 0, false},
      {"-1", 0, false},
  };
  for (const auto& c : cases) {
    // ok starts opposite to the expected answer, so the check proves that the call sets it.
    bool ok = !c.ok;
    EXPECT_EQ(HexToInt(QString::fromLatin1(c.text), &ok), c.value) << c.text;
    EXPECT_EQ(ok, c.ok) << c.text;
  }
}

// floattosingle takes exactly eight hex digits as the single-precision bit pattern, high byte
// first: 41200000 is 10.0, and the sign bit in c1200000 makes it -10. Any other length or a bad
// digit gives NaN with ok false, while a NaN pattern itself decodes to NaN.
TEST(Frames, FloatToSingleTable) {
  EXPECT_EQ(floattosingle(QStringLiteral("41200000")), 10.0f);
  EXPECT_EQ(floattosingle(QStringLiteral("c1200000")), -10.0f);
  EXPECT_EQ(floattosingle(QStringLiteral("3F800000")), 1.0f);
  EXPECT_TRUE(std::isnan(floattosingle(QStringLiteral("7FC00000"))));
  for (const char* bad : {"", "4120", "412000000", "4120000Z"}) {
    bool ok = true;
    EXPECT_TRUE(std::isnan(floattosingle(QString::fromLatin1(bad), &ok))) << bad;
    EXPECT_FALSE(ok) << bad;
  }
}

// StringDecToHex trims spaces and writes at least four uppercase digits: 300 is 012C and 65536
// needs five. -1 shows as the 32-bit pattern FFFFFFFF. Text that is not a number gives an empty
// string with ok false.
TEST(Frames, StringDecToHexTable) {
  struct Case {
    const char* dec;
    const char* hex;
    bool ok;
  } cases[] = {{"0", "0000", true},        {"300", "012C", true},   {"65535", "FFFF", true}, {"65536", "10000", true},
               {" 17 ", "0011", true},     {"-1", "FFFFFFFF", true}, {"abc", "", false},     {"", "", false}};
  for (const auto& c : cases) {
    bool ok = !c.ok;
    EXPECT_EQ(StringDecToHex(QString::fromLatin1(c.dec), &ok), QString::fromLatin1(c.hex)) << c.dec;
    EXPECT_EQ(ok, c.ok) << c.dec;
  }
}

// Format N reads the register as signed 16-bit, so FFFF is -1 and 8000 is -32768. The empty, U, H
// and F formats read it unsigned, so 0x012C is 300.
TEST(Frames, OneRegisterDecoding) {
  struct Case {
    uint8_t hi, lo;
    const char* fmt;
    int value;
  } cases[] = {{0xFF, 0xFF, "N", -1},    {0x80, 0x00, "N", -32768}, {0x7F, 0xFF, "N", 32767}, {0x00, 0x00, "N", 0},
               {0xFF, 0xFF, "", 65535},  {0x80, 0x00, "U", 32768},  {0x46, 0x00, "H", 17920}, {0x01, 0x2C, "F", 300}};
  for (const auto& c : cases) EXPECT_EQ(DecodeOneRegister(c.hi, c.lo, QString::fromLatin1(c.fmt)), c.value) << c.fmt << int(c.hi);
}

// E and U fill ValSingle from the float bytes, high byte first, and turn NaN and infinity into
// NoValueF. F fills Value with an integer whose high word is the second register: 80 00 FF FF
// gives 0xFFFF8000 = -32768. HexValue shows the word order each format used.
TEST(Frames, TwoRegisterDecoding) {
  struct Case {
    uint8_t d[4];
    const char* fmt;
    bool integer;
    int value;
    float single;
    const char* hex;
  } cases[] = {
      {{0x41, 0x20, 0x00, 0x00}, "E", false, 0, 10.0f, "41200000"},
      {{0x41, 0x20, 0x00, 0x00}, "U", false, 0, 10.0f, "41200000"},  // any other format reads as "E"
      {{0x41, 0x20, 0x00, 0x00}, "F", true, 16672, 0, "00004120"},
      {{0x00, 0x01, 0x00, 0x02}, "F", true, 131073, 0, "00020001"},   // second register is the high word
      {{0x80, 0x00, 0xFF, 0xFF}, "F", true, -32768, 0, "FFFF8000"},
      {{0x7F, 0xC0, 0x00, 0x00}, "E", false, 0, NoValueF, "7FC00000"},  // NaN
      {{0xFF, 0xFF, 0xFF, 0xFF}, "E", false, 0, NoValueF, "FFFFFFFF"},  // NaN
      {{0x7F, 0x80, 0x00, 0x00}, "E", false, 0, NoValueF, "7F800000"},  // infinity
      {{0xC2, 0xF6, 0xE9, 0x79}, "E", false, 0, -123.456f, "C2F6E979"},
  };
  // Both fields are seeded so that the test can see which one the decoder leaves alone.
  for (const auto& c : cases) {
    TDevice_Value dv;
    dv.Value = 111;
    dv.ValSingle = 222.0f;
    DecodeTwoRegisters(c.d, QString::fromLatin1(c.fmt), dv);
    EXPECT_EQ(dv.HexValue, QString::fromLatin1(c.hex)) << c.hex;
    if (c.integer) {
      EXPECT_EQ(dv.Value, c.value) << c.hex;
      EXPECT_EQ(dv.ValSingle, 222.0f) << "the floating field is not touched";
    } else {
      EXPECT_FLOAT_EQ(dv.ValSingle, c.single) << c.hex;
      EXPECT_EQ(dv.Value, 111) << "the integer field is not touched";
    }
  }
}

// Whatever the data bytes, a floating reading is a finite number or the no-value marker.
TEST(Frames, EveryFloatPatternGivesANumberOrNoValue) {
  // 65536 high words with four low words each make 262,144 patterns, covering every sign and
  // exponent, including the NaN and infinity exponents.
  for (int hi = 0; hi < 65536; ++hi) {
    for (int lo : {0x0000, 0x0001, 0x8000, 0xFFFF}) {
      const uint8_t d[4] = {uint8_t(hi >> 8), uint8_t(hi), uint8_t(lo >> 8), uint8_t(lo)};
      TDevice_Value dv;
      DecodeTwoRegisters(d, QStringLiteral("E"), dv);
      ASSERT_TRUE(std::isfinite(dv.ValSingle)) << hi << " " << lo;
    }
  }
}

// The first argument fills the two-byte first field, followed by a zero field, length 6, the
// second argument as unit, the function, the start register and the count, all big-endian: 0007
// 0000 0006 11 04 012C 0002.
TEST(Frames, TcpRequestLayout) {
  const auto r = TcpRequest(7, 17, 4, 300, 2);
  EXPECT_EQ(bytesOf(r.data(), 12).toHex(), QByteArray("000700000006110401" "2c0002"));
  // BytesInDecimal prints each byte in decimal, separated by two spaces.
  EXPECT_EQ(BytesInDecimal(r.data(), 12), QStringLiteral("0  7  0  0  0  6  17  4  1  44  0  2"));
  // Only low bytes of the meter number and count/value are sent.
  const auto w = TcpRequest(255, 247, 6, 126, 246);
  EXPECT_EQ(bytesOf(w.data(), 12).toHex(), QByteArray("00ff00000006f706007e00f6"));
}

// Requests checked byte for byte against what mbpoll sends for the same read or write (the fixture
// was captured once by tests/peers/capture_mbpoll.py over a socat pty pair and a TCP socket).
TEST(Frames, RequestsMatchMbpollOnTheWire) {
  // Each data line gives a kind, the request arguments and the expected hex; blank lines and #
  // lines are skipped. Both kinds must occur, so an empty or misread fixture cannot pass.
  QFile f(QStringLiteral(DV_FIXTURES_DIR "/frames_mbpoll.txt"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  int rtu = 0, tcp = 0;
  while (!f.atEnd()) {
    const QString line = QString::fromLatin1(f.readLine()).trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
    const QStringList p = line.split(QLatin1Char(' '));
    if (p[0] == QLatin1String("rtu")) {
      ASSERT_EQ(p.size(), 6) << line.toStdString();
      const auto r = SerialRequest(p[1].toInt(), p[2].toInt(), p[3].toInt(), p[4].toInt());
      EXPECT_EQ(bytesOf(r.data(), 8).toHex().toUpper(), p[5].toLatin1()) << line.toStdString();
      ++rtu;
    } else if (p[0] == QLatin1String("tcp")) {
      ASSERT_EQ(p.size(), 7) << line.toStdString();
      const auto r = TcpRequest(p[1].toInt(), p[2].toInt(), p[3].toInt(), p[4].toInt(), p[5].toInt());
      EXPECT_EQ(bytesOf(r.data(), 12).toHex().toUpper(), p[6].toLatin1()) << line.toStdString();
      ++tcp;
    }
  }
  EXPECT_GT(rtu, 0);
  EXPECT_GT(tcp, 0);
}

#pragma once
// Modbus frames as they go on the wire and the rules that turn reply bytes into numbers.
//
// Serial (RTU) request, 8 bytes: address, function, register high, register low, 0, count (reads) or
// value (function 6) low byte, CRC low, CRC high. Serial read replies: address, function, byte count,
// data, CRC low, CRC high (7 bytes for one register, 9 for two).
// TCP request, 12 bytes: transaction 0 / message number, protocol 0 0, length 0 6, unit, function,
// register high, register low, 0, count or value low byte. TCP replies: a 6-byte header whose last byte
// gives the body length, then unit, function and data.
#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>

struct TDevice_Value;

// The Modbus CRC-16 of len bytes (start 0xFFFF, polynomial 0xA001, reflected). The low byte goes on the
// wire first: the request 01 03 00 00 00 01 has CRC 0x0A84 and ends 84 0A.
uint16_t ModbusCRC16(const uint8_t* bytes, int len);

// Exchanges the two bytes of a 16-bit value in place.
void EndianSwap(uint16_t& ValueIn);

// The CRC of bytes 0..High of Text with its two bytes exchanged: read as a big-endian number it is the
// two CRC bytes in wire order (0x840A for the request above). High below 0 gives the CRC of no bytes.
uint16_t CRCArray16(const uint8_t* Text, int High);

// The integer value of a string of hexadecimal digits (no prefix) as a signed 32-bit integer: eight
// digits with the top bit set give a negative number. Empty text, more than eight digits or a character
// that is not a hexadecimal digit gives 0 and sets ok false.
int32_t HexToInt(const QString& HexNum, bool* ok = nullptr);

// Eight hexadecimal characters (most significant byte first) taken as the bit pattern of a single.
// Text that is not eight hexadecimal digits gives NaN and sets ok false.
float floattosingle(const QString& FPValue, bool* ok = nullptr);

// The decimal text Dec as upper-case hexadecimal with at least four digits ("300" gives "012C").
// Negative numbers give the eight digits of their 32-bit pattern. Text that is not a whole number gives
// "" and sets ok false.
QString StringDecToHex(const QString& Dec, bool* ok = nullptr);

// Two upper-case hexadecimal digits per byte.
QString BytesToHex(const uint8_t* bytes, int len);

// The 8-byte serial request: address and count/value are sent as their low bytes, the register as two
// bytes (big-endian, low 16 bits).
std::array<uint8_t, 8> SerialRequest(int Device, int FnCode, int Register, int CountOrValue);

// The 12-byte TCP request.
std::array<uint8_t, 12> TcpRequest(int MessageNo, int Device, int FnCode, int Register, int CountOrValue);

// The bytes in decimal separated by two spaces ("0  5  0  0  0  6 ..."), as diagnostic lines show them.
QString BytesInDecimal(const uint8_t* bytes, int len);

// True when the last two of len bytes are the CRC of the bytes before them, low byte first. Frames
// shorter than three bytes never pass.
bool ReplyCrcOk(const uint8_t* frame, int len);

// Decoding of the data bytes of a reply (serial bytes 3..6, TCP body bytes 3..6).
//
// Two registers, d = the four data bytes in reply order: format "F" takes bytes 5, 6, 3, 4 as one
// big-endian 32-bit integer into Value; any other format takes bytes 3, 4, 5, 6 as an IEEE single into
// ValSingle (NaN and infinities become -999999.0). HexValue receives the hexadecimal text in decoding order. Only the
// field named by the format is written.
void DecodeTwoRegisters(const uint8_t d[4], const QString& NumFormat, TDevice_Value& dv);

// One register: high * 256 + low, unsigned; format "N" is signed 16-bit (above 32767 loses 65536).
int DecodeOneRegister(uint8_t high, uint8_t low, const QString& NumFormat);

/*
 * Scrambles bytes with a 16-bit running key and escapes the result so it fits on a text line.
 * Encrypt and Decrypt share one loop, and EscapeLine and UnescapeLine reverse each other.
 */
#include "common/Scramble.h"

static inline uint16_t advance(unsigned c, uint16_t k) {
  return static_cast<uint16_t>(((c + k) * 29303u + 64495u) & 0xFFFFu);
}

static QByteArray scramble(const QByteArray& s, uint16_t key, bool encrypt) {
  // Only size % 256 bytes are processed: a 300-byte input yields 44 bytes, and a 256-byte one
  // yields nothing.
  const int n = static_cast<int>(s.size() % 256);
  QByteArray out(n, '\0');
  uint16_t k = advance(0, key);
  for (int i = 0; i < n; ++i) {
    const unsigned in = static_cast<unsigned char>(s[i]);
    const unsigned o = (in ^ (k >> 8)) & 0xFFu;
    out[i] = static_cast<char>(o);
    // The key advances on the scrambled byte, which is the output when encrypting and the input
    // when decrypting, so both directions step through the same keys.
    k = advance(encrypt ? o : in, k);
  }
  return out;
}

QByteArray Encrypt(const QByteArray& s, uint16_t Key) { return scramble(s, Key, true); }
QByteArray Decrypt(const QByteArray& s, uint16_t Key) { return scramble(s, Key, false); }

QByteArray EscapeLine(const QByteArray& raw) {
  static const char hex[] = "0123456789ABCDEF";
  QByteArray out;
  for (char ch : raw) {
    const unsigned char u = static_cast<unsigned char>(ch);
    if (u < 0x20 || u == 0x7F || u == '%') {
      out += '%';
      out += hex[u >> 4];
      out += hex[u & 0xF];
    } else {
      out += ch;
    }
  }
  return out;
}

QByteArray UnescapeLine(const QByteArray& line) {
  QByteArray out;
  for (qsizetype i = 0; i < line.size(); ++i) {
    // A "%" needs two following bytes; without them, or when they are not hex, it is copied as it
    // is.
    if (line[i] == '%' && i + 2 < line.size()) {
      bool ok = false;
      const int v = line.mid(i + 1, 2).toInt(&ok, 16);
      if (ok) {
        out += static_cast<char>(v);
        i += 2;
        continue;
      }
    }
    out += line[i];
  }
  return out;
}

#pragma once
// The byte scrambler used for the password file and the warning-message settings file.
#include <QByteArray>
#include <cstdint>

// Texts are limited to 255 characters: length modulo 256 characters are processed.
QByteArray Encrypt(const QByteArray& s, uint16_t Key);
QByteArray Decrypt(const QByteArray& s, uint16_t Key);

// Keeps a scrambled record on one text line: bytes that a line-oriented 8-bit text file cannot hold
// (control bytes, DEL) and the escape character '%' itself are written as "%XX".
QByteArray EscapeLine(const QByteArray& raw);
QByteArray UnescapeLine(const QByteArray& line);

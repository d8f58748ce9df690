#pragma once
// Readable failure output for Qt strings and byte arrays.
#include <QByteArray>
#include <QString>
#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QByteArray& b, std::ostream* os) { *os << '"' << QString::fromLatin1(b).toStdString() << '"'; }

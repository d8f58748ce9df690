#pragma once
// Colours are kept as 24-bit values with blue in the high byte and red in the low byte (0x0000FF is
// red); this turns one into a QColor.
#include <QColor>

inline QColor BgrColour(int v) { return QColor(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF); }

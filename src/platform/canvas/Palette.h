#pragma once

#include <QColor>

// The program's colours: the sixteen numbered colours of QBColor and colours written as &HBBGGRR
// numbers (blue in the high byte, red in the low byte).
namespace canvas {

// QBColor 0..15 (0 black, 10 light green, 12 light red, 14 light yellow ...); other numbers give black.
QColor qbColor(int number);
// A colour given as &HBBGGRR: bgr(0xC0FFFF) is RGB 255, 255, 192.
QColor bgr(quint32 value);

} // namespace canvas

#pragma once

#include <QColor>

// The program's colours: the 16 numbered colours of the palette (as QBColor numbers them) and colours
// written as &HBBGGRR values. Grids, previews, charts and printed sheets take their colours here.
namespace ui {

enum PaletteColour : int {
    Black = 0,
    Blue = 1,
    Green = 2,
    Cyan = 3,
    Red = 4,
    Magenta = 5,
    Brown = 6,
    LightGrey = 7,
    Grey = 8,
    LightBlue = 9,
    LightGreen = 10,
    LightCyan = 11,
    LightRed = 12, // RGB 255, 0, 0
    LightMagenta = 13,
    Yellow = 14, // RGB 255, 255, 0
    White = 15,
};

// The colour of a palette number 0..15; a number outside the palette gives black.
QColor qbColor(int number);
// A colour written &HBBGGRR (blue in the high byte, red in the low one): &HC0FFFF is a pale yellow.
QColor bgrColour(quint32 bbggrr);

} // namespace ui

/*
 * Turns palette numbers into colours through a table of blue-first values, which bgrColour unpacks
 * into red, green and blue.
 */
#include "platform/ui/Palette.h"

#include <array>

namespace ui {

QColor qbColor(int number) {
    // Indexed by PaletteColour, so the order must match: entry 1, 0x800000, gives RGB 0, 0, 128.
    static constexpr std::array<quint32, 16> bgr = {
        0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
        0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
    };
    if (number < 0 || number >= static_cast<int>(bgr.size()))
        return bgrColour(bgr[Black]);
    return bgrColour(bgr[static_cast<std::size_t>(number)]);
}

QColor bgrColour(quint32 bbggrr) {
    // Bits above the low 24 are ignored.
    return QColor(static_cast<int>(bbggrr & 0xFF), static_cast<int>((bbggrr >> 8) & 0xFF),
                  static_cast<int>((bbggrr >> 16) & 0xFF));
}

} // namespace ui

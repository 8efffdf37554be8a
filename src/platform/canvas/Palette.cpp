/*
 * Builds a QColor from a number that holds red in its low byte, given directly or looked up among
 * sixteen entries.
 */
#include "platform/canvas/Palette.h"

#include <array>

namespace canvas {

namespace {
// QBColor 0..15 as &HBBGGRR numbers.
constexpr std::array<quint32, 16> QbColors{0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                           0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                                           0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
} // namespace

QColor qbColor(int number) {
    if (number < 0 || number >= int(QbColors.size()))
        return bgr(0);
    return bgr(QbColors[number]);
}

QColor bgr(quint32 value) {
    // Bits above the low 24 are ignored; 0x800000 becomes RGB 0, 0, 128.
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

} // namespace canvas

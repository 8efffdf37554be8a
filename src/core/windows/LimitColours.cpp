/*
 * Turns a limit result into a background and text colour; for None both are invalid, which the
 * dialogs' colourLabel takes as leaving the label alone.
 */
#include "core/windows/LimitColours.h"

#include "platform/ui/Palette.h"

namespace core {

QColor limitBackground(LimitResult result) {
    switch (result) {
    case LimitResult::Action:
        return ui::qbColor(ui::LightRed);
    case LimitResult::Warning:
        return ui::qbColor(ui::Yellow);
    case LimitResult::None:
        break;
    }
    return {};
}

QColor limitForeground(LimitResult result) {
    return result == LimitResult::None ? QColor() : ui::qbColor(ui::Black);
}

} // namespace core

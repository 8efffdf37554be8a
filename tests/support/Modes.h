#pragma once

#include "core/globals.h"

#include <QMetaType>
#include <QString>

Q_DECLARE_METATYPE(Mode)

// The letter each mode went by when the modes were texts: what the tests record of the mode a
// window was opened with.
inline QString modeCode(Mode mode) {
    switch (mode) {
    case Mode::Add:
    case Mode::Archive:
        return QStringLiteral("A");
    case Mode::Edit:
    case Mode::ExecuteStatement:
    case Mode::RecountComment:
        return QStringLiteral("E");
    case Mode::Restore:
    case Mode::TrendComment:
        return QStringLiteral("R");
    case Mode::SelectTable:
    case Mode::TestSlideComment:
        return QStringLiteral("T");
    case Mode::RecordStatement:
    case Mode::SlideComment:
        return QStringLiteral("S");
    case Mode::SetComment:
        return QStringLiteral("I");
    case Mode::CountComment:
        return QStringLiteral("C");
    case Mode::SchemeComment:
        return QStringLiteral("H");
    case Mode::HeldSetComment:
        return QStringLiteral("L");
    case Mode::None:
        break;
    }
    return QString();
}

/*
 * Turns a sheet kind into fixed text through one stateless switch.
 */
#include "core/registers/SheetRequest.h"

namespace core {

QString sheetName(Sheet kind) {
    switch (kind) {
    case Sheet::CounterPerformance:
        return QStringLiteral("COUNT");
    case Sheet::TrendAnalysis:
        return QStringLiteral("TREND");
    case Sheet::RecountRegister:
        return QStringLiteral("RECOUNT");
    case Sheet::ReferenceSlide:
        return QStringLiteral("REF");
    case Sheet::TestSlide:
        return QStringLiteral("TEST");
    case Sheet::Chart:
        return QStringLiteral("GRAPH");
    // Listed instead of a default, so compilers can warn when a new kind lacks a case.
    case Sheet::None:
        break;
    }
    // A value outside the enumeration also ends here.
    return QString();
}

} // namespace core

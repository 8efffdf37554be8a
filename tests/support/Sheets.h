#pragma once

#include "core/registers/Register.h"
#include "reports/ReportDocument.h"

// The heading a register hands the print window for the sheet named kind ("COUNT", "REF" ...), with
// what the program holds (laboratory, counter, rules) and the scheme given.
inline reports::HeadingDetails headingOf(const QString& kind, const QString& scheme = {}) {
    core::SheetRequest request;
    for (const core::Sheet sheet : {core::Sheet::CounterPerformance, core::Sheet::TrendAnalysis,
                                    core::Sheet::RecountRegister, core::Sheet::ReferenceSlide,
                                    core::Sheet::TestSlide, core::Sheet::Chart})
        if (core::sheetName(sheet) == kind)
            request = core::sheetRequest(sheet);
    request.scheme = scheme;
    return reports::HeadingDetails::of(request);
}

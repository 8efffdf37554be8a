#pragma once

#include "core/rules/Limits.h"
#include "reports/ReportDocument.h"

#include <QString>

namespace db {
class Recordset;
}

// The record sheets of a counter's counts by period: the counter performance sheet of the counter
// register and the trend sheet of the trend register. Both print the register's rows in its order,
// all of them or the run from the first row at or after a start period and year to the last row at or
// before an end period and year, with the PV and rolling-mean cells coloured against the limits.
namespace reports {

struct PeriodSheetRequest {
    const db::Recordset* rows = nullptr; // the register's rows; read through a clone
    bool selectedRange = false;
    // The range as typed: a row starts the run when its period number is at least the start period and
    // its year at least the start year; it ends the run when its period number is at most the end period
    // and its year at most the end year. Each text counts as the number it begins with.
    QString startWeek;
    QString startYear;
    QString endWeek;
    QString endYear;
    HeadingDetails heading;
    core::LimitValues limits;
    QString countLabel;      // counter sheet: the period's name, caption of the first column
    bool useSlideId = false; // counter sheet: slides by their ID rather than their number
    QString scheme;          // trend sheet: the scheme the register shows
};

Build PrintCounterPerformance(doc::Document& tx1, const PeriodSheetRequest& request, BuildMonitor& monitor);
Build PrintTrendAnalysis(doc::Document& tx1, const PeriodSheetRequest& request, BuildMonitor& monitor);

// The two sheets' column headers; each returns its lower table.
int WriteCountTableHeader(doc::Document& tx1, const QString& countLabel);
int WriteTrendTableHeader(doc::Document& tx1);

} // namespace reports

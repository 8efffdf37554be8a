/*
 * Builds the counter performance and trend sheets as tables in the print document. Both go through
 * printPeriodSheet, which hands printChosenSheet four callbacks: the choice of rows, the report
 * heading, the column header and the writer of one row. chosenRun reduces the register to a run of
 * bookmarks; a row is then turned into ten texts, appended, and coloured in its PV cell and,
 * outside the graded scheme, its Mean6 cell. The header widths, the order of the cells and the
 * column constants must agree, so a change of columns touches all three.
 */
#include "reports/PeriodReport.h"

#include "core/procedures/ErrorPrompt.h"
#include "core/rules/SchemeGrade.h"
#include "platform/db/Recordset.h"
#include "platform/document/Document.h"
#include "platform/errors/AppError.h"
#include "platform/text/Text.h"
#include "platform/ui/Ui.h"

#include <optional>

namespace reports {

namespace {

constexpr int LightRed = 0xFF0000;
constexpr int Yellow = 0xFFFF00;
constexpr int White = 0xFFFFFF;
// Counted from 1: both countCells and trendCells put PV ninth and Mean6 tenth. A column inserted
// before them would shift the colouring to the wrong cells unless these constants change too.
constexpr int PvCol = 9;
constexpr int Mean6Col = 10;

// The pattern shows one decimal and a second only when needed: 12 reads 12.0 and 12.34 stays
// 12.34.
const QString Decimals = QStringLiteral("0.0#");
const QString Signed = QStringLiteral("+0.0#;-0.0#");

// An upper cell is as wide as the lower cells it spans: Analysis Details 61 = 18 + 19 + 24, Ref
// Values 32 = 15 + 17, Performance Values 33 = 15 + 18. Both rows add up to 180; keep them equal
// when a width changes, or the two lines no longer meet.
ColumnHeader countHeader(const QString& countLabel) {
    return {{{countLabel, 14},
             {QStringLiteral("Slide"), 20},
             {QStringLiteral("Date"), 20},
             {QStringLiteral("Analysis Details"), 61},
             {QStringLiteral("Ref Values"), 32},
             {QStringLiteral("Performance Values"), 33}},
            {{QStringLiteral("No."), 14},
             {QStringLiteral("No."), 20},
             {QStringLiteral("Counted"), 20},
             {QStringLiteral("Fields"), 18},
             {QStringLiteral("Fibres"), 19},
             {QStringLiteral("Fibres/mm²"), 24},
             {QStringLiteral("N"), 15},
             {QStringLiteral("E.S.D"), 17},
             {QStringLiteral("P.V."), 15},
             {QStringLiteral("Mean"), 18}}};
}

// Here Analysis Details 56 = 17 + 17 + 22 and Performance Values 34 = 17 + 17. The empty upper
// cell stands over ESD, and both rows add up to 186.
const ColumnHeader TrendHeader{{{QStringLiteral("Count"), 13},
                                {QStringLiteral("Date"), 19},
                                {QStringLiteral("Slide"), 25},
                                {QStringLiteral("Analysis Details"), 56},
                                {QStringLiteral("Ref. Density"), 22},
                                {QString(), 17},
                                {QStringLiteral("Performance Values"), 34}},
                               {{QStringLiteral("No"), 13},
                                {QStringLiteral("Counted"), 19},
                                {QStringLiteral("ID"), 25},
                                {QStringLiteral("Fields"), 17},
                                {QStringLiteral("Fibres"), 17},
                                {QStringLiteral("Fibres/mm²"), 22},
                                {QStringLiteral("(F/mm²)"), 22},
                                {QStringLiteral("ESD"), 17},
                                {QStringLiteral("PV"), 17},
                                {QStringLiteral("Mean"), 17}}};

// Both headers end with "Mean" in their last lower cell, where the caret is left: the subscript 6.
int withMeanSubscript(doc::Document& tx1, int lower) {
    // The header is already written when this runs, because writing it is the argument of the
    // call. The negative baseline lowers the 6, and the baseline goes back to 0 for what follows.
    tx1.setBaseline(-60);
    tx1.setPoints(7);
    tx1.insertText(QStringLiteral("6"));
    tx1.setBaseline(0);
    return lower;
}

std::optional<int> yearOf(const QVariant& v) {
    if (text::isNull(v))
        return std::nullopt;
    QDate date = v.toDate();
    // Text is tried with the program's date reader first and then by its first ten characters as
    // an ISO date, so "2021-03-05 00:00:00" can still give 2021.
    if (v.typeId() == QMetaType::QString)
        date = text::parseDate(v.toString()).value_or(QDate::fromString(v.toString().left(10), Qt::ISODate));
    return date.isValid() ? std::optional<int>(date.year()) : std::nullopt;
}

// Whether a row's period number and year are both at least (start) or at most (end) the typed ones.
// The typed texts are read as numbers and compared here, never put into a query.
bool withinBound(const db::Recordset& row, const QString& week, const QString& year, bool start) {
    const QVariant weekNo = row.value(QStringLiteral("WeekNo"));
    // A row without a number or a readable date meets neither bound, so it cannot open or close
    // the run, yet it is included when it lies between the two ends.
    const std::optional<int> counted = yearOf(row.value(QStringLiteral("DateCounted")));
    if (text::isNull(weekNo) || !counted)
        return false;
    const double w = text::cDbl(weekNo);
    const double y = *counted;
    return start ? w >= text::val(week) && y >= text::val(year)
                 : w <= text::val(week) && y <= text::val(year);
}

// The run to print, in the register's order: every row, or those from the first start row to the last
// end row. A range whose last end row comes before its first start row has nothing to print.
QList<db::Bookmark> chosenRun(const PeriodSheetRequest& r, db::Recordset& rows) {
    QList<db::Bookmark> all;
    int first = -1;
    int last = -1;
    if (rows.recordCount() == 0)
        return all;
    // A single pass notes the bookmarks and the two ends: first is set once, while last is
    // overwritten by each later match. With start matches at positions 2, 3 and 4 and end matches
    // at 0 to 3, first is 2 and last is 3, and mid(2, 2) returns those two rows.
    for (rows.moveFirst(); !rows.eof(); rows.moveNext()) {
        const int at = static_cast<int>(all.size());
        all.append(rows.bookmark());
        if (!r.selectedRange)
            continue;
        if (first < 0 && withinBound(rows, r.startWeek, r.startYear, true))
            first = at;
        if (withinBound(rows, r.endWeek, r.endYear, false))
            last = at;
    }
    if (!r.selectedRange)
        return all;
    // The second test also covers a range with no end row, as last is then still -1.
    if (first < 0 || last < first)
        return {};
    return all.mid(first, last - first + 1);
}

// Grades come through here as well, by way of core::gradeResult. A result that is neither Action
// nor Warning still sets the cell, to white.
int colourOf(core::LimitResult result) {
    switch (result) {
    case core::LimitResult::Action:
        return LightRed;
    case core::LimitResult::Warning:
        return Yellow;
    case core::LimitResult::None:
        break;
    }
    return White;
}

void colourByLimits(doc::Document& tx1, const SheetTable& table, int written, const PeriodSheetRequest& r,
                    const db::Recordset& row, bool mean6) {
    // PV and Mean6 are judged separately, each against its own kind of limit, so one row can show
    // two colours. The row to colour is the number that appendRow returned.
    const float pv = core::judgedValue(row.value(QStringLiteral("PV")));
    tx1.setCellAttribute(table.tableId(), written, PvCol, doc::CellAttribute::Background,
                         colourOf(core::ClassifyAgainstLimits(r.limits, core::LimitKind::Pv, pv)));
    if (!mean6)
        return;
    const float mean = core::judgedValue(row.value(QStringLiteral("Mean6")));
    tx1.setCellAttribute(table.tableId(), written, Mean6Col, doc::CellAttribute::Background,
                         colourOf(core::ClassifyAgainstLimits(r.limits, core::LimitKind::Mean6, mean)));
}

QString slideLabel(const db::Recordset& row, bool useSlideId) {
    const QVariant slideNo = row.value(QStringLiteral("SlideNo"));
    if (!useSlideId)
        return text::general(slideNo);
    // A slide without an ID is still shown by its number: slide 12 reads "(slide 12)", and the
    // brackets keep it apart from a real ID.
    const QVariant id = row.value(QStringLiteral("SlideID"));
    return text::isNull(id) ? QStringLiteral("(slide ") + text::general(slideNo) + QStringLiteral(")")
                            : text::general(id);
}

QStringList countCells(const db::Recordset& row, bool useSlideId) {
    return {text::general(row.value(QStringLiteral("WeekNo"))),
            slideLabel(row, useSlideId),
            text::shortDate(row.value(QStringLiteral("DateCounted"))),
            text::general(row.value(QStringLiteral("NoOfFields"))),
            text::general(row.value(QStringLiteral("Fibres"))),
            text::formatValue(row.value(QStringLiteral("Density")), Decimals),
            text::formatValue(row.value(QStringLiteral("N")), Decimals),
            text::formatValue(row.value(QStringLiteral("ESD")), Decimals),
            text::formatValue(row.value(QStringLiteral("PV")), Signed),
            text::formatValue(row.value(QStringLiteral("Mean6")), Decimals)};
}

// The date comes before the slide here, the other way round from countCells, and RefDensity stands
// where that sheet has N.
QStringList trendCells(const db::Recordset& row) {
    return {text::general(row.value(QStringLiteral("WeekNo"))),
            text::shortDate(row.value(QStringLiteral("DateCounted"))),
            text::general(row.value(QStringLiteral("SlideID"))),
            text::general(row.value(QStringLiteral("NoOfFields"))),
            text::general(row.value(QStringLiteral("Fibres"))),
            text::formatValue(row.value(QStringLiteral("Density")), Decimals),
            text::formatValue(row.value(QStringLiteral("RefDensity")), Decimals),
            text::formatValue(row.value(QStringLiteral("ESD")), Decimals),
            text::formatValue(row.value(QStringLiteral("PV")), Signed),
            text::formatValue(row.value(QStringLiteral("Mean6")), Decimals)};
}

// Appends a row's cells and colours them. False on Abort.
using RowWriter = std::function<bool(doc::Document&, SheetTable&, const db::Recordset&)>;

bool AddCountRow(doc::Document& tx1, SheetTable& table, const db::Recordset& row,
                 const PeriodSheetRequest& r) {
    return !core::runSteps(core::place::AddCountRow, [&](core::Steps& step) {
                QStringList cells;
                step([&] { cells = countCells(row, r.useSlideId); });
                // Stays 0 when the append fails, so there is no row to colour. A failure while
                // colouring comes after the append and leaves the row in the table.
                int written = 0;
                step([&] { written = table.appendRow(cells); });
                if (written > 0)
                    step([&] { colourByLimits(tx1, table, written, r, row, true); });
            }).aborted;
}

// A count of the graded scheme is coloured by its grade (A white, B yellow, C light red) and its
// rolling mean not at all; other schemes' counts by the limits.
bool AddTrendRow(doc::Document& tx1, SheetTable& table, const db::Recordset& row,
                 const PeriodSheetRequest& r) {
    return !core::runSteps(core::place::AddTrendRow, [&](core::Steps& step) {
                QStringList cells;
                step([&] { cells = trendCells(row); });
                int written = 0;
                step([&] { written = table.appendRow(cells); });
                if (written == 0)
                    return;
                step([&] {
                    if (!core::IsGradedScheme(r.scheme)) {
                        colourByLimits(tx1, table, written, r, row, true);
                        return;
                    }
                    // Without both densities there is no grade. The error is raised after the row
                    // was appended, so the row stays in the table with its PV cell uncoloured.
                    const QVariant ref = row.value(QStringLiteral("RefDensity"));
                    const QVariant density = row.value(QStringLiteral("Density"));
                    if (text::isNull(ref) || text::isNull(density))
                        throw err::AppError(err::InvalidUseOfNull);
                    const core::Grade grade = core::GradeSchemeCount(text::cSng(ref), text::cSng(density));
                    tx1.setCellAttribute(table.tableId(), written, PvCol, doc::CellAttribute::Background,
                                         colourOf(core::gradeResult(grade)));
                });
            }).aborted;
}

Build printPeriodSheet(doc::Document& tx1, const PeriodSheetRequest& r, BuildMonitor& monitor, int place,
                       int headerPlace, const std::function<int(doc::Document&)>& writeHeader,
                       const RowWriter& addRow) {
    // The callbacks hold references to the request, the document and addRow, so they must not be
    // kept beyond this call.
    return printChosenSheet(tx1, r.rows, monitor,
                            {place, headerPlace, [&r](db::Recordset& rows) { return chosenRun(r, rows); },
                             [&] { return WriteReportHeading(tx1, r.heading); }, writeHeader,
                             [&](SheetTable& table, db::Recordset& row) { return addRow(tx1, table, row); }});
}

} // namespace

int WriteCountTableHeader(doc::Document& tx1, const QString& countLabel) {
    return withMeanSubscript(tx1, writeColumnHeader(tx1, countHeader(countLabel)));
}

int WriteTrendTableHeader(doc::Document& tx1) {
    return withMeanSubscript(tx1, writeColumnHeader(tx1, TrendHeader));
}

// The header needs the count label from the request, hence the lambda around it; the trend header
// takes only the document and is passed as it is.
Build PrintCounterPerformance(doc::Document& tx1, const PeriodSheetRequest& r, BuildMonitor& monitor) {
    return printPeriodSheet(
        tx1, r, monitor, core::place::PrintCounterPerformance, core::place::WriteCountTableHeader,
        [&r](doc::Document& d) { return WriteCountTableHeader(d, r.countLabel); },
        [&r](doc::Document& d, SheetTable& table, const db::Recordset& row) {
            return AddCountRow(d, table, row, r);
        });
}

Build PrintTrendAnalysis(doc::Document& tx1, const PeriodSheetRequest& r, BuildMonitor& monitor) {
    return printPeriodSheet(tx1, r, monitor, core::place::PrintTrendAnalysis,
                            core::place::WriteTrendTableHeader, WriteTrendTableHeader,
                            [&r](doc::Document& d, SheetTable& table, const db::Recordset& row) {
                                return AddTrendRow(d, table, row, r);
                            });
}

} // namespace reports

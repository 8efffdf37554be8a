/*
 * Builds the sheet of one slide into a document by walking two recordsets in step: the slide's
 * sets in set order, and one recordset of counts bounded by the last set number. For each set it
 * finds the oldest count and goes backwards through the counts towards newer ones, until the set's
 * size is reached or the set ends. The row that reaches the size also carries the set's reference
 * values. Failures and stops are gathered in one Build result, where an aborted step outranks
 * whatever was noted before.
 */
#include "reports/SlideReport.h"

#include "core/procedures/ErrorPrompt.h"
#include "core/rules/QcStatistics.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/document/Document.h"
#include "platform/text/Text.h"
#include "platform/ui/Ui.h"

#include <optional>

namespace reports {

namespace {

// The slide's sets in set order: the last one bounds the counts, and the sets print in this order.
const QString SetRowsQuery = QStringLiteral("Select * from SlideSets where SlideNo=? order by SetNo");

// The upper cells span the lower ones, so both rows must add up to the same width: 20 + 17 + 17 +
// 23 = 77 under Analysis Details, and 15 + 15 + 15 + 21 = 66 under Reference Values. countCells
// fills the ten lower columns in this order.
const ColumnHeader SlideHeader{{{QStringLiteral("Date"), 19},
                                {QStringLiteral("Counter"), 19},
                                {QStringLiteral("Analysis Details"), 77},
                                {QStringLiteral("Reference Values"), 66}},
                               {{QString(), 19},
                                {QString(), 19},
                                {QStringLiteral("Graticule Area mm²"), 20},
                                {QStringLiteral("Fields"), 17},
                                {QStringLiteral("Fibres"), 17},
                                {QStringLiteral("Fibres/mm²"), 23},
                                {QStringLiteral("Mean"), 15},
                                {QStringLiteral("E.S.D."), 15},
                                {QStringLiteral("S.D."), 15},
                                {QStringLiteral("Suitability"), 21}}};

// Equal whole values; a Null on either side is not equal.
bool sameValue(const QVariant& a, const QVariant& b) {
    return !text::isNull(a) && !text::isNull(b) && text::cDbl(a) == text::cDbl(b);
}

// How many counts the set prints: the initial set as many as the slide's own size (a Null or 0 there
// stands for the setting), every later set the recount period.
qint32 setSize(const SlideSheetRequest& r, qint32 setNo) {
    if (setNo != 0)
        return r.rules.recountPeriod;
    // A slide that asks for 20 counts gets 20 even when the setting is 10; a "TEST" request uses
    // the setting whatever initialCounts holds.
    if (r.kind == QStringLiteral("REF") && !text::isNull(r.initialCounts) && text::cLng(r.initialCounts) != 0)
        return text::cLng(r.initialCounts);
    return r.rules.initialCounts;
}

QStringList countCells(const db::Recordset& count, const db::Recordset& set, bool limitRow) {
    QStringList cells{text::shortDate(count.value(QStringLiteral("DateCounted"))),
                      text::general(count.value(QStringLiteral("Counter"))),
                      text::general(count.value(QStringLiteral("Area"))),
                      text::general(count.value(QStringLiteral("NoOfFields"))),
                      text::general(count.value(QStringLiteral("Fibres"))),
                      text::formatValue(count.value(QStringLiteral("Density")), QStringLiteral("0.0#"))};
    if (limitRow) {
        for (const char* field : {"Mean", "ESD", "SD"})
            cells << text::formatValue(set.value(QLatin1String(field)), QStringLiteral("0.0#"));
        cells << SlideSuitabilityText(set.value(QStringLiteral("Suitability")),
                                      set.value(QStringLiteral("SuitPC")));
    }
    return cells;
}

// Appends the current count's row; on the set's limit row also the set's values. False on Abort.
bool AddSlideCountRow(SheetTable& table, const db::Recordset& count, const db::Recordset& set,
                      bool limitRow) {
    // This run of steps is nested in the report's own, so an abort here reaches the caller only
    // through the return value.
    return !core::runSteps(core::place::AddSlideCountRow, [&](core::Steps& step) {
                QStringList cells;
                step([&] { cells = countCells(count, set, limitRow); });
                step([&] { table.appendRow(cells); });
            }).aborted;
}

} // namespace

QString SlideSuitabilityText(const QVariant& suitability, const QVariant& suitPC) {
    // Null is sorted out before cLng reads the code, so a set without a code prints an empty cell.
    if (text::isNull(suitability))
        return QString();
    const QString percent = text::formatValue(suitPC, QStringLiteral("0.0"));
    switch (text::cLng(suitability)) {
    case core::SuitOK:
        return percent + QStringLiteral("% OK");
    case core::SuitUnsuitable:
        return percent + QStringLiteral("% XXXX");
    case core::SuitIncomplete:
        return QStringLiteral("Incomplete");
    default:
        return QString();
    }
}

int WriteSlideTableHeader(doc::Document& tx1) {
    return writeColumnHeader(tx1, SlideHeader);
}

Build PrintSlideReport(doc::Document& tx1, const SlideSheetRequest& r, BuildMonitor& monitor) {
    std::unique_ptr<db::Recordset> sets;
    std::unique_ptr<db::Recordset> counts;
    std::optional<ui::HourglassGuard> hourglass;
    Build result = Build::Done;
    const core::Outcome outcome = core::runSteps(core::place::PrintSlideReport, [&](core::Steps& step) {
        step([&] { sets = r.database->openRecordset(SetRowsQuery, db::OpenKind::Snapshot, {r.slideNo}); });
        if (!sets) {
            result = Build::Stopped;
            return;
        }
        if (sets->recordCount() == 0) {
            tellNothingToPrint();
            result = Build::NothingToPrint;
            return;
        }
        // Started only now, so that the message about nothing to print appears under the normal
        // pointer; the optional ends it when the function returns.
        hourglass.emplace();
        step([&] {
            // The sets are in SetNo order, so the last row has the highest number: with sets 0, 1
            // and 2 the counts are read up to set 2.
            sets->moveLast();
            counts = r.database->openRecordset(
                core::BuildCountQuery(r.rules, text::cLng(sets->value(QStringLiteral("SlideNo"))), 0,
                                      text::cLng(sets->value(QStringLiteral("SetNo"))), QStringLiteral("*"),
                                      0),
                db::OpenKind::Snapshot);
        });
        if (!counts) {
            result = Build::Stopped;
            return;
        }
        ui::doEvents();
        SheetTable table(tx1, WriteSlideTableHeader);
        if (!WriteReportHeading(tx1, r.heading) ||
            core::runSteps(core::place::WriteSlideTableHeader, [&](core::Steps& header) {
                header([&] { table.start(); });
            }).aborted) {
            result = Build::Stopped;
            return;
        }
        const int n = sets->recordCount();
        // Reading the highest set number left the cursor on the last set; without this step the
        // earlier sets would be skipped.
        step([&] { sets->moveFirst(); });
        for (int i = 1; i <= n && !sets->eof(); ++i) {
            if (!reportRowProgress(monitor, i, n)) {
                result = Build::Stopped;
                return;
            }
            // The counts run newest first: the last of the set's counts is its oldest.
            qint32 limit = 0;
            bool found = false;
            step([&] {
                const QVariant setNo = sets->value(QStringLiteral("SetNo"));
                limit = setSize(r, text::cLng(setNo));
                // With the newest first, the last match is the set's oldest count. A set without
                // counts gives no match and prints no rows.
                counts->findLast(QStringLiteral("setno=?"), {setNo});
                found = !counts->noMatch();
            });
            // With a limit of 10, a set of 12 counts prints its 10 oldest, and the tenth gets the
            // reference values; a set of 7 prints 7 rows and no reference values.
            for (qint32 index = 1; found && index <= limit; ++index) {
                bool inSet = false;
                step([&] {
                    // Going backwards can cross into another set's counts, so membership is
                    // checked again for each row.
                    inSet = sameValue(counts->value(QStringLiteral("SlideNo")),
                                      sets->value(QStringLiteral("SlideNo"))) &&
                            sameValue(counts->value(QStringLiteral("SetNo")),
                                      sets->value(QStringLiteral("SetNo")));
                });
                if (!inSet)
                    break;
                if (!AddSlideCountRow(table, *counts, *sets, index == limit)) {
                    result = Build::Stopped;
                    return;
                }
                step([&] { counts->movePrevious(); });
                if (counts->bof())
                    break;
            }
            step([&] { sets->moveNext(); });
        }
    });
    return outcome.aborted ? Build::Stopped : result;
}

} // namespace reports

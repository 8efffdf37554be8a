/*
 * Builds the landscape sheet of recounts by giving printChosenSheet its own row choice, heading,
 * column header and row writer, which are called in that order. chosenRows walks the cloned rows
 * and keeps bookmarks, WriteRecountHeading sets up the page before any table exists, and
 * AddRecountRow then turns each bookmarked row into text cells and colours some of them by the
 * stored Status. Captions, cells and coloured column numbers are linked by position alone, so a
 * change to one of them has to be carried through to the others.
 */
#include "reports/RecountReport.h"

#include "core/procedures/ErrorPrompt.h"
#include "platform/db/Recordset.h"
#include "platform/document/Document.h"
#include "platform/text/Text.h"
#include "platform/ui/Ui.h"

#include <QDateTime>
#include <optional>

namespace reports {

namespace {

// Lengths are in twips, 1440 to the inch: 16840 by 11907 is 297 by 210 mm, and the side margins of
// 850 and 567 leave about 272 mm for the table.
constexpr int LandscapeWidth = 16840;
constexpr int LandscapeHeight = 11907;
constexpr int BindingMargin = 850; // 15 mm, the left edge
constexpr int Margin = 567;
constexpr int HeadingTab = 12345;
constexpr int LightRed = 0xFF0000;
constexpr int White = 0xFFFFFF;

// The widths of both rows have to add up alike for a group to stand over its columns: ORIGINAL
// COUNT is 60 over three columns of 20, the confidence limits 40 over two. Each row totals 271 mm,
// just within the width the margins leave.
const ColumnHeader RecountHeader{{{QStringLiteral("Date Of Entry"), 21},
                                  {QStringLiteral("Sample ID"), 30},
                                  {QStringLiteral("ORIGINAL COUNT"), 60},
                                  {QStringLiteral("RECOUNT"), 60},
                                  {QStringLiteral("Fibres Normalised"), 20},
                                  {QStringLiteral("95% Confidence Limits for (n1) fibres"), 40},
                                  {QStringLiteral("Within Limits"), 20},
                                  {QStringLiteral("Approved By"), 20}},
                                 {{QString(), 21},
                                  {QString(), 30},
                                  {QStringLiteral("\vAnalyst"), 20},
                                  {QStringLiteral("\vFibres (n1)"), 20},
                                  {QStringLiteral("\vFields"), 20},
                                  {QStringLiteral("\vAnalyst"), 20},
                                  {QStringLiteral("\vFibres (n2)"), 20},
                                  {QStringLiteral("\vFields"), 20},
                                  {QStringLiteral("to Original Count (n3)"), 20},
                                  {QStringLiteral("\vLower"), 20},
                                  {QStringLiteral("\vUpper"), 20},
                                  {QStringLiteral("(n1:n3) Y/N"), 20},
                                  {QString(), 20}}};

// The moment a recount was stored; a date without a time stands at midnight.
std::optional<QDateTime> storedAt(const QVariant& v) {
    if (text::isNull(v))
        return std::nullopt;
    if (v.typeId() == QMetaType::QDate)
        return QDateTime(v.toDate(), QTime(0, 0));
    // A value that does not convert to a date and time gives the same empty result as Null, so the
    // caller needs one test for an undated recount.
    const QDateTime at = v.toDateTime();
    return at.isValid() ? std::optional<QDateTime>(at) : std::nullopt;
}

// The rows to print: the register's rows, in its order, narrowed to the date range when one is chosen.
QList<db::Bookmark> chosenRows(const RecountSheetRequest& r, db::Recordset& rows) {
    QList<db::Bookmark> chosen;
    const QDateTime from(r.from, QTime(0, 0));
    const QDateTime to(r.to, QTime(23, 59));
    if (rows.recordCount() == 0)
        return chosen;
    for (rows.moveFirst(); !rows.eof(); rows.moveNext()) {
        // Undated recounts drop out only when a range is chosen; without one they are kept like
        // the others. A range whose From is later than its To matches no row, and the empty list
        // ends the build with nothing to print.
        if (r.selectedDates) {
            const std::optional<QDateTime> at = storedAt(rows.value(QStringLiteral("Date")));
            if (!at || *at < from || *at > to)
                continue;
        }
        // Only the position is kept; WriteChosenRows sets it on this same clone later, when the
        // row's cells are read.
        chosen.append(rows.bookmark());
    }
    return chosen;
}

// Gives twelve cells for the thirteen lower columns: the date, ten fields and the verdict. Cells
// are filled from the left, so the last column, Approved By, stays blank. A new field has to be
// inserted at the place of its caption.
QStringList recountCells(const db::Recordset& row) {
    QStringList cells{text::shortDate(row.value(QStringLiteral("Date")))};
    for (const char* field : {"SampleID", "Analyst1", "Fibres1", "Fields1", "Analyst2", "Fibres2", "Fields2",
                              "NormFibres", "LowerCL", "UpperCL"})
        cells << text::general(row.value(QLatin1String(field)));
    const QVariant status = row.value(QStringLiteral("Status"));
    // Null is tested before cBool so that a missing verdict prints as a blank and not as "No".
    cells << (text::isNull(status)  ? QString()
              : text::cBool(status) ? QStringLiteral("Yes")
                                    : QStringLiteral("No"));
    return cells;
}

// Appends the recount's row; outside its limits its recount cells are light red, within them white,
// and a recount without a verdict has no colour. False on Abort.
bool AddRecountRow(doc::Document& tx1, SheetTable& table, const db::Recordset& row) {
    return !core::runSteps(core::place::AddRecountRow, [&](core::Steps& step) {
                QStringList cells;
                step([&] { cells = recountCells(row); });
                int written = 0;
                step([&] { written = table.appendRow(cells); });
                const QVariant status = row.value(QStringLiteral("Status"));
                // Zero means that no row was added, so there is nothing to colour. Leaving here is
                // not an Abort: the function still returns true and the sheet goes on with the
                // next recount.
                if (written == 0 || text::isNull(status))
                    return;
                // Columns 6 to 9 are the recount's analyst, fibres and fields and the normalised
                // count. The table id is read only now because appendRow may have moved the row
                // into a new table on the next page.
                step([&] {
                    for (int col = 6; col <= 9; ++col)
                        tx1.setCellAttribute(table.tableId(), written, col, doc::CellAttribute::Background,
                                             text::cBool(status) ? White : LightRed);
                });
            }).aborted;
}

} // namespace

bool WriteRecountHeading(doc::Document& tx1, const RecountSheetRequest& r) {
    return !core::runSteps(core::place::WriteRecountHeading, [&](core::Steps& step) {
                step([&] {
                    tx1.setPageSize(LandscapeWidth, LandscapeHeight);
                    tx1.setMargins(BindingMargin, Margin, Margin, Margin);
                    // The old stops are cleared before stop 1 is set below; in the opposite order
                    // this loop would wipe out the heading's own stop.
                    for (int tab = doc::TabStopCount; tab >= 1; --tab)
                        tx1.setTabStop(tab, 0);
                });
                step([&] {
                    tx1.setFormat(doc::CharFormat{QStringLiteral("Times New Roman"), 12, true, false, 0});
                    tx1.setAlignment(doc::AlignLeft);
                    tx1.setTabStop(1, HeadingTab);
                });
                step([&] {
                    // The tab after the company carries the scheme's title to the stop at
                    // HeadingTab, on the same line.
                    QString lines = text::general(r.company) + QStringLiteral("\tLumeno Scheme\n") +
                                    QStringLiteral("RE-ANALYSIS OF ROUTINE SAMPLES (") + r.rulesName +
                                    QStringLiteral(")\n");
                    if (r.allCounters)
                        lines += QStringLiteral("General Register Of All Recounts\n");
                    else
                        lines += QStringLiteral("Individual Record of Recounts\nName: ") + r.counterName +
                                 QStringLiteral("\n");
                    tx1.insertText(lines);
                });
            }).aborted;
}

int WriteRecountTableHeader(doc::Document& tx1) {
    return writeColumnHeader(tx1, RecountHeader);
}

Build PrintRecountRegister(doc::Document& tx1, const RecountSheetRequest& r, BuildMonitor& monitor) {
    // The header writer goes in as a function, not as a finished table, because it is called again
    // for each further page. The lambdas hold references to the request and the document, which
    // are used only while this call runs.
    return printChosenSheet(
        tx1, r.rows, monitor,
        {core::place::PrintRecountRegister, core::place::WriteRecountTableHeader,
         [&r](db::Recordset& rows) { return chosenRows(r, rows); },
         [&] { return WriteRecountHeading(tx1, r); }, WriteRecountTableHeader,
         [&](SheetTable& table, db::Recordset& row) { return AddRecountRow(tx1, table, row); }});
}

} // namespace reports

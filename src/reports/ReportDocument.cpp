/*
 * Runs the build of a record sheet and supplies its common parts. printChosenSheet clones the
 * register's rows, lets the sheet choose bookmarks, writes the heading and the first column
 * header, and passes each chosen row to the sheet's addRow, which can append it through
 * SheetTable. The document's caret is shared state: tables, rows and text go in where it stands,
 * so each routine relies on where the one before left it. SheetTable::start has to come before the
 * first appendRow, since it supplies the table id.
 */
#include "reports/ReportDocument.h"

#include "core/globals.h"
#include "core/procedures/ErrorPrompt.h"
#include "platform/document/Document.h"
#include "platform/errors/AppError.h"
#include "platform/text/Text.h"
#include "platform/ui/Ui.h"

#include <optional>

namespace reports {

namespace {

const QString Arial = QStringLiteral("Arial");
const QString TimesNewRoman = QStringLiteral("Times New Roman");
constexpr int HeaderFrame = 10;
constexpr int HeaderGap = 30;
constexpr int RowGap = 30;
constexpr double RowPoints = 9;

// A value as it is held: text as it stands, a number in its general form, Null as nothing.
QString asHeld(const QVariant& v) {
    return text::general(v);
}

// Table cells count from 1 and the list from 0, hence c + 1. Alignment and format are set after
// the caret enters a cell because they apply at the caret. The caret ends in the last cell of the
// table.
void writeCaptions(doc::Document& tx1, int table, const QList<HeaderColumn>& columns) {
    for (int c = 0; c < columns.size(); ++c) {
        tx1.moveCaretToCell(table, 1, c + 1);
        tx1.setAlignment(doc::AlignCentre);
        tx1.setFormat(doc::CharFormat{Arial, RowPoints, true, false, 0});
        tx1.insertText(columns[c].caption);
    }
}

void setWidths(doc::Document& tx1, int table, const QList<HeaderColumn>& columns) {
    for (int c = 0; c < columns.size(); ++c)
        tx1.setCellAttribute(table, 1, c + 1, doc::CellAttribute::Width, doc::mmToTwips(columns[c].mm));
}

} // namespace

bool reportRowProgress(BuildMonitor& monitor, int done, int total) {
    // 1 row of 8 shows 12.5; a total of zero shows 100 instead of dividing by zero.
    monitor.showProgress(total > 0 ? done * 100.0 / total : 100.0);
    // Pending events have to run before the question below, or a click on Cancel still waiting in
    // the queue would not count until the next row.
    ui::doEvents();
    return !monitor.stopRequested();
}

bool WriteChosenRows(BuildMonitor& monitor, core::Steps& step, db::Recordset& rows,
                     const QList<db::Bookmark>& chosen, const std::function<bool(db::Recordset&)>& addRow) {
    const int n = static_cast<int>(chosen.size());
    for (int done = 1; done <= n; ++done) {
        // Progress is shown before the row is written: with 4 rows, 25 appears ahead of the first
        // and 100 ahead of the last. A stop request is thus taken between rows and not halfway
        // through one.
        if (!reportRowProgress(monitor, done, n))
            return false;
        // The flag is set only once the bookmark has been reached. If that step fails and the
        // build goes on, the row is skipped; without the flag addRow would print whichever row the
        // clone still stood on.
        bool placed = false;
        step([&] {
            rows.setBookmark(chosen[done - 1]);
            placed = true;
        });
        if (placed && !addRow(rows))
            return false;
    }
    return true;
}

Build printChosenSheet(doc::Document& tx1, const db::Recordset* registerRows, BuildMonitor& monitor,
                       const ChosenSheet& sheet) {
    std::unique_ptr<db::Recordset> rows;
    QList<db::Bookmark> chosen;
    // Held outside the lambda so that the hourglass, once set, lasts until the function returns,
    // whichever way the build ends.
    std::optional<ui::HourglassGuard> hourglass;
    Build result = Build::Done;
    const core::Outcome outcome = core::runSteps(sheet.place, [&](core::Steps& step) {
        step([&] {
            // Thrown inside the step so that a missing recordset is reported like any other
            // failure of the build. After a failure in this step chosen is still empty, so the
            // test below ends the build before rows is used.
            if (!registerRows)
                throw err::AppError(err::NoCurrentRecord);
            rows = registerRows->clone();
            chosen = sheet.choose(*rows);
        });
        if (chosen.isEmpty()) {
            tellNothingToPrint();
            result = Build::NothingToPrint;
            return;
        }
        // Set only after the empty case has been dealt with, so the "No data to print" box does
        // not appear under an hourglass.
        hourglass.emplace();
        ui::doEvents();
        // Creating the table object writes nothing yet; the column header goes in at start(),
        // after the heading.
        SheetTable table(tx1, sheet.writeHeader);
        // The heading comes first, and if it is aborted the column header is not attempted. The
        // header has its own runSteps so that a failure is reported under its own place code; an
        // Abort there ends only that inner run, so it is turned into Stopped here.
        if (!sheet.writeHeading() || core::runSteps(sheet.headerPlace, [&](core::Steps& header) {
                                         header([&] { table.start(); });
                                     }).aborted) {
            result = Build::Stopped;
            return;
        }
        if (!WriteChosenRows(monitor, step, *rows, chosen,
                             [&](db::Recordset& row) { return sheet.addRow(table, row); }))
            result = Build::Stopped;
    });
    // An Abort in one of the outer steps leaves result at Done, so the outcome has to be asked
    // first.
    return outcome.aborted ? Build::Stopped : result;
}

void tellNothingToPrint() {
    ui::beep();
    ui::msgBox(QStringLiteral("No data to print"), ui::Buttons::OK, ui::Icon::None, QStringLiteral("Error"));
}

HeadingDetails HeadingDetails::of(const core::SheetRequest& request) {
    HeadingDetails h;
    // The kind is kept as text because WriteReportHeading chooses its title and detail lines by
    // comparing it.
    h.kind = core::sheetName(request.kind);
    h.company = request.company;
    h.scheme = request.scheme;
    h.counterName = request.counterName;
    h.microscopeNo = request.microscopeNo;
    h.rulesName = request.rulesName;
    h.graticuleArea = request.graticuleArea;
    h.slideNo = request.slideNo;
    h.slideId = request.slideId;
    return h;
}

bool WriteReportHeading(doc::Document& tx1, const HeadingDetails& h) {
    const core::Outcome outcome = core::runSteps(core::place::WriteReportHeading, [&](core::Steps& step) {
        step([&] {
            for (int tab = doc::TabStopCount; tab >= 1; --tab)
                tx1.setTabStop(tab, 0);
        });
        step([&] {
            // Bold set here stays on through the titles and the section title, until the detail
            // lines switch it off.
            tx1.setFace(Arial);
            tx1.setPoints(12);
            tx1.setBold(true);
            tx1.setAlignment(doc::AlignCentre);
            tx1.insertText(asHeld(h.company) + QStringLiteral("\n\n"));
        });
        step([&] {
            tx1.setPoints(14);
            tx1.setUnderline(true);
            if (h.kind == QStringLiteral("TREND"))
                tx1.insertText(QStringLiteral("TREND ANALYSIS - ") + h.scheme + QStringLiteral("\n"));
            else
                tx1.insertText(QStringLiteral("INTERNAL QUALITY CONTROL SCHEME RECORD SHEET\n"));
            tx1.insertText(QStringLiteral("FIBRE COUNTING\n"));
        });
        step([&] {
            tx1.setFace(TimesNewRoman);
            tx1.setPoints(12);
            tx1.setUnderline(false);
            tx1.setAlignment(doc::AlignLeft);
        });
        step([&] {
            // The title goes in while bold is still on; the details follow with it off. A kind
            // that matches none of the branches below gets no section at all.
            auto lines = [&](const QString& title, const QStringList& details) {
                tx1.insertText(QStringLiteral("\n") + title + QStringLiteral("\n\n"));
                tx1.setBold(false);
                for (const QString& line : details)
                    tx1.insertText(line + QStringLiteral("\n"));
            };
            if (h.kind == QStringLiteral("COUNT") || h.kind == QStringLiteral("TREND"))
                lines(QStringLiteral("INDIVIDUAL COUNTER PERFORMANCE"),
                      {QStringLiteral("Counter: ") + h.counterName,
                       QStringLiteral("Microscope No: ") + h.microscopeNo,
                       QStringLiteral("Counting Rules: ") + h.rulesName,
                       QStringLiteral("Area of W.B. Graticule: ") + asHeld(h.graticuleArea) +
                           QStringLiteral(" mm²")});
            else if (h.kind == QStringLiteral("REF"))
                lines(QStringLiteral("INDIVIDUAL REFERENCE SLIDE DETAILS"),
                      {QStringLiteral("Slide No: ") + asHeld(h.slideNo),
                       QStringLiteral("Slide ID: ") + h.slideId,
                       QStringLiteral("Counting Rules: ") + h.rulesName});
            else if (h.kind == QStringLiteral("TEST"))
                lines(QStringLiteral("TEST SLIDE DETAILS"),
                      {QStringLiteral("Slide ID: ") + h.slideId,
                       QStringLiteral("Counting Rules: ") + h.rulesName});
        });
        step([&] {
            // Repeated because bold is otherwise switched off only by the detail lines, which a
            // kind without a section does not write.
            tx1.setBold(false);
            tx1.setPoints(9);
            tx1.insertText(QStringLiteral("\n"));
        });
    });
    return !outcome.aborted;
}

int writeColumnHeader(doc::Document& tx1, const ColumnHeader& header) {
    tx1.moveCaretToEnd();
    tx1.setPoints(RowPoints);
    const int upper = tx1.insertTable(1, static_cast<int>(header.upper.size()));
    tx1.setCellAttribute(upper, 0, 0, doc::CellAttribute::FrameWidth, HeaderFrame);
    tx1.setCellAttribute(upper, 0, 0, doc::CellAttribute::TopGap, HeaderGap);
    // The upper table loses its bottom line and the lower one its top line, so the two read as a
    // single header; the gaps likewise go only above the first and below the second.
    tx1.setCellAttribute(upper, 0, 0, doc::CellAttribute::BottomLine, 0);
    setWidths(tx1, upper, header.upper);
    writeCaptions(tx1, upper, header.upper);

    // Writing the captions left the caret inside the upper table; it has to leave before the
    // second table is inserted.
    tx1.moveCaretToEnd();
    const int lower = tx1.insertTable(1, static_cast<int>(header.lower.size()));
    tx1.setCellAttribute(lower, 0, 0, doc::CellAttribute::FrameWidth, HeaderFrame);
    tx1.setCellAttribute(lower, 0, 0, doc::CellAttribute::BottomGap, HeaderGap);
    tx1.setCellAttribute(lower, 0, 0, doc::CellAttribute::TopLine, 0);
    setWidths(tx1, lower, header.lower);
    // Written last so that the caret stays in the lower table, where appendRow inserts the first
    // data row.
    writeCaptions(tx1, lower, header.lower);
    return lower;
}

SheetTable::SheetTable(doc::Document& tx1, std::function<int(doc::Document&)> writeHeader)
    : m_tx1(tx1), m_writeHeader(std::move(writeHeader)) {}

void SheetTable::start() {
    // Until this call the table id is 0, which names no table of the sheet.
    m_tableId = m_writeHeader(m_tx1);
    m_printPage = 1;
}

int SheetTable::appendRow(const QStringList& cells) {
    if (!m_tx1.canInsertRow()) {
        ui::msgBox(QStringLiteral("Can't Insert Table Line"));
        return 0;
    }
    int row = writeRow(cells);
    // The row is written first and judged afterwards: with m_printPage at 1, a page count of 2
    // means this row caused the overflow. It is then taken out and written again on page 2.
    if (m_tx1.pageCount() != m_printPage) {
        // The row spilled onto a new page: the old page ends with the row before it, and the new page
        // starts with the column header.
        m_tx1.moveCaretToCell(m_tableId, row, 1);
        // deleteRow takes no row number and works on the caret's row, hence the move just before
        // it.
        m_tx1.deleteRow();
        m_tx1.moveCaretToEnd();
        // The form feed is the page break; it goes in at the end of the document, outside the old
        // table.
        m_tx1.insertText(QStringLiteral("\f"));
        // Later rows belong to this new table, so an id taken from tableId() before the call is
        // out of date, and the row number returned counts within the new table.
        m_tableId = m_writeHeader(m_tx1);
        ++m_printPage;
        row = writeRow(cells);
    }
    return row;
}

// The row is complete (its font, gaps and text) before the page count is read, so that the row's
// whole height decides where it goes.
int SheetTable::writeRow(const QStringList& cells) {
    // insertRow takes no position: it relies on the caret standing in the last row of the current
    // table. The loop below leaves it in the new row, ready for the next call.
    const int row = m_tx1.insertRow();
    m_tx1.setRowFormat(m_tableId, row, doc::CharFormat{Arial, RowPoints, false, false, 0});
    // Column 0 addresses the row as a whole, so the gaps are set once and not cell by cell.
    m_tx1.setCellAttribute(m_tableId, row, 0, doc::CellAttribute::BottomGap, RowGap);
    m_tx1.setCellAttribute(m_tableId, row, 0, doc::CellAttribute::TopGap, RowGap);
    for (int c = 0; c < cells.size(); ++c) {
        m_tx1.moveCaretToCell(m_tableId, row, c + 1);
        m_tx1.insertText(cells[c]);
    }
    return row;
}

} // namespace reports

#pragma once

#include "core/procedures/ErrorPrompt.h"
#include "core/registers/SheetRequest.h"
#include "platform/db/Recordset.h"
#include "platform/ui/Printing.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <functional>

namespace doc {
class Document;
}

// What every record sheet shares: the heading block, the column header of two stacked one-row tables,
// and appending a data row so that a row never starts at the foot of one page and ends on the next,
// with the column header repeated at the top of every page.
namespace reports {

// How a build ended.
enum class Build {
    Done,           // the document holds the sheet: print it
    NothingToPrint, // the user was told "No data to print"
    Stopped,        // Cancel, or Abort at an error prompt: nothing is printed
};

// What a builder reports its progress to, and asks whether the user wants the build stopped.
class BuildMonitor : public ui::PrintProgress {
public:
    virtual bool stopRequested() const = 0;
};

// Shows row `done` of `total` as done (percentage, halves to even) and lets the window system run, so
// the progress paints and Cancel is taken. True when the build should go on.
bool reportRowProgress(BuildMonitor& monitor, int done, int total);

// Appends the chosen rows one by one through addRow, showing the progress after each; false when the
// build is to stop (Cancel, or Abort while placing or writing a row).
bool WriteChosenRows(BuildMonitor& monitor, core::Steps& step, db::Recordset& rows,
                     const QList<db::Bookmark>& chosen, const std::function<bool(db::Recordset&)>& addRow);

// "No data to print", with a beep, an OK button and the title "Error".
void tellNothingToPrint();

// The details that the heading names, read from the program-wide variables at the print window.
struct HeadingDetails {
    QString kind; // "COUNT", "TREND", "REF" or "TEST"
    QVariant company;
    QString scheme; // "TREND": the scheme chosen in the trend register
    QString counterName;
    QString microscopeNo;
    QString rulesName;
    QVariant graticuleArea;
    QVariant slideNo;
    QString slideId;

    // The heading of the sheet a register or list asked for.
    static HeadingDetails of(const core::SheetRequest& request);
};

// Writes the heading block at the caret of the empty document and leaves the caret after it in Times
// New Roman 9, not bold, left-aligned. False when the user chose Abort at an error prompt.
bool WriteReportHeading(doc::Document& tx1, const HeadingDetails& details);

// One caption of a column header and its width in millimetres.
struct HeaderColumn {
    QString caption;
    double mm;
};

// The column header of a sheet: upper captions grouping the lower ones.
struct ColumnHeader {
    QList<HeaderColumn> upper;
    QList<HeaderColumn> lower;
};

// Writes the header at the end of the document and returns the id of its lower table, to which the
// sheet's rows are appended.
int writeColumnHeader(doc::Document& tx1, const ColumnHeader& header);

// The table a sheet appends its rows to, with the page it has reached.
class SheetTable {
public:
    // writeHeader writes the sheet's column header at the end of the document and returns its lower
    // table's id.
    SheetTable(doc::Document& tx1, std::function<int(doc::Document&)> writeHeader);

    // Writes the column header of the first page and starts at page 1.
    void start();
    // Appends a row of cells (9 points, not bold, gaps of 30 above and below) below the caret's row and
    // returns its number; a row that would start a new page goes there under a repeated column header.
    // The caret is left in the new row. 0 when no row can be inserted ("Can't Insert Table Line" has
    // been shown).
    int appendRow(const QStringList& cells);

    int tableId() const { return m_tableId; }

private:
    int writeRow(const QStringList& cells);

    doc::Document& m_tx1;
    std::function<int(doc::Document&)> m_writeHeader;
    int m_tableId = 0;
    int m_printPage = 1;
};

// The parts of a register's sheet that differ from one kind to the next.
struct ChosenSheet {
    int place = 0;       // place code of the build
    int headerPlace = 0; // place code of the first column header
    // The rows to print, by bookmark, from a clone of the register's rows.
    std::function<QList<db::Bookmark>(db::Recordset&)> choose;
    std::function<bool()> writeHeading; // false on Abort
    std::function<int(doc::Document&)> writeHeader;
    std::function<bool(SheetTable&, db::Recordset&)> addRow; // false on Abort
};

// Builds a register's sheet over a clone of its rows (the register's grid does not move): "No data
// to print" when nothing is chosen, else the heading, the column header and the chosen rows under the
// hourglass, with progress and Cancel.
Build printChosenSheet(doc::Document& tx1, const db::Recordset* registerRows, BuildMonitor& monitor,
                       const ChosenSheet& sheet);

} // namespace reports

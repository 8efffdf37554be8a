// The set window's count grid: its cells and its edit events.

#include "slides/FrmSlideData.h"

#include "core/procedures/ErrorPrompt.h"
#include "core/procedures/Procedures.h"
#include "platform/grid/DataGrid.h"
#include "platform/text/Text.h"
#include "platform/ui/Ui.h"
#include "slides/FrmSlideDataShared.h"

using namespace slides;

namespace {

// Message numbers the grid posts for a refused cell.
int messageNumber(EntryCheck check) {
    // The enum value itself is the message number, and Table1_PostEvent casts it back to find the
    // text.
    return static_cast<int>(check);
}

} // namespace

// A row or column outside the grid reads as an invalid QVariant.
QVariant FrmSlideData::ReadGridCell(int row, int column) const {
    if (row < 0 || row >= m_rows.size() || column < 0 || column >= GridColumnCount)
        return {};
    return m_rows[row].cells[column];
}

bool FrmSlideData::WriteGridCell(int row, int column, const QVariant& value) {
    if (row < 0 || row >= m_rows.size() || column < 0 || column >= GridColumnCount)
        return false;
    // An empty density stays empty instead of turning into 0, and text that is not numeric is
    // stored as typed.
    QVariant cell = value;
    // A typed density is kept as the number it reads, so it shows with the column's two decimals.
    if (column == ColDensity && !IsEmptyCell(value) && text::isNumeric(value.toString()))
        cell = text::val(text::trim(value.toString()));
    m_rows[row].cells[column] = cell;
    return true;
}

// The lock belongs to the whole column but depends on the current row's cells, so it has to be set
// again whenever the row may have changed.
void FrmSlideData::setDensityLock() {
    const int row = Table1->row();
    if (row >= 0 && row < m_rows.size())
        Table1->setColumnLocked(ColDensity, IsDensityLocked(m_rows[row].cells));
}

void FrmSlideData::Table1_BeforeColEdit(int column, bool& cancel) {
    if (column != ColDensity)
        return;
    // If working out the lock throws, the column's previous lock state decides.
    ignoringErrors([&] { setDensityLock(); });
    cancel = Table1->column(ColDensity).locked;
}

void FrmSlideData::Table1_BeforeColUpdate(int column, bool& cancel) {
    // Even an entry that is then refused withdraws a pending Close Set, so completeness is again
    // judged without it until cmdCloseSet_Click runs.
    m_closeSetPending = false;
    core::runSteps(core::place::FrmSlideData_table1_BeforeColUpdate, [&](core::Steps& step) {
        step([&] {
            const CellEntry entry = CheckRowEntry(m_rows, Table1->row(), column, Table1->text());
            // The check may hand back an altered text, which replaces the typed one in the cell
            // editor.
            if (entry.text != Table1->text())
                Table1->setText(entry.text);
            if (entry.check != EntryCheck::Accepted) {
                Table1->postMsg(messageNumber(entry.check));
                cancel = true;
            } else if (column == ColDateCounted && !core::FutureDateAccepted(entry.text)) {
                // No message is posted here; the date stays selected for retyping.
                Table1->selectText();
                cancel = true;
            }
        });
    });
}

void FrmSlideData::Table1_PostEvent(int number) {
    // A message posted while the window was being left (Cancel) has no cell left to explain.
    if (m_closingBySelf)
        return;
    const QString message = EntryCheckMessage(static_cast<EntryCheck>(number));
    if (!message.isEmpty())
        ui::msgBox(message, ui::Buttons::OK, ui::Icon::Exclamation, QStringLiteral("Error"));
}

void FrmSlideData::Table1_AfterColUpdate(int column) {
    ignoringErrors([&] {
        // CalcRowDensity ends by calling CalcSetStatistics, so both branches renew the set's
        // figures. A typed density must take the second branch, because CalcRowDensity clears that
        // cell before computing it.
        const bool densityInputs = column == ColArea || column == ColFields || column == ColFibres ||
                                   (isTest() && column == ColCounter);
        if (densityInputs)
            CalcRowDensity();
        else if (column == ColDensity)
            CalcSetStatistics();
    });
    // This stands outside the error guard, so the edit counts as a change for the closing prompt
    // even when the figures fail.
    markChanged();
}

void FrmSlideData::Table1_RowColChange(int, int lastColumn) {
    if (lastColumn == -1)
        return;
    ignoringErrors([&] {
        if (Table1->col() == ColDensity)
            setDensityLock();
    });
    // A set that can no longer be changed keeps the figures it has while the user moves through
    // its cells.
    if (Table1->allowUpdate())
        ignoringErrors([&] { CalcSetStatistics(); });
}

// The set window after a save that found its slide changed by another copy of the program: the slide,
// its set and its counts read again as the file holds them, and what the user typed kept at hand.

#include "slides/FrmSlideData.h"

#include "core/procedures/ErrorPrompt.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/grid/DataControl.h"
#include "platform/grid/DataGrid.h"
#include "platform/text/Text.h"
#include "platform/ui/Ui.h"
#include "slides/FrmSlideDataShared.h"
#include "slides/RefSlidesLogic.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>

using namespace slides;

namespace {

constexpr int FirstEntryColumn = ColDateCounted;

bool sameText(const QVariant& a, const QVariant& b) {
    return (IsEmptyCell(a) && IsEmptyCell(b)) || a.toString() == b.toString();
}

// The cells a user types into, Count No left aside.
bool sameEntries(const Cells& a, const Cells& b) {
    for (int col = FirstEntryColumn; col < GridColumnCount; ++col) {
        if (!sameText(a[col], b[col]))
            return false;
    }
    return true;
}

QString rowText(qsizetype row, const Cells& cells) {
    const QString names[GridColumnCount] = {QString(),
                                            QStringLiteral("date"),
                                            QStringLiteral("counter"),
                                            QStringLiteral("graticule area"),
                                            QStringLiteral("fields"),
                                            QStringLiteral("fibres"),
                                            QStringLiteral("fibres/mm²")};
    QStringList parts;
    for (int col = FirstEntryColumn; col < ColDensity; ++col) {
        if (!IsEmptyCell(cells[col]))
            parts << names[col] + QLatin1Char(' ') + cells[col].toString();
    }
    if (parts.isEmpty())
        parts << QStringLiteral("emptied");
    return QStringLiteral("Row ") + decimal(static_cast<qint32>(row + 1)) + QStringLiteral(": ") +
           parts.join(QStringLiteral(", "));
}

} // namespace

FrmSlideData::Entries FrmSlideData::entries() const {
    return {TxtRef->text(), cmbRules->currentData(), m_slideType, txtComment->toPlainText()};
}

// Reads the slide, its set and its counts again through the opener's lists. False when the file no
// longer holds the slide or its set.
bool FrmSlideData::rereadSlide() {
    const qint16 slideNo = m_slideNoValue;
    const qint16 setNo = m_setNo;
    bool found = false;
    ignoringErrors([&] {
        refreshOpener(slideNo);
        db::Recordset* slide = slideRow();
        if (!slide || slide->bof() || slide->eof() ||
            text::cInt(slide->value(QStringLiteral("SlideNo"))) != slideNo)
            return;
        if (isTest()) {
            m_testSet = database()->openRecordset(QStringLiteral("Select * from SlideSets where SlideNo=?"),
                                                  db::OpenKind::Dynaset, {slideNo});
        } else {
            db::Recordset* set = setRow();
            if (!set || set->bof() || set->eof())
                return;
            set->findFirst(QStringLiteral("SetNo=") + decimal(setNo));
            if (set->noMatch())
                return;
            m_sets->sync();
        }
        found = true;
    });
    if (!found)
        return false;
    m_closeSetPending = false;
    m_figures = SetFigures();
    TxtRef->clear();
    const int place =
        isTest() ? core::place::FrmTestSlideData_LoadSlideSet : core::place::FrmSlideData_LoadSlideSet;
    core::runSteps(place, [&](core::Steps& step) { step([&] { loadStoredSlide(); }); });
    Table1->setUnboundRowCount(setRowCount());
    showCommentWeight();
    m_refChanged = false;
    return true;
}

// Nothing was stored: the window shows the slide as the file holds it now. What the user typed goes
// back where the other copy left things as they were and the set may still be changed; the rest is
// listed in the message, to be entered again where it belongs.
void FrmSlideData::showSetAsStoredNow() {
    const CountRows typed = m_rows;
    const CountRows rowsBefore = m_rowsAsRead;
    const Entries typedEntries = entries();
    const Entries before = m_entriesAsRead;
    const QString title = windowTitle();
    const bool wasOpen = Table1->allowUpdate();
    ui::setHourglass(false);
    if (!rereadSlide()) {
        ui::msgBox(
            QStringLiteral("Another copy of Lumeno 3 has changed this slide since this window read it, "
                           "and the data file no longer holds its set. Nothing was saved.\r\n"
                           "The window closes."),
            ui::Buttons::OK, ui::Icon::Exclamation, title);
        unloadSelf(QDialog::Rejected);
        return;
    }
    const Entries stored = entries();
    const bool open = Table1->allowUpdate();
    QStringList notPutBack;
    bool rowsPutBack = false;
    bool putBack = false;
    for (qsizetype i = 0; i < typed.size(); ++i) {
        if (i < rowsBefore.size() && sameEntries(typed[i].cells, rowsBefore[i].cells))
            continue;
        const bool untouched =
            i < rowsBefore.size() && i < m_rows.size() && sameEntries(m_rows[i].cells, rowsBefore[i].cells);
        if (open && untouched) {
            for (int col = FirstEntryColumn; col < GridColumnCount; ++col)
                m_rows[i].cells[col] = typed[i].cells[col];
            rowsPutBack = true;
        } else {
            notPutBack << rowText(i, typed[i].cells);
        }
    }
    // The slide's own entries likewise: each goes back where the file kept what the window read.
    if (typedEntries.reference != before.reference) {
        if (open && stored.reference == before.reference)
            TxtRef->setText(typedEntries.reference);
        else
            notPutBack << QStringLiteral("Reference: ") + typedEntries.reference;
    }
    if (typedEntries.rules != before.rules) {
        if (open && stored.rules == before.rules)
            selectRules(typedEntries.rules);
        else
            notPutBack << QStringLiteral("Counting rules: ") +
                              cmbRules->itemText(cmbRules->findData(typedEntries.rules));
    }
    if (typedEntries.slideType != before.slideType) {
        QRadioButton* options[] = {optLow, optMedium, optHigh};
        const int type = typedEntries.slideType.toInt();
        if (open && stored.slideType == before.slideType && type >= 0 && type <= 2)
            options[type]->setChecked(true);
        else if (type >= 0 && type <= 2)
            notPutBack << QStringLiteral("Density: ") + options[type]->text().remove(QLatin1Char('&'));
    }
    if (!isTest() && typedEntries.comment != before.comment) {
        if (stored.comment == before.comment) {
            txtComment->setPlainText(typedEntries.comment);
            showCommentWeight();
        } else {
            notPutBack << QStringLiteral("Comment: ") + typedEntries.comment;
        }
    }
    putBack = rowsPutBack || entries().reference != stored.reference || entries().rules != stored.rules ||
              entries().slideType != stored.slideType || entries().comment != stored.comment;
    m_entriesAsRead = stored;
    m_formChanged = putBack;
    m_commentChanged = entries().comment != stored.comment;
    if (rowsPutBack)
        ignoringErrors([&] { CalcSetStatistics(); });
    else
        ShowSetStatistics();
    Table1->refresh();

    QString message =
        QStringLiteral("Another copy of Lumeno 3 has saved into this slide since this window read "
                       "it. Nothing was saved.\r\nThe window now shows the slide as the data file "
                       "holds it");
    if (putBack)
        message += QStringLiteral(", with what you typed where the other copy changed nothing");
    message += QStringLiteral(". Look at it again before you save.");
    if (!notPutBack.isEmpty()) {
        message += QStringLiteral("\r\n\r\nWhat you typed where the other copy saved");
        if (wasOpen && !open)
            message += QStringLiteral(" (the set is complete now and can no longer be changed)");
        message += QStringLiteral(":\r\n    ") + notPutBack.join(QStringLiteral("\r\n    "));
    }
    ui::msgBox(message, ui::Buttons::OK, ui::Icon::Exclamation, title);
}

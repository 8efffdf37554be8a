// The set window after a save that found its slide changed by another copy of the program: the slide,
// its set and its counts read again as the file holds them, and what the user typed kept at hand.

#include "slides/FrmSlideData.h"

#include "core/globals.h"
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

SetEntries FrmSlideData::entries() const {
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
    // The set's size is now the one the file holds, by which the rows were laid out again: not the
    // setting this window opened with, nor the count of a Close Set that stored nothing.
    if (!isTest()) {
        ignoringErrors([&] {
            const QVariant size = slideRow()->value(QStringLiteral("InitialCounts"));
            m_initialCountsValue =
                !text::isNull(size) && text::cLng(size) > 0 ? text::cLng(size) : g_InitialCounts;
        });
    }
    // Rows the other copy left without a count are shown, but stored only once something is typed.
    m_storeUnfilledRows = false;
    return true;
}

// Nothing was stored: the window shows the slide as the file holds it now. What the user typed goes
// back where the other copy left things as they were and the set may still be changed; the rest is
// listed in the message, to be entered again where it belongs.
void FrmSlideData::showSetAsStoredNow() {
    const SetShown read{m_rowsAsRead, m_entriesAsRead};
    const SetShown typed{m_rows, entries()};
    const QString typedRulesName = cmbRules->itemText(cmbRules->findData(typed.entries.rules));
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
    const SetShown stored{m_rows, entries()};
    const bool open = Table1->allowUpdate();
    const PutBack shown = PutBackTyped(read, typed, stored, open, !isTest(), typedRulesName);
    showEntries(shown.entries, stored.entries);
    m_rows = shown.rows;
    m_entriesAsRead = stored.entries;
    m_formChanged = shown.changed(stored.entries);
    m_commentChanged = shown.entries.comment != stored.entries.comment;
    if (shown.rowsPutBack)
        ignoringErrors([&] { CalcSetStatistics(); });
    else
        ShowSetStatistics();
    Table1->refresh();

    QString message =
        QStringLiteral("Another copy of Lumeno 3 has saved into this slide since this window read "
                       "it. Nothing was saved.\r\nThe window now shows the slide as the data file "
                       "holds it");
    if (m_formChanged)
        message += QStringLiteral(", with what you typed where the other copy changed nothing");
    message += QStringLiteral(". Look at it again before you save.");
    if (!shown.notPutBack.isEmpty()) {
        message += QStringLiteral("\r\n\r\nWhat you typed where the other copy saved");
        if (wasOpen && !open)
            message += QStringLiteral(" (the set is complete now and can no longer be changed)");
        message += QStringLiteral(":\r\n    ") + shown.notPutBack.join(QStringLiteral("\r\n    "));
    }
    ui::msgBox(message, ui::Buttons::OK, ui::Icon::Exclamation, title);
}

// Sets the slide's entries that differ from those the window shows now.
void FrmSlideData::showEntries(const SetEntries& entries, const SetEntries& now) {
    if (entries.reference != now.reference)
        TxtRef->setText(entries.reference);
    if (entries.rules != now.rules)
        selectRules(entries.rules);
    if (entries.slideType != now.slideType) {
        QRadioButton* options[] = {optLow, optMedium, optHigh};
        const int type = entries.slideType.toInt();
        if (type >= 0 && type <= 2)
            options[type]->setChecked(true);
    }
    if (entries.comment != now.comment) {
        txtComment->setPlainText(entries.comment);
        showCommentWeight();
    }
}

// The set window's OK, Cancel and closing, which check and store the set, and the test window's
// move of a slide into the bank.

#include "slides/FrmSlideData.h"

#include "core/datafile/SaveTransaction.h"
#include "core/globals.h"
#include "core/procedures/ErrorPrompt.h"
#include "core/rules/QcStatistics.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/grid/DataControl.h"
#include "platform/grid/DataGrid.h"
#include "platform/text/Text.h"
#include "platform/ui/Ui.h"
#include "slides/FrmSlideDataShared.h"
#include "slides/RefSlidesLogic.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

using namespace slides;

void FrmSlideData::showReferenceMessage(const QString& message, bool selectText) {
    ui::setHourglass(false);
    ui::msgBox(message, ui::Buttons::OK, ui::Icon::Exclamation, QStringLiteral("Error"));
    TxtRef->setFocus();
    if (selectText)
        TxtRef->selectAll();
}

// What must hold before anything is numbered or stored.
bool FrmSlideData::checkBeforeSave() {
    if (!isTest() && g_UseSlideID && text::trim(TxtRef->text()).isEmpty()) {
        showReferenceMessage(QStringLiteral("Please enter a reference for this slide"), false);
        return false;
    }
    // Without rules the slide would be listed under none of them and could not be counted.
    if (cmbRules->currentIndex() < 0) {
        ui::setHourglass(false);
        ui::msgBox(QStringLiteral("Please select the counting rules for this slide"), ui::Buttons::OK,
                   ui::Icon::Exclamation, QStringLiteral("Error"));
        cmbRules->setFocus();
        return false;
    }
    if (!isTest() && m_refChanged) {
        TxtRef->setText(text::trim(TxtRef->text()));
        if (!TxtRef->text().isEmpty() && isReferenceTaken()) {
            showReferenceMessage(QStringLiteral("Slide Ref is already used for another slide.\r\n"
                                                "Please enter a unique reference for this slide"),
                                 true);
            return false;
        }
    }
    return true;
}

bool FrmSlideData::isReferenceTaken() {
    bool taken = false;
    core::runSteps(core::place::IsSlideIdTaken, [&](core::Steps& step) {
        step([&] {
            if (db::Recordset* bank = slideRow())
                taken = IsSlideIdTaken(*bank, TxtRef->text(), m_slideNoValue);
        });
    });
    return taken;
}

bool FrmSlideData::saveSet() {
    // The save reads the slide and its set afresh; only a test slide's set comes from the window's load.
    db::Recordset* sets = setRow();
    if (isTest() && !sets) {
        ui::msgBox(
            QStringLiteral("The test slide's set could not be read when this window opened, so nothing "
                           "was saved. Close the window and open the test slide again."),
            ui::Buttons::OK, ui::Icon::Exclamation, windowTitle());
        return false;
    }
    SaveJob job;
    job.variant = m_variant;
    job.newSlide = m_mode == Mode::Add;
    job.slideNo = m_slideNoValue;
    job.setNo = m_setNo;
    job.bankSlideNo = m_pendingBankSlideNo;
    job.closeSetPending = !isTest() && m_closeSetPending;
    job.slide.slideId = TxtRef->text();
    job.slide.slideType = m_slideType;
    job.slide.rules = cmbRules->currentData();
    job.slide.initialCounts = isTest() ? g_InitialCounts : m_initialCountsValue;
    job.slide.useable = m_figures.suitability == core::SuitOK;
    job.set.figures = m_figures;
    job.set.writeComment = !isTest();
    job.set.comment = text::withCrLf(txtComment->toPlainText());
    if (m_mode != Mode::Add)
        job.asRead = m_asRead;
    job.storeUnfilledRows = m_storeUnfilledRows;
    // The save works on rows of its own: the opener's lists may be read again while an error message
    // is up (a list that moves refreshes the set list), which would pull their recordsets from under
    // the save. The opener is refreshed once the save succeeded.
    core::SaveEnd end = core::SaveEnd::Failed;
    const int place =
        isTest() ? core::place::FrmTestSlideData_SaveSlideRecord : core::place::FrmSlideData_SaveSlideRecord;
    core::runSteps(place, [&](core::Steps& step) {
        std::shared_ptr<db::Database> file;
        std::unique_ptr<db::Recordset> slide;
        std::unique_ptr<db::Recordset> set;
        if (!step([&] {
                file = database();
                slide = file->openRecordset(QStringLiteral("Select * from Slides where SlideNo=?"),
                                            db::OpenKind::Dynaset, {m_slideNoValue});
                set = isTest() ? nullptr
                               : file->openRecordset(
                                     QStringLiteral("Select * from SlideSets where SlideNo=? and SetNo=?"),
                                     db::OpenKind::Dynaset, {m_slideNoValue, m_setNo});
            }))
            return;
        end = SaveSlideSet(*file, *slide, set ? *set : *sets, job, m_rows);
    });
    const bool saved = end == core::SaveEnd::Committed;
    // The opener may have read its lists while the failed save's rows were still there.
    if (!saved)
        ignoringErrors([&] {
            m_slides->refresh();
            if (m_sets)
                m_sets->refresh();
        });
    // A number taken by a failed save stays with this slide for the next OK.
    m_slideNoValue = job.slideNo;
    if (saved)
        g_SlideNo = job.slideNo;
    if (end == core::SaveEnd::Undone)
        showSetAsStoredNow();
    return saved;
}

void FrmSlideData::refreshOpener(qint16 slideNo) {
    ignoringErrors([&] {
        m_slides->refresh();
        if (db::Recordset* list = slideRow())
            list->findFirst(QStringLiteral("SlideNo=") + decimal(slideNo));
        m_slides->sync();
        // The set list shows the sets of the slide the list stands on, which is not the saved one when
        // the list's rules leave it out (and none when the list is empty).
        if (!isTest() && m_sets) {
            db::Recordset* list = slideRow();
            m_sets->setRecordSource(SetListQuery(
                m_slides->hasCurrentRecord() ? list->value(QStringLiteral("SlideNo")) : QVariant()));
            m_sets->refresh();
        }
    });
}

// The cell still being typed in is settled as leaving it would. False while its entry is refused: the
// window then stays open with the cell's message, so nothing is saved or closed without that cell.
bool FrmSlideData::settleOpenCell() {
    return Table1->endEdit();
}

bool FrmSlideData::cmdOK_Click() {
    if (Table1->allowUpdate()) {
        if (!settleOpenCell())
            return false;
        ui::HourglassGuard hourglass;
        if (!checkBeforeSave())
            return false;
        if (!saveSet())
            return false;
        refreshOpener(m_slideNoValue);
    } else if (m_commentChanged) {
        core::SaveEnd end = core::SaveEnd::Failed;
        ignoringErrors([&] {
            end = SaveSetComment(*database(), *setRow(), text::withCrLf(txtComment->toPlainText()),
                                 core::place::FrmSlideData_cmdOK_Click, m_asRead);
        });
        if (end == core::SaveEnd::Undone)
            showSetAsStoredNow();
        if (end != core::SaveEnd::Committed)
            return false;
        if (m_sets)
            m_sets->sync();
    }
    if (!isTest() && m_mode == Mode::Add) {
        ui::msgBox(QStringLiteral("Data added to Reference Slide Bank as slide no ") +
                       decimal(m_slideNoValue),
                   ui::Buttons::OK, ui::Icon::Information, QStringLiteral("Reference Slides"));
    }
    unloadSelf(QDialog::Accepted);
    return true;
}

void FrmSlideData::cmdCancel_Click() {
    unloadSelf(QDialog::Rejected);
}

void FrmSlideData::unloadSelf(int result) {
    m_closingBySelf = true;
    done(result);
}

// Esc presses Cancel.
void FrmSlideData::reject() {
    if (m_closingBySelf) {
        QDialog::reject();
        return;
    }
    cmdCancel_Click();
}

void FrmSlideData::closeEvent(QCloseEvent* event) {
    if (!m_closingBySelf && !Form_QueryUnload()) {
        event->ignore();
        return;
    }
    m_closingBySelf = true;
    QDialog::closeEvent(event);
}

// The close box of an edited set asks whether to save. Yes saves as OK does; when OK refuses or
// fails, the window stays open so that nothing typed is lost.
bool FrmSlideData::Form_QueryUnload() {
    if (!settleOpenCell())
        return false;
    if (!Table1->allowUpdate() || !m_formChanged)
        return true;
    const ui::Result answer =
        ui::msgBox(QStringLiteral("Do you want to save your changes?"), ui::Buttons::YesNoCancel,
                   ui::Icon::Question, QStringLiteral("Close"));
    if (answer == ui::Result::Cancel)
        return false;
    if (answer == ui::Result::Yes)
        return cmdOK_Click();
    return true;
}

// ---- moving a test slide into the bank

bool FrmSlideData::ValidateBankSlideId() {
    TxtRef->setText(text::trim(TxtRef->text()));
    if (TxtRef->text().isEmpty()) {
        if (g_UseSlideID) {
            showReferenceMessage(QStringLiteral("Please enter a reference for this slide"), false);
            return false;
        }
        // A blank reference names no slide, so it cannot clash with the bank's blank references.
        return true;
    }
    bool taken = false;
    const core::Outcome outcome = core::runSteps(core::place::ValidateBankSlideId, [&](core::Steps& step) {
        step([&] { taken = IsBankSlideIdTaken(*database(), TxtRef->text()); });
    });
    if (outcome.aborted)
        return false;
    if (taken) {
        showReferenceMessage(QStringLiteral("Slide Ref is already used for another reference slide.\r\n"
                                            "Please enter a unique reference for this slide"),
                             true);
        return false;
    }
    return true;
}

void FrmSlideData::CmdAddToRef_Click() {
    // The cell still being typed in counts first: refused, it keeps the window as it is; accepted,
    // it may leave the set no longer suitable. Only then is a reference number worth taking.
    if (!settleOpenCell() || m_figures.suitability != core::SuitOK)
        return;
    const ui::Result answer =
        ui::msgBox(QStringLiteral("Add Slide ") + TxtRef->text() + QStringLiteral(" to Reference Slides?"),
                   ui::Buttons::YesNo, ui::Icon::Question, QStringLiteral("Test Slide"));
    if (answer != ui::Result::Yes)
        return;
    {
        ui::HourglassGuard hourglass;
        if (!ValidateBankSlideId() || !checkBeforeSave())
            return;
        // A number taken by an earlier attempt that failed is used again, never a second one.
        if (m_pendingBankSlideNo == 0) {
            const core::Outcome numbered =
                core::runSteps(core::place::FrmTestSlideData_CmdAddToRef_Click, [&](core::Steps& step) {
                    step([&] { m_pendingBankSlideNo = TakeNextSlideNo(*database()); });
                });
            if (!numbered.ok())
                return;
        }
    }
    const qint16 bankNo = m_pendingBankSlideNo;
    if (!cmdOK_Click())
        return;
    ui::msgBox(QStringLiteral("Test slide added to Reference Slide Bank as slide no ") + decimal(bankNo),
               ui::Buttons::OK, ui::Icon::Information, QStringLiteral("Test Slide"));
}

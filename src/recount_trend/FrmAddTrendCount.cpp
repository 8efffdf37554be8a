/*
 * Takes one typed count for the trend register, shows the values worked out from it and stores it
 * once the user accepts them. On OK the entries are first judged by themselves, then against the
 * register's rows, then previewed, and finally worked out again inside the save. The checking pass
 * leaves the last count, the worked out values and the number of rows in m_last, m_values and
 * m_rowsRead; the save compares the register with these, so a checking pass has to come before
 * each attempt to save. When the register has changed meanwhile, the whole round can run again
 * with a new preview.
 */
#include "recount_trend/FrmAddTrendCount.h"

#include "core/globals.h"
#include "core/procedures/ErrorPrompt.h"
#include "core/procedures/Procedures.h"
#include "core/registers/Register.h"
#include "core/rules/Limits.h"
#include "core/rules/SchemeGrade.h"
#include "core/settings/CurrentRules.h"
#include "core/windows/LimitColours.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/errors/AppError.h"
#include "platform/grid/DataControl.h"
#include "platform/text/Text.h"
#include "platform/ui/Ui.h"
#include "recount_trend/FrmCalcTrendData.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cmath>
#include <optional>

using namespace recount_trend;

namespace {

constexpr int AddTrendHelpContext = 276;
constexpr int SlideIdLength = 20;
constexpr int MostCountNo = 32767;

constexpr int Margin = 10;
constexpr int LabelWidth = 120;
constexpr int BoxLeft = Margin + LabelWidth + 6;
constexpr int BoxWidth = 120;
constexpr int RowHeight = 30;

const QString ErrorTitle = QStringLiteral("Error");
const QString CR = QStringLiteral("\r");
const QString TryNewNumber = CR + QStringLiteral("Change to new count number then try again.");

// A count number: a whole number from 1 to what the data file keeps.
bool isCountNo(const QString& entry) {
    // 12.5 is refused because its floor is 12; 32767 passes and 32768 does not. The later
    // conversions with text::cInt therefore meet only whole numbers in this range.
    const double number = text::val(entry);
    return number >= 1 && number <= MostCountNo && number == std::floor(number);
}

bool fitsSlideId(const QString& entry) {
    // An empty ID fits here; it is the Required check before this one that refuses it. The box
    // itself sets no maximum length, so a longer ID is noticed only on OK.
    return entry.size() <= SlideIdLength;
}

} // namespace

FrmAddTrendCount::FrmAddTrendCount(const AddTrendCountOpener& opener, QWidget* parent)
    : core::EntryDialog(QStringLiteral("FrmAddTrendCount"), QStringLiteral("Add Count"), AddTrendHelpContext,
                        parent),
      m_data(opener.data), m_opener(opener) {
    // The controls must exist before Form_Load, which writes into them.
    buildControls();
    Form_Load();
}

void FrmAddTrendCount::buildControls() {
    int top = Margin;
    // Each call places one box and its label at top and then moves top down by a row, so the order
    // of the calls is the order on the screen: the boxes start at 10, 40, 70 and so on, the
    // seventh at 190.
    auto row = [&](const char* name, const char* labelName, const QString& caption, bool selectAll) {
        auto* box = new QLineEdit(this);
        box->setObjectName(QString::fromLatin1(name));
        box->setGeometry(BoxLeft, top, BoxWidth, 24);
        if (selectAll)
            core::selectAllOnEntry(box);
        auto* label = new QLabel(caption, this);
        label->setObjectName(QString::fromLatin1(labelName));
        label->setGeometry(Margin, top + 4, LabelWidth, 18);
        // The buddy makes the letter marked with & in the caption move the focus to the box.
        label->setBuddy(box);
        top += RowHeight;
        return box;
    };
    txtCountNo = row("txtCountNo", "lblCountNo", QStringLiteral("&Count No: "), true);
    txtSlideID = row("txtSlideID", "lblSlideID", QStringLiteral("&Slide ID:"), false);
    TxtDateCounted = row("TxtDateCounted", "lblDateCounted", QStringLiteral("&Date Counted:"), true);
    TxtArea = row("TxtArea", "lblArea", QStringLiteral("&Graticule Area:"), true);
    TxtFields = row("TxtFields", "lblFields", QStringLiteral("&Fields:"), true);
    TxtFibres = row("TxtFibres", "lblFibres", QStringLiteral("F&ibres:"), true);
    txtRefDensity = row("txtRefDensity", "lblRefDensity", QStringLiteral("&Reference Density:"), false);

    top += 8;
    // With BoxLeft at 136 the width is 136 + 120 + 10 = 266. Cancel then runs from 168 to 256,
    // flush with the right edge of the boxes, and OK starts at 72, which leaves a gap of 8 between
    // the two.
    const int width = BoxLeft + BoxWidth + Margin;
    std::tie(cmdOK, cmdCancel) = makeOkCancel("cmdOK", "cmdCancel", [this] { cmdOK_Click(); });
    cmdOK->setGeometry(width - Margin - 2 * 88 - 8, top, 88, 26);
    cmdCancel->setGeometry(width - Margin - 88, top, 88, 26);
    setFixedSize(width, top + 26 + Margin);

    QWidget* order[] = {txtCountNo, txtSlideID,    TxtDateCounted, TxtArea,  TxtFields,
                        TxtFibres,  txtRefDensity, cmdOK,          cmdCancel};
    // Each call puts the second widget right after the first, so the pairs have to be linked from
    // front to back.
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
}

void FrmAddTrendCount::Form_Load() {
    ui::centreOnScreen(this);
    core::runSteps(core::place::FrmAddTrendCount_Form_Load, [&](core::Steps& step) {
        step([&] { setWindowTitle(QStringLiteral("Add Count [") + m_opener.rulesName + u']'); });
        step([&] {
            // The recordset is a temporary that lives only for this statement. The m_last read
            // here serves the proposed number alone; checkedAndWorkedOut reads it afresh on OK.
            m_last = LastTrendCountOf(registerRows().get());
            // The question is put only when AsksForNewYear calls for it; otherwise newYear is
            // false without a box.
            const bool newYear = AsksForNewYear(m_last, ui::today()) &&
                                 ui::msgBox(QStringLiteral("Do you want to reset the ") + g_CountLabel +
                                                QStringLiteral(" No. to 1 for the new year?"),
                                            ui::Buttons::YesNo, ui::Icon::Question,
                                            QStringLiteral("Add Count")) == ui::Result::Yes;
            txtCountNo->setText(ProposedCountNo(m_last, newYear));
        });
        step([&] {
            // A null setting leaves the box empty instead of showing a number that nobody chose.
            TxtArea->setText(text::isNull(g_GraticuleArea) ? QString() : text::general(g_GraticuleArea));
        });
        step([&] { TxtDateCounted->setText(text::shortDate(ui::today())); });
    });
}

// The entries in the order the checks take them. Besides being numbers, the area and fields must be
// above 0 and the fibres not below 0 (a density needs them), the count number is a whole number the
// data file can keep, the reference density is not negative (a grade needs it) and the slide ID fits
// the data file; last, a date after today is asked about.
bool FrmAddTrendCount::checkEntries() {
    // The kind is tested before the range, because the range tests work on text that is already
    // known to be of that kind. Whichever test fails, the user gets one refusal, at the box
    // concerned.
    auto checked = [](QLineEdit* box, int kind, bool (*fits)(const QString&)) {
        if (!core::ValidateEntry(box, kind))
            return false;
        if (fits(box->text()))
            return true;
        core::RefuseEntry(box);
        return false;
    };
    // The chain stops at the first refusal. densityHeld has to follow the area, fields and fibres,
    // since it combines all three and relies on their ranges. The question about a late date comes
    // at the end so that it is not asked for entries that would be refused anyway.
    return checked(txtSlideID, core::Required, fitsSlideId) &&
           core::ValidateEntry(TxtDateCounted, core::Date) && core::EarliestDateAccepted(TxtDateCounted) &&
           checked(TxtArea, core::Numeric, core::IsAboveZero) &&
           checked(TxtFields, core::Numeric, core::IsAboveZero) &&
           checked(TxtFibres, core::Numeric, core::IsZeroOrMore) && densityHeld() &&
           checked(txtCountNo, core::Numeric, isCountNo) &&
           checked(txtRefDensity, core::Numeric, core::IsZeroOrMore) &&
           core::DateEntryAccepted(TxtDateCounted);
}

// Fibres too many for the fields and area would give a density its Single cannot hold.
bool FrmAddTrendCount::densityHeld() {
    if (core::IsDensityHeld(TxtFibres->text(), TxtFields->text(), TxtArea->text()))
        return true;
    core::RefuseEntry(TxtFibres);
    return false;
}

TrendEntry FrmAddTrendCount::typed() const {
    // The texts are matched to the members of TrendEntry by position, and as all of them are
    // strings, two swapped ones would still compile.
    return {txtCountNo->text(), txtSlideID->text(), TxtDateCounted->text(), TxtArea->text(),
            TxtFields->text(),  TxtFibres->text(),  txtRefDensity->text()};
}

void FrmAddTrendCount::refuse(const QString& message, QLineEdit* box) {
    ui::beep();
    ui::msgBox(message, ui::Buttons::OK, ui::Icon::Critical, ErrorTitle);
    // The focus is set after the message box has closed, so that the user returns to the box to be
    // corrected.
    box->setFocus();
}

// Shows the values in the preview, coloured by grade for the graded scheme and by the limits for any
// other; true when the user accepted them.
bool FrmAddTrendCount::previewAccepted() {
    FrmCalcTrendData preview(this);
    preview.LblDensity->setText(m_values.density);
    preview.lblRefDensity->setText(txtRefDensity->text());
    preview.LblESD->setText(m_values.esd);
    preview.LblPV->setText(m_values.pv);
    preview.LblMean6->setText(m_values.mean6);
    const core::Outcome coloured =
        core::runSteps(core::place::FrmAddTrendCount_cmdOK_Click, [&](core::Steps& step) {
            step([&] {
                // For the graded scheme the colour comes from the typed reference density and the
                // worked out density together, and only the PV label is coloured; the mean keeps
                // its normal look.
                if (core::IsGradedScheme(m_opener.schemeName)) {
                    const core::Grade grade = core::GradeSchemeCount(float(text::val(txtRefDensity->text())),
                                                                     float(text::val(m_values.density)));
                    FrmCalcTrendData::colourLabel(preview.LblPV, core::limitBackground(core::gradeResult(grade)));
                    // Leaves only this step, not the method: the preview is still shown below.
                    return;
                }
                // Read once, so that the PV and the mean are judged by the same limits.
                const core::LimitValues limits = core::currentLimits();
                FrmCalcTrendData::colourLabel(
                    preview.LblPV, core::limitBackground(core::ClassifyAgainstLimits(
                                       limits, core::LimitKind::Pv, float(text::val(m_values.pv)))));
                // An empty mean has no number to classify, so its label is left uncoloured.
                if (!m_values.mean6.isEmpty())
                    FrmCalcTrendData::colourLabel(
                        preview.LblMean6,
                        core::limitBackground(core::ClassifyAgainstLimits(limits, core::LimitKind::Mean6,
                                                                          float(text::val(m_values.mean6)))));
            });
        });
    // Only an aborted step gives up the attempt. If the colouring failed in another way the
    // preview is still shown, since the colours are not part of what is stored.
    if (coloured.aborted)
        return false;
    return core::PreviewAccepted(&preview);
}

// Opens the register's own query anew with its parameters, so the caller reads the current rows
// without moving the register's position. It throws when there is no database, so call it inside
// runSteps or RunSave, as the callers here do.
std::unique_ptr<db::Recordset> FrmAddTrendCount::registerRows() {
    if (!m_data->database())
        throw err::AppError(err::NoCurrentRecord);
    return m_data->database()->openRecordset(m_data->recordSource(), db::OpenKind::Dynaset,
                                             m_data->recordSourceParams());
}

// Expects entries that checkEntries has accepted. The last count, the order check and the values
// are all taken from the same recordset, so they agree with one another. False means that the user
// has been told and the dialog stays open with the entries.
bool FrmAddTrendCount::checkedAndWorkedOut(const QDate& date, const db::Recordset& rows) {
    TrendOrder order = TrendOrder::Accepted;
    const core::Outcome checked = core::runSteps(core::place::CheckDuplicateCountNo, [&](core::Steps& step) {
        step([&] {
            m_last = LastTrendCountOf(&rows);
            // Only a setting of exactly -1 allows counts out of order; 0 or 1 do not.
            order = CheckTrendOrder(m_last, date, text::cInt(text::val(txtCountNo->text())),
                                    g_AllowOutOfOrder == -1, &rows);
        });
    });
    // After a failed step order may still hold its starting value, Accepted, so the switch must
    // not be reached.
    if (!checked.ok())
        return false;
    // The date is at fault in the first case and the count number in the other two, which decides
    // the box that gets the focus.
    switch (order) {
    case TrendOrder::DateBeforeLast:
        refuse(QStringLiteral("Date cannot be less than previous count  - data not saved.") + CR +
                   QStringLiteral("Change the date then try again."),
               TxtDateCounted);
        return false;
    case TrendOrder::NumberBelowLast:
        refuse(QStringLiteral("Count number cannot be less than previous count - data not saved.") +
                   TryNewNumber,
               txtCountNo);
        return false;
    case TrendOrder::DuplicateNumber:
        refuse(QStringLiteral("Duplicate count number  - data not saved.") + TryNewNumber, txtCountNo);
        return false;
    case TrendOrder::Accepted:
        break;
    }
    // A value that could not be worked out ends the attempt: no preview with an earlier attempt's values.
    const core::Outcome computed = core::runSteps(core::place::CalcTrendCount, [&](core::Steps& step) {
        step([&] {
            ui::HourglassGuard hourglass;
            m_values = CalcTrendValues(typed(), &rows, g_CounterRecountMode);
            // Kept so that storeCount can notice rows added or removed while the preview was open.
            m_rowsRead = rows.recordCount();
        });
    });
    return computed.ok();
}

// Reports through changed whether the register differs from what the user accepted, which the
// returned SaveEnd alone does not tell. Nothing is stored in that case.
core::SaveEnd FrmAddTrendCount::storeCount(const QDate& date, bool& changed) {
    return core::RunSave(*m_data->database(), core::place::SaveTrendCount, [&](int&) {
        // The rows are opened inside the save, so that the comparison and the new row belong to
        // the same transaction.
        auto rows = registerRows();
        const LastTrendCount last = LastTrendCountOf(rows.get());
        const TrendValues values = CalcTrendValues(typed(), rows.get(), g_CounterRecountMode);
        // If 12 rows were read and 13 are there now, the count is not stored. An edit that keeps
        // the number of rows is caught when it alters the last count, the outcome of the order
        // check, or the PV, the mean or the total worked out from the rows.
        changed =
            rows->recordCount() != m_rowsRead || last.countNo != m_last.countNo || last.date != m_last.date ||
            CheckTrendOrder(last, date, text::cInt(text::val(txtCountNo->text())), g_AllowOutOfOrder == -1,
                            rows.get()) != TrendOrder::Accepted ||
            values.pv != m_values.pv || values.mean6 != m_values.mean6 || values.total6 != m_values.total6;
        if (changed)
            return false;
        // Stores the values the user saw in the preview, whose PV, mean and total were just found
        // equal to the fresh ones.
        SaveTrendCount(*rows, typed(), m_values, m_opener.counterId, m_opener.schemeRef, m_opener.rulesRef);
        return true;
    });
}

// Nothing is written before the preview is accepted; the save's own transaction reads the register's
// rows again and stores the count only when they are as the checks and the preview found them.
void FrmAddTrendCount::cmdOK_Click() {
    ui::doEvents();
    if (!checkEntries())
        return;
    // Converted once, so that each round checks and compares the same date.
    const std::optional<QDate> date = TypedDate(TxtDateCounted->text());
    if (!date) {
        core::RefuseEntry(TxtDateCounted);
        return;
    }
    // One round is one attempt: fresh rows, checks, preview, save. Stay leaves the dialog open
    // with the entries, Stored goes on to close it, and any other outcome starts again from the
    // rows as they are now, so that the user accepts the new values before they are stored.
    for (;;) {
        std::unique_ptr<db::Recordset> rows;
        const core::Outcome read =
            core::runSteps(core::place::FrmAddTrendCount_cmdOK_Click,
                           [&](core::Steps& step) { step([&] { rows = registerRows(); }); });
        if (!read.ok() || !checkedAndWorkedOut(*date, *rows) || !previewAccepted())
            return;
        bool changed = false;
        const core::SaveEnd end = storeCount(*date, changed);
        const core::AfterSave after = core::AfterSaveOf(end, changed, QStringLiteral("Add Count"));
        if (after == core::AfterSave::Stay)
            return;
        if (after == core::AfterSave::Stored)
            break;
    }
    // Reached only once the count has been stored; every other way out returns earlier.
    core::closeOnAddedRow(this, core::place::FrmAddTrendCount_cmdOK_Click, *m_data);
}

/*
 * Takes one new count from the entry boxes to the data file. Opening the dialog fills the slide
 * list and proposes a period number. OK tests the boxes once, then loops: read the counts and
 * judge the period, run a trial transaction for the values, show them, run the storing
 * transaction. Trial and store share inTransaction, so the figures shown and the figures stored
 * come from the same steps. m_checked and m_values carry what the user agreed to, and m_changed
 * reports that a fresh read no longer matches them, which starts the next pass.
 */
#include "counters/FrmAddCount.h"

#include "core/globals.h"
#include "core/procedures/ErrorPrompt.h"
#include "core/procedures/Procedures.h"
#include "core/rules/Limits.h"
#include "core/settings/CurrentRules.h"
#include "core/windows/LimitColours.h"
#include "counters/FrmCalcData.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/errors/AppError.h"
#include "platform/grid/DataControl.h"
#include "platform/text/Text.h"
#include "platform/ui/Ui.h"

#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

using namespace counters;

namespace {

constexpr int AddCountHelpContext = 120;
constexpr int LowDensity = 0;
// Kept as text because it goes straight into the Fields box, and only when that box is empty.
const QString LowDensityFields = QStringLiteral("200");
const QString CR = QStringLiteral("\r");

constexpr int Margin = 10;
constexpr int LabelWidth = 100;
constexpr int BoxWidth = 130;
constexpr int RowHeight = 30;

// A value beyond a limit gets the limit's colours; one inside its limits keeps the normal background.
void paint(QLabel* label, core::LimitResult result) {
    core::EntryDialog::colourLabel(label, core::limitBackground(result), core::limitForeground(result));
}

} // namespace

// The opener is copied, but its data pointer is not owned: the register's data control must
// outlive the dialog, which reads through it again at OK.
FrmAddCount::FrmAddCount(const AddCountOpener& opener, QWidget* parent)
    : core::EntryDialog(QStringLiteral("FrmAddCount"), QStringLiteral("Add Count"), AddCountHelpContext,
                        parent),
      m_opener(opener) {
    // The controls must exist before Form_Load, which writes captions, the slide list and first
    // values into them.
    buildControls();
    Form_Load();
}

FrmAddCount::~FrmAddCount() = default;

// Each call of row moves top down by one RowHeight, so the order of the calls is the order on the
// screen. Six rows take top from 10 to 190; the buttons then sit at 196 and the window is 232
// high.
void FrmAddCount::buildControls() {
    int top = Margin;
    auto row = [&](const char* labelName, const QString& caption, QWidget* box) {
        auto* label = new QLabel(caption, this);
        label->setObjectName(QString::fromLatin1(labelName));
        label->setGeometry(Margin, top + 4, LabelWidth, 18);
        // The buddy lets the letter marked with & in the caption move the focus to the box.
        label->setBuddy(box);
        box->setGeometry(Margin + LabelWidth, top, BoxWidth, 24);
        top += RowHeight;
        return label;
    };
    auto lineEdit = [&](const char* name) {
        auto* box = new QLineEdit(this);
        box->setObjectName(QString::fromLatin1(name));
        core::selectAllOnEntry(box);
        return box;
    };
    TxtWeekNo = lineEdit("TxtWeekNo");
    Label1 = row("Label1", QStringLiteral("Week &No:"), TxtWeekNo);
    CmbSlideNo = new QComboBox(this);
    CmbSlideNo->setObjectName(QStringLiteral("CmbSlideNo"));
    CmbSlideNo->setEditable(true);
    // Without this, Enter would add the typed text to the list as a new entry, and the list would
    // no longer match m_slideTypes index for index.
    CmbSlideNo->setInsertPolicy(QComboBox::NoInsert);
    // A typed label is matched exactly when the box is left, never completed on the way.
    CmbSlideNo->setCompleter(nullptr);
    CmbSlideNo->installEventFilter(this);
    lblSlide = row("lblSlide", QStringLiteral("&Slide No:"), CmbSlideNo);
    TxtDateCounted = lineEdit("TxtDateCounted");
    row("lblDate", QStringLiteral("&Date Counted:"), TxtDateCounted);
    TxtArea = lineEdit("TxtArea");
    row("lblArea", QStringLiteral("&Graticule Area:"), TxtArea);
    TxtFields = lineEdit("TxtFields");
    row("lblFields", QStringLiteral("&Fields:"), TxtFields);
    TxtFibres = lineEdit("TxtFibres");
    row("lblFibres", QStringLiteral("F&ibres:"), TxtFibres);

    std::tie(cmdOK, cmdCancel) = makeOkCancel("cmdOK", "cmdCancel", [this] { cmdOK_Click(); });
    // Both buttons are 80 wide with a gap of 8, set so that Cancel ends at 240, the right edge of
    // the boxes.
    cmdOK->setGeometry(Margin + LabelWidth + BoxWidth - 2 * 80 - 8, top + 6, 80, 26);
    cmdCancel->setGeometry(Margin + LabelWidth + BoxWidth - 80, top + 6, 80, 26);
    // The activated signal comes only from a choice by the user, not from setCurrentIndex, so code
    // that selects an entry has to call CmbSlideNo_Click itself.
    connect(CmbSlideNo, &QComboBox::activated, this, [this] { CmbSlideNo_Click(); });
    setFixedSize(2 * Margin + LabelWidth + BoxWidth, top + 42);

    QWidget* order[] = {TxtWeekNo, CmbSlideNo, TxtDateCounted, TxtArea,
                        TxtFields, TxtFibres,  cmdOK,          cmdCancel};
    // Links each control to the one before it, so the array alone decides the Tab order.
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
}

void FrmAddCount::Form_Load() {
    ui::centreOnScreen(this);
    m_settings = core::currentRuleSettings();
    core::runSteps(core::place::FrmAddCount_Form_Load, [&](core::Steps& step) {
        step([&] { Label1->setText(g_CountLabel + QStringLiteral(" &No:")); });
        step([&] { setWindowTitle(windowTitle() + QStringLiteral(" [") + m_opener.rulesName + u']'); });
        step([&] {
            // The database is taken from the register here, ahead of FillSlideList, which throws
            // when there is none.
            if (!m_opener.data || !m_opener.data->recordset() || !m_opener.data->database())
                throw err::AppError(err::NoCurrentRecord);
            m_database = m_opener.data->database();
        });
        FillSlideList();
        step([&] { proposePeriod(); });
        step([&] {
            // Area and date get a starting value, while Fields and Fibres stay empty. The empty
            // Fields box is what allows the slide choice to fill it.
            TxtArea->setText(text::general(g_GraticuleArea));
            TxtDateCounted->setText(text::shortDate(ui::today()));
            m_entry.status = 0;
        });
    });
}

// Lists the usable slides of the chosen rules. m_slideTypes gets one entry for each one added to
// the box, so one index serves both; a change that skips or sorts entries in only one of them
// breaks CmbSlideNo_Click.
void FrmAddCount::FillSlideList() {
    core::runSteps(core::place::FillSlideList, [&](core::Steps& step) {
        step([&] {
            CmbSlideNo->clear();
            m_slideTypes.clear();
            if (!m_database)
                throw err::AppError(err::NoCurrentRecord);
            QString sql = QStringLiteral("Select * from slides where slideNo>0 and Useable and rules=?");
            if (g_UseSlideID) {
                lblSlide->setText(QStringLiteral("&Slide Id:"));
                sql += QStringLiteral(" order by slideid");
            } else {
                sql += QStringLiteral(" order by slideNo");
            }
            auto slides = m_database->openRecordset(sql, db::OpenKind::Snapshot, {m_opener.rulesRef});
            for (; !slides->eof(); slides->moveNext()) {
                const QVariant slideNo = slides->value(QStringLiteral("SlideNo"));
                // The label may show the slide's ID, but the item's data is the slide number in
                // both modes, and the checks and the save use that data.
                CmbSlideNo->addItem(
                    FormatSlideLabel(slideNo, slides->value(QStringLiteral("SlideID")), g_UseSlideID),
                    slideNo);
                const QVariant type = slides->value(QStringLiteral("SlideType"));
                // A Null type becomes -1, so that it is not taken for type 0, which is LowDensity.
                m_slideTypes.append(text::isNull(type) ? qint16(-1) : text::cInt(type));
            }
            // Adding the first entry to an empty combo box selects it. Index and text are cleared
            // so that no slide counts as chosen until the user picks one.
            CmbSlideNo->setCurrentIndex(-1);
            CmbSlideNo->setEditText(QString());
        });
    });
}

// From the counts the data file holds, which another copy of the program may have added to since the
// register read them.
void FrmAddCount::proposePeriod() {
    m_period = ProposePeriod(*counterCounts(), ui::today());
    // setText leaves the box marked as unmodified. OK relies on this to tell a kept proposal from
    // a typed number.
    TxtWeekNo->setText(proposalText(m_period));
}

// In a new year a week number starts again at 1; another period's number only when the user says so,
// asked once for the dialog.
QString FrmAddCount::proposalText(const PeriodProposal& period) {
    // With the label "Week" a new year gives 1 without a question. With another label, "Month" for
    // example, and a proposal of 13, Yes gives 1 and No gives 13. The answer is kept in
    // m_newYearReset because OK comes back here on each pass that finds the number unmodified.
    if (period.newYear) {
        if (g_CountLabel == QLatin1String("Week"))
            return QStringLiteral("1");
        if (!m_newYearReset)
            m_newYearReset = ui::msgBox(QStringLiteral("Do you want to reset the ") + g_CountLabel +
                                            QStringLiteral(" No. to 1 for the new year?"),
                                        ui::Buttons::YesNo, ui::Icon::Question,
                                        QStringLiteral("Add Count")) == ui::Result::Yes;
        if (*m_newYearReset)
            return QStringLiteral("1");
    }
    return text::general(static_cast<double>(period.proposed));
}

bool FrmAddCount::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut && watched == CmbSlideNo) {
        // The check waits for the next turn of the event loop, so its message box and focus change
        // do not happen inside the focus event itself. With the dialog as the timer's context, the
        // call is dropped if the dialog is gone by then.
        QTimer::singleShot(0, this, [this] { CmbSlideNo_LostFocus(); });
    }
    return core::EntryDialog::eventFilter(watched, event);
}

void FrmAddCount::CmbSlideNo_Click() {
    core::runSteps(core::place::FrmAddCount_CmbSlideNo_Click, [&](core::Steps& step) {
        step([&] {
            const int chosen = CmbSlideNo->currentIndex();
            if (chosen < 0 || chosen >= m_slideTypes.size())
                return;
            // Only an empty Fields box is filled, so a number the user has typed survives a change
            // of slide.
            if (TxtFields->text().isEmpty() && m_slideTypes[chosen] == LowDensity)
                TxtFields->setText(LowDensityFields);
        });
    });
}

// An entry counts as chosen while the box shows its text.
void FrmAddCount::CmbSlideNo_LostFocus() {
    // Typing in the box does not move its current index, so text and index can disagree. With "1"
    // and "2" listed and "1" chosen, typing "2" leaves the index on "1" until the search below
    // selects the second entry; typing "9" finds nothing and is refused. An empty box may be left
    // without a message.
    const QString typed = CmbSlideNo->currentText();
    const int chosen = CmbSlideNo->currentIndex();
    if (typed.isEmpty() || (chosen >= 0 && CmbSlideNo->itemText(chosen) == typed))
        return;
    for (int i = 0; i < CmbSlideNo->count(); ++i) {
        if (CmbSlideNo->itemText(i) == typed) {
            CmbSlideNo->setCurrentIndex(i);
            CmbSlideNo_Click();
            return;
        }
    }
    CmbSlideNo->setCurrentIndex(-1);
    // Setting the index to -1 also clears the text, so the typed text is put back for the user to
    // correct.
    CmbSlideNo->setEditText(typed);
    ui::msgBox(QStringLiteral("Slide number not listed!  Please re-enter or select from list."),
               ui::Buttons::OK, ui::Icon::Critical, QStringLiteral("Error"));
    focusBox(CmbSlideNo);
}

void FrmAddCount::focusBox(QWidget* box) {
    if (box->isEnabled())
        box->setFocus();
}

// The entries in the order of the boxes. A period number is a whole number from 1 to 32767, the slide
// has a reference set, the area and the number of fields are above 0 (they divide), the fibres not
// below 0; last, a date after today is asked about.
bool FrmAddCount::entriesAccepted() {
    // Takes a box and a test of its text, and marks the entry as refused when the test fails, so
    // that range tests can stand in the same chain as the ValidateEntry calls.
    auto checked = [](QLineEdit* box, bool (*fits)(const QString&)) {
        if (fits(box->text()))
            return true;
        core::RefuseEntry(box);
        return false;
    };
    if (!core::ValidateEntry(TxtWeekNo, core::Numeric) || !checked(TxtWeekNo, IsPeriodNumber))
        return false;
    const int chosen = CmbSlideNo->currentIndex();
    // With no slide in the list no entry could ever be right, so this case gets a message of its
    // own.
    if (CmbSlideNo->count() == 0)
        return refuse(NoUsableSlideText(m_opener.rulesName), CmbSlideNo);
    // Covers an empty box and a typed text that selects no entry. Only the focus goes back.
    if (chosen < 0 || CmbSlideNo->itemText(chosen) != CmbSlideNo->currentText()) {
        focusBox(CmbSlideNo);
        return false;
    }
    // The chain stops at the first test that fails. The order matters: fields and area are known
    // to be above 0 before densityHeld uses them, and the question about a later date comes only
    // when everything else has passed.
    return slideReferenced() && core::ValidateEntry(TxtDateCounted, core::Date) &&
           core::EarliestDateAccepted(TxtDateCounted) && core::ValidateEntry(TxtArea, core::Numeric) &&
           checked(TxtArea, core::IsAboveZero) && core::ValidateEntry(TxtFields, core::Numeric) &&
           checked(TxtFields, core::IsAboveZero) && core::ValidateEntry(TxtFibres, core::Numeric) &&
           checked(TxtFibres, core::IsZeroOrMore) && densityHeld() && core::DateEntryAccepted(TxtDateCounted);
}

// A slide without the reference set its counts are judged against is refused by name.
bool FrmAddCount::slideReferenced() {
    bool referenced = true;
    const core::Outcome outcome =
        core::runSteps(core::place::FrmAddCount_cmdOK_Click, [&](core::Steps& step) {
            step([&] {
                referenced = HasReferenceSet(*m_database, CmbSlideNo->currentData().toInt(),
                                             core::currentRuleSettings());
            });
        });
    // A read that failed leaves referenced at its starting value of true, so the outcome is tested
    // first. The slide is then not blamed for a missing set that was never looked up.
    if (!outcome.ok())
        return false;
    return referenced || refuse(NoReferenceSetText(CmbSlideNo->currentText()), CmbSlideNo);
}

// Fibres too many for the fields and area would give a density its Single cannot hold.
bool FrmAddCount::densityHeld() {
    if (core::IsDensityHeld(TxtFibres->text(), TxtFields->text(), TxtArea->text()))
        return true;
    core::RefuseEntry(TxtFibres);
    return false;
}

// The result is false in every case, so a caller can show the message and end its check in one
// return statement.
bool FrmAddCount::refuse(const QString& message, QWidget* focus) {
    ui::beep();
    ui::msgBox(message, ui::Buttons::OK, ui::Icon::Critical, QStringLiteral("Error"));
    focusBox(focus);
    return false;
}

std::unique_ptr<db::Recordset> FrmAddCount::counterCounts() {
    if (!m_database)
        throw err::AppError(err::NoCurrentRecord);
    // Opens a recordset of its own on the register's query and parameters. It sees rows saved
    // since the register was read, and moving through it leaves the register's position alone. The
    // storing transaction also hands it to SaveCount.
    return m_database->openRecordset(m_opener.data->recordSource(), db::OpenKind::Dynaset,
                                     m_opener.data->recordSourceParams());
}

void FrmAddCount::cmdOK_Click() {
    // Gives waiting events, such as a slide check still queued from a focus change, the chance to
    // run before the boxes are read.
    ui::doEvents();
    if (!entriesAccepted())
        return;
    const std::optional<QDate> date = EntryDate(TxtDateCounted->text());
    if (!date)
        return;
    m_entry.counter = m_opener.counterId;
    m_entry.weekNo = text::trim(TxtWeekNo->text());
    m_entry.slideNo = CmbSlideNo->currentData().toInt();
    m_entry.date = *date;
    m_entry.area = TxtArea->text();
    m_entry.fields = TxtFields->text();
    m_entry.fibres = TxtFibres->text();
    m_entry.trainee = g_CounterIsTrainee;
    // Read again because the settings may have changed since the dialog opened; the trial and the
    // store both use this copy.
    m_settings = core::currentRuleSettings();

    // A return leaves the dialog open with its entries, a break means the count is stored, and
    // anything else makes another pass on freshly read counts.
    for (;;) {
        // An earlier pass may have left a recount status and its pair. Both are cleared, so that a
        // recount holds only if it is confirmed on this pass.
        m_entry.recountedSetNo = QVariant();
        m_entry.status = 0;
        const core::Outcome read =
            core::runSteps(core::place::FrmAddCount_cmdOK_Click, [&](core::Steps& step) {
                step([&] {
                    const auto rows = counterCounts();
                    // A proposed number the user kept means the next period: proposed again from
                    // the counts as they are now, after any other copy's save. A typed one stays.
                    if (!TxtWeekNo->isModified()) {
                        TxtWeekNo->setText(proposalText(ProposePeriod(*rows, ui::today())));
                        m_entry.weekNo = text::trim(TxtWeekNo->text());
                    }
                    // The whole result is kept in m_checked, because both transactions compare
                    // their own check with it.
                    m_checked = CheckPeriod(*rows, text::cLng(text::val(m_entry.weekNo)), *date,
                                            g_AllowOutOfOrder != 0, ui::today());
                });
            });
        if (!read.ok())
            return;
        if (!IsPeriodNumber(m_entry.weekNo)) { // the period after 32767 proposed
            core::RefuseEntry(TxtWeekNo);
            return;
        }
        // The checks come first because they may set the recount status, which the calculation
        // needs in order to pair the counts.
        if (!checksAccepted(*date) || !CalcCountValues())
            return;
        if (m_changed) // another copy saved between the checks and the values: check again
            continue;
        if (!previewAccepted())
            return;
        const core::SaveEnd end = storeCount();
        const core::AfterSave after = core::AfterSaveOf(end, m_changed, QStringLiteral("Add Count"));
        if (after == core::AfterSave::Stay)
            return;
        if (after == core::AfterSave::Stored)
            break;
    }
    CompleteSlideSet();
    core::runSteps(core::place::FrmAddCount_cmdOK_Click, [&](core::Steps& step) {
        step([&] {
            m_opener.data->refresh();
            // The register's query is in count-number order, so the new count is the last row. An
            // empty recordset has no last row to move to.
            if (db::Recordset* rows = m_opener.data->recordset(); rows && rows->recordCount() > 0)
                rows->moveLast();
            m_opener.data->sync();
        });
    });
    // The outcome of the refresh is not looked at: the count is already stored, and staying open
    // would invite a second save.
    accept();
}

bool FrmAddCount::checksAccepted(const QDate& date) {
    // promptPeriodAccepted takes the date of the last count from m_period, so it must come from
    // this pass's check.
    m_period = m_checked.period;
    switch (m_checked.verdict) {
    case PeriodCheck::Verdict::DateBeforeLast:
        return refuse(QStringLiteral("Date cannot be less than previous count") +
                          QStringLiteral("  - data not saved.") + CR +
                          QStringLiteral("Change the date then try again."),
                      TxtDateCounted);
    case PeriodCheck::Verdict::NumberBelowLast:
        return refuse(g_CountLabel +
                          QStringLiteral(" number cannot be less than previous count - data not saved.") +
                          CR + QStringLiteral("Change to new ") + g_CountLabel +
                          QStringLiteral(" number then try again."),
                      TxtWeekNo);
    // A duplicate confirmed as a recount goes on to the prompt-period question like an accepted
    // number.
    case PeriodCheck::Verdict::Duplicate:
        if (!CheckDuplicateCount(date))
            return false;
        break;
    case PeriodCheck::Verdict::Accepted:
        break;
    }
    return promptPeriodAccepted(date);
}

// The duplicate on the same slide may be a recount; it is paired only in the save's transaction.
bool FrmAddCount::CheckDuplicateCount(const QDate& date) {
    const QString again =
        QStringLiteral("Change to new ") + g_CountLabel + QStringLiteral(" number then try again.");
    // Only a count on the same slide can be a recount. If period 12 was counted on slide 5, an
    // entry of 12 on slide 7 is refused outright, while 12 on slide 5 brings the question.
    if (m_checked.duplicateSlideNo != m_entry.slideNo)
        return refuse(QStringLiteral("Duplicate ") + g_CountLabel + QStringLiteral("  - data not saved.") +
                          CR + again,
                      TxtWeekNo);
    ui::beep();
    const ui::Result answer =
        ui::msgBox(QStringLiteral("Data already exists for ") + g_CountLabel + u' ' + TxtWeekNo->text() +
                       QStringLiteral(", ") + text::general(static_cast<double>(date.year())) +
                       QStringLiteral(".") + CR + QStringLiteral("Is this a recount?"),
                   ui::Buttons::YesNo, ui::Icon::Question, QStringLiteral("Duplicate count"));
    if (answer != ui::Result::Yes) {
        ui::msgBox(QStringLiteral("Count data not saved.") + CR + again, ui::Buttons::OK, ui::Icon::Critical,
                   QStringLiteral("Error"));
        focusBox(TxtWeekNo);
        return false;
    }
    m_entry.status = core::StatusRecount;
    return true;
}

// This is a question, not a fixed rule: Yes lets the count go on, and any other answer ends the
// attempt at the date box. It is asked again if the loop makes another pass.
bool FrmAddCount::promptPeriodAccepted(const QDate& date) {
    if (!IsBeyondPromptPeriod(m_period.lastCountDate, date, g_PromptPeriod))
        return true;
    ui::beep();
    if (ui::msgBox(PromptPeriodQuestion(g_PromptPeriod), ui::Buttons::YesNo, ui::Icon::Exclamation,
                   QStringLiteral("Warning")) == ui::Result::Yes)
        return true;
    focusBox(TxtDateCounted);
    return false;
}

// Returns true only when the count is to be committed. False covers both a finished trial and a
// change by another copy, and m_changed tells the two apart. The place is set before each stage,
// so the caller knows which stage was reached if something throws.
bool FrmAddCount::inTransaction(bool store, int& place) {
    m_changed = false;
    auto rows = counterCounts();
    const PeriodCheck check = CheckPeriod(*rows, text::cLng(text::val(m_entry.weekNo)), m_entry.date,
                                          g_AllowOutOfOrder != 0, ui::today());
    // Any difference from the check the user answered ends the attempt, before a recount is paired
    // with a count the user was not asked about.
    if (!(check == m_checked)) {
        m_changed = true;
        return false;
    }
    if (m_entry.status & core::StatusRecount) {
        place = core::place::CheckDuplicateCount;
        // The pair is made before the values are worked out, since the calculation receives it
        // through m_entry.
        m_entry.recountedSetNo = PairRecount(*rows, check.duplicateCountNo, m_settings.counterRecountMode);
    }
    place = core::place::CalcCountValues;
    const CountValues values =
        counters::CalcCountValues(*m_database, *rows, m_entry, m_settings, core::currentPvWarningLimits());
    // The trial keeps its values for the preview and returns false, so the pairing made above does
    // not stay in the data file.
    if (!store) {
        m_values = values;
        return false;
    }
    // The count is stored only with the figures the user accepted in the preview.
    if (!(values == m_values)) {
        m_changed = true;
        return false;
    }
    place = core::place::SaveCount;
    // The status that SaveCount returns replaces the entry's own, and the slide-set test and its
    // writing below use the new one.
    m_entry.status = SaveCount(*rows, m_entry, m_values, m_settings);
    // Cleared so that a count which completes no set cannot report the completion of an earlier
    // pass.
    m_completion = SetCompletion();
    if (core::IsLabReferenceCount(m_entry.trainee, m_entry.status, m_values.pv, m_settings)) {
        place = core::place::CompleteSlideSet;
        m_completion = PrepareSetCompletion(*m_database, m_entry.slideNo, m_values, m_settings);
        // Written in the same transaction as the count, so neither can be stored without the
        // other.
        WriteSetCompletion(*m_database, m_entry.slideNo, m_values, m_completion, m_entry.status, m_settings);
    }
    return true;
}

// Any failure abandons the attempt: no preview shows values of an earlier one.
bool FrmAddCount::CalcCountValues() {
    const core::SaveEnd end = core::RunSave(*m_database, core::place::CalcCountValues,
                                            [&](int& place) { return inTransaction(false, place); });
    if (end == core::SaveEnd::Failed)
        return false;
    if (!m_changed && !AreCountValuesHeld(m_values))
        return refuse(ValuesTooLargeText(), TxtFibres);
    if (!m_changed && m_values.recountWarning) {
        ui::beep();
        ui::msgBox(RecountWarningText(), ui::Buttons::OK, ui::Icon::Exclamation,
                   QStringLiteral("Recount Calculation Error"));
    }
    return true;
}

// All labels are filled and coloured before the preview is shown. Density and reference values get
// text only; PV, Mean6 and the percentage are also coloured, the percentage by a classifier of its
// own.
bool FrmAddCount::previewAccepted() {
    FrmCalcData preview(this);
    preview.LblDensity->setText(m_values.density);
    preview.LblN->setText(m_values.refN);
    preview.LblESD->setText(m_values.refEsd);
    preview.LblPV->setText(m_values.pv);
    preview.lblPvPercent->setText(PvPercentSentence(m_values.pvPercent, g_UPVWL, g_LPVWL));
    paint(preview.lblPvPercent, core::ClassifyPvPercent(m_values.pvPercent));
    preview.LblMean6->setText(m_values.mean6);
    const core::LimitValues limits = core::currentLimits();
    paint(preview.LblPV, core::ClassifyTextAgainstLimits(limits, core::LimitKind::Pv, m_values.pv));
    paint(preview.LblMean6, core::ClassifyTextAgainstLimits(limits, core::LimitKind::Mean6, m_values.mean6));
    return core::PreviewAccepted(&preview);
}

core::SaveEnd FrmAddCount::storeCount() {
    return core::RunSave(*m_database, core::place::FrmAddCount_cmdOK_Click,
                         [&](int& place) { return inTransaction(true, place); });
}

// What the stored completion came to, told once the save is committed. In case E the user may
// withdraw the slide, a save of its own.
void FrmAddCount::CompleteSlideSet() {
    // Works from the m_completion that the committed transaction left behind. A count that
    // completes no set ends here without a message.
    if (!m_completion.completes)
        return;
    if (!m_completion.computed) {
        ui::msgBox(QStringLiteral("Couldn't add new set data!"), ui::Buttons::OK, ui::Icon::Exclamation,
                   QStringLiteral("Error"));
        return;
    }
    const QString message = CompletionText(m_completion, m_settings);
    if (m_completion.completionCase != CompletionCase::E) {
        ui::msgBox(message, ui::Buttons::OK, ui::Icon::Information, QStringLiteral("Add Count"));
        return;
    }
    // No to the first question means withdrawing the slide, which has to be confirmed. Cancel at
    // the confirmation returns to the first question, and any answer there other than No keeps the
    // slide.
    for (;;) {
        if (ui::msgBox(message, ui::Buttons::YesNo, ui::Icon::None, QStringLiteral("Add Count")) !=
            ui::Result::No)
            return;
        if (ui::msgBox(QStringLiteral("You are about to set this slide as unsuitable for use.\r\n"
                                      "Click 'Ok' to confirm this action."),
                       ui::Buttons::OKCancel, ui::Icon::Exclamation,
                       QStringLiteral("Add Count")) == ui::Result::OK)
            break;
    }
    // The count is already committed, so a failure here loses only the withdrawal.
    core::RunSave(*m_database, core::place::CompleteSlideSet, [&](int&) {
        WithdrawSlide(*m_database, m_entry.slideNo, m_values.nextSet, m_completion.esdVariation);
        return true;
    });
}

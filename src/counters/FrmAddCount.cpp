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

FrmAddCount::FrmAddCount(const AddCountOpener& opener, QWidget* parent)
    : core::EntryDialog(QStringLiteral("FrmAddCount"), QStringLiteral("Add Count"), AddCountHelpContext,
                        parent),
      m_opener(opener) {
    buildControls();
    Form_Load();
}

FrmAddCount::~FrmAddCount() = default;

void FrmAddCount::buildControls() {
    int top = Margin;
    auto row = [&](const char* labelName, const QString& caption, QWidget* box) {
        auto* label = new QLabel(caption, this);
        label->setObjectName(QString::fromLatin1(labelName));
        label->setGeometry(Margin, top + 4, LabelWidth, 18);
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
    cmdOK->setGeometry(Margin + LabelWidth + BoxWidth - 2 * 80 - 8, top + 6, 80, 26);
    cmdCancel->setGeometry(Margin + LabelWidth + BoxWidth - 80, top + 6, 80, 26);
    connect(CmbSlideNo, &QComboBox::activated, this, [this] { CmbSlideNo_Click(); });
    setFixedSize(2 * Margin + LabelWidth + BoxWidth, top + 42);

    QWidget* order[] = {TxtWeekNo, CmbSlideNo, TxtDateCounted, TxtArea,
                        TxtFields, TxtFibres,  cmdOK,          cmdCancel};
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
}

void FrmAddCount::Form_Load() {
    ui::centreOnScreen(this);
    m_settings = core::currentRuleSettings();
    core::runSteps(core::place::FrmAddCount_Form_Load, [&](core::Steps& step) {
        step([&] { Label1->setText(g_CountLabel + QStringLiteral(" &No:")); });
        step([&] { setWindowTitle(windowTitle() + QStringLiteral(" [") + m_opener.rulesName + u']'); });
        m_remembered.clear();
        step([&] {
            if (!m_opener.data || !m_opener.data->recordset() || !m_opener.data->database())
                throw err::AppError(err::NoCurrentRecord);
            m_database = m_opener.data->database();
        });
        FillSlideList();
        step([&] { m_countRows = m_opener.data->recordset()->clone(); });
        step([&] { proposePeriod(); });
        if (g_Mode == Mode::Add) {
            step([&] {
                TxtArea->setText(text::general(g_GraticuleArea));
                TxtDateCounted->setText(text::shortDate(ui::today()));
                m_entry.status = 0;
            });
        }
    });
}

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
                CmbSlideNo->addItem(
                    FormatSlideLabel(slideNo, slides->value(QStringLiteral("SlideID")), g_UseSlideID),
                    slideNo);
                const QVariant type = slides->value(QStringLiteral("SlideType"));
                m_slideTypes.append(text::isNull(type) ? qint16(-1) : text::cInt(type));
            }
            CmbSlideNo->setCurrentIndex(-1);
            CmbSlideNo->setEditText(QString());
        });
    });
}

void FrmAddCount::proposePeriod() {
    m_period = ProposePeriod(*m_countRows, ui::today());
    QString proposal = text::general(static_cast<double>(m_period.proposed));
    if (m_period.newYear) {
        if (g_CountLabel == QLatin1String("Week")) {
            proposal = QStringLiteral("1");
        } else if (ui::msgBox(QStringLiteral("Do you want to reset the ") + g_CountLabel +
                                  QStringLiteral(" No. to 1 for the new year?"),
                              ui::Buttons::YesNo, ui::Icon::Question,
                              QStringLiteral("Add Count")) == ui::Result::Yes) {
            proposal = QStringLiteral("1");
        }
    }
    TxtWeekNo->setText(proposal);
}

bool FrmAddCount::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut && watched == CmbSlideNo) {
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
            if (TxtFields->text().isEmpty() && m_slideTypes[chosen] == LowDensity)
                TxtFields->setText(LowDensityFields);
        });
    });
}

// An entry counts as chosen while the box shows its text.
void FrmAddCount::CmbSlideNo_LostFocus() {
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
    CmbSlideNo->setEditText(typed);
    ui::msgBox(QStringLiteral("Slide number not listed!  Please re-enter or select from list."),
               ui::Buttons::OK, ui::Icon::Critical, QStringLiteral("Error"));
    focusBox(CmbSlideNo);
}

void FrmAddCount::focusBox(QWidget* box) {
    if (box->isEnabled())
        box->setFocus();
}

// The entries in the order of the boxes. A period number is a whole number from 1 to 32767, the area
// and the number of fields are above 0 (they divide), the fibres not below 0.
bool FrmAddCount::entriesAccepted() {
    auto checked = [](QLineEdit* box, bool (*fits)(const QString&)) {
        if (fits(box->text()))
            return true;
        core::RefuseEntry(box);
        return false;
    };
    if (!core::ValidateEntry(TxtWeekNo, core::Numeric) || !checked(TxtWeekNo, IsPeriodNumber))
        return false;
    const int chosen = CmbSlideNo->currentIndex();
    if (chosen < 0 || CmbSlideNo->itemText(chosen) != CmbSlideNo->currentText()) {
        focusBox(CmbSlideNo);
        return false;
    }
    return core::ValidateEntry(TxtDateCounted, core::Date) && core::ValidateEntry(TxtArea, core::Numeric) &&
           checked(TxtArea, core::IsAboveZero) && core::ValidateEntry(TxtFields, core::Numeric) &&
           checked(TxtFields, core::IsAboveZero) && core::ValidateEntry(TxtFibres, core::Numeric) &&
           checked(TxtFibres, core::IsZeroOrMore) && densityHeld();
}

// Fibres too many for the fields and area would give a density its Single cannot hold.
bool FrmAddCount::densityHeld() {
    if (core::IsDensityHeld(TxtFibres->text(), TxtFields->text(), TxtArea->text()))
        return true;
    core::RefuseEntry(TxtFibres);
    return false;
}

bool FrmAddCount::refuse(const QString& message, QWidget* focus) {
    ui::beep();
    ui::msgBox(message, ui::Buttons::OK, ui::Icon::Critical, QStringLiteral("Error"));
    focusBox(focus);
    return false;
}

void FrmAddCount::cmdOK_Click() {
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
    m_entry.recountedSetNo = QVariant();
    m_entry.status = 0;
    m_settings = core::currentRuleSettings();
    m_rowAdded = false;
    m_remembered.clear();

    if (*date < m_period.lastCountDate) {
        refuse(QStringLiteral("Date cannot be less than previous count") +
                   QStringLiteral("  - data not saved.") + CR +
                   QStringLiteral("Change the date then try again."),
               TxtDateCounted);
        return;
    }
    const core::Outcome begun = core::runSteps(core::place::FrmAddCount_cmdOK_Click, [&](core::Steps& step) {
        step([&] { m_database->beginTrans(); });
    });
    if (!begun.ok())
        return;
    const bool completed = periodAccepted(*date) && promptPeriodAccepted(*date) && CalcCountValues() &&
                           previewAccepted() && storeCount() && CompleteSlideSet();
    if (!completed) {
        abandon();
        return;
    }
    const core::Outcome committed =
        core::runSteps(core::place::FrmAddCount_cmdOK_Click,
                       [&](core::Steps& step) { step([&] { m_database->commitTrans(); }); });
    if (!committed.ok()) {
        abandon();
        return;
    }
    core::runSteps(core::place::FrmAddCount_cmdOK_Click, [&](core::Steps& step) {
        step([&] {
            m_opener.data->refresh();
            if (db::Recordset* rows = m_opener.data->recordset(); rows && rows->recordCount() > 0)
                rows->moveLast();
            m_opener.data->sync();
        });
    });
    accept();
}

void FrmAddCount::abandon() {
    core::runSteps(core::place::FrmAddCount_cmdOK_Click, [&](core::Steps& step) {
        if (!m_rowAdded)
            step([&] { RestoreCountRows(*m_countRows, m_remembered); });
        step([&] {
            if (m_database->inTransaction())
                m_database->rollback();
        });
        // The register's rows in memory hold the count that was undone: they are read again.
        if (m_rowAdded) {
            step([&] {
                m_opener.data->refresh();
                if (db::Recordset* rows = m_opener.data->recordset(); rows && rows->recordCount() > 0)
                    rows->moveLast();
                m_countRows = m_opener.data->recordset()->clone();
            });
        }
        step([&] { m_opener.data->sync(); });
    });
    m_remembered.clear();
    m_rowAdded = false;
}

bool FrmAddCount::periodAccepted(const QDate& date) {
    if (date.year() != m_period.lastCountDate.year())
        return true;
    const qint32 number = text::cLng(text::val(m_entry.weekNo));
    if (!g_AllowOutOfOrder) {
        if (number < m_period.lastPeriodNo)
            return refuse(g_CountLabel +
                              QStringLiteral(" number cannot be less than previous count - data not saved.") +
                              CR + QStringLiteral("Change to new ") + g_CountLabel +
                              QStringLiteral(" number then try again."),
                          TxtWeekNo);
        if (number > m_period.lastPeriodNo)
            return true;
    }
    const bool checked = CheckDuplicateCount(date);
    if (g_ModalFlag == ModalDuplicate) {
        g_ModalFlag = ModalFalse;
        return false;
    }
    return checked;
}

bool FrmAddCount::CheckDuplicateCount(const QDate& date) {
    const core::Outcome outcome = core::runSteps(core::place::CheckDuplicateCount, [&](core::Steps& step) {
        step([&] {
            if (m_countRows->recordCount() == 0)
                return;
            m_remembered.clear();
            const QByteArray candidate = FindDuplicateCandidate(
                *m_countRows, g_AllowOutOfOrder != 0, text::cLng(text::val(m_entry.weekNo)), date.year());
            if (candidate.isEmpty())
                return;
            auto row = m_countRows->clone();
            row->setBookmark(candidate);
            const QString again =
                QStringLiteral("Change to new ") + g_CountLabel + QStringLiteral(" number then try again.");
            if (text::cLng(row->value(QStringLiteral("SlideNo"))) != m_entry.slideNo) {
                refuse(QStringLiteral("Duplicate ") + g_CountLabel + QStringLiteral("  - data not saved.") +
                           CR + again,
                       TxtWeekNo);
                g_ModalFlag = ModalDuplicate;
                return;
            }
            ui::beep();
            const ui::Result answer = ui::msgBox(
                QStringLiteral("Data already exists for ") + g_CountLabel + u' ' + TxtWeekNo->text() +
                    QStringLiteral(", ") + text::general(static_cast<double>(date.year())) +
                    QStringLiteral(".") + CR + QStringLiteral("Is this a recount?"),
                ui::Buttons::YesNo, ui::Icon::Question, QStringLiteral("Duplicate count"));
            if (answer != ui::Result::Yes) {
                ui::msgBox(QStringLiteral("Count data not saved.") + CR + again, ui::Buttons::OK,
                           ui::Icon::Critical, QStringLiteral("Error"));
                g_ModalFlag = ModalDuplicate;
                focusBox(TxtWeekNo);
                return;
            }
            m_entry.recountedSetNo =
                PairRecount(*m_countRows, candidate, m_settings.counterRecountMode, m_remembered);
            m_entry.status = core::StatusRecount;
        });
    });
    return outcome.ok();
}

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

// Any failure abandons the attempt: no preview shows values of an earlier one.
bool FrmAddCount::CalcCountValues() {
    std::optional<CountValues> values;
    const core::Outcome outcome = core::runSteps(core::place::CalcCountValues, [&](core::Steps& step) {
        step([&] {
            ui::HourglassGuard hourglass;
            values = counters::CalcCountValues(*m_database, *m_countRows, m_entry, m_settings,
                                               core::currentPvWarningLimits());
        });
    });
    if (!outcome.ok() || !values)
        return false;
    m_values = *values;
    if (m_values.recountWarning) {
        ui::beep();
        ui::msgBox(RecountWarningText(), ui::Buttons::OK, ui::Icon::Exclamation,
                   QStringLiteral("Recount Calculation Error"));
    }
    return true;
}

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

bool FrmAddCount::storeCount() {
    const core::Outcome outcome = core::runSteps(core::place::SaveCount, [&](core::Steps& step) {
        step([&] {
            m_rowAdded = true;
            m_entry.status = SaveCount(*m_countRows, m_entry, m_values, m_settings);
        });
    });
    return outcome.ok();
}

bool FrmAddCount::CompleteSlideSet() {
    if (!core::IsLabReferenceCount(m_entry.trainee, m_entry.status, m_values.pv, m_settings))
        return true;
    const core::Outcome outcome = core::runSteps(core::place::CompleteSlideSet, [&](core::Steps& step) {
        SetCompletion completion;
        step([&] { completion = PrepareSetCompletion(*m_database, m_entry.slideNo, m_values, m_settings); });
        bool withdrawn = false;
        if (completion.completes && !completion.computed) {
            ui::msgBox(QStringLiteral("Couldn't add new set data!"), ui::Buttons::OK, ui::Icon::Exclamation,
                       QStringLiteral("Error"));
        } else if (completion.completes) {
            const QString message = CompletionText(completion, m_settings);
            if (completion.completionCase != CompletionCase::E) {
                ui::msgBox(message, ui::Buttons::OK, ui::Icon::Information, QStringLiteral("Add Count"));
            } else {
                for (;;) {
                    if (ui::msgBox(message, ui::Buttons::YesNo, ui::Icon::None,
                                   QStringLiteral("Add Count")) != ui::Result::No)
                        break;
                    if (ui::msgBox(QStringLiteral("You are about to set this slide as unsuitable for use.\r\n"
                                                  "Click 'Ok' to confirm this action."),
                                   ui::Buttons::OKCancel, ui::Icon::Exclamation,
                                   QStringLiteral("Add Count")) == ui::Result::OK) {
                        withdrawn = true;
                        break;
                    }
                }
            }
        }
        step([&] {
            WriteSetCompletion(*m_database, m_entry.slideNo, m_values, completion, m_entry.status, withdrawn,
                               m_settings);
        });
    });
    return outcome.ok();
}

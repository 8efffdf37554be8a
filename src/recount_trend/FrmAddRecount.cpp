#include "recount_trend/FrmAddRecount.h"

#include "core/datafile/SaveTransaction.h"
#include "core/globals.h"
#include "core/procedures/ErrorPrompt.h"
#include "core/procedures/Procedures.h"
#include "core/registers/Register.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/errors/AppError.h"
#include "platform/grid/DataControl.h"
#include "platform/text/Text.h"
#include "platform/ui/Ui.h"
#include "recount_trend/FrmCalcRecountData.h"

#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolTip>

namespace {

constexpr int AddRecountHelpContext = 271;
constexpr int AnalystLength = 4;
constexpr int SampleIdLength = 30;
constexpr int MostFields = 32767;

constexpr int Margin = 10;
constexpr int LabelWidth = 80;
constexpr int BoxLeft = 16 + LabelWidth;
constexpr int BoxWidth = 120;
constexpr int RowHeight = 30;

// A field count: a whole number from 1 to what the data file keeps.
bool isFieldCount(const QString& entry) {
    if (!text::isNumeric(entry))
        return false;
    const double fields = text::val(entry);
    return fields >= 1 && fields <= MostFields && fields == std::floor(fields);
}

} // namespace

FrmAddRecount::FrmAddRecount(const AddRecountOpener& opener, QWidget* parent)
    : core::EntryDialog(QStringLiteral("FrmAddRecount"), QStringLiteral("Add Recount"), AddRecountHelpContext,
                        parent),
      m_data(opener.data), m_opener(opener) {
    buildControls();
    Form_Load();
}

void FrmAddRecount::buildControls() {
    int top = Margin;
    auto row = [&](QWidget* parent, const char* labelName, const QString& caption, QWidget* box) {
        auto* label = new QLabel(caption, parent);
        label->setObjectName(QString::fromLatin1(labelName));
        // In a frame the label ends where the frame's boxes begin, in line with the boxes above it.
        label->setGeometry(parent == this ? Margin : 10, top + 4,
                           parent == this ? LabelWidth : LabelWidth - 10, 18);
        label->setBuddy(box);
        box->setGeometry(parent == this ? BoxLeft : BoxLeft - 10, top, BoxWidth, 24);
        top += RowHeight;
        return label;
    };
    auto lineEdit = [&](QWidget* parent, const char* name) {
        auto* box = new QLineEdit(parent);
        box->setObjectName(QString::fromLatin1(name));
        core::selectAllOnEntry(box);
        return box;
    };
    auto analystList = [&](QWidget* parent, const char* name, bool editable) {
        auto* list = new QComboBox(parent);
        list->setObjectName(QString::fromLatin1(name));
        list->setEditable(editable);
        if (editable) {
            list->setInsertPolicy(QComboBox::NoInsert);
            list->lineEdit()->setMaxLength(AnalystLength);
            // An inline completion would turn a typed "C" into the first counter whose ID begins
            // with it, and the next keys would then overtype its selected rest.
            list->setCompleter(nullptr);
            // Keys reach the list itself, which has the focus and hands them to its line edit
            // directly; the typing rule has to act there.
            list->installEventFilter(this);
        }
        return list;
    };

    TxtDate = lineEdit(this, "TxtDate");
    lblDate = row(this, "lblDate", QStringLiteral("&Date:"), TxtDate);
    txtSampleID = lineEdit(this, "txtSampleID");
    txtSampleID->setMaxLength(SampleIdLength);
    lblSampleID = row(this, "lblSampleID", QStringLiteral("&Sample ID:"), txtSampleID);

    const int frameWidth = BoxLeft + BoxWidth;
    auto frame = [&](const char* name, const QString& caption) {
        auto* f = new QGroupBox(caption, this);
        f->setObjectName(QString::fromLatin1(name));
        f->setGeometry(Margin, top + 4, frameWidth, 3 * RowHeight + 28);
        top = 22;
        return f;
    };
    const int originalTop = top;
    fraOriginal = frame("fraOriginal", QStringLiteral("Original Count"));
    cmbAnalyst1 = analystList(fraOriginal, "cmbAnalyst1", true);
    row(fraOriginal, "lblAnalyst1", QStringLiteral("&Analyst:"), cmbAnalyst1);
    txtFibres1 = lineEdit(fraOriginal, "txtFibres1");
    row(fraOriginal, "lblFibres1", QStringLiteral("F&ibres:"), txtFibres1);
    txtFields1 = lineEdit(fraOriginal, "txtFields1");
    row(fraOriginal, "lblFields1", QStringLiteral("&Fields:"), txtFields1);

    top = originalTop + 3 * RowHeight + 40;
    const int recountTop = top;
    fraRecount = frame("fraRecount", QStringLiteral("Recount"));
    cmbAnalyst2 = analystList(fraRecount, "cmbAnalyst2", false);
    row(fraRecount, "lblAnalyst2", QStringLiteral("A&nalyst:"), cmbAnalyst2);
    txtFibres2 = lineEdit(fraRecount, "txtFibres2");
    row(fraRecount, "lblFibres2", QStringLiteral("Fi&bres:"), txtFibres2);
    txtFields2 = lineEdit(fraRecount, "txtFields2");
    row(fraRecount, "lblFields2", QStringLiteral("Fi&elds:"), txtFields2);

    top = recountTop + 3 * RowHeight + 44;
    std::tie(CmdOK, CmdCancel) = makeOkCancel("CmdOK", "CmdCancel", [this] { cmdOK_Click(); });
    CmdOK->setGeometry(frameWidth + Margin - 2 * 88 - 8, top, 88, 26);
    CmdCancel->setGeometry(frameWidth + Margin - 88, top, 88, 26);
    setFixedSize(frameWidth + 2 * Margin, top + 26 + Margin);

    QWidget* order[] = {TxtDate,     txtSampleID, cmbAnalyst1, txtFibres1, txtFields1,
                        cmbAnalyst2, txtFibres2,  txtFields2,  CmdOK,      CmdCancel};
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
}

void FrmAddRecount::Form_Load() {
    ui::centreOnScreen(this);
    core::runSteps(core::place::FrmAddRecount_Form_Load, [&](core::Steps& step) {
        step([&] { setWindowTitle(QStringLiteral("Add Recount [") + m_opener.rulesName + u']'); });
        step([&] { LoadRecountAnalysts(); });
        step([&] { TxtDate->setText(text::shortDate(ui::today())); });
    });
}

// Both lists offer the current counters, as the register's counter list does; the recount's analyst
// starts as the register's counter.
void FrmAddRecount::LoadRecountAnalysts() {
    ui::HourglassGuard hourglass;
    core::runSteps(core::place::LoadRecountAnalysts, [&](core::Steps& step) {
        step([&] {
            cmbAnalyst1->clear();
            cmbAnalyst2->clear();
            for (const core::CounterEntry& counter : core::ReadCounterList(*m_data->database(), false)) {
                cmbAnalyst1->addItem(counter.id);
                cmbAnalyst2->addItem(counter.id);
            }
            cmbAnalyst1->setCurrentIndex(-1);
            cmbAnalyst1->setEditText(QString());
            cmbAnalyst2->setCurrentIndex(cmbAnalyst2->findText(m_opener.counterId, Qt::MatchExactly));
        });
    });
}

bool FrmAddRecount::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && watched == cmbAnalyst1)
        return cmbAnalyst1_KeyPress(static_cast<QKeyEvent*>(event));
    return core::EntryDialog::eventFilter(watched, event);
}

// The original analyst takes every character a counter's ID may hold (a file's IDs can hold a hyphen
// or a space), letters made upper case as the counters window keeps them, at most four. A fifth
// character is refused with a beep and a word at the box. What the user types is what the box shows
// and what is stored, so the list completes nothing of its own (see analystList).
bool FrmAddRecount::cmbAnalyst1_KeyPress(QKeyEvent* key) {
    const QString typed = key->text();
    if (typed.isEmpty() || !typed.at(0).isPrint())
        return false;
    QLineEdit* box = cmbAnalyst1->lineEdit();
    if (box->text().size() >= AnalystLength && !box->hasSelectedText()) {
        ui::beep();
        QToolTip::showText(box->mapToGlobal(QPoint(0, box->height())),
                           QStringLiteral("An analyst ID holds at most %1 characters: \"%2\" was not added.")
                               .arg(AnalystLength)
                               .arg(typed),
                           box);
        return true;
    }
    box->insert(typed.toUpper());
    return true;
}

// A typed analyst that is a listed counter's ID but for the letter case is stored as the counter's ID
// is spelled (a file's ID may hold small letters).
void FrmAddRecount::settleOriginalAnalyst() {
    const QString typed = cmbAnalyst1->currentText();
    if (cmbAnalyst1->findText(typed, Qt::MatchExactly | Qt::MatchCaseSensitive) >= 0)
        return;
    for (int i = 0; i < cmbAnalyst1->count(); ++i) {
        const QString id = cmbAnalyst1->itemText(i);
        if (QString::compare(id, typed, Qt::CaseInsensitive) == 0) {
            cmbAnalyst1->setEditText(id);
            return;
        }
    }
}

// The entries in the order of the boxes. A fibre count is a number not below 0 and a field count a
// whole number of at least 1: anything else would give limits or a normalised recount that mean nothing.
bool FrmAddRecount::checkEntries() {
    auto checked = [](QLineEdit* box, bool (*fits)(const QString&)) {
        if (fits(box->text()))
            return true;
        core::RefuseEntry(box);
        return false;
    };
    return core::ValidateEntry(TxtDate, core::Date) && core::EarliestDateAccepted(TxtDate) &&
           core::ValidateEntry(txtSampleID, core::Required) &&
           core::ValidateEntry(cmbAnalyst1, core::Required) && checked(txtFibres1, core::IsZeroOrMore) &&
           checked(txtFields1, isFieldCount) && core::ValidateEntry(cmbAnalyst2, core::Required) &&
           checked(txtFibres2, core::IsZeroOrMore) && checked(txtFields2, isFieldCount) &&
           core::DateEntryAccepted(TxtDate);
}

// Values that their Single columns cannot hold are refused at the fibres that lead to them, before
// the preview would show them as infinite.
bool FrmAddRecount::valuesHeld() {
    QLineEdit* fibres = nullptr;
    QString message;
    switch (core::FindRecountOverflow(m_values)) {
    case core::RecountOverflow::None:
        return true;
    case core::RecountOverflow::OriginalFibres:
        fibres = txtFibres1;
        message = QStringLiteral("The confidence limits for ") + txtFibres1->text() +
                  QStringLiteral(" fibres are too large to be stored  - data not saved.");
        break;
    case core::RecountOverflow::RecountFibres:
        fibres = txtFibres2;
        message = QStringLiteral("The normalised recount is too large to be stored  - data not saved.");
        break;
    }
    ui::beep();
    ui::msgBox(message + QStringLiteral("\rCheck the fibres and fields, then try again."), ui::Buttons::OK,
               ui::Icon::Critical, QStringLiteral("Error"));
    core::SelectAllText(fibres);
    return false;
}

bool FrmAddRecount::previewAccepted() {
    FrmCalcRecountData preview(this);
    preview.fraCL->setTitle(QStringLiteral("95% Confidence Limits for ") + txtFibres1->text() +
                            QStringLiteral(" Fibres"));
    preview.lblUpperCL->setText(text::general(m_values.upperCL));
    preview.lblLowerCL->setText(text::general(m_values.lowerCL));
    preview.lbln3->setText(text::general(m_values.normFibres));
    preview.showVerdict(core::IsWithinLimits(m_values));
    return core::PreviewAccepted(&preview);
}

void FrmAddRecount::cmdOK_Click() {
    ui::doEvents();
    settleOriginalAnalyst();
    if (!checkEntries())
        return;
    const core::Outcome computed = core::runSteps(core::place::CalcRecountLimits, [&](core::Steps& step) {
        step([&] {
            ui::HourglassGuard hourglass;
            m_values = core::CalcRecountLimits(txtFibres1->text(), txtFields1->text(), txtFibres2->text(),
                                               txtFields2->text());
        });
    });
    if (!computed.ok() || !valuesHeld() || !previewAccepted() || !SaveRecount())
        return;
    core::closeOnAddedRow(this, core::place::FrmAddRecount_cmdOK_Click, *m_data);
}

// Adds the recount through a clone of the register's rows, as a save of its own. False when it was not
// stored: the dialog then stays open with the entries.
bool FrmAddRecount::SaveRecount() {
    if (!m_data->database()) {
        core::HandleError(core::place::SaveRecount, err::AppError(err::NoCurrentRecord));
        return false;
    }
    const core::SaveEnd saved = core::RunSave(*m_data->database(), core::place::SaveRecount, [&](int&) {
        if (!m_data->recordset())
            throw err::AppError(err::NoCurrentRecord);
        QString typedDate = TxtDate->text();
        const QDate date = text::parseDate(core::ExpandTwoDigitYear(typedDate).toString()).value();
        auto rows = m_data->recordset()->clone();
        rows->addNew();
        try {
            rows->setValue(QStringLiteral("Date"), QDateTime(date, ui::now().time()));
            rows->setValue(QStringLiteral("SampleID"), txtSampleID->text());
            rows->setValue(QStringLiteral("Analyst1"), cmbAnalyst1->currentText());
            rows->setValue(QStringLiteral("Fibres1"), text::val(txtFibres1->text()));
            rows->setValue(QStringLiteral("Fields1"), text::cInt(text::val(txtFields1->text())));
            rows->setValue(QStringLiteral("Analyst2"), cmbAnalyst2->currentText());
            rows->setValue(QStringLiteral("Fibres2"), text::val(txtFibres2->text()));
            rows->setValue(QStringLiteral("Fields2"), text::cInt(text::val(txtFields2->text())));
            rows->setValue(QStringLiteral("NormFibres"), m_values.normFibres);
            rows->setValue(QStringLiteral("LowerCL"), m_values.lowerCL);
            rows->setValue(QStringLiteral("UpperCL"), m_values.upperCL);
            rows->setValue(QStringLiteral("Status"), core::IsWithinLimits(m_values));
            rows->setValue(QStringLiteral("Rules"), m_opener.rulesRef);
            rows->update();
        } catch (...) {
            rows->cancelUpdate();
            throw;
        }
        return true;
    });
    return saved == core::SaveEnd::Committed;
}

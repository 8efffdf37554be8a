#pragma once

#include "counters/AddCountLogic.h"

#include "core/datafile/SaveTransaction.h"
#include "core/windows/EntryDialog.h"
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace db {
class Database;
class Recordset;
} // namespace db

namespace grid {
class DataControl;
}

// What the add-count dialog takes from the counter register that opens it: the register's data
// control (the counter's counts under the chosen rules, in count-number order), the chosen counting
// rules (name and Rules.Ref) and the chosen counter's id.
struct AddCountOpener {
    grid::DataControl* data = nullptr;
    QString rulesName;
    QVariant rulesRef;
    QString counterId;
};

// The add-count dialog: one new count of the register's counter. OK checks the entries and, on the
// counter's counts as the data file holds them, the order and duplicate rules (a duplicate period
// number may be a recount), works out the count's values and shows them in the preview. When they
// are accepted, one transaction reads the counts again, checks and works out again, and stores the
// count, its recount pair and the completion of the slide's set: whole or not at all. When another
// copy of the program saved meanwhile, nothing is stored: the user is told, and the checks and the
// preview come again with the new values. Each check proposes the period number again from the counts
// it reads while the user has kept the proposal; a number the user typed stays. An attempt that does not
// complete leaves the data file and the register as they were, with the dialog open and the entries kept. The
// register is then refreshed and stands on the new count.
class FrmAddCount : public core::EntryDialog {
    Q_OBJECT
public:
    FrmAddCount(const AddCountOpener& opener, QWidget* parent = nullptr);
    ~FrmAddCount() override;

    QLabel* Label1 = nullptr;
    QLineEdit* TxtWeekNo = nullptr;
    QLabel* lblSlide = nullptr;
    QComboBox* CmbSlideNo = nullptr;
    QLineEdit* TxtDateCounted = nullptr;
    QLineEdit* TxtArea = nullptr;
    QLineEdit* TxtFields = nullptr;
    QLineEdit* TxtFibres = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;

    void cmdOK_Click();
    void CmbSlideNo_Click();
    void CmbSlideNo_LostFocus();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void Form_Load();
    void FillSlideList();
    void proposePeriod();
    QString proposalText(const counters::PeriodProposal& period);
    bool entriesAccepted();
    bool densityHeld();
    bool slideReferenced();
    bool refuse(const QString& message, QWidget* focus);
    // The counter's counts as the data file holds them now, in count-number order.
    std::unique_ptr<db::Recordset> counterCounts();
    // The order, duplicate and prompt-period rules with their refusals and questions, on the counts
    // read at this attempt; false when the attempt ends.
    bool checksAccepted(const QDate& date);
    bool CheckDuplicateCount(const QDate& date);
    bool promptPeriodAccepted(const QDate& date);
    // The values as the save will work them out (a confirmed recount paired), then undone.
    bool CalcCountValues();
    bool previewAccepted();
    // Inside the save's transaction: the counts read again, checked and worked out again; the count,
    // its pair and the set's completion stored when nothing changed since the preview (store), or
    // only the values kept (a trial).
    bool inTransaction(bool store, int& place);
    core::SaveEnd storeCount();
    void CompleteSlideSet();
    void focusBox(QWidget* box);

    AddCountOpener m_opener;
    std::shared_ptr<db::Database> m_database;
    QList<qint16> m_slideTypes;
    counters::PeriodProposal m_period;
    counters::PeriodCheck m_checked;
    counters::CountEntry m_entry;
    counters::CountValues m_values;
    counters::SetCompletion m_completion;
    core::RuleSettings m_settings;
    bool m_changed = false;
    // The user's answer to resetting the period number for a new year, once asked.
    std::optional<bool> m_newYearReset;
};

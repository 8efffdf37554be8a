#pragma once

#include "counters/AddCountLogic.h"

#include "core/windows/EntryDialog.h"
#include <memory>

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

// The add-count dialog: one new count of the register's counter. OK checks the entries, handles a
// duplicate period number as a possible recount, works out the count's values, shows them in the
// preview and, when accepted, stores the count and completes the slide's set, all in one transaction:
// the count is stored whole or not at all, and an attempt that does not complete leaves the data
// file and the register as they were, with the dialog open and the entries kept. The register is then
// refreshed and stands on the new count.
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
    bool entriesAccepted();
    bool densityHeld();
    bool refuse(const QString& message, QWidget* focus);
    // The period and duplicate checks with the OK sequence's refusals; false when the attempt ends.
    bool periodAccepted(const QDate& date);
    bool CheckDuplicateCount(const QDate& date);
    bool promptPeriodAccepted(const QDate& date);
    bool CalcCountValues();
    bool previewAccepted();
    bool storeCount();
    bool CompleteSlideSet();
    // Leaves the attempt: the remembered rows are written back and the transaction rolled back, so
    // the data file and the register's rows are as before the attempt.
    void abandon();
    void focusBox(QWidget* box);

    AddCountOpener m_opener;
    std::shared_ptr<db::Database> m_database;
    std::unique_ptr<db::Recordset> m_countRows;
    QList<qint16> m_slideTypes;
    counters::PeriodProposal m_period;
    counters::CountEntry m_entry;
    counters::CountValues m_values;
    counters::RememberedRows m_remembered;
    core::RuleSettings m_settings;
    bool m_rowAdded = false;
};

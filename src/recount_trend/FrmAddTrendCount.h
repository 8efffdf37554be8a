#pragma once

#include "recount_trend/TrendCount.h"

#include "core/datafile/SaveTransaction.h"
#include "core/windows/EntryDialog.h"

#include <QString>
#include <QVariant>

#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;

namespace db {
class Recordset;
}

namespace grid {
class DataControl;
}

// What the add-trend-count dialog takes from the trend register that opens it: the register's data
// control, the chosen scheme (name and Schemes.Ref), the chosen counter's id and the chosen counting
// rules (name and Rules.Ref).
struct AddTrendCountOpener {
    grid::DataControl* data = nullptr;
    QString schemeName;
    QVariant schemeRef;
    QString counterId;
    QString rulesName;
    QVariant rulesRef;
};

// The add-trend-count dialog: one count of a scheme slide for the counter, scheme and rules chosen in
// the trend register. It proposes the next count number, checks the date and number against the
// register's last count, shows the count's values coloured in a preview and adds the count to the
// register's rows. The checks and the preview work on the rows as the data file holds them when OK is
// pressed; the save reads them again in its own transaction and, when another copy of the program
// saved meanwhile, stores nothing and shows the checks and the preview again.
class FrmAddTrendCount : public core::EntryDialog {
    Q_OBJECT
public:
    explicit FrmAddTrendCount(const AddTrendCountOpener& opener, QWidget* parent = nullptr);

    QLineEdit* txtCountNo = nullptr;
    QLineEdit* txtSlideID = nullptr;
    QLineEdit* TxtDateCounted = nullptr;
    QLineEdit* TxtArea = nullptr;
    QLineEdit* TxtFields = nullptr;
    QLineEdit* TxtFibres = nullptr;
    QLineEdit* txtRefDensity = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;

    void cmdOK_Click();

private:
    void buildControls();
    void Form_Load();
    bool checkEntries();
    bool densityHeld();
    recount_trend::TrendEntry typed() const;
    // Refuses the date or count number: beep, the message, focus to the box.
    void refuse(const QString& message, QLineEdit* box);
    bool previewAccepted();
    // The register's rows as the data file holds them now.
    std::unique_ptr<db::Recordset> registerRows();
    // The order rules with their refusals and the values, on rows; false when the attempt ends.
    bool checkedAndWorkedOut(const QDate& date, const db::Recordset& rows);
    // One transaction: the rows read again, checked and worked out again, and the count stored when
    // the values and the last count are those the preview showed (else changed).
    core::SaveEnd storeCount(const QDate& date, bool& changed);

    grid::DataControl* m_data;
    AddTrendCountOpener m_opener;
    recount_trend::LastTrendCount m_last;
    recount_trend::TrendValues m_values;
    int m_rowsRead = 0; // the register's rows when the values were worked out
};

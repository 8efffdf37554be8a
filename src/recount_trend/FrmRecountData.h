#pragma once

#include "core/registers/Register.h"
#include "recount_trend/FrmAddRecount.h"

#include <QStringList>
#include <QVariantList>

class QComboBox;
class QLabel;
class QToolBar;

namespace grid {
class DataControl;
class DataGrid;
} // namespace grid

namespace recount_trend {

// The recount register's query: all recounts, or those of one counting rules (rules Ref above 0)
// and/or one recounting analyst (counter id; "(All)" for every analyst), by date. The choices are bound.
struct RecountQuery {
    QString sql;
    QVariantList params;
};
RecountQuery RecountListQuery(int rulesRef, const QString& counter);

} // namespace recount_trend

// The recount register: the recounts of routine samples, filtered by counting rules and by recounting
// analyst, with the recounts outside the confidence limits in red. Data1 stands on the chosen recount;
// the add dialog, the comment editor and the print dialog work on it and read CmbCounter and cmbRules.
class FrmRecountData : public core::RegisterWindow {
    Q_OBJECT
public:
    explicit FrmRecountData(QWidget* parent = nullptr);

    QToolBar* tb1 = nullptr;
    QLabel* lblCounter = nullptr;
    QComboBox* CmbCounter = nullptr;
    QLabel* lblRules = nullptr;
    QComboBox* cmbRules = nullptr;
    QLabel* lblOriginal = nullptr;
    QLabel* lblRecount = nullptr;
    QLabel* lblLimits = nullptr;
    grid::DataGrid* Table1 = nullptr;
    grid::DataControl* Data1 = nullptr;

    // The first activation chooses "(All)" counters, which lists the recounts.
    void Form_Activate();

    void ShowAddRecountDialog();
    AddRecountOpener addRecountOpener() const;
    void ShowRecountComments();
    void RequestRecountPrint();
    void CloseRecountRegister();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildControls();
    void buildGrid();
    void Form_Load();
    void LoadRecountCounterList();
    void RefreshRecountList();
    void CmbCounter_Click();
    void cmbRules_Click();
    void Table1_DblClick();
    void Table1_FetchCellStyle(const db::Bookmark& bookmark, int col, grid::CellStyle& style);
    bool realChoices() const;

    bool m_loading = false;
};

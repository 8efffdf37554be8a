#pragma once

#include "core/registers/Register.h"
#include "recount_trend/FrmAddTrendCount.h"

class QComboBox;
class QLabel;
class QToolBar;

namespace grid {
class DataControl;
class DataGrid;
} // namespace grid

// The trend register: the counts one counter made on the slides of one external scheme under one set
// of counting rules, in entry order, with the PV and Mean6 cells coloured (by grade for the graded
// scheme, by the limits otherwise). Data1 stands on the chosen count; the add dialog, the comment
// editor, the graph window and the print dialog work on it and read the three lists.
class frmTrendAnalysis : public core::RegisterWindow {
    Q_OBJECT
public:
    explicit frmTrendAnalysis(QWidget* parent = nullptr);

    QToolBar* tb1 = nullptr;
    QLabel* lblSchemes = nullptr;
    QComboBox* cmbSchemes = nullptr;
    QLabel* lblCounter = nullptr;
    QComboBox* CmbCounter = nullptr;
    QLabel* lblRules = nullptr;
    QComboBox* cmbRules = nullptr;
    grid::DataGrid* Table1 = nullptr;
    grid::DataControl* Data1 = nullptr;

    // The first activation chooses the first counter and the first scheme.
    void Form_Activate();

    void ShowAddTrendCountDialog();
    AddTrendCountOpener addTrendCountOpener() const;
    void ShowTrendComments();
    void ShowTrendGraph();
    void RequestTrendPrint();
    void CloseTrendAnalysis();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildControls();
    void buildGrid();
    void Form_Load();
    void LoadTrendCountersAndSchemes();
    void RefreshTrendList();
    void cmbRules_Click();
    void Table1_DblClick();
    void Table1_FetchCellStyle(const db::Bookmark& bookmark, int col, grid::CellStyle& style);
    bool allChosen() const;

    bool m_loading = false;
};

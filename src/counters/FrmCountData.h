#pragma once

#include "core/registers/Register.h"
#include "counters/FrmAddCount.h"

class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QToolBar;

namespace grid {
class DataControl;
class DataGrid;
} // namespace grid

// The counter register: one counter's routine counts on reference slides of one counting rules, with
// their PVs, rolling means and four-month PV% coloured against the limit values. Data1 (the counts,
// standing on the highlighted one), CmbCounter (the counter's id) and cmbRules (the rules' name and
// Ref) are what the add-count dialog, the comment editor, the graph window and the print range dialog
// read while the register waits for them.
class FrmCountData : public core::RegisterWindow {
    Q_OBJECT
public:
    explicit FrmCountData(QWidget* parent = nullptr);

    // What the add-count dialog takes of this register: its data control, chosen rules and counter.
    AddCountOpener addCountOpener() const;

    QToolBar* tb1 = nullptr;
    QFrame* Frame1 = nullptr;
    QLabel* Label1 = nullptr;
    QComboBox* CmbCounter = nullptr;
    QLabel* Label6 = nullptr;
    QComboBox* cmbRules = nullptr;
    QAction* btnAdd = nullptr;
    QAction* btnComments = nullptr;
    QAction* btnGraph = nullptr;
    QAction* btnPrint = nullptr;
    QAction* btnClose = nullptr;
    grid::DataGrid* Table1 = nullptr;
    grid::DataControl* Data1 = nullptr;

    // Grid columns.
    enum Column {
        StatusCol = 0,
        WeekNoCol = 1,
        SlideCol = 2,
        DateCol = 3,
        MonthCol = 4,
        FieldsCol = 5,
        FibresCol = 6,
        DensityCol = 7,
        NCol = 8,
        EsdCol = 9,
        PvCol = 10,
        Mean6Col = 11,
        PvPercentCol = 12,
    };

    void tb1_ButtonClick(const QString& key);
    void ShowAddCount();
    void EditCountComment();
    void ShowCountGraph();
    void PrintCountData();

private:
    void buildControls();
    void buildToolbar();
    void buildGrid();
    void Form_Load();
    void LoadCounterList();
    void CmbCounter_Click();
    void cmbRules_Click();
    void RefreshCountGrid();
    void Table1_DblClick();
    void Table1_UnboundColumnFetch(const db::Bookmark& bookmark, int col, QVariant& value);
    void Table1_FetchCellStyle(const db::Bookmark& bookmark, int col, grid::CellStyle& style);
    void focusGrid();
    void hideColumn(int col);
    bool hasCounterAndRules() const;

    bool m_loading = false;
};

namespace counters {
// The counter register's Add opens the add-count dialog over the register.
void registerWindows();
} // namespace counters

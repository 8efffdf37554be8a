#pragma once

#include "core/registers/Register.h"
#include "platform/db/Recordset.h"

#include <QIcon>
#include <optional>

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QMenu;
class QToolBar;

namespace grid {
class DataControl;
class DataGrid;
} // namespace grid

namespace slides {

// Opens the print window (core::window::Print) over the list with the request for the sheet of the
// list's current slide, of the kind (ReferenceSlide from the bank, TestSlide from the test slide list):
// the slide's number and ID and its rules (which become the rules last chosen), read through the list's
// data control. What cannot be read is left out of the request.
void printCurrentSlide(core::RegisterWindow* list, grid::DataControl& data, const QComboBox& rulesList,
                       core::Sheet kind);

// The active-set sign of the bank's set list.
QIcon ActiveSetPicture();

} // namespace slides

// The reference slide bank: on the left the reference slides of one counting rules, on the right the
// sets of the selected slide with the set that supplies the slide's reference values marked. Data1
// (the slide list) and Data2 (the selected slide's sets) are what the set window, the comment editor
// and the printing window work on while the bank stays open underneath them.
class FrmRefSlides : public core::RegisterWindow {
    Q_OBJECT
public:
    explicit FrmRefSlides(QWidget* parent = nullptr);

    QToolBar* tb1 = nullptr;
    QAction* btnAdd = nullptr;
    QAction* btnComments = nullptr;
    QAction* btnDelete = nullptr;
    QAction* btnPrint = nullptr;
    QAction* btnView = nullptr;
    QAction* btnClose = nullptr;
    QFrame* Frame3 = nullptr;
    QLabel* Label6 = nullptr;
    QComboBox* cmbRules = nullptr;
    QLabel* Label1 = nullptr;
    grid::DataGrid* Table1 = nullptr;
    QFrame* Line1 = nullptr;
    QLabel* Label2 = nullptr;
    grid::DataGrid* Table2 = nullptr;
    grid::DataControl* Data1 = nullptr;
    QCheckBox* chkListOrder = nullptr;
    grid::DataControl* Data2 = nullptr;
    QFrame* fraKey = nullptr;
    QLabel* Picture1 = nullptr;
    QLabel* Label3 = nullptr;
    QMenu* mnuComments = nullptr;
    QAction* mnuSlide = nullptr;
    QAction* mnuDataSet = nullptr;
    QMenu* mnuSuitabilityOpts = nullptr;
    QAction* mnuEditID = nullptr;
    QAction* mnuResetSuitability = nullptr;

    // Commands (the toolbar's keys: "Add", "Comments", "Delete", "Print", "View", "Close").
    void tb1_ButtonClick(const QString& key);
    void AddSlide();
    void ViewSet();
    void EditSlideComments();
    void EditSetComments();
    void PrintSlide();
    void DeleteSlide();
    void CloseBank();
    void mnuEditID_Click();
    void mnuResetSuitability_Click();

    // Whether the set at the recordset's current row supplies the current slide's reference values.
    bool IsActiveSet(const db::Recordset& set) const;

private:
    void buildControls();
    void buildToolbar();
    void buildGrids();
    void buildMenus();
    void placeControls(int gridHeight, int bottomTop);

    void Form_Load();
    void cmbRules_Click();
    void chkListOrder_Click();
    void Table1_RowColChange();
    void Table1_FetchRowStyle(int row, grid::CellStyle& style);
    void Table1_DblClick();
    void table1_MouseDown(Qt::MouseButton button, const QPoint& at);
    void Table1_PostEvent();
    void table1_BeforeColUpdate(int col, bool& cancel);
    void endSlideIdEdit();
    void Table2_UnboundColumnFetch(const db::Bookmark& bookmark, int col, QVariant& value);
    void Table2_FetchRowStyle(int row, grid::CellStyle& style);
    void Table2_DblClick();
    void showCommentsMenuAtButton();

    std::optional<bool> IsGridSlideIdTaken();
    void openSetWindow(Mode mode);
    void followCurrentSlide();
    void showSetsOfCurrentSlide();
    QVariant currentSlideValue(const QString& field) const;

    bool m_loading = false;
};

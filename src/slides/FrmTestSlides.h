#pragma once

#include "core/registers/Register.h"
#include "platform/db/Recordset.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace grid {
class DataControl;
class DataGrid;
} // namespace grid

// The list of test slides of one counting rules. Data1 (the list, standing on the selected test
// slide) is what the test slide set window, the comment editor and the printing window work on while
// the list stays open underneath them.
class FrmTestSlides : public core::RegisterWindow {
    Q_OBJECT
public:
    explicit FrmTestSlides(QWidget* parent = nullptr);

    QLabel* Label6 = nullptr;
    QComboBox* cmbRules = nullptr;
    QLabel* Label1 = nullptr;
    grid::DataGrid* Table1 = nullptr;
    grid::DataControl* Data1 = nullptr;
    QPushButton* CmdAdd = nullptr;
    QPushButton* CmdView = nullptr;
    QPushButton* CmdPrint = nullptr;
    QPushButton* CmdDelete = nullptr;
    QPushButton* CmdComment = nullptr;
    QPushButton* CmdClose = nullptr;

    void CmdDelete_Click();

private:
    void buildControls();
    void buildGrid();
    void Form_Load();
    void cmbRules_Click();
    void Table1_DblClick();
    void openSetWindow(Mode mode);

    bool m_loading = false;
};

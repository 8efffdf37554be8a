#pragma once

#include "core/registers/Register.h"

class QPushButton;

namespace grid {
class DataControl;
class DataGrid;
} // namespace grid

// The list of external proficiency schemes: add a scheme, edit its comment, delete it with all its
// trend counts. Data1 stands on the chosen scheme; the add dialog and the comment editor work on it.
class frmSchemes : public core::RegisterWindow {
    Q_OBJECT
public:
    explicit frmSchemes(QWidget* parent = nullptr);

    grid::DataControl* Data1 = nullptr;
    grid::DataGrid* Table1 = nullptr;
    QPushButton* cmdClose = nullptr;
    QPushButton* CmdAdd = nullptr;
    QPushButton* CmdDelete = nullptr;
    QPushButton* CmdComment = nullptr;

    void CmdAdd_Click();
    void CmdDelete_Click();
    void CmdComment_Click();

private:
    void buildControls();
    void Form_Load();
    void Table1_DblClick();
    // Puts the list on the row before the deleted one (else the first) after it was read again.
    void standAfterDelete(int deletedPosition);
};

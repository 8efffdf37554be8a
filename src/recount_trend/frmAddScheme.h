#pragma once

#include "core/windows/EntryDialog.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace grid {
class DataControl;
}

// Enters a new external scheme into the schemes list, through the list's data control; the list then
// stands on the new scheme.
class frmAddScheme : public core::EntryDialog {
    Q_OBJECT
public:
    explicit frmAddScheme(grid::DataControl* listData, QWidget* parent = nullptr);

    QLabel* lblID = nullptr;
    QLineEdit* txtID = nullptr;
    QLabel* lblDescription = nullptr;
    QLineEdit* txtDescription = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;

    void cmdOK_Click();
    void cmdCancel_Click();

private:
    void buildControls();
    void txtID_Change();

    grid::DataControl* m_data;
};

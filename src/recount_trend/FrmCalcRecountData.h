#pragma once

#include "core/windows/EntryDialog.h"

class QGroupBox;
class QLabel;
class QPushButton;

// The preview of a new recount: the normalised recount, the confidence limits of the original count
// and the verdict, filled in by the add-recount dialog before it shows the preview. After Cancel (also
// Esc and the close box) the recount is not saved.
class FrmCalcRecountData : public core::EntryDialog {
    Q_OBJECT
public:
    explicit FrmCalcRecountData(QWidget* parent = nullptr);

    QLabel* Label1 = nullptr;
    QGroupBox* fraNorm = nullptr;
    QLabel* lbln3 = nullptr;
    QGroupBox* fraCL = nullptr;
    QLabel* lblLowerCL = nullptr;
    QLabel* lblUpperCL = nullptr;
    QLabel* lblStatus = nullptr;
    QPushButton* CmdOK = nullptr;
    QPushButton* CmdCancel = nullptr;

    // The verdict line: within, or outside on a light red background.
    void showVerdict(bool within);

private:
    void buildControls();
};

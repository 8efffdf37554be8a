#pragma once

#include <QDialog>

class QGroupBox;
class QLabel;
class QPushButton;

// The preview of a new recount: the normalised recount, the confidence limits of the original count
// and the verdict, filled in by the add-recount dialog before it shows the preview. Cancel (also Esc
// and the close box) sets g_ModalFlag, and the recount is not saved.
class FrmCalcRecountData : public QDialog {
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

    void cmdOK_Click();
    void cmdCancel_Click();

    // The verdict line: within, or outside on a light red background.
    void showVerdict(bool within);

    void reject() override;

private:
    void buildControls();
};

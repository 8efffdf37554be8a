#pragma once

#include <QDialog>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The six limit values that colour PVs and rolling means and that the charts draw: shown from the
// limits the program holds, written to the data file's Vals row and to the program on OK.
class FrmLimits : public QDialog {
    Q_OBJECT
public:
    explicit FrmLimits(QWidget* parent = nullptr);

    QGroupBox* Frame1 = nullptr;
    QGroupBox* Frame2 = nullptr;
    QLineEdit* TxtUPVL = nullptr;
    QLineEdit* TxtLPVL = nullptr;
    QLineEdit* TxtUPVWL = nullptr;
    QLineEdit* TxtLPVWL = nullptr;
    QLineEdit* TxtMML = nullptr;
    QLineEdit* TxtMMWL = nullptr;
    QPushButton* CmdOK = nullptr;
    QPushButton* CmdCancel = nullptr;

    void cmdOK_Click();
    void cmdCancel_Click();

private:
    void buildControls();
    void ShowLimits();
    bool SaveLimits();
};

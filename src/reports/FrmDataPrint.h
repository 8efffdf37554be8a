#pragma once

#include "reports/PrintRangeDialog.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// "Select Data to Print" of the counter and trend registers (g_Mode "COUNT" or "TREND"): every row the
// register shows, or a range of periods with their years, proposed from the register's first and last
// rows. OK checks the range, stores it in the range variables and opens the print window over this
// dialog, which stays open beneath it while the sheet is built. The opener is the register: the dialog
// reads its data control Data1.
class FrmDataPrint : public PrintRangeDialog {
    Q_OBJECT
public:
    explicit FrmDataPrint(QWidget* parent = nullptr);

    QGroupBox* Frame1 = nullptr;
    QRadioButton* OptAll = nullptr;
    QRadioButton* OptSelected = nullptr;
    QGroupBox* fraSelect = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* lblStart = nullptr;
    QLineEdit* txtWeekStart = nullptr;
    QLabel* lblYearStart = nullptr;
    QLineEdit* txtYearStart = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* lblEnd = nullptr;
    QLineEdit* txtWeekEnd = nullptr;
    QLabel* lblYearEnd = nullptr;
    QLineEdit* txtYearEnd = nullptr;
    QPushButton* CmdOk = nullptr;
    QPushButton* CmdCancel = nullptr;
    QPushButton* cmdSetup = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void FillDefaultRange();
    void EnableRangeFields();
    bool printsAll() const override;
    bool rangeAccepted() override;
};

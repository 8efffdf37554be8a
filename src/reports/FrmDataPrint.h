#pragma once

#include "reports/PrintRangeDialog.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// "Select Data to Print" of the counter and trend registers (the request's kind CounterPerformance or
// TrendAnalysis): every row the register shows, or a range of periods with their years, proposed from
// the first and last of the request's rows. OK checks the range, stores it in the range variables and
// opens the print window over this dialog, which stays open beneath it while the sheet is built.
class FrmDataPrint : public PrintRangeDialog {
    Q_OBJECT
public:
    FrmDataPrint(QWidget* parent, core::SheetRequest request);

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
    bool rangeAccepted(core::SheetRequest& request) override;
};

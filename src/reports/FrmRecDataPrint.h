#pragma once

#include "reports/PrintRangeDialog.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// "Select Data to Print" of the recount register: every recount the register shows, or those of a
// date range; OK checks the dates and opens the print window over this dialog, which stays open
// beneath it while the sheet is built.
class FrmRecDataPrint : public PrintRangeDialog {
    Q_OBJECT
public:
    FrmRecDataPrint(QWidget* parent, core::SheetRequest request);

    QGroupBox* Frame1 = nullptr;
    QRadioButton* OptAll = nullptr;
    QRadioButton* OptSelected = nullptr;
    QLabel* LblFrom = nullptr;
    QLineEdit* TxtFrom = nullptr;
    QLabel* LblTo = nullptr;
    QLineEdit* TxtTo = nullptr;
    QPushButton* CmdOk = nullptr;
    QPushButton* CmdCancel = nullptr;
    QPushButton* cmdSetup = nullptr;

private:
    void EnableDateFields();
    bool printsAll() const override;
    bool rangeAccepted(core::SheetRequest& request) override;
};

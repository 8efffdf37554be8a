#pragma once

#include "reports/PrintRangeDialog.h"

#include <QDate>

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
    explicit FrmRecDataPrint(QWidget* parent = nullptr);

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

    // The range OK accepted (valid while "Selected Dates" is chosen).
    QDate fromDate() const { return m_from; }
    QDate toDate() const { return m_to; }

private:
    void EnableDateFields();
    bool printsAll() const override;
    bool rangeAccepted() override;

    QDate m_from;
    QDate m_to;
};

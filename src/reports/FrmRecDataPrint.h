#pragma once

#include <QDate>
#include <QDialog>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// "Select Data to Print" of the recount register: every recount the register shows, or those of a
// date range; OK checks the dates and opens the print window over this dialog, which stays open
// beneath it while the sheet is built.
class FrmRecDataPrint : public QDialog {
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

    void cmdOK_Click();
    void cmdCancel_Click();
    void cmdSetup_Click();

    // The range OK accepted (valid while "Selected Dates" is chosen).
    QDate fromDate() const { return m_from; }
    QDate toDate() const { return m_to; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void EnableDateFields();
    bool rangeAccepted();

    QDate m_from;
    QDate m_to;
};

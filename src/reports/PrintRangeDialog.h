#pragma once

#include <QDialog>

class QLineEdit;

// What the registers' "Select Data to Print" dialogs share: OK checks the chosen range (when there
// is one) and opens the print window over the dialog, which closes once the print window has; Cancel
// closes it; "Printer Setup" sets up the shared printer; F1 opens the dialog's help; the range boxes
// select their whole text as they are entered.
class PrintRangeDialog : public QDialog {
    Q_OBJECT
public:
    void cmdOK_Click();
    void cmdCancel_Click();
    void cmdSetup_Click();

protected:
    // okPlace: the place code under which OK reports a failure.
    PrintRangeDialog(int okPlace, QWidget* parent);

    // True when the whole list is to be printed, without a range to check.
    virtual bool printsAll() const = 0;
    // Checks the typed range; a refusal has told the user and put the focus in the box to correct.
    virtual bool rangeAccepted() = 0;
    // The boxes that select their whole text as they are entered.
    void selectAllOnEntry(std::initializer_list<QLineEdit*> boxes);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int m_okPlace;
};

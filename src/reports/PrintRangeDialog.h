#pragma once

#include "core/registers/SheetRequest.h"

#include <QDialog>

// What the registers' "Select Data to Print" dialogs share: the register hands the dialog the request
// for its sheet; OK checks the chosen range (when there is one), adds it to the request and opens the
// print window over the dialog with it, and the dialog closes once the print window has; Cancel
// closes it; "Printer Setup" sets up the shared printer; F1 opens the dialog's help.
class PrintRangeDialog : public QDialog {
    Q_OBJECT
public:
    void cmdOK_Click();
    void cmdCancel_Click();
    void cmdSetup_Click();

protected:
    // okPlace: the place code under which OK reports a failure.
    PrintRangeDialog(int okPlace, QWidget* parent, core::SheetRequest request);

    // The register's request, without a range.
    const core::SheetRequest& request() const { return m_request; }
    // True when the whole list is to be printed, without a range to check.
    virtual bool printsAll() const = 0;
    // Checks the typed range and puts it in the request; a refusal has told the user and put the
    // focus in the box to correct.
    virtual bool rangeAccepted(core::SheetRequest& request) = 0;

private:
    int m_okPlace;
    core::SheetRequest m_request;
};

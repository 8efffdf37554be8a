#include "reports/PrintRangeDialog.h"

#include "core/procedures/ErrorPrompt.h"
#include "core/procedures/Procedures.h"
#include "core/registers/WindowRegistry.h"
#include "platform/ui/Printing.h"

PrintRangeDialog::PrintRangeDialog(int okPlace, QWidget* parent, core::SheetRequest request)
    : QDialog(parent), m_okPlace(okPlace), m_request(std::move(request)) {
    core::AddHelpKey(this);
}

void PrintRangeDialog::cmdSetup_Click() {
    ui::printerSetup(this, ui::sharedPrinter());
}

void PrintRangeDialog::cmdCancel_Click() {
    reject();
}

// A refused range leaves the dialog open with the focus in the box concerned; an accepted one opens
// the print window over the dialog, which closes when the print window has.
void PrintRangeDialog::cmdOK_Click() {
    bool printed = false;
    core::runSteps(m_okPlace, [&](core::Steps&) {
        core::SheetRequest request = m_request;
        request.selectedRange = !printsAll();
        if (request.selectedRange && !rangeAccepted(request))
            return;
        core::openWindow(core::window::Print, this, request);
        printed = true;
    });
    if (printed)
        accept();
}

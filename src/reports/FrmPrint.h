#pragma once

#include "core/registers/SheetRequest.h"
#include "platform/document/Document.h"
#include "reports/ReportDocument.h"

#include <QDialog>

class QLabel;
class QPushButton;

// The print window, opened over the register, list or print range dialog that hands it the request
// for its sheet: it builds the sheet into its document tx1, showing the progress with a Cancel
// button, prints it page by page with a page-number footer and closes. The work runs once, when the
// window is first shown. Cancel, the close box and Esc stop the build; a stopped build prints
// nothing. The data file is read through the opener's connection, and what the sheet holds of it is
// let go when the build ends. The chart prints itself, with the print window's progress and Cancel.
class FrmPrint : public QDialog, public reports::BuildMonitor {
    Q_OBJECT
public:
    FrmPrint(QWidget* opener, core::SheetRequest request);

    QLabel* lblFlood = nullptr;
    QLabel* lblPC = nullptr;
    QPushButton* cmdCancel = nullptr;
    doc::Document tx1;

    void cmdCancel_Click();

    void showProgress(double percent) override;
    bool stopRequested() const override { return m_stop; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void Form_Load();
    void Form_Activate();
    void SetUpFooter();
    reports::Build buildReport();
    reports::Build buildPeriodSheet();
    void PrintDocument();
    void AddPageNumberFooter();

    core::SheetRequest m_request;
    bool m_started = false;
    bool m_building = false;
    bool m_stop = false;
};

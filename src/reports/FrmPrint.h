#pragma once

#include "platform/document/Document.h"
#include "reports/ReportDocument.h"

#include <QDialog>
#include <functional>

class QLabel;
class QPushButton;

// The print window, opened over the register or list whose data the sheet is made of (g_Mode names
// the kind): it builds the sheet that g_Mode names into its document tx1, showing the progress
// with a Cancel button, prints it page by page with a page-number footer and closes. The work runs once,
// when the window is first shown. Cancel, the close box and Esc stop the build; a stopped build
// prints nothing. The data file is read through the opener's connection, and what the sheet holds of
// it is let go when the build ends.
class FrmPrint : public QDialog, public reports::BuildMonitor {
    Q_OBJECT
public:
    explicit FrmPrint(QWidget* opener);

    // The chart print of kind "GRAPH": prints the chart on the shared printer, reporting its progress
    // to the print window. Until one is set, a "GRAPH" request prints nothing.
    using ChartPrint = std::function<void(QWidget* opener, ui::PrintProgress& progress)>;
    static void setChartPrint(ChartPrint print);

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

    QWidget* m_opener;
    bool m_started = false;
    bool m_building = false;
    bool m_stop = false;
};

/*
 * Runs one print job behind a progress window: the first showing queues Form_Activate, which has
 * the sheet built into tx1, prints it if the build ends as Done without a stop, and closes the
 * window. buildReport picks the report function by the request's kind and copies over the fields
 * it needs. The report functions get the window itself as their monitor, to show progress and to
 * ask about a stop. Cancelling only raises m_stop, while m_building keeps the window open until
 * Form_Activate closes it.
 */
#include "reports/FrmPrint.h"

#include "core/globals.h"
#include "core/procedures/ErrorPrompt.h"
#include "core/settings/CurrentRules.h"
#include "platform/text/Text.h"
#include "platform/ui/Ui.h"
#include "reports/PeriodReport.h"
#include "reports/RecountReport.h"
#include "reports/SlideReport.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <algorithm>

namespace {

// A page must be strictly wider than this to be printed landscape; 210 mm is just under 11906
// twips, so upright A4 stays portrait.
constexpr int A4WidthTwips = 11907;
constexpr int FooterDistance = 567;
constexpr int FloodLeft = 16;
constexpr int FloodTop = 18;
constexpr int FloodWidth = 296;
constexpr int FloodHeight = 22;

} // namespace

FrmPrint::FrmPrint(QWidget* opener, core::SheetRequest request)
    : QDialog(opener), m_request(std::move(request)) {
    setObjectName(QStringLiteral("FrmPrint"));
    setWindowTitle(QStringLiteral("Printing Data"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(FloodLeft * 2 + FloodWidth, 104);

    lblFlood = new QLabel(this);
    lblFlood->setObjectName(QStringLiteral("lblFlood"));
    lblFlood->setAutoFillBackground(true);
    QPalette flood = lblFlood->palette();
    flood.setColor(QPalette::Window, QColor(0, 192, 192));
    lblFlood->setPalette(flood);
    lblFlood->setGeometry(FloodLeft, FloodTop, 1, FloodHeight);

    // Created after the bar and over the same area, so the percentage is drawn on top of the
    // growing colour.
    lblPC = new QLabel(QStringLiteral("0%"), this);
    lblPC->setObjectName(QStringLiteral("lblPC"));
    lblPC->setAlignment(Qt::AlignCenter);
    lblPC->setFrameShape(QFrame::Panel);
    lblPC->setFrameShadow(QFrame::Sunken);
    lblPC->setGeometry(FloodLeft, FloodTop, FloodWidth, FloodHeight);

    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    cmdCancel->setGeometry((width() - 88) / 2, 60, 88, 28);
    // Without this, Enter would press Cancel, as it is the dialog's only button.
    cmdCancel->setAutoDefault(false);
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });

    Form_Load();
}

void FrmPrint::Form_Load() {
    ui::centreOnScreen(this);
    SetUpFooter();
}

void FrmPrint::SetUpFooter() {
    // The footer is only switched on here; its text waits for AddPageNumberFooter, when the number
    // of pages is known.
    tx1.setFooter(true, FooterDistance);
}

void FrmPrint::cmdCancel_Click() {
    // The flag is never cleared, so a stop asked for at any moment before printing starts keeps
    // the sheet from being printed.
    m_stop = true;
}

void FrmPrint::showProgress(double percent) {
    // Values outside 0 to 100 are cut off, so the bar stays within the label. At 25 it is 296 * 25
    // / 100 = 74 pixels wide; at 0 it keeps one pixel.
    const double done = std::clamp(percent, 0.0, 100.0);
    lblPC->setText(text::general(static_cast<double>(text::cLng(done))) + QStringLiteral("% complete"));
    lblFlood->resize(std::max(1, static_cast<int>(lblPC->width() * done / 100.0)), lblFlood->height());
}

// The window is activated again after every message box it shows; the work runs at the first showing
// only.
void FrmPrint::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!m_started) {
        // Set before the timer fires, so a second showing cannot queue the work again. The zero
        // delay lets this event finish before the long build begins.
        m_started = true;
        QTimer::singleShot(0, this, [this] { Form_Activate(); });
    }
}

void FrmPrint::closeEvent(QCloseEvent* event) {
    // The window must outlast the build, which writes to tx1 and calls back into the window, so a
    // close request is turned into a stop.
    if (m_building) {
        cmdCancel_Click();
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void FrmPrint::reject() {
    if (m_building)
        cmdCancel_Click();
    else
        QDialog::reject();
}

void FrmPrint::Form_Activate() {
    m_building = true;
    // Starts as Stopped, so a build that throws inside its step leaves nothing to print.
    reports::Build result = reports::Build::Stopped;
    core::runSteps(core::place::FrmPrint_Form_Activate,
                   [&](core::Steps& step) { step([&] { result = buildReport(); }); });
    if (result == reports::Build::Done && !m_stop)
        PrintDocument();
    // The flag stays true through the printing as well, so the window cannot be closed under the
    // running job.
    m_building = false;
    ui::setHourglass(false);
    accept();
}

reports::Build FrmPrint::buildReport() {
    const QString kind = core::sheetName(m_request.kind);
    switch (m_request.kind) {
    case core::Sheet::Chart:
        if (m_request.printChart)
            m_request.printChart(*this, [this] { return m_stop; });
        return reports::Build::Stopped; // the chart prints itself; there is no document to print
    case core::Sheet::ReferenceSlide:
    case core::Sheet::TestSlide: {
        // A missing source throws up to the step in Form_Activate, where the result then stays
        // Stopped.
        if (!m_request.database)
            throw err::AppError(err::ObjectInvalid);
        reports::SlideSheetRequest request;
        request.kind = kind;
        request.database = m_request.database;
        request.slideNo = m_request.slideNo;
        request.initialCounts = m_request.initialCounts;
        request.rules = core::currentRuleSettings();
        request.heading = reports::HeadingDetails::of(m_request);
        return reports::PrintSlideReport(tx1, request, *this);
    }
    case core::Sheet::RecountRegister: {
        if (!m_request.rows)
            throw err::AppError(err::ObjectInvalid);
        reports::RecountSheetRequest request;
        request.rows = m_request.rows;
        request.selectedDates = m_request.selectedRange;
        request.from = m_request.from;
        request.to = m_request.to;
        request.company = m_request.company;
        request.rulesName = m_request.rulesName;
        request.allCounters = m_request.allCounters;
        request.counterName = m_request.counterName;
        return reports::PrintRecountRegister(tx1, request, *this);
    }
    case core::Sheet::CounterPerformance:
    case core::Sheet::TrendAnalysis:
        return buildPeriodSheet();
    case core::Sheet::None:
        break;
    }
    return reports::Build::Stopped;
}

// The counter and trend sheets, opened from their register through the print range dialog.
reports::Build FrmPrint::buildPeriodSheet() {
    if (!m_request.rows)
        throw err::AppError(err::ObjectInvalid);
    reports::PeriodSheetRequest request;
    request.rows = m_request.rows;
    request.selectedRange = m_request.selectedRange;
    request.startWeek = m_request.startWeek;
    request.startYear = m_request.startYear;
    request.endWeek = m_request.endWeek;
    request.endYear = m_request.endYear;
    request.limits = core::currentLimits();
    request.countLabel = g_CountLabel;
    request.useSlideId = g_UseSlideID;
    request.scheme = m_request.scheme;
    request.heading = reports::HeadingDetails::of(m_request);
    // Both sheets take the same request; the scheme matters only to the trend sheet, the count
    // label and the slide ID setting only to the counter sheet.
    return m_request.kind == core::Sheet::TrendAnalysis
               ? reports::PrintTrendAnalysis(tx1, request, *this)
               : reports::PrintCounterPerformance(tx1, request, *this);
}

// Prints every page of the document on the shared printer: landscape when the page is wider than A4,
// with the page-number footer. An Abort at an error prompt aborts the job, so no partial sheet is
// printed.
void FrmPrint::PrintDocument() {
    AddPageNumberFooter();
    ui::PrintJob job(this, core::sheetName(m_request.kind), g_DataFolder,
                     tx1.pageWidth() > A4WidthTwips ? QPageLayout::Landscape : QPageLayout::Portrait);
    core::runSteps(core::place::PrintDocument, [&](core::Steps& step) {
        bool started = false;
        step([&] { started = job.begin(); });
        if (!started)
            return;
        const int pages = tx1.pageCount();
        for (int page = 1; page <= pages; ++page) {
            step([&] {
                // The job opens on its first page, so a document of three pages needs two calls.
                if (page > 1)
                    job.newPage();
                tx1.renderPage(job.painter(), page);
            });
        }
        step([&] { job.finish(); });
    });
}

void FrmPrint::AddPageNumberFooter() {
    tx1.editFooter();
    tx1.setAlignment(doc::AlignCentre);
    tx1.setPoints(10);
    tx1.insertText(QStringLiteral("Page "));
    tx1.insertPageNumberField();
    // The total goes in as plain text, fixed at this moment, while the page number is a field,
    // giving "Page 2 of 5" on the second of five pages. This must therefore run after the sheet is
    // complete.
    tx1.insertText(QStringLiteral(" of ") + text::general(static_cast<double>(tx1.pageCount())));
    tx1.editMainText();
}

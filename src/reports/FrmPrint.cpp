#include "reports/FrmPrint.h"

#include "core/globals.h"
#include "core/procedures/ErrorPrompt.h"
#include "platform/grid/DataControl.h"
#include "platform/text/Text.h"
#include "platform/ui/Ui.h"
#include "recount_trend/FrmRecountData.h"
#include "reports/FrmDataPrint.h"
#include "reports/FrmRecDataPrint.h"
#include "reports/PeriodReport.h"
#include "reports/RecountReport.h"
#include "reports/SlideReport.h"
#include "slides/FrmRefSlides.h"
#include "slides/FrmTestSlides.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <algorithm>

namespace {

constexpr int A4WidthTwips = 11907;
constexpr int FooterDistance = 567;
constexpr int FloodLeft = 16;
constexpr int FloodTop = 18;
constexpr int FloodWidth = 296;
constexpr int FloodHeight = 22;

FrmPrint::ChartPrint& chartPrint() {
    static FrmPrint::ChartPrint print;
    return print;
}

// The rules a register shows, as its rules list names them ("(All)" included).
QString rulesShown(const QWidget* registerWindow) {
    const auto* rules = registerWindow->findChild<QComboBox*>(QStringLiteral("cmbRules"));
    return rules && !rules->currentText().isEmpty() ? rules->currentText() : g_RulesName;
}

} // namespace

void FrmPrint::setChartPrint(ChartPrint print) {
    chartPrint() = std::move(print);
}

FrmPrint::FrmPrint(QWidget* opener) : QDialog(opener), m_opener(opener) {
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

    lblPC = new QLabel(QStringLiteral("0%"), this);
    lblPC->setObjectName(QStringLiteral("lblPC"));
    lblPC->setAlignment(Qt::AlignCenter);
    lblPC->setFrameShape(QFrame::Panel);
    lblPC->setFrameShadow(QFrame::Sunken);
    lblPC->setGeometry(FloodLeft, FloodTop, FloodWidth, FloodHeight);

    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    cmdCancel->setGeometry((width() - 88) / 2, 60, 88, 28);
    cmdCancel->setAutoDefault(false);
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });

    Form_Load();
}

void FrmPrint::Form_Load() {
    ui::centreOnScreen(this);
    SetUpFooter();
}

void FrmPrint::SetUpFooter() {
    tx1.setFooter(true, FooterDistance);
}

void FrmPrint::cmdCancel_Click() {
    g_ModalFlag = ModalTrue;
    m_stop = true;
}

void FrmPrint::showProgress(double percent) {
    const double done = std::clamp(percent, 0.0, 100.0);
    lblPC->setText(text::general(static_cast<double>(text::cLng(done))) + QStringLiteral("% complete"));
    lblFlood->resize(std::max(1, static_cast<int>(lblPC->width() * done / 100.0)), lblFlood->height());
}

// The window is activated again after every message box it shows; the work runs at the first showing
// only.
void FrmPrint::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!m_started) {
        m_started = true;
        QTimer::singleShot(0, this, [this] { Form_Activate(); });
    }
}

void FrmPrint::closeEvent(QCloseEvent* event) {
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
    reports::Build result = reports::Build::Stopped;
    core::runSteps(core::place::FrmPrint_Form_Activate,
                   [&](core::Steps& step) { step([&] { result = buildReport(); }); });
    if (result == reports::Build::Done && !m_stop)
        PrintDocument();
    m_building = false;
    ui::setHourglass(false);
    g_ModalFlag = ModalFalse;
    accept();
}

reports::Build FrmPrint::buildReport() {
    if (g_Mode == QStringLiteral("GRAPH")) {
        if (chartPrint())
            chartPrint()(m_opener, *this);
        return reports::Build::Stopped; // the chart prints itself; there is no document to print
    }
    if (g_Mode == QStringLiteral("REF") || g_Mode == QStringLiteral("TEST")) {
        reports::SlideSheetRequest request;
        request.kind = g_Mode;
        request.slideNo = g_SlideNo;
        request.rules = core::RuleSettings::fromGlobals();
        request.heading = reports::HeadingDetails::fromGlobals(g_Mode);
        if (auto* bank = qobject_cast<FrmRefSlides*>(m_opener); bank && g_Mode == QStringLiteral("REF")) {
            request.database = bank->Data1->database();
            if (bank->Data1->hasCurrentRecord())
                request.initialCounts = bank->Data1->recordset()->value(QStringLiteral("InitialCounts"));
        } else if (auto* list = qobject_cast<FrmTestSlides*>(m_opener)) {
            request.database = list->Data1->database();
        }
        if (!request.database)
            throw err::AppError(err::ObjectInvalid);
        return reports::PrintSlideReport(tx1, request, *this);
    }
    if (g_Mode == QStringLiteral("RECOUNT")) {
        auto* dialog = qobject_cast<FrmRecDataPrint*>(m_opener);
        auto* recounts = dialog ? qobject_cast<FrmRecountData*>(dialog->parentWidget()) : nullptr;
        if (!recounts || !recounts->Data1->recordset())
            throw err::AppError(err::ObjectInvalid);
        reports::RecountSheetRequest request;
        request.rows = recounts->Data1->recordset();
        request.selectedDates = dialog->OptSelected->isChecked();
        request.from = dialog->fromDate();
        request.to = dialog->toDate();
        request.company = g_Headings[0];
        request.rulesName = rulesShown(recounts);
        request.allCounters = recounts->CmbCounter->currentText() == QStringLiteral("(All)");
        request.counterName = g_CounterName;
        return reports::PrintRecountRegister(tx1, request, *this);
    }
    if (g_Mode == QStringLiteral("COUNT") || g_Mode == QStringLiteral("TREND"))
        return buildPeriodSheet();
    return reports::Build::Stopped;
}

// The counter and trend sheets, opened from their register through the print range dialog.
reports::Build FrmPrint::buildPeriodSheet() {
    auto* dialog = qobject_cast<FrmDataPrint*>(m_opener);
    QWidget* registerWindow = dialog ? dialog->parentWidget() : nullptr;
    auto* data =
        registerWindow ? registerWindow->findChild<grid::DataControl*>(QStringLiteral("Data1")) : nullptr;
    if (!data || !data->recordset())
        throw err::AppError(err::ObjectInvalid);
    const bool trend = g_Mode == QStringLiteral("TREND");
    reports::PeriodSheetRequest request;
    request.rows = data->recordset();
    request.selectedRange = dialog->OptSelected->isChecked();
    request.startWeek = g_StartWeek.toString();
    request.startYear = g_StartYear.toString();
    request.endWeek = g_EndWeek.toString();
    request.endYear = g_EndYear.toString();
    request.limits = core::LimitValues::fromGlobals();
    request.countLabel = g_CountLabel;
    request.useSlideId = g_UseSlideID;
    if (const auto* schemes = registerWindow->findChild<QComboBox*>(QStringLiteral("cmbSchemes")))
        request.scheme = schemes->currentText();
    request.heading = reports::HeadingDetails::fromGlobals(g_Mode, request.scheme);
    request.heading.rulesName = rulesShown(registerWindow);
    return trend ? reports::PrintTrendAnalysis(tx1, request, *this)
                 : reports::PrintCounterPerformance(tx1, request, *this);
}

// Prints every page of the document on the shared printer: landscape when the page is wider than A4,
// with the page-number footer. An Abort at an error prompt aborts the job, so no partial sheet is
// printed.
void FrmPrint::PrintDocument() {
    AddPageNumberFooter();
    ui::PrintJob job(this, g_Mode, g_DataFolder,
                     tx1.pageWidth() > A4WidthTwips ? QPageLayout::Landscape : QPageLayout::Portrait);
    core::runSteps(core::place::PrintDocument, [&](core::Steps& step) {
        bool started = false;
        step([&] { started = job.begin(); });
        if (!started)
            return;
        const int pages = tx1.pageCount();
        for (int page = 1; page <= pages; ++page) {
            step([&] {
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
    tx1.insertText(QStringLiteral(" of ") + text::general(static_cast<double>(tx1.pageCount())));
    tx1.editMainText();
}

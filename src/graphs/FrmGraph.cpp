/*
 * Shows a counter's control chart in a modal window and sends the same chart to the printer, the
 * clipboard or a bitmap file. The rows are loaded once while the window is built. After that,
 * resizes start a one-shot timer that redraws them on screen, while copying, saving and bitmap
 * printing draw them into an off-screen picture. The drawing code is shared: settings are read
 * from the globals before each drawing, and the screen and picture drawings write the point range
 * they settled on back to them. Both walk the one row set m_data, so m_drawing keeps them from
 * overlapping.
 */
#include "graphs/FrmGraph.h"

#include "core/globals.h"
#include "core/procedures/ErrorPrompt.h"
#include "core/procedures/Procedures.h"
#include "core/registers/WindowRegistry.h"
#include "graphs/FrmSetPoints.h"
#include "platform/canvas/PictureBox.h"
#include "platform/canvas/PrinterSurface.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/files/Files.h"
#include "platform/grid/DataControl.h"
#include "platform/text/Text.h"
#include "platform/ui/Printing.h"
#include "platform/ui/Ui.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QVBoxLayout>

namespace graphs {

std::unique_ptr<db::Recordset> GraphDataSet(grid::DataControl& registerData, core::GraphKind kind,
                                            bool allowOutOfOrder) {
    // The register's query becomes a subquery so that the sort can be laid over it whatever it
    // contains; its parameters are passed along because the inner text still needs them. A trend
    // chart takes the clone below even when the flag is set.
    if (kind == core::GraphKind::CounterPerformance && allowOutOfOrder) {
        return registerData.database()->openRecordset(
            QStringLiteral("Select * from (") + registerData.recordSource() +
                QStringLiteral(") order by year(datecounted),weekno,countno"),
            db::OpenKind::Snapshot, registerData.recordSourceParams());
    }
    return registerData.recordset()->clone();
}

void registerWindows() {
    core::registerWindow(core::window::Graph, [](QWidget* opener, const core::GraphRequest& request) {
        // The window's constructor dereferences request.data, so a request without rows is dropped
        // here and no window opens.
        if (!request.data || !request.data->recordset())
            return;
        FrmGraph window(request, opener);
        ui::showModal(&window);
    });
}

} // namespace graphs

namespace {

constexpr int GraphHelpContext = 210;
// The off-screen picture: twice the A4 landscape page the chart is laid out for.
constexpr double PictureWidthTwips = 33680;
// PrintPictureFitted gets these same two numbers and keeps their ratio, 33680 / 23814 or about
// 1.414, on the paper.
constexpr double PictureHeightTwips = 23814;

// The print window's progress, as the printed chart reports it.
class PrintWindowProgress : public graphs::PrintProgress {
public:
    // Both arguments are held by reference, so this object may live no longer than the print call
    // that made it.
    PrintWindowProgress(ui::PrintProgress& window, const std::function<bool()>& stop)
        : m_window(window), m_stop(stop) {}
    void started() override {}
    void showProgress(double percent) override { m_window.showProgress(percent); }
    bool cancelled() const override { return m_stop(); }
    void finished() override {}

private:
    ui::PrintProgress& m_window;
    const std::function<bool()>& m_stop;
};

} // namespace

// The request is copied but the register's data control is held by reference, so the register must
// outlive the window.
FrmGraph::FrmGraph(const core::GraphRequest& request, QWidget* parent)
    : QDialog(parent), m_request(request), m_register(*request.data),
      m_pic2(std::make_unique<canvas::ImageSurface>(PictureWidthTwips, PictureHeightTwips)) {
    setObjectName(QStringLiteral("FrmGraph"));
    setWindowTitle(QStringLiteral("Graph of Counter Performance"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);
    core::setWindowHelp(this, GraphHelpContext);
    pic1 = new canvas::PictureBox(this);
    pic1->setObjectName(QStringLiteral("pic1"));
    pic1->setMinimumSize(1, 1);
    buildMenu();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setMenuBar(menuBar);
    layout->addWidget(pic1, 1);
    // Resizing comes in bursts: the chart is drawn once the window has settled, and any message of
    // the chart shows after the resize, never inside it.
    m_redraw.setSingleShot(true);
    // A zero interval fires on return to the event loop, and each further resize restarts the
    // timer, so a burst of ten resizes costs one drawing.
    m_redraw.setInterval(0);
    connect(&m_redraw, &QTimer::timeout, this, &FrmGraph::Form_Resize);
    connect(pic1, &canvas::PictureBox::resized, &m_redraw, qOverload<>(&QTimer::start));
    // The rows come before the first drawing, as Form_Resize returns at once without them.
    Form_Load();
    // This is the size the window goes back to when the user leaves the maximized state.
    resize(900, 600);
    setWindowState(Qt::WindowMaximized);
}

// Defined here because the header only forward-declares the recordset and the image surface, and
// unique_ptr needs the complete types to delete them.
FrmGraph::~FrmGraph() = default;

void FrmGraph::buildMenu() {
    menuBar = new QMenuBar(this);
    mnuGraph = menuBar->addMenu(QStringLiteral("&Graph Options"));
    // Entries appear in the menu in the order of the calls below; an empty key sequence gives no
    // shortcut.
    const auto item = [this](const QString& name, const QString& caption, const QKeySequence& key,
                             void (FrmGraph::*handler)()) {
        QAction* a = mnuGraph->addAction(caption);
        a->setObjectName(name);
        a->setShortcut(key);
        connect(a, &QAction::triggered, this, handler);
        return a;
    };
    const auto separator = [this](const QString& name) {
        QAction* a = mnuGraph->addSeparator();
        a->setObjectName(name);
        return a;
    };
    MnuGraphPoints = item(QStringLiteral("MnuGraphPoints"), QStringLiteral("P&oints to Display"), {},
                          &FrmGraph::MnuGraphPoints_Click);
    MnuGraphRefresh = item(QStringLiteral("MnuGraphRefresh"), QStringLiteral("&Refresh Display"), {},
                           &FrmGraph::MnuGraphRefresh_Click);
    mnuhyphen1 = separator(QStringLiteral("mnuhyphen1"));
    MnuGraphPrint = item(QStringLiteral("MnuGraphPrint"), QStringLiteral("&Print"),
                         QKeySequence(Qt::CTRL | Qt::Key_P), &FrmGraph::MnuGraphPrint_Click);
    // Looked up once, while the menu is built: a print window registered later does not enable the
    // entry of a window already open.
    MnuGraphPrint->setEnabled(core::isRegistered(core::window::Print));
    mnuprnbitmap = item(QStringLiteral("mnuprnbitmap"), QStringLiteral("Print &Bitmap"), {},
                        &FrmGraph::mnuprnbitmap_Click);
    mnuprnbitmap->setVisible(false);
    mnuPrintSetup = item(QStringLiteral("mnuPrintSetup"), QStringLiteral("Print &Setup"), {},
                         &FrmGraph::mnuPrintSetup_Click);
    mnuHyphen2 = separator(QStringLiteral("mnuHyphen2"));
    mnuGraphCopy = item(QStringLiteral("mnuGraphCopy"), QStringLiteral("Co&py to Clipboard"),
                        QKeySequence(Qt::CTRL | Qt::Key_C), &FrmGraph::mnuGraphCopy_Click);
    mnuGraphSave = item(QStringLiteral("mnuGraphSave"), QStringLiteral("Save &Image"),
                        QKeySequence(Qt::CTRL | Qt::Key_S), &FrmGraph::mnuGraphSave_Click);
    MnuGraphsep = separator(QStringLiteral("MnuGraphsep"));
    MnuGraphClose =
        item(QStringLiteral("MnuGraphClose"), QStringLiteral("&Close"), {}, &FrmGraph::MnuGraphClose_Click);
}

// Built anew for each drawing, so changes made to the globals in between take effect. The scheme
// is the one value added from the request, since fromGlobals leaves it unset.
graphs::ChartSettings FrmGraph::chartSettings() const {
    graphs::ChartSettings s = graphs::ChartSettings::fromGlobals(m_request.kind);
    s.scheme = m_request.scheme;
    return s;
}

void FrmGraph::Form_Load() {
    // Makes the first screen drawing choose a default range from the rows; that drawing sets the
    // flag again, so later ones keep the range or the user's choice.
    g_GraphRangeSet = false;
    core::runSteps(core::place::FrmGraph_Form_Load, [&](core::Steps& step) {
        const QString title = QStringLiteral("Graph of Individual Counter Performance - ") + m_request.counterName;
        if (m_request.kind == core::GraphKind::CounterPerformance) {
            setWindowTitle(title);
            // If this step fails, m_data stays null and both the screen and the picture drawing do
            // nothing.
            step([&] { m_data = graphs::GraphDataSet(m_register, m_request.kind, g_AllowOutOfOrder != 0); });
        } else {
            setWindowTitle(title + QStringLiteral(" Scheme: ") + m_request.scheme);
            step([&] { m_data = graphs::GraphDataSet(m_register, m_request.kind, false); });
        }
    });
}

// One drawing at a time: a resize while a message of the chart is up is drawn once that drawing has
// ended, unless it ended early, as the same rows would end it again with the same message.
void FrmGraph::Form_Resize() {
    // A redraw still waiting in the timer would only repeat the one about to be made.
    m_redraw.stop();
    if (!m_data)
        return;
    if (m_drawing) {
        m_resizedWhileDrawing = true;
        return;
    }
    // Stays false when an error stops the drawing before it can report, which also ends the loop
    // below.
    bool complete = false;
    // Several resizes during one drawing leave a single flag, so they cost one more pass, made at
    // the size the window has by then.
    do {
        m_resizedWhileDrawing = false;
        m_drawing = true;
        core::runSteps(core::place::FrmGraph_Form_Resize, [&](core::Steps& step) {
            step([&] { pic1->setDrawWidth(1); });
            step([&] {
                // The register's recordset goes along so that a row out of sequence can be shown
                // there. The range comes back even from a drawing that ended early, and the points
                // dialog shows it next.
                graphs::DrawPerformanceChart(*pic1, *m_data, chartSettings(), m_register.recordset(),
                                             &complete)
                    .toGlobals();
            });
        });
        m_drawing = false;
    } while (complete && m_resizedWhileDrawing);
    // Drops a resize noted during a drawing that ended early; otherwise the next drawPicture would
    // start the timer for it.
    m_resizedWhileDrawing = false;
}

void FrmGraph::MnuGraphPoints_Click() {
    FrmSetPoints points(this, m_request.kind);
    ui::showModal(&points);
    // Runs after Cancel as well; the dialog hands its result over through the range globals, not
    // through a return value.
    Form_Resize();
}

void FrmGraph::MnuGraphRefresh_Click() {
    Form_Resize();
}

void FrmGraph::MnuGraphPrint_Click() {
    core::SheetRequest request;
    request.kind = core::Sheet::Chart;
    // The callback captures this window, so it may be called only while the window exists.
    request.printChart = [this](ui::PrintProgress& progress, const std::function<bool()>& stop) {
        PrintChart(progress, stop);
    };
    core::openWindow(core::window::Print, this, request);
}

// The print reads its own copy of the rows, built as the window built its own.
void FrmGraph::PrintChart(ui::PrintProgress& progress, const std::function<bool()>& stop) {
    ui::PrintJob job(this, QStringLiteral("GRAPH"), g_DataFolder, QPageLayout::Landscape);
    canvas::PrinterSurface paper(job);
    paper.setDrawWidth(1);
    // The flag can be passed for either kind, since GraphDataSet heeds it for a counter chart
    // alone. Reading apart from m_data leaves the screen drawing's place in the rows untouched.
    std::unique_ptr<db::Recordset> rows =
        graphs::GraphDataSet(m_register, m_request.kind, g_AllowOutOfOrder != 0);
    PrintWindowProgress shown(progress, stop);
    graphs::PrintPerformanceChart(paper, *rows, chartSettings(), shown, m_register.recordset());
}

// Refuses while another drawing is under way, because both would move through m_data at once.
bool FrmGraph::drawPicture() {
    if (!m_data || m_drawing)
        return false;
    m_drawing = true;
    try {
        graphs::DrawPerformanceChart(*m_pic2, *m_data, chartSettings(), m_register.recordset()).toGlobals();
    } catch (...) {
        // Without this reset a single failed drawing would block every later one, on screen and
        // off.
        m_drawing = false;
        throw;
    }
    m_drawing = false;
    // Form_Resize only notes a resize that arrives during this drawing, so the screen is brought
    // up to date from here.
    if (m_resizedWhileDrawing)
        m_redraw.start();
    return true;
}

void FrmGraph::mnuprnbitmap_Click() {
    const ui::HourglassGuard hourglass;
    core::runSteps(core::place::FrmGraph_mnuprnbitmap_Click, [&](core::Steps& step) {
        step([&] { drawPicture(); });
        ui::PrintJob job(this, QStringLiteral("GRAPH"), g_DataFolder, QPageLayout::Landscape);
        canvas::PrinterSurface paper(job);
        bool printed = false;
        step([&] {
            printed =
                graphs::PrintPictureFitted(paper, m_pic2->image(), PictureWidthTwips, PictureHeightTwips);
        });
        // PrintPictureFitted begins the document but leaves it open, so it is ended here, and only
        // if it was begun.
        if (printed)
            step([&] { paper.endDoc(); });
    });
}

void FrmGraph::mnuPrintSetup_Click() {
    try {
        ui::printerSetup(this, ui::sharedPrinter());
    } catch (...) {
        // A failed printer set-up changes nothing.
    }
}

void FrmGraph::mnuGraphCopy_Click() {
    const ui::HourglassGuard hourglass;
    core::runSteps(core::place::FrmGraph_mnuGraphCopy_Click, [&](core::Steps& step) {
        bool drawn = false;
        step([&] { drawn = drawPicture(); });
        // The clipboard is cleared only once there is a new picture, so a refused drawing leaves
        // its contents alone.
        if (!drawn)
            return;
        step([&] {
            QClipboard* clipboard = QGuiApplication::clipboard();
            clipboard->clear();
            clipboard->setImage(m_pic2->image());
        });
    });
}

void FrmGraph::mnuGraphSave_Click() {
    SaveGraphImage();
}

// The bitmap is streamed into a work file beside the chosen file and put in its place whole.
void FrmGraph::SaveGraphImage() {
    const QString path =
        ui::getSaveAsFileName(this, g_DataFolder, QStringLiteral("Bitmap (*.bmp)"), QStringLiteral("bmp"));
    if (path.isEmpty())
        return;
    try {
        ui::HourglassGuard hourglass;
        // A refused drawing is turned into an error so that it reaches the same message as a
        // failed write.
        if (!drawPicture())
            throw err::AppError(err::InvalidUseOfNull);
        files::removeWorkFiles(QFileInfo(path).absolutePath());
        files::WorkFile out(path);
        // Throwing here skips the commit, so the chosen file is not replaced by a partly written
        // bitmap.
        if (!m_pic2->image().save(&out, "BMP"))
            throw err::AppError(err::FileAccess);
        out.commit();
    } catch (...) {
        ui::msgBox(QStringLiteral("Unable to save image file: ") + path);
        return;
    }
    ui::tellFileNotices();
    ui::msgBox(QStringLiteral("Image Saved!"), ui::Buttons::OK, ui::Icon::Information,
               QStringLiteral("Save Image"));
}

void FrmGraph::MnuGraphClose_Click() {
    close();
}

/*
 * Draws on the page of a print job and tracks with m_printing whether that job is under way. The
 * painter is available only between begin() and endDoc() or abort(), while sizes come from the
 * printer's page layout and can be read earlier.
 */
#include "platform/canvas/PrinterSurface.h"

#include "platform/errors/AppError.h"
#include "platform/ui/Printing.h"

#include <QPainter>
#include <QPrinter>

namespace canvas {

namespace {
constexpr double TwipsPerMillimetre = 1440 / 25.4;
}

PrinterSurface::PrinterSurface(ui::PrintJob& job) : m_job(job) {
    setScaleTwips();
}

PrinterSurface::~PrinterSurface() {
    if (m_printing)
        abort();
}

QPrinter& PrinterSurface::printer() const {
    return m_job.printer();
}

void PrinterSurface::setOrientation(QPageLayout::Orientation orientation) {
    m_job.setOrientation(orientation);
}

double PrinterSurface::outerWidth() const {
    return printer().pageLayout().fullRect(QPageLayout::Millimeter).width() * TwipsPerMillimetre;
}

double PrinterSurface::outerHeight() const {
    return printer().pageLayout().fullRect(QPageLayout::Millimeter).height() * TwipsPerMillimetre;
}

bool PrinterSurface::begin() {
    // A call while the job is running returns true and starts nothing.
    if (!m_printing) {
        if (!m_job.begin())
            return false;
        m_job.painter().setRenderHint(QPainter::TextAntialiasing);
        m_printing = true;
    }
    return true;
}

// Called again after a failed end (Retry at the error prompt), the job tries its end again.
void PrinterSurface::endDoc() {
    // Cleared before finish(), so that if finish() throws, the destructor does not abort the job.
    m_printing = false;
    m_job.finish();
}

void PrinterSurface::abort() {
    m_printing = false;
    m_job.abort();
}

QPaintDevice* PrinterSurface::device() const {
    return &printer();
}

QPainter& PrinterSurface::painter() {
    if (!m_printing)
        throw err::AppError(err::PrinterError);
    return m_job.painter();
}

// The printable area in device pixels, whether or not the printer paints on the full page.
QRect PrinterSurface::paintRect() const {
    const QPageLayout layout = printer().pageLayout();
    const int dpi = printer().resolution();
    const QRect paint = layout.paintRectPixels(dpi);
    // Without full-page mode the painter's origin already lies at the printable corner, so the
    // offset is 0, 0; in full-page mode it lies at the paper's corner and the margins must be
    // added.
    return printer().fullPage() ? paint : QRect(QPoint(0, 0), paint.size());
}

QSize PrinterSurface::pixelSize() const {
    return paintRect().size();
}

QPointF PrinterSurface::pixelOrigin() const {
    return paintRect().topLeft();
}

void PrinterSurface::clearDevice(const QColor&) {}

} // namespace canvas

#include "platform/canvas/PrinterSurface.h"

#include "platform/errors/AppError.h"

#include <QFile>
#include <QPainter>
#include <QPrinter>

namespace canvas {

namespace {
constexpr double TwipsPerMillimetre = 1440 / 25.4;
}

PrinterSurface::PrinterSurface(QPrinter& printer) : m_printer(printer) {
    setScaleTwips();
}

PrinterSurface::~PrinterSurface() {
    abort();
}

void PrinterSurface::setOrientation(QPageLayout::Orientation orientation) {
    m_printer.setPageOrientation(orientation);
}

double PrinterSurface::outerWidth() const {
    return m_printer.pageLayout().fullRect(QPageLayout::Millimeter).width() * TwipsPerMillimetre;
}

double PrinterSurface::outerHeight() const {
    return m_printer.pageLayout().fullRect(QPageLayout::Millimeter).height() * TwipsPerMillimetre;
}

void PrinterSurface::endDoc() {
    if (m_painter) {
        m_painter->end();
        m_painter.reset();
    }
}

// A printer that cannot abort its job (Qt's PDF output) has its file removed, so that no partial page
// remains of an aborted job.
void PrinterSurface::abort() {
    if (m_painter) {
        const bool aborted = m_printer.abort();
        m_painter->end();
        m_painter.reset();
        if (!aborted && !m_printer.outputFileName().isEmpty())
            QFile::remove(m_printer.outputFileName());
    }
}

QPaintDevice* PrinterSurface::device() const {
    return &m_printer;
}

QPainter& PrinterSurface::painter() {
    if (!m_painter) {
        auto p = std::make_unique<QPainter>();
        if (!p->begin(&m_printer))
            throw err::AppError(err::PrinterError);
        p->setRenderHint(QPainter::TextAntialiasing);
        m_painter = std::move(p);
    }
    return *m_painter;
}

QSize PrinterSurface::pixelSize() const {
    return {m_printer.width(), m_printer.height()};
}

void PrinterSurface::clearDevice(const QColor&) {}

} // namespace canvas

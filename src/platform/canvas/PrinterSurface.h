#pragma once

#include "platform/canvas/Surface.h"

#include <QPageLayout>

class QPrinter;

namespace ui {
class PrintJob;
}

namespace canvas {

// The printer as a drawing surface, over a print job of the shared printer. The user scale covers
// the printable area of the page; the outer size is the paper's. The job holds one page: begin()
// starts it, endDoc() sends it to the printer (or puts the PDF in place), abort() throws it away.
// The printer offers no clearing.
class PrinterSurface : public Surface {
public:
    explicit PrinterSurface(ui::PrintJob& job);
    // A job begun and neither ended nor aborted is aborted.
    ~PrinterSurface() override;

    // Before the job begins.
    void setOrientation(QPageLayout::Orientation orientation);
    // The paper in twips.
    double outerWidth() const override;
    double outerHeight() const override;

    // Starts the job; false when the user cancelled the PDF file's name. Errors throw err::AppError.
    bool begin();
    bool printing() const { return m_printing; }
    void endDoc();
    void abort();

protected:
    QPaintDevice* device() const override;
    QPainter& painter() override;
    QSize pixelSize() const override;
    QPointF pixelOrigin() const override;
    void clearDevice(const QColor& back) override;

private:
    QPrinter& printer() const;
    QRect paintRect() const;

    ui::PrintJob& m_job;
    bool m_printing = false;
};

} // namespace canvas

#pragma once

#include "platform/canvas/Surface.h"

#include <QPageLayout>
#include <memory>

class QPrinter;

namespace canvas {

// The printer as a drawing surface. The print job begins with the first thing drawn and holds one
// page; endDoc() sends it to the printer, abort() throws it away. The printer offers no clearing.
class PrinterSurface : public Surface {
public:
    explicit PrinterSurface(QPrinter& printer);
    // Ends the job as abort() does when neither was called.
    ~PrinterSurface() override;

    // Before anything is drawn.
    void setOrientation(QPageLayout::Orientation orientation);
    // The paper in twips.
    double outerWidth() const override;
    double outerHeight() const override;

    // True once the print job has begun.
    bool printing() const { return bool(m_painter); }
    void endDoc();
    void abort();

protected:
    QPaintDevice* device() const override;
    QPainter& painter() override;
    QSize pixelSize() const override;
    void clearDevice(const QColor& back) override;

private:
    QPrinter& m_printer;
    std::unique_ptr<QPainter> m_painter;
};

} // namespace canvas

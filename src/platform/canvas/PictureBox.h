#pragma once

#include "platform/canvas/Surface.h"

#include <QWidget>

namespace canvas {

// A picture box: a persistent image the size of the widget, shown by repainting the widget from the
// image. The drawing survives repaints; it is lost only when the box changes size, which it tells
// through resized() so that its owner draws again.
class PictureBox : public QWidget, public ImageSurface {
    Q_OBJECT
public:
    explicit PictureBox(QWidget* parent = nullptr);

signals:
    void resized();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void drawn() override;
};

} // namespace canvas

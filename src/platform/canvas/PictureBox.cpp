/*
 * Keeps the image at the widget's size and copies exposed parts of it to the screen, while drawing
 * calls change only the image and schedule a repaint.
 */
#include "platform/canvas/PictureBox.h"

#include <QPainter>
#include <QResizeEvent>

namespace canvas {

namespace {
constexpr double TwipsPerPixel = 1440 / ImageSurface::PixelsPerInch;
}

PictureBox::PictureBox(QWidget* parent) : QWidget(parent), ImageSurface(TwipsPerPixel, TwipsPerPixel) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setBackColor(palette().color(QPalette::Base));
    setForeColor(palette().color(QPalette::Text));
    clear();
}

void PictureBox::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    ImageSurface::setSizeTwips(event->size().width() * TwipsPerPixel, event->size().height() * TwipsPerPixel);
    // Emitted last, so that an owner drawing in its handler meets the new image size.
    emit resized();
}

void PictureBox::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.drawImage(event->rect(), image(), event->rect());
}

void PictureBox::drawn() {
    update();
}

} // namespace canvas

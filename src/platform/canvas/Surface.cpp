/*
 * Maps user coordinates to device pixels and paints through the QPainter that a subclass supplies.
 * A drawing call paints with the current colours, width and font, appends a Call if a recording is
 * set, and ends with drawn(). The scale is either set by the user or in twips, the latter worked
 * out from the device's size at each use. ImageSurface paints on a QImage with a painter that
 * opens at the first drawing and is closed before the image is handed out, refilled or replaced.
 */
#include "platform/canvas/Surface.h"

#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>
#include <cmath>

namespace canvas {

namespace {
constexpr double TwipsPerInch = 1440;

// A face the machine lacks is drawn in one it has; "Small Fonts" is a small sans face.
void substituteMissingFaces() {
    // The static's initialiser runs once per process, so further surfaces do not add the
    // substitution again.
    static const bool done = [] {
        QFont::insertSubstitution(QStringLiteral("Small Fonts"), QStringLiteral("Liberation Sans"));
        return true;
    }();
    Q_UNUSED(done);
}
} // namespace

Surface::Surface() {
    substituteMissingFaces();
}

Surface::~Surface() = default;

void Surface::setScale(double x1, double y1, double x2, double y2) {
    m_twips = false;
    m_left = x1;
    m_top = y1;
    // The extents keep their sign, so an axis may run backwards: after setScale(0, 100, 10, 0) the
    // height is -100, and y = 75 lands at (75 - 100) / -100 = 0.25 of the way down.
    m_width = x2 - x1;
    m_height = y2 - y1;
}

void Surface::setScaleTwips() {
    m_twips = true;
    m_left = 0;
    m_top = 0;
}

double Surface::scaleWidth() const {
    // In twips mode the width follows the device: 960 pixels at 96 dpi give 14400.
    return m_twips ? pixelSize().width() * TwipsPerInch / device()->logicalDpiX() : m_width;
}

double Surface::scaleHeight() const {
    return m_twips ? pixelSize().height() * TwipsPerInch / device()->logicalDpiY() : m_height;
}

double Surface::outerWidth() const {
    return pixelSize().width() * TwipsPerInch / device()->logicalDpiX();
}

double Surface::outerHeight() const {
    return pixelSize().height() * TwipsPerInch / device()->logicalDpiY();
}

QPointF Surface::toDevice(double x, double y) const {
    const QSize px = pixelSize();
    const double w = scaleWidth(), h = scaleHeight();
    // An empty scale would divide by zero; points then map to 0, 0.
    if (w == 0 || h == 0)
        return {};
    return pixelOrigin() + QPointF((x - m_left) / w * px.width(), (y - m_top) / h * px.height());
}

double Surface::pixelsPerXUnit() const {
    const double w = scaleWidth();
    // The absolute value keeps the factor positive on an x axis that runs backwards.
    return w == 0 ? 0 : pixelSize().width() / std::abs(w);
}

QFont Surface::font() const {
    QFont f(m_fontName);
    // QFont accepts only point sizes above zero.
    f.setPointSizeF(m_fontSize > 0 ? m_fontSize : 1);
    f.setBold(m_bold);
    return f;
}

// A line width counts screen pixels (1/96 inch) on every device, so that a printed line of width 1
// is as plain on paper as on the screen.
QPen Surface::pen(const QColor& colour) const {
    QPen pen(colour);
    // On a 600 dpi printer a width of 1 becomes 600 / 96 = 6.25 device pixels.
    pen.setWidthF(m_drawWidth * device()->logicalDpiX() / ImageSurface::PixelsPerInch);
    pen.setStyle(m_style == LineStyle::Dash ? Qt::DashLine : Qt::SolidLine);
    return pen;
}

void Surface::prepare(QPainter& p, bool outline, bool filled) const {
    if (outline) {
        p.setPen(pen(m_foreColour));
    } else {
        p.setPen(Qt::NoPen);
    }
    p.setBrush(filled ? QBrush(m_fillColour) : QBrush(Qt::NoBrush));
}

// Copies the drawing state into the record, so later changes of colour or font leave earlier calls
// as they were drawn.
Call Surface::call(Call::Op op, QPointF from, QPointF to) const {
    Call c;
    c.op = op;
    c.from = from;
    c.to = to;
    c.colour = m_foreColour;
    c.fill = m_fillColour;
    c.width = m_drawWidth;
    c.style = m_style;
    c.fontName = m_fontName;
    c.fontSize = m_fontSize;
    c.bold = m_bold;
    return c;
}

void Surface::record(const Call& c) {
    m_recording->append(c);
}

void Surface::clear() {
    clearDevice(m_backColour);
    // The pen returns to the scale's top-left corner even on a device whose clearDevice() does
    // nothing. The recording gains a Clear entry and keeps its earlier calls.
    m_penX = m_left;
    m_penY = m_top;
    if (m_recording)
        record(call(Call::Op::Clear, {}, {}));
    drawn();
}

void Surface::line(double x1, double y1, double x2, double y2) {
    line(x1, y1, x2, y2, m_foreColour);
}

void Surface::line(double x1, double y1, double x2, double y2, const QColor& colour) {
    QPainter& p = painter();
    p.setPen(pen(colour));
    p.drawLine(toDevice(x1, y1), toDevice(x2, y2));
    m_penX = x2;
    m_penY = y2;
    if (m_recording) {
        Call c = call(Call::Op::Line, {x1, y1}, {x2, y2});
        // call() filled in the fore colour; the line may have been drawn in another.
        c.colour = colour;
        record(c);
    }
    drawn();
}

void Surface::box(double x1, double y1, double x2, double y2) {
    QPainter& p = painter();
    const bool filled = m_fillStyle == FillStyle::Solid;
    prepare(p, true, filled);
    // Corners may come in either order, and a reversed axis swaps them too, so the rectangle is
    // normalized.
    p.drawRect(QRectF(toDevice(x1, y1), toDevice(x2, y2)).normalized());
    m_penX = x2;
    m_penY = y2;
    if (m_recording) {
        Call c = call(Call::Op::Box, {x1, y1}, {x2, y2});
        c.filled = filled;
        record(c);
    }
    drawn();
}

void Surface::circle(double x, double y, double radius) {
    QPainter& p = painter();
    const bool filled = m_fillStyle == FillStyle::Solid;
    prepare(p, true, filled);
    // The radius is in x units and its pixel length serves both directions, so the circle stays
    // round where the x and y scales differ.
    const double r = std::abs(radius) * pixelsPerXUnit();
    p.drawEllipse(toDevice(x, y), r, r);
    m_penX = x;
    m_penY = y;
    if (m_recording) {
        Call c = call(Call::Op::Circle, {x, y}, {x, y});
        c.radius = radius;
        c.filled = filled;
        record(c);
    }
    drawn();
}

void Surface::print(const QString& text, bool endLine) {
    QPainter& p = painter();
    const QFont f = font();
    p.setFont(f);
    p.setPen(m_foreColour);
    const QFontMetricsF metrics(f, device());
    const QPointF at = toDevice(m_penX, m_penY);
    // The pen marks the top of the text, but drawText() expects the baseline, hence the added
    // ascent.
    p.drawText(QPointF(at.x(), at.y() + metrics.ascent()), text);
    if (m_recording) {
        Call c = call(Call::Op::Text, {m_penX, m_penY}, {m_penX, m_penY});
        c.text = text;
        record(c);
    }
    if (endLine) {
        // On a reversed y axis textHeight() is negative, so adding it still moves the pen down the
        // page.
        m_penY += textHeight(text);
        m_penX = m_left;
    } else {
        m_penX += textWidth(text);
    }
    drawn();
}

void Surface::picture(const QImage& image, double x1, double y1, double x2, double y2) {
    QPainter& p = painter();
    // Stretches the image to the rectangle without keeping its proportions; the pen stays where it
    // was.
    p.drawImage(QRectF(toDevice(x1, y1), toDevice(x2, y2)).normalized(), image);
    if (m_recording)
        record(call(Call::Op::Picture, {x1, y1}, {x2, y2}));
    drawn();
}

double Surface::textWidth(const QString& text) const {
    const QFontMetricsF metrics(font(), device());
    const QSize px = pixelSize();
    return px.width() == 0 ? 0 : metrics.horizontalAdvance(text) / px.width() * scaleWidth();
}

double Surface::textHeight(const QString& text) const {
    // The height is that of one line in the current font, whatever the text holds, line breaks
    // included.
    Q_UNUSED(text);
    const QFontMetricsF metrics(font(), device());
    const QSize px = pixelSize();
    return px.height() == 0 ? 0 : metrics.height() / px.height() * scaleHeight();
}

void Surface::setFontName(const QString& name) {
    m_fontName = name;
}

void Surface::setFontSize(double points) {
    m_fontSize = points;
}

void Surface::setFontBold(bool bold) {
    m_bold = bold;
}

void Surface::setDrawWidth(int pixels) {
    m_drawWidth = pixels < 1 ? 1 : pixels;
}

// --- ImageSurface ---

namespace {
QSize pixelsOf(double widthTwips, double heightTwips) {
    const double perTwip = ImageSurface::PixelsPerInch / TwipsPerInch;
    // At least one pixel each way, because a QImage without size is null and cannot be painted on.
    return {std::max(1, int(std::lround(widthTwips * perTwip))),
            std::max(1, int(std::lround(heightTwips * perTwip)))};
}
} // namespace

ImageSurface::ImageSurface(double widthTwips, double heightTwips) {
    setSizeTwips(widthTwips, heightTwips);
    setScaleTwips();
}

ImageSurface::~ImageSurface() {
    // The painter must end before the image it paints on is destroyed.
    endPainting();
}

void ImageSurface::setSizeTwips(double widthTwips, double heightTwips) {
    const QSize px = pixelsOf(widthTwips, heightTwips);
    // A change too small to alter the pixel size keeps the drawing; otherwise a new image filled
    // with the back colour replaces it.
    if (px == m_image.size())
        return;
    endPainting();
    m_image = QImage(px, QImage::Format_RGB32);
    // Sets the image's logical dpi, on which twips, font sizes and line widths depend.
    const int dotsPerMetre = int(std::lround(PixelsPerInch / 0.0254));
    m_image.setDotsPerMeterX(dotsPerMetre);
    m_image.setDotsPerMeterY(dotsPerMetre);
    m_image.fill(backColor());
}

QImage ImageSurface::image() {
    // Ending the painter first completes the drawing. The returned QImage shares its pixels only
    // until one side changes, so later drawing does not alter it.
    endPainting();
    return m_image;
}

QPaintDevice* ImageSurface::device() const {
    return const_cast<QImage*>(&m_image);
}

QPainter& ImageSurface::painter() {
    // The painter stays open between drawing calls and is made anew after endPainting().
    if (!m_painter) {
        m_painter = std::make_unique<QPainter>(&m_image);
        m_painter->setRenderHint(QPainter::TextAntialiasing);
    }
    return *m_painter;
}

QSize ImageSurface::pixelSize() const {
    return m_image.size();
}

void ImageSurface::clearDevice(const QColor& back) {
    endPainting();
    m_image.fill(back);
}

void ImageSurface::endPainting() {
    m_painter.reset();
}

} // namespace canvas

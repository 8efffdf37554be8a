#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QPen>
#include <QPointF>
#include <QString>
#include <memory>

class QPainter;
class QPaintDevice;

// The drawing surface of the charts: a user scale over the device, lines, boxes, round circles and
// text printed at the pen, with the drawing state (font, line width and style, fill) kept between
// calls. User coordinates are mapped to device pixels here, never by a painter transform, so that
// a scale whose y grows upwards does not mirror the text.
namespace canvas {

enum class LineStyle { Solid, Dash };
enum class FillStyle { Solid, Transparent };

// One drawing call as a recording surface keeps it, in user units with the state it was drawn in.
struct Call {
    enum class Op { Clear, Line, Box, Circle, Text, Picture };
    Op op = Op::Clear;
    QPointF from; // line and box start, circle centre, text top-left corner, picture top-left
    QPointF to;   // line and box end, picture bottom-right
    double radius = 0;
    QString text;
    QColor colour; // the line's or outline's colour
    bool filled = false;
    QColor fill;
    LineStyle style = LineStyle::Solid;
    int width = 1;
    QString fontName;
    double fontSize = 0;
    bool bold = false;
};
using Recording = QList<Call>;

class Surface {
public:
    virtual ~Surface();
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    // The user scale: (x1, y1) is the top-left corner, (x2, y2) the bottom-right one. Either axis may
    // run backwards (y2 < y1: y grows upwards).
    void setScale(double x1, double y1, double x2, double y2);
    // Twips of the drawing area from its top-left corner (the scale a surface starts with).
    void setScaleTwips();
    double scaleTop() const { return m_top; }
    double scaleWidth() const;
    double scaleHeight() const;
    // The surface's outer size in twips (a picture box's size, the printer's paper, of which the
    // drawing area is the printable part).
    virtual double outerWidth() const;
    virtual double outerHeight() const;

    // Fills the surface with its back colour and puts the pen at the top-left corner.
    void clear();
    // A line in the fore colour, or in the colour given; the pen then stands at its end.
    void line(double x1, double y1, double x2, double y2);
    void line(double x1, double y1, double x2, double y2, const QColor& colour);
    // A box between two corners, outlined in the fore colour and filled by the fill style and colour.
    void box(double x1, double y1, double x2, double y2);
    // A circle whose radius is in x units and that stays round on the device; filled by the fill
    // style. The pen then stands at its centre.
    void circle(double x, double y, double radius);
    // Prints a text with its top-left corner at the pen. Ending the line puts the pen at the left edge
    // one text line lower; otherwise the pen stays on the line, after the text.
    void print(const QString& text, bool endLine = true);
    // Paints an image into a rectangle given by two corners in user units.
    void picture(const QImage& image, double x1, double y1, double x2, double y2);

    double currentX() const { return m_penX; }
    double currentY() const { return m_penY; }
    void setCurrentX(double x) { m_penX = x; }
    void setCurrentY(double y) { m_penY = y; }

    // The size of a text in user units in the current font. The height is one line (also for an empty
    // text) and carries the sign of the y axis: negative when y grows upwards.
    double textWidth(const QString& text) const;
    double textHeight(const QString& text = QString()) const;

    // The font: a face the machine lacks is substituted, its size kept.
    void setFontName(const QString& name);
    void setFontSize(double points);
    void setFontBold(bool bold);

    // The line width in screen pixels (1/96 inch, also on paper).
    void setDrawWidth(int pixels);
    void setDrawStyle(LineStyle style) { m_style = style; }
    void setFillStyle(FillStyle style) { m_fillStyle = style; }
    void setFillColor(const QColor& colour) { m_fillColour = colour; }
    void setForeColor(const QColor& colour) { m_foreColour = colour; }
    void setBackColor(const QColor& colour) { m_backColour = colour; }
    QColor backColor() const { return m_backColour; }

    // While set, every drawing call is also appended to the recording.
    void setRecording(Recording* recording) { m_recording = recording; }

    // Device pixels of a user position (for tests and pixel checks).
    QPointF toDevice(double x, double y) const;

protected:
    Surface();
    // The device drawn on and its size in pixels; painter() begins painting when it is not active.
    virtual QPaintDevice* device() const = 0;
    virtual QPainter& painter() = 0;
    virtual QSize pixelSize() const = 0;
    // Where the drawing area begins on the device (the printable area of a full page).
    virtual QPointF pixelOrigin() const { return {}; }
    // Clearing the device itself (the printer offers none).
    virtual void clearDevice(const QColor& back) = 0;
    // Called after each drawing call (a widget schedules its repaint).
    virtual void drawn() {}

private:
    QFont font() const;
    QPen pen(const QColor& colour) const;
    void prepare(QPainter& p, bool outline, bool filled) const;
    Call call(Call::Op op, QPointF from, QPointF to) const;
    void record(const Call& c);
    double pixelsPerXUnit() const;

    double m_left = 0, m_top = 0, m_width = 0, m_height = 0;
    bool m_twips = true;
    double m_penX = 0, m_penY = 0;
    QString m_fontName = QStringLiteral("Arial");
    double m_fontSize = 8.25;
    bool m_bold = false;
    int m_drawWidth = 1;
    LineStyle m_style = LineStyle::Solid;
    FillStyle m_fillStyle = FillStyle::Transparent;
    QColor m_fillColour = Qt::black;
    QColor m_foreColour = Qt::black;
    QColor m_backColour = Qt::white;
    Recording* m_recording = nullptr;
};

// An off-screen image of a fixed size in twips, drawn at the screen's 96 pixels per inch. It keeps
// what is drawn on it; image() gives the picture (for the clipboard or a bitmap file).
class ImageSurface : public Surface {
public:
    ImageSurface(double widthTwips, double heightTwips);
    ~ImageSurface() override;
    // Changes the size in twips; the drawing is lost and the surface cleared.
    void setSizeTwips(double widthTwips, double heightTwips);
    // The picture as drawn so far.
    QImage image();

    static constexpr double PixelsPerInch = 96;

protected:
    QPaintDevice* device() const override;
    QPainter& painter() override;
    QSize pixelSize() const override;
    void clearDevice(const QColor& back) override;
    void endPainting();

private:
    QImage m_image;
    std::unique_ptr<QPainter> m_painter;
};

} // namespace canvas

// The drawing surface: user scale and the device, round circles, filled boxes, text at the pen, line
// styles, fonts, the palette, the picture box, and the printer's job.

#include "platform/ui/Palette.h"
#include "platform/canvas/PictureBox.h"
#include "platform/canvas/PrinterSurface.h"
#include "platform/canvas/Surface.h"

#include "platform/ui/Printing.h"
#include "platform/ui/TestDriver.h"

#include <QPrinter>
#include <QTemporaryDir>
#include <QtTest>

using namespace canvas;

namespace {

// The chart's screen scale on an image of 1130 x 775 pixels: 100 pixels per x unit, 5 per y unit.
std::unique_ptr<ImageSurface> chartImage() {
    // The sizes passed in count 15 to a pixel, so 1130 * 15 by 775 * 15 gives the image of 1130 x
    // 775 pixels.
    auto s = std::make_unique<ImageSurface>(1130 * 15, 775 * 15);
    // The corners are given as left, top, right, bottom, and the bottom value is the smaller one
    // because y grows upwards. A point lands on column (x + 0.3) * 100 and row (130 - y) * 5, so
    // (1, 0) is pixel (130, 650). The pixel positions expected in the tests on this image follow
    // from these two sums.
    s->setScale(-0.3, 130, 11, -25);
    s->clear();
    return s;
}

// The bounding box of the pixels that are not the back colour.
QRect ink(const QImage& image, const QColor& back = Qt::white) {
    // A null rectangle united with a pixel is that pixel, so the first hit starts the box. Without
    // a hit the result stays empty, which the font test relies on.
    QRect r;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // The comparison is exact: a faintly tinted pixel, such as smoothing leaves along an
            // edge, counts as ink too.
            if (image.pixelColor(x, y) != back)
                r = r.united(QRect(x, y, 1, 1));
        }
    }
    return r;
}

} // namespace

// Qt Test runs the slots in the order declared, palette once for each row that palette_data adds.
// No slot uses what another one left, so each can be run alone.
class TestCanvas : public QObject {
    Q_OBJECT

private slots:
    void userScaleMapsOntoTheImage();
    void circlesStayRound();
    void boxesOutlineAndFill();
    void textSitsBelowThePenAndIsNotMirrored();
    void penFollowsTheDrawing();
    void dashedLinesHaveGaps();
    void fontsAreSubstitutedWithTheirSize();
    void palette_data();
    void palette();
    void recordingKeepsCallsWithTheirState();
    void pictureBoxFollowsItsSizeAndKeepsItsDrawing();
    void printerEndsOrAbortsItsJob();
};

void TestCanvas::userScaleMapsOntoTheImage() {
    auto s = chartImage();
    QCOMPARE(s->outerWidth(), 1130.0 * 15);
    QCOMPARE(s->scaleWidth(), 11.3);
    // The height is bottom minus top, -25 - 130 = -155; the negative sign is what tells that y
    // grows upwards.
    QCOMPARE(s->scaleHeight(), -155.0);
    QCOMPARE(s->toDevice(1, 0), QPointF(130, 650));
    s->line(1, 0, 10, 0, ui::qbColor(12));
    const QImage img = s->image();
    QCOMPARE(img.pixelColor(130, 650), QColor(255, 0, 0));
    QCOMPARE(img.pixelColor(1030, 650), QColor(255, 0, 0));
    QCOMPARE(img.pixelColor(500, 651), QColor(Qt::white));
    // Both end points are drawn, so columns 130 to 1030 make 901 pixels. The height of 1 shows
    // that nothing spills into a neighbouring row.
    QCOMPARE(ink(img), QRect(130, 650, 901, 1));
}

void TestCanvas::circlesStayRound() {
    auto s = chartImage();
    s->circle(5, 50, 0.5); // 50 pixels, also along y where a unit is 5 pixels
    const QRect r = ink(s->image());
    // A radius of 50 pixels covers 2 * 50 + 1 = 101. Scaled along y by that axis's own unit, the
    // circle would be only about 5 pixels high.
    QVERIFY2(qAbs(r.width() - 101) <= 2 && qAbs(r.height() - r.width()) <= 1,
             qPrintable(QStringLiteral("%1 x %2").arg(r.width()).arg(r.height())));
    // The centre (5, 50) maps to column (5 + 0.3) * 100 = 530 and row (130 - 50) * 5 = 400.
    QCOMPARE(r.center(), QPoint(530, 400));
}

void TestCanvas::boxesOutlineAndFill() {
    auto s = chartImage();
    // The corners fall on (130, 150) and (230, 250), so the pixels read below are a corner of the
    // outline and the middle, (180, 200). The second box lies 200 pixels further right.
    s->box(1, 100, 2, 80); // transparent by default: outline only
    s->setFillStyle(FillStyle::Solid);
    // Blue is the high byte and red the low one. Here both are C0, so this colour cannot show the
    // two swapped; the palette row for C0FFFF can.
    s->setFillColor(ui::bgrColour(0xC0FFC0));
    s->box(3, 100, 4, 80);
    const QImage img = s->image();
    QCOMPARE(img.pixelColor(130, 150), QColor(Qt::black));
    QCOMPARE(img.pixelColor(180, 200), QColor(Qt::white));
    QCOMPARE(img.pixelColor(330, 150), QColor(Qt::black));
    QCOMPARE(img.pixelColor(380, 200), QColor(192, 255, 192));
}

void TestCanvas::textSitsBelowThePenAndIsNotMirrored() {
    auto s = chartImage();
    s->setFontName(QStringLiteral("Arial"));
    s->setFontSize(20);
    s->setCurrentX(1);
    s->setCurrentY(100);
    s->print(QStringLiteral("T"));
    const QImage img = s->image();
    const QRect r = ink(img);
    // The pen at (1, 100) is pixel (130, 150) and marks the top left corner of the text, so the
    // ink has to begin just below and to the right of it. The slack of 10 rows and 5 columns is
    // for the face's own margins.
    QVERIFY(r.top() >= 150 && r.top() < 160);
    QVERIFY(r.left() >= 130 && r.left() < 135);
    // An upright T: its bar is wider than its foot.
    const auto widthOfRow = [&](int y) {
        int n = 0;
        for (int x = r.left(); x <= r.right(); ++x)
            n += img.pixelColor(x, y) != QColor(Qt::white);
        return n;
    };
    // The rows one in from each edge are compared, because the outermost rows may be only faintly
    // covered. Text turned over by the upward y axis would have its bar at the foot and fail here.
    QVERIFY(widthOfRow(r.top() + 1) > 2 * widthOfRow(r.bottom() - 1));
}

void TestCanvas::penFollowsTheDrawing() {
    auto s = chartImage();
    s->line(1, 2, 3, 4);
    QCOMPARE(QPointF(s->currentX(), s->currentY()), QPointF(3, 4));
    s->circle(5, 6, 0.1);
    // A line leaves the pen at its end point, a circle at its centre.
    QCOMPARE(QPointF(s->currentX(), s->currentY()), QPointF(5, 6));
    const double h = s->textHeight(QString());
    QVERIFY(h < 0); // y grows upwards
    // The height is that of a line of the font, whatever the text: an empty string measures the
    // same as words.
    QCOMPARE(s->textHeight(QStringLiteral("Week No")), h);
    s->setCurrentX(2);
    s->setCurrentY(50);
    const double w = s->textWidth(QStringLiteral("PV"));
    QVERIFY(w > 0);
    s->print(QStringLiteral("PV"), false);
    QCOMPARE(QPointF(s->currentX(), s->currentY()), QPointF(2 + w, 50));
    s->print(QStringLiteral("PV"), true);
    // Ending the line takes the pen back to the left edge of the scale, -0.3, and not to the x
    // where the text began. Adding the negative h moves it down one line.
    QCOMPARE(QPointF(s->currentX(), s->currentY()), QPointF(-0.3, 50 + h));
}

void TestCanvas::dashedLinesHaveGaps() {
    auto s = chartImage();
    s->setDrawStyle(LineStyle::Dash);
    s->line(1, 50, 10, 50);
    const QImage img = s->image();
    int inked = 0;
    for (int x = 130; x <= 1030; ++x)
        inked += img.pixelColor(x, 400) == QColor(Qt::black);
    // The line covers 901 pixels on row 400. More than half must be inked, yet clearly fewer than
    // all, which leaves room for different dash lengths.
    QVERIFY2(inked > 450 && inked < 850, qPrintable(QString::number(inked)));
}

void TestCanvas::fontsAreSubstitutedWithTheirSize() {
    auto s = chartImage();
    s->setFontName(QStringLiteral("Times New Roman"));
    s->setFontSize(10);
    const double ten = s->textHeight();
    s->setFontName(QStringLiteral("Small Fonts"));
    s->setFontSize(5);
    const double five = s->textHeight();
    // Half the size should give about half the height. The limit of 0.7 allows for a substitute
    // face with other proportions.
    QVERIFY(five < 0 && qAbs(five) < 0.7 * qAbs(ten));
    Recording rec;
    s->setRecording(&rec);
    s->print(QStringLiteral("12")); // a face the machine lacks still draws, under its own name
    QVERIFY(!ink(s->image()).isEmpty());
    QCOMPARE(rec.size(), 1);
    QCOMPARE(rec[0].fontName, QStringLiteral("Small Fonts"));
    QCOMPARE(rec[0].fontSize, 5.0);
}

void TestCanvas::palette_data() {
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<QColor>("expected");
    QTest::newRow("QBColor 0") << ui::qbColor(0) << QColor(0, 0, 0);
    QTest::newRow("QBColor 4 red") << ui::qbColor(4) << QColor(128, 0, 0);
    QTest::newRow("QBColor 9 light blue") << ui::qbColor(9) << QColor(0, 0, 255);
    QTest::newRow("QBColor 10 light green") << ui::qbColor(10) << QColor(0, 255, 0);
    QTest::newRow("QBColor 12 light red") << ui::qbColor(12) << QColor(255, 0, 0);
    QTest::newRow("QBColor 14 light yellow") << ui::qbColor(14) << QColor(255, 255, 0);
    QTest::newRow("QBColor 15") << ui::qbColor(15) << QColor(255, 255, 255);
    // This row fixes the byte order: C0 is the high byte and must come out as blue, 192, with red
    // at 255.
    QTest::newRow("&HC0FFFF") << ui::bgrColour(0xC0FFFF) << QColor(255, 255, 192);
    QTest::newRow("&HC0FFC0") << ui::bgrColour(0xC0FFC0) << QColor(192, 255, 192);
}

void TestCanvas::palette() {
    QFETCH(QColor, colour);
    QFETCH(QColor, expected);
    QCOMPARE(colour, expected);
}

void TestCanvas::recordingKeepsCallsWithTheirState() {
    auto s = chartImage();
    Recording rec;
    s->setRecording(&rec);
    s->setDrawWidth(3);
    s->setDrawStyle(LineStyle::Dash);
    s->line(1, 1, 2, 2, ui::qbColor(14));
    s->setDrawStyle(LineStyle::Solid);
    s->setFillStyle(FillStyle::Solid);
    s->setFillColor(ui::qbColor(10));
    s->circle(4, 5, 0.02);
    s->setFontName(QStringLiteral("Arial"));
    s->setFontSize(7);
    s->setFontBold(true);
    s->setCurrentX(6);
    s->setCurrentY(7);
    s->print(QStringLiteral("Mean6"), false);
    // Of all the calls above, only the three that draw are recorded; the setters show up as state
    // inside them.
    QCOMPARE(rec.size(), 3);
    QCOMPARE(rec[0].op, Call::Op::Line);
    QCOMPARE(rec[0].colour, QColor(255, 255, 0));
    // The style was set back to Solid after this line was drawn, so each recorded call has to hold
    // the state of its own moment.
    QCOMPARE(rec[0].style, LineStyle::Dash);
    QCOMPARE(rec[0].width, 3);
    QCOMPARE(rec[1].op, Call::Op::Circle);
    QVERIFY(rec[1].filled);
    QCOMPARE(rec[1].fill, QColor(0, 255, 0));
    QCOMPARE(rec[1].radius, 0.02);
    QCOMPARE(rec[2].op, Call::Op::Text);
    QCOMPARE(rec[2].text, QStringLiteral("Mean6"));
    QCOMPARE(rec[2].from, QPointF(6, 7));
    QCOMPARE(rec[2].fontSize, 7.0);
    QVERIFY(rec[2].bold);
}

void TestCanvas::pictureBoxFollowsItsSizeAndKeepsItsDrawing() {
    PictureBox box;
    QSignalSpy resized(&box, &PictureBox::resized);
    box.resize(400, 300);
    box.show();
    // The window has to be on screen first, since a widget gets its resize and paint events only
    // once it is shown.
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QVERIFY(resized.count() >= 1);
    QCOMPARE(box.outerWidth(), 400.0 * 15);
    QCOMPARE(box.outerHeight(), 300.0 * 15);
    box.setScale(0, 100, 100, 0);
    box.line(0, 50, 100, 50, ui::qbColor(12));
    // A repaint must bring back what was drawn earlier, so the drawing has to live in the box's
    // image and not only on the screen.
    box.repaint();
    const QImage shown = box.grab().toImage();
    // The scale gives 4 pixels to an x unit and 3 to a y unit, so the line at y = 50 runs along
    // row 150.
    QCOMPARE(shown.pixelColor(200, 150), QColor(255, 0, 0));
    QCOMPARE(box.image().pixelColor(200, 150), QColor(255, 0, 0));
}

// The surface covers the printable area of the landscape page; a job ended puts its PDF in place, an
// aborted one leaves none.
void TestCanvas::printerEndsOrAbortsItsJob() {
    QTemporaryDir dir;
    ui::TestDriver driver;
    const QString done = dir.filePath(QStringLiteral("chart.pdf"));
    driver.answerFile(done);
    {
        ui::PrintJob job(nullptr, QStringLiteral("GRAPH"), dir.path(), QPageLayout::Landscape);
        PrinterSurface paper(job);
        paper.setOrientation(QPageLayout::Landscape);
        // These are the sides of a landscape A4 sheet, 297 x 210 mm, at 1440 to the inch. The
        // outer size is the whole sheet, while the scale set below spans only its printable part.
        QVERIFY(qAbs(paper.outerWidth() - 16838) < 2);
        QVERIFY(qAbs(paper.outerHeight() - 11906) < 2);
        QVERIFY(!paper.printing());
        QVERIFY(paper.begin());
        paper.setScale(0, 125, 11, -30);
        const QRect printable = job.printer().pageLayout().paintRectPixels(job.printer().resolution());
        QCOMPARE(paper.toDevice(0, 125), QPointF(printable.topLeft()));
        // QRect::right() is one less than left plus width, so the right edge is worked out from
        // the width.
        QVERIFY(qAbs(paper.toDevice(11, -30).x() - (printable.left() + printable.width())) < 1e-6);
        paper.line(1, 0, 10, 0);
        paper.endDoc();
    }
    QFile pdf(done);
    QVERIFY(pdf.open(QIODevice::ReadOnly));
    QVERIFY(pdf.readAll().startsWith("%PDF"));

    const QString aborted = dir.filePath(QStringLiteral("aborted.pdf"));
    driver.answerFile(aborted);
    {
        ui::PrintJob job(nullptr, QStringLiteral("GRAPH"), dir.path(), QPageLayout::Landscape);
        PrinterSurface paper(job);
        QVERIFY(paper.begin());
        paper.setScale(0, 125, 11, -30);
        paper.line(1, 0, 10, 0);
        paper.abort();
    }
    QVERIFY(!QFile::exists(aborted));
    // Hidden files are listed too, so a work file left by the aborted job would show up beside the
    // finished PDF.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("chart.pdf")});

    // Cancelling the PDF's name begins nothing.
    driver.answerFile(QString());
    ui::PrintJob job(nullptr, QStringLiteral("GRAPH"), dir.path(), QPageLayout::Landscape);
    PrinterSurface paper(job);
    QVERIFY(!paper.begin());
    QVERIFY(!paper.printing());
}

QTEST_MAIN(TestCanvas)
#include "test_canvas.moc"

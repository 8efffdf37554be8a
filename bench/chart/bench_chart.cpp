// Drawing the control chart of 1,000 counts against QPainter drawing the same circles, boxes, lines
// and texts directly on the same image. Run: QT_QPA_PLATFORM=offscreen bench_chart [counts]

#include "core/datafile/Schema.h"
#include "graphs/PerformanceChart.h"
#include "platform/canvas/Surface.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QPainter>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Weekly counts, 50 a year, with rolling means and a recount pair every 40 counts.
void createCounts(db::Database& database, int counts) {
    // The recursion yields i from 0 to counts - 1, and one row even when counts is 0. PV runs from
    // -2.5 to 2.5 in steps of 1/8 and Mean6 from 0 to 22/9, about 2.44, so both pass the limits
    // set in settings(). Mean6 stays null for the first five counts. For i = 120 the date is
    // 2000-01-03 plus 2 years and 140 days, in WeekNo 21.
    database.execute(
        "with recursive k(i) as (select 0 union all select i + 1 from k where i < ? - 1) "
        "insert into CountData (SlideNo, SetNo, Counter, WeekNo, DateCounted, PV, Mean6, Status) "
        "select 1 + i % 3, 1, 'AB', i % 50 + 1, date('2000-01-03', '+' || (i / 50) || ' years', '+' || "
        "(7 * (i % 50)) || ' days'), (i % 41 - 20) / 8.0, case when i >= 5 then (i % 23) / 9.0 end, "
        "case when i % 40 = 39 then 2 end from k",
        {counts});
    // The counts use slide numbers 1 to 3, and the query in main joins on them, so a slide left
    // out here would drop a third of the counts from the chart.
    database.execute("INSERT INTO Slides (SlideNo, SlideType, Rules) VALUES (1, 0, 1), (2, 1, 1), (3, 2, 1)");
}

// The range is left out here because its last year depends on the number of counts; main sets it
// before the first drawing.
graphs::ChartSettings settings() {
    graphs::ChartSettings s;
    s.kind = core::GraphKind::CounterPerformance;
    s.limits.upperPv = "2";
    s.limits.upperPvWarning = "1";
    s.limits.mean = "1.5";
    s.limits.meanWarning = "1";
    s.limits.lowerPvWarning = "-1";
    s.limits.lowerPv = "-2";
    s.useFill = true;
    s.recountMode = 3;
    s.headings = {"Laboratory", "Fibre counting",
                  "Name: Ann",  "Rules",
                  "PV",         "Mean6",
                  "UAL",        "LAL",
                  "UWL",        "LWL",
                  "MAL",        "MWL"};
    s.rulesName = "ERM";
    return s;
}

// One drawing call in device pixels, as a program painting directly would issue it.
struct Op {
    canvas::Call::Op op;
    // A line runs from a to b and a box has them as opposite corners; a circle has its centre at
    // a, and a text its top left.
    QPointF a, b;
    double r = 0;
    QPen pen;
    QBrush brush;
    QFont font;
    QString text;
};

// Converts the recorded calls before any timing starts, so the direct side is charged for painting
// alone and not for working out positions, pens or fonts.
std::vector<Op> deviceCalls(const canvas::Recording& rec, const canvas::ImageSurface& s) {
    std::vector<Op> ops;
    // Taking the difference of two mapped points cancels any offset of the origin. At 1/15 pixel
    // per unit, a radius of 60 units becomes 4 pixels.
    const double pixelsPerUnit = s.toDevice(1, 0).x() - s.toDevice(0, 0).x();
    for (const canvas::Call& c : rec) {
        Op o;
        o.op = c.op;
        o.a = s.toDevice(c.from.x(), c.from.y());
        o.b = s.toDevice(c.to.x(), c.to.y());
        o.r = c.radius * pixelsPerUnit;
        o.pen = QPen(c.colour, c.width, c.style == canvas::LineStyle::Dash ? Qt::DashLine : Qt::SolidLine);
        o.brush = c.filled ? QBrush(c.fill) : QBrush(Qt::NoBrush);
        o.font = QFont(c.fontName);
        o.font.setPointSizeF(c.fontSize);
        o.font.setBold(c.bold);
        o.text = c.text;
        ops.push_back(o);
    }
    return ops;
}

// Replays the calls in their recorded order, which matters because later shapes cover earlier
// ones.
void paintDirectly(QImage& image, const std::vector<Op>& ops) {
    QPainter p(&image);
    p.setRenderHint(QPainter::TextAntialiasing);
    for (const Op& o : ops) {
        switch (o.op) {
        case canvas::Call::Op::Clear:
            p.fillRect(image.rect(), Qt::white);
            break;
        case canvas::Call::Op::Line:
            p.setPen(o.pen);
            p.drawLine(o.a, o.b);
            break;
        case canvas::Call::Op::Box:
            p.setPen(o.pen);
            p.setBrush(o.brush);
            // The second corner may lie left of or above the first, which would give the rectangle
            // a negative width or height.
            p.drawRect(QRectF(o.a, o.b).normalized());
            break;
        case canvas::Call::Op::Circle:
            p.setPen(o.pen);
            p.setBrush(o.brush);
            p.drawEllipse(o.a, o.r, o.r);
            break;
        case canvas::Call::Op::Text: {
            p.setFont(o.font);
            p.setPen(o.pen.color());
            // The recorded point is the top of the text, but drawText expects the baseline: with y
            // = 100 and an ascent of 12 the text is drawn at 112. The metrics are taken for this
            // image so that they fit its resolution.
            const QFontMetricsF m(o.font, &image);
            p.drawText(QPointF(o.a.x(), o.a.y() + m.ascent()), o.text);
            break;
        }
        case canvas::Call::Op::Picture:
            break;
        }
    }
}

// Sorts its own copy, leaving the caller's order alone. The list must not be empty; with an even
// number of values the upper of the middle two is returned.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int counts = argc > 1 ? std::atoi(argv[1]) : 1000;
    QTemporaryDir dir;
    const QString path = dir.filePath("bench.zdb");
    core::schema::createDataFile(path);
    auto database = db::Database::open(path);
    createCounts(*database, counts);
    auto rows = database->openRecordset(
        "Select slides.SlideID,slides.slideType,CountData.* from countdata inner join slides on "
        "countdata.slideno=Slides.slideno where counter='AB' order by countno",
        db::OpenKind::Snapshot);
    graphs::ChartSettings cfg = settings();
    // The last year follows the i / 50 of createCounts: 1,000 counts end in 2000 + 999 / 50 =
    // 2019, and 1,001 would end in 2020.
    cfg.range = {1, 2000, 50, 2000 + (counts - 1) / 50, true};

    // The picture box of a maximised graph window.
    canvas::ImageSurface surface(1900 * 15, 1000 * 15);
    // One untimed drawing supplies the calls for the direct side. The recording is detached
    // straight after it, so that the timed drawings don't also pay for recording.
    canvas::Recording rec;
    surface.setRecording(&rec);
    graphs::DrawPerformanceChart(surface, *rows, cfg);
    surface.setRecording(nullptr);
    const std::vector<Op> ops = deviceCalls(rec, surface);
    int circles = 0;
    for (const Op& o : ops)
        circles += o.op == canvas::Call::Op::Circle;

    constexpr int Runs = 15;
    std::vector<double> chart, direct;
    // QImage shares its pixels until written to, so the first direct painting gets its own copy
    // and leaves the surface's picture alone.
    QImage image = surface.image();
    for (int run = 0; run < Runs; ++run) {
        QElapsedTimer t;
        t.start();
        // The image is fetched before the clock is read, so any drawing the surface might put off
        // until then counts towards the chart's time.
        graphs::DrawPerformanceChart(surface, *rows, cfg);
        (void)surface.image();
        chart.push_back(t.nsecsElapsed() / 1e6);
        t.restart();
        paintDirectly(image, ops);
        direct.push_back(t.nsecsElapsed() / 1e6);
    }
    const double c = median(chart), d = median(direct);
    std::printf("counts %d, drawing calls %zu (circles %d)\n", counts, ops.size(), circles);
    std::printf("chart: %.2f ms (median of %d)\n", c, Runs);
    std::printf("QPainter directly: %.2f ms (median of %d)\n", d, Runs);
    // The limit of 3 is only printed; the exit code is 0 whatever the ratio.
    std::printf("ratio chart/QPainter %.2f (at most 3)\n", c / d);
    return 0;
}

// The control chart read from a recording surface: the default range and the range's rows, the period
// slots, the out-of-sequence and no-data ends, the scale, bands and limit lines, the two series with
// recounts, the texts around the plot, the font scale, and the printed chart with its progress.

#include "graphs/PerformanceChart.h"

#include "core/globals.h"
#include "platform/canvas/PrinterSurface.h"
#include "platform/canvas/Surface.h"
#include "platform/text/Text.h"
#include "platform/ui/Printing.h"
#include "platform/ui/TestDriver.h"

#include "graphs/ChartFixture.h"
#include "support/Pdf.h"
#include <QPrinter>
#include <QtTest>

using canvas::Call;
using graphs::ChartSettings;

namespace {

// Recorded coordinates are doubles that come out of divisions, so they are compared within this
// tolerance. Heights that come from the PV scale are compared with a looser 1e-4 written at the
// place.
constexpr double Eps = 1e-6;

// A picture box the size of the A4 landscape page the chart is laid out for.
struct Picture {
    // The default box is a few twips larger than the 16840 x 11907 page that the font scale is
    // measured against, so texts come out at about their full size: 12 point headings, 10 point
    // ticks, 7 point legend.
    explicit Picture(double widthTwips = 16845, double heightTwips = 11910)
        : surface(widthTwips, heightTwips) {
        // The surface is handed the address of a member of the same object, so a Picture should
        // stay where it was built. This is done in the constructor body because rec is declared
        // after surface and does not exist yet while surface is being initialised.
        surface.setRecording(&rec);
    }
    canvas::ImageSurface surface;
    canvas::Recording rec;
};

// Only "T" gives a trend chart; any other text gives a counter chart. The limits are left unset,
// so a test that wants limit lines has to fill them in.
ChartSettings settings(const QString& kind = QStringLiteral("C")) {
    ChartSettings s;
    s.kind = kind == QLatin1String("T") ? core::GraphKind::TrendAnalysis : core::GraphKind::CounterPerformance;
    // The order matters, for the chart takes each text by its position. The last six go to the
    // limit lines, in the order UAL, LAL, UWL, LWL, MAL, MWL, which is not the order in which the
    // lines are drawn.
    s.headings = {QStringLiteral("Laboratory"), QStringLiteral("Fibre counting"),
                  QStringLiteral("Name: Ann"),  QStringLiteral("Rules"),
                  QStringLiteral("PV"),         QStringLiteral("Mean6"),
                  QStringLiteral("UAL"),        QStringLiteral("LAL"),
                  QStringLiteral("UWL"),        QStringLiteral("LWL"),
                  QStringLiteral("MAL"),        QStringLiteral("MWL")};
    s.rulesName = QStringLiteral("ERM");
    return s;
}

// The settings over the range as the range variables hold it, as the graph window reads them.
ChartSettings ranged(ChartSettings s) {
    // Read at the moment of the call, so setRange or a change to the range variables has to come
    // before draw, not before settings().
    s.range = graphs::ChartRange::fromGlobals();
    return s;
}

// Draws over the range variables and keeps the range the chart leaves there, as the graph window does.
void draw(Picture& pic, ChartData& data, const ChartSettings& s, grid::DataControl* opener = nullptr) {
    // The register is queried again here, so rows added since the last drawing are seen. The chart
    // walks a clone, which leaves the register's own position alone unless an opener is passed.
    auto rs =
        (s.kind == core::GraphKind::TrendAnalysis ? data.trendRegister() : data.counterRegister()).recordset()->clone();
    // The opener's recordset is fetched after the refresh above, which may have run on that same
    // control. Writing the returned range back is what makes a second draw in the same test start
    // from the first one's range.
    graphs::DrawPerformanceChart(pic.surface, *rs, ranged(s), opener ? opener->recordset() : nullptr)
        .toGlobals();
}

// Turns g_GraphRangeSet on as well, since with the flag off the chart picks its default range and
// overwrites these values. The end period is a QVariant so that an empty text can be passed for no
// end period.
void setRange(int startWeek, int startYear, const QVariant& endWeek, int endYear) {
    g_GraphRangeSet = true;
    g_StartWeek = startWeek;
    g_StartYear = startYear;
    g_EndWeek = endWeek;
    g_EndYear = endYear;
}

// The period labels under the axis (tops at y = -3), left to right.
QStringList periodLabels(const canvas::Recording& rec) {
    // Labels are told apart by height alone: tops at -3 are periods, tops at -6 are years. The
    // result is in drawing order, which is left to right along the axis.
    return texts(
        callsWhere(rec, [](const Call& c) { return c.op == Call::Op::Text && qAbs(c.from.y() + 3) < Eps; }));
}
QStringList yearLabels(const canvas::Recording& rec) {
    return texts(
        callsWhere(rec, [](const Call& c) { return c.op == Call::Op::Text && qAbs(c.from.y() + 6) < Eps; }));
}

// Lines across the plot area (x 1 to 10), by their height.
canvas::Recording levelLines(const canvas::Recording& rec) {
    // The line along y = 0 also runs from x 1 to 10 and is left out by the last condition. The
    // rest keep their drawing order: the PV zero line first, then the limit lines, so tests can
    // address them by index.
    return callsWhere(rec, [](const Call& c) {
        return c.op == Call::Op::Line && qAbs(c.from.x() - 1) < Eps && qAbs(c.to.x() - 10) < Eps &&
               qAbs(c.from.y() - c.to.y()) < Eps && qAbs(c.from.y()) > Eps;
    });
}

// Slots count from 1. With 26 positions the plot's 9 units make 25 steps of 0.36, so slot 1 lies
// on the PV axis at x = 1, slot 2 at 1.36 and slot 5 at 2.44. A chart with more than 26 slots
// would need its own number of positions.
double slotX(int slot, int positions = 26) {
    return 1 + 9.0 / (positions - 1) * (slot - 1);
}

// The progress a printed chart reports.
struct Progress : graphs::PrintProgress {
    void started() override { ++starts; }
    // Keeps whole percents in the order reported. With cancelAt above 0 the first value that
    // reaches it switches cancel on, and it stays on; with cancelAt at 0 the run is never
    // cancelled from here.
    void showProgress(double percent) override {
        const int p = int(percent);
        shown.append(p);
        if (cancelAt && p >= cancelAt)
            cancel = true;
    }
    bool cancelled() const override { return cancel; }
    void finished() override { ++finishes; }
    QList<int> shown;
    int starts = 0, finishes = 0, cancelAt = 0;
    bool cancel = false;
};

} // namespace

// Qt Test calls each private slot as a test, except init and cleanup, which it runs around each
// test and around each row of a data table. A slot ending in _data fills the table for the slot of
// the same name, which reads it with QFETCH.
class TestChart : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void defaultRange_data();
    void defaultRange();
    void rangeStartsAtTheFirstRow();
    void slotsOfThePeriods_data();
    void slotsOfThePeriods();
    void emptyEndPeriodSetsNoLimit();
    void noRowsInTheRange();
    void outOfSequence_data();
    void outOfSequence();
    void scaleAndZeroLine_data();
    void scaleAndZeroLine();
    void limitLinesAndBands_data();
    void limitLinesAndBands();
    void labelSteps_data();
    void labelSteps();
    void fontsShrinkWithTheBox();
    void recountPair_data();
    void recountPair();
    void gapsAndEmptyValuesBreakTheLines();
    void densityLetters();
    void textsAroundThePlot();
    void trendTexts();
    void printedChart();
    void printProgress_data();
    void printProgress();
    void printEndsWithoutAPage_data();
    void printEndsWithoutAPage();

private:
    // Both are rebuilt for each run, so no rows, queued answers or messages pass from one test to
    // the next.
    std::unique_ptr<ChartData> data;
    std::unique_ptr<ui::TestDriver> driver;
};

void TestChart::init() {
    // The globals must be reset first: building ChartData sets g_DatabasePath and g_DataFolder,
    // and a reset after it could undo them.
    resetGlobals();
    data = std::make_unique<ChartData>();
    driver = std::make_unique<ui::TestDriver>();
}

void TestChart::cleanup() {
    // Copied before the driver is destroyed. The check comes last because a failing QVERIFY2
    // returns from the function at once, and the driver and the database should be released by
    // then.
    const QStringList unexpected = driver->unexpected;
    driver.reset();
    data.reset();
    QVERIFY2(unexpected.isEmpty(), qPrintable(unexpected.join(QLatin1Char('\n'))));
}

// The default range runs at least to period 26: a last period of 30 moves the end to 30, while a
// last period of 12 leaves it at 26.
void TestChart::defaultRange_data() {
    QTest::addColumn<int>("lastWeek");
    QTest::addColumn<int>("endWeek");
    QTest::newRow("period 30") << 30 << 30;
    QTest::newRow("period 12") << 12 << 26;
}

void TestChart::defaultRange() {
    QFETCH(int, lastWeek);
    QFETCH(int, endWeek);
    // The row of 2020 must not set the start. The default range covers the year of the last row,
    // so it begins at the row of 2021.
    data->count(1, QDate(2020, 12, 1), 0.5);
    data->count(lastWeek, QDate(2021, 6, 1), 0.5);
    // Leftover values that the default range has to replace, since g_GraphRangeSet is still off at
    // this point.
    g_StartWeek = 7;
    g_EndYear = 1999;
    Picture pic;
    draw(pic, *data, settings());
    QVERIFY(g_GraphRangeSet);
    QCOMPARE(g_StartWeek.toInt(), lastWeek); // the first row of 2021 with a period of 1 or more
    QCOMPARE(g_EndWeek.toInt(), endWeek);
    QCOMPARE(g_StartYear.toInt(), 2021);
    QCOMPARE(g_EndYear.toInt(), 2021);

    // Later drawings keep the range as it stands.
    g_StartWeek = 1;
    // If the default were worked out again, the start would return to 2021. It stays at 2020
    // because the first drawing switched g_GraphRangeSet on.
    g_StartYear = 2020;
    Picture again;
    draw(again, *data, settings());
    QCOMPARE(g_StartYear.toInt(), 2020);
    QCOMPARE(g_StartWeek.toInt(), 1);
}

// The axis begins at the first period that has a row, not at period 1, so four rows in periods 5
// to 8 take slots 1 to 4.
void TestChart::rangeStartsAtTheFirstRow() {
    for (int w = 5; w <= 8; ++w)
        data->count(w, QDate(2021, 2, w), 0.1 * w);
    Picture pic;
    draw(pic, *data, settings());
    QCOMPARE(g_StartWeek.toInt(), 5);
    QCOMPARE(periodLabels(pic.rec), (QStringList{"5", "6", "7", "8"}));
    QCOMPARE(ofOp(pic.rec, Call::Op::Circle).first().from.x(), 1.0); // the first slot on the PV axis
}

// Rows are placed one after another and the periods missing between two rows get empty slots. A
// lower period in a later year starts again from 1: 52 of 2020 and then 2 of 2021 gives 51, 52, 1,
// 2. A higher period in a later year just continues: 3 of 2020 and then 5 of 2021 gives 3, 4, 5.
// The year labels are expected only when the rows span two years.
void TestChart::slotsOfThePeriods_data() {
    QTest::addColumn<QList<QPoint>>("rows"); // (period, year)
    QTest::addColumn<QStringList>("periods");
    QTest::addColumn<QStringList>("years");
    QTest::newRow("empty periods between")
        << QList<QPoint>{{3, 2021}, {7, 2021}} << QStringList{"3", "4", "5", "6", "7"} << QStringList{};
    QTest::newRow("count and recount share a slot")
        << QList<QPoint>{{8, 2021}, {9, 2021}, {9, 2021}, {10, 2021}} << QStringList{"8", "9", "10"}
        << QStringList{};
    QTest::newRow("new year restarts below")
        << QList<QPoint>{{51, 2020}, {52, 2020}, {2, 2021}} << QStringList{"51", "52", "1", "2"}
        << QStringList{"2020", "2021"};
    QTest::newRow("new year goes on above")
        << QList<QPoint>{{3, 2020}, {5, 2021}} << QStringList{"3", "4", "5"} << QStringList{"2020", "2021"};
}

void TestChart::slotsOfThePeriods() {
    QFETCH(QList<QPoint>, rows);
    QFETCH(QStringList, periods);
    QFETCH(QStringList, years);
    for (const QPoint& r : rows)
        data->count(r.x(), QDate(r.y(), 3, 1), 0.5);
    // The end period 60 lies above each period in the table, so the range drops no row and the
    // labels depend on the slot rules alone.
    setRange(1, rows.first().y(), 60, rows.last().y());
    Picture pic;
    draw(pic, *data, settings());
    QCOMPARE(periodLabels(pic.rec), periods);
    QCOMPARE(yearLabels(pic.rec), years);
    // 26 positions are ticked whatever the number of slots.
    QCOMPARE(
        callsWhere(pic.rec, [](const Call& c) { return c.op == Call::Op::Line && c.from.y() == 1.5; }).size(),
        26);
}

void TestChart::emptyEndPeriodSetsNoLimit() {
    data->count(40, QDate(2020, 10, 1), 0.5);
    data->count(2, QDate(2021, 1, 8), 0.6);
    data->count(3, QDate(2022, 1, 8), 0.7);
    // With the end period empty only the end year limits the rows: period 2 of 2021 stays in and
    // the row of 2022 falls out.
    setRange(1, 2020, QString(), 2021);
    Picture pic;
    draw(pic, *data, settings());
    QVERIFY(driver->messages.isEmpty());
    QCOMPARE(ofOp(pic.rec, Call::Op::Circle).size() - 1, 2); // two counts and the legend's sample
}

void TestChart::noRowsInTheRange() {
    data->count(5, QDate(2021, 2, 1), 0.5);
    setRange(1, 2022, 26, 2022);
    // The answer is queued before drawing because the message is raised, and answered, inside the
    // call.
    driver->answer(ui::Result::OK);
    Picture pic;
    draw(pic, *data, settings());
    QCOMPARE(driver->messages.size(), 1);
    QCOMPARE(driver->messages[0].text, QStringLiteral("Insufficient data to graph"));
    QCOMPARE(driver->messages[0].buttons, ui::Buttons::OK);
    QVERIFY(driver->messages[0].title.isEmpty());
    // The picture is cleared before the rows are looked at, so an earlier chart does not stay
    // visible behind the message; nothing else is drawn.
    QCOMPARE(pic.rec.size(), 1);
    QCOMPARE(pic.rec[0].op, Call::Op::Clear);
}

void TestChart::outOfSequence_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("counter chart") << "C";
    QTest::newRow("trend chart") << "T";
}

// A count and its recount in period 9 followed by period 8: the register that opened the chart is put
// on the period 8 row, for a trend chart the trend register.
void TestChart::outOfSequence() {
    QFETCH(QString, kind);
    if (kind == QLatin1String("C")) {
        // Two rows of period 9 with status 1 and 2 form a count and its recount, so the repeated
        // period is accepted. The step from 9 back to 8 within the same year is what breaks the
        // sequence.
        data->count(9, QDate(2021, 3, 1), 0.5, {}, 1);
        data->count(9, QDate(2021, 3, 2), 0.4, {}, 2);
        data->count(8, QDate(2021, 3, 3), 0.3);
    } else {
        data->trend(9, QDate(2021, 3, 1), 0.5);
        data->trend(9, QDate(2021, 3, 2), 0.4);
        data->trend(8, QDate(2021, 3, 3), 0.3);
    }
    // Both registers are opened before drawing, so that the test can show which one the chart
    // moves. The message then has to name the row the opener stands on.
    grid::DataControl& opener = kind == QLatin1String("C") ? data->counterRegister() : data->trendRegister();
    grid::DataControl& other = kind == QLatin1String("C") ? data->trendRegister() : data->counterRegister();
    driver->answer(ui::Result::OK);
    Picture pic;
    draw(pic, *data, settings(kind), &opener);
    QCOMPARE(driver->beeps, 1);
    QCOMPARE(driver->messages.size(), 1);
    QCOMPARE(driver->messages[0].text, QStringLiteral("Error plotting graph\nWeek 8, 03/03/2021 is out of "
                                                      "sequence.\nCorrect the data then try again."));
    QCOMPARE(driver->messages[0].title, QStringLiteral("Error"));
    QCOMPARE(driver->messages[0].icon, ui::Icon::Critical);
    QCOMPARE(opener.recordset()->value("WeekNo").toInt(), 8);
    // The other register can be empty, and then it has no position to check. If it has rows, it
    // must still be on its first one, position 0.
    if (!other.recordset()->eof() && !other.recordset()->bof())
        QCOMPARE(other.recordset()->absolutePosition(), 0);
    // The sequence is checked before axes or series are drawn, so a chart with bad data leaves no
    // half-finished plot.
    QVERIFY(ofOp(pic.rec, Call::Op::Line).isEmpty());
}

// The axis runs from 2.5 to -2.5 over a height of 100 unless a limit lies outside it. UPVL 3
// stretches it to 5.5 units, which puts zero at 100 / 5.5 * 2.5, about 45.5. UPVL 3.2 makes the
// top 3.2 and the ticks count down from there, so the last one, -2.3, stops short of the axis end
// at -2.5. LPVL -4 gives 6.5 units with zero at about 61.5.
void TestChart::scaleAndZeroLine_data() {
    QTest::addColumn<QString>("upvl");
    QTest::addColumn<QString>("lpvl");
    QTest::addColumn<QString>("firstTick");
    QTest::addColumn<QString>("lastTick");
    QTest::addColumn<double>("zero");
    QTest::newRow("limits within the axis") << "2"
                                            << "-2"
                                            << "2.5"
                                            << "-2.5" << 50.0;
    QTest::newRow("UPVL 3") << "3"
                            << "-2"
                            << "3.0"
                            << "-2.5" << 100 / 5.5 * 2.5;
    QTest::newRow("UPVL 3.2 starts the ticks") << "3.2"
                                               << ""
                                               << "3.2"
                                               << "-2.3" << 100 / 5.7 * 2.5;
    QTest::newRow("LPVL -4") << ""
                             << "-4"
                             << "2.5"
                             << "-4.0" << 100 / 6.5 * 4;
}

void TestChart::scaleAndZeroLine() {
    QFETCH(QString, upvl);
    QFETCH(QString, lpvl);
    QFETCH(QString, firstTick);
    QFETCH(QString, lastTick);
    QFETCH(double, zero);
    data->count(1, QDate(2021, 1, 4), 0.5);
    ChartSettings s = settings();
    s.limits.upperPv = upvl;
    s.limits.lowerPv = lpvl;
    Picture pic;
    draw(pic, *data, s);
    // Tick labels have no mark of their own, so they are picked by font and place. The font keeps
    // out the Arial "PV" title at x 0.2, and the height keeps out the headings above the plot,
    // which start at x 0.5.
    const canvas::Recording ticks = callsWhere(pic.rec, [](const Call& c) {
        return c.op == Call::Op::Text && c.fontName == QLatin1String("Times New Roman") && c.from.x() < 0.9 &&
               c.from.y() < 110;
    });
    QCOMPARE(ticks.first().text, firstTick);
    QCOMPARE(ticks.last().text, lastTick);
    // The zero line is drawn before any limit line, so it comes first whether or not limits are
    // set.
    const Call zeroLine = levelLines(pic.rec).first();
    QCOMPARE(zeroLine.colour, QColor(Qt::black));
    QVERIFY(qAbs(zeroLine.from.y() - zero) < 1e-4);
}

// A trend chart of scheme "RICE" has no limit lines and no bands, even with limits set and fill
// on. The comparison is case-sensitive: "rice" gets its lines like any other scheme.
void TestChart::limitLinesAndBands_data() {
    QTest::addColumn<bool>("fill");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<bool>("drawn");
    QTest::newRow("lines in colour") << false << "C"
                                     << "" << true;
    QTest::newRow("bands, black lines") << true << "C"
                                        << "" << true;
    QTest::newRow("RICE trend chart") << true << "T"
                                      << "RICE" << false;
    QTest::newRow("rice in small letters") << false << "T"
                                           << "rice" << true;
}

void TestChart::limitLinesAndBands() {
    QFETCH(bool, fill);
    QFETCH(QString, kind);
    QFETCH(QString, scheme);
    QFETCH(bool, drawn);
    if (kind == QLatin1String("C"))
        data->count(1, QDate(2021, 1, 4), 0.5);
    else
        data->trend(1, QDate(2021, 1, 4), 0.5);
    ChartSettings s = settings(kind);
    s.scheme = scheme;
    s.useFill = fill;
    // Limits are texts, as an empty one means that the limit is not set. All six lie within -2.5
    // to 2.5, so the axis keeps its default scale and the heights below are easy to work out.
    s.limits.upperPv = "2";
    s.limits.upperPvWarning = "1";
    s.limits.mean = "1.5";
    s.limits.meanWarning = "0.8";
    s.limits.lowerPvWarning = "-1";
    s.limits.lowerPv = "-2";
    Picture pic;
    draw(pic, *data, s);
    const canvas::Recording lines = levelLines(pic.rec);
    const canvas::Recording bands =
        callsWhere(pic.rec, [](const Call& c) { return c.op == Call::Op::Box && c.filled; });
    if (!drawn) {
        QCOMPARE(lines.size(), 1); // the zero line alone
        QVERIFY(bands.isEmpty());
        return;
    }
    // The zero line and the six limits; the loop below therefore starts at lines[1].
    QCOMPARE(lines.size(), 7);
    // Heights are 20 * (limit + 2.5) in drawing order: upper PV 2 gives 90, its warning 1 gives
    // 70, the mean limit 1.5 gives 80, its warning 0.8 gives 66, then the lower warning -1 gives
    // 30 and the lower PV limit -2 gives 10.
    const QList<double> heights{90, 70, 80, 66, 30, 10};
    const QList<QColor> colours{QColor(255, 0, 0), QColor(255, 255, 0), QColor(0, 255, 0),
                                QColor(0, 255, 0), QColor(255, 255, 0), QColor(255, 0, 0)};
    const QStringList labels{" UAL", " UWL", " MAL", " MWL", " LWL", " LAL"};
    // Texts and level lines together, still in drawing order, so that the call right after a limit
    // line can be checked to be its label.
    const canvas::Recording withLabels = callsWhere(pic.rec, [](const Call& c) {
        return c.op == Call::Op::Text || (c.op == Call::Op::Line && c.from.x() == 1 && c.to.x() == 10);
    });
    for (int i = 0; i < 6; ++i) {
        const Call& line = lines[i + 1];
        QVERIFY(qAbs(line.from.y() - heights[i]) < 1e-4);
        QCOMPARE(line.colour, fill ? QColor(Qt::black) : colours[i]);
        // Indexes 1 and 4 are the two PV warning limits, the dashed ones. The mean warning at
        // index 3 is solid like the full limits.
        QCOMPARE(line.style, (i == 1 || i == 4) ? canvas::LineStyle::Dash : canvas::LineStyle::Solid);
        int at = 0;
        // The search needs no end test, as the line was picked from the same recording. The six
        // heights differ, so the start point finds the right line.
        while (!(withLabels[at].op == Call::Op::Line && withLabels[at].from == line.from))
            ++at;
        const Call& label = withLabels[at + 1];
        QCOMPARE(label.text, labels[i]);
        QCOMPARE(label.from.x(), 10.0);
        QVERIFY(label.from.y() > heights[i]);
    }
    if (fill) {
        // The order of the two boxes matters: the yellow one spans the PV limits, 90 to 10, and
        // the green one is painted over it from the mean limit at 80 down to the zero line at 50.
        // Drawn the other way round, the green would be hidden.
        QCOMPARE(bands.size(), 2);
        QCOMPARE(bands[0].fill, QColor(255, 255, 192));
        QCOMPARE(QPointF(bands[0].from.y(), bands[0].to.y()), QPointF(90, 10));
        QCOMPARE(bands[1].fill, QColor(192, 255, 192));
        QCOMPARE(QPointF(bands[1].from.y(), bands[1].to.y()), QPointF(80, 50));
        // The bands show in the picture, under the lines drawn after them.
        const QImage img = pic.surface.image();
        // Height 85 lies between the mean limit and the PV limit, where yellow shows; height 60
        // lies inside the green band. No limit line passes through either point, and the single
        // count is far off at x = 1.
        QCOMPARE(img.pixelColor(pic.surface.toDevice(5, 85).toPoint()), QColor(255, 255, 192));
        QCOMPARE(img.pixelColor(pic.surface.toDevice(5, 60).toPoint()), QColor(192, 255, 192));
    } else {
        QVERIFY(bands.isEmpty());
        QCOMPARE(ofOp(pic.rec, Call::Op::Box).size(), 1); // the rolling-mean sample alone
    }
}

// Labels are thinned as the slots grow: up to the last, 70 slots label 1, 3, 5 to 69, and 130
// slots label 1, 4, 7 to 130.
void TestChart::labelSteps_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("every");
    QTest::newRow("10 slots") << 10 << 1;
    QTest::newRow("70 slots") << 70 << 2;
    QTest::newRow("130 slots") << 130 << 3;
}

void TestChart::labelSteps() {
    QFETCH(int, count);
    QFETCH(int, every);
    // The slots between two rows are filled in by the chart, so long axes need only a row at every
    // ninth period. For 70 this ends at 64, which is why period 70 is added separately to fix the
    // number of slots.
    for (int w = 1; w <= count; w += (count > 10 ? 9 : 1))
        data->count(w, QDate(2021, 1, 1), 0.5);
    if (count > 10)
        data->count(count, QDate(2021, 1, 1), 0.5);
    Picture pic;
    draw(pic, *data, settings());
    QStringList expected;
    for (int k = 0; k < count; k += every)
        expected.append(QString::number(k + 1));
    QCOMPARE(periodLabels(pic.rec), expected);
}

// A box half the page's width and a little over half its height: the font scale is 0.5.
void TestChart::fontsShrinkWithTheBox() {
    data->count(1, QDate(2021, 1, 4), 0.5);
    // The smaller of the two ratios decides: 8430 / 16840 is about 0.50 and 6600 / 11907 about
    // 0.55, so the width rules. A 10 point tick becomes 5 and a 12 point heading 6. The tick and
    // the legend change to Small Fonts, while the heading keeps its font.
    Picture pic(8430, 6600);
    draw(pic, *data, settings());
    const Call tick = textCall(pic.rec, QStringLiteral("2.5"));
    QCOMPARE(tick.fontName, QStringLiteral("Small Fonts"));
    QVERIFY(qAbs(tick.fontSize - 5) < 0.01);
    const Call heading = textCall(pic.rec, QStringLiteral("Laboratory"));
    QCOMPARE(heading.fontName, QStringLiteral("Times New Roman"));
    QVERIFY(qAbs(heading.fontSize - 6) < 0.01);
    QVERIFY(heading.bold);
    const Call legend = textCall(pic.rec, QStringLiteral("Mean6"));
    QCOMPARE(legend.fontName, QStringLiteral("Small Fonts"));
}

// PV 1.2 and mean 0.6 belong to the count, PV 0.4 and mean 0.2 to the recount. Mode 1 takes both
// from the count and mode 2 both from the recount. Mode 3 joins the recount's PV but takes the
// count's mean, unless plotRecount is on, which turns the mean to the recount as well. In mode 1
// plotRecount changes nothing.
void TestChart::recountPair_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("plotRecount");
    QTest::addColumn<double>("joinedPv");
    QTest::addColumn<double>("mean");
    QTest::newRow("ECVALUE 1") << 1 << false << 1.2 << 0.6;
    QTest::newRow("ECVALUE 1, PLOTRECOUNT") << 1 << true << 1.2 << 0.6;
    QTest::newRow("ECVALUE 2") << 2 << false << 0.4 << 0.2;
    QTest::newRow("ECVALUE 3") << 3 << false << 0.4 << 0.6;
    QTest::newRow("ECVALUE 3, PLOTRECOUNT") << 3 << true << 0.4 << 0.2;
}

// Count A (recounted, PV 1.2) and its recount B (PV 0.4) in period 7, between periods 6 and 8.
void TestChart::recountPair() {
    QFETCH(int, mode);
    QFETCH(bool, plotRecount);
    QFETCH(double, joinedPv);
    QFETCH(double, mean);
    data->count(6, QDate(2021, 2, 8), 0.5, 0.3);
    // The last argument is the status: 1 marks a count that was recounted, 2 the recount that
    // follows it. The pair shares one slot.
    data->count(7, QDate(2021, 2, 15), 1.2, 0.6, 1);
    data->count(7, QDate(2021, 2, 16), 0.4, 0.2, 2);
    data->count(8, QDate(2021, 2, 22), 0.8, 0.4);
    ChartSettings s = settings();
    s.recountMode = mode;
    s.plotRecount = plotRecount;
    Picture pic;
    draw(pic, *data, s);
    // The height of a PV on the default axis, 20 units for each 1.0: 1.2 lies at 74 and 0.4 at 58.
    const auto h = [](double v) { return 20 * (v + 2.5); };
    const double x7 = slotX(2);
    const canvas::Recording atSeven = callsWhere(
        pic.rec, [&](const Call& c) { return c.op == Call::Op::Circle && qAbs(c.from.x() - x7) < Eps; });
    // Both points are drawn in each mode; the mode decides only which of them the line goes
    // through.
    QCOMPARE(atSeven.size(), 2);
    QVERIFY(qAbs(atSeven[0].from.y() - h(1.2)) < 1e-4);
    QVERIFY(qAbs(atSeven[1].from.y() - h(0.4)) < 1e-4);
    // The "R" belongs to the recount: its top is one unit below that point, at 57, whichever value
    // the line joins.
    const Call r = textCall(pic.rec, QStringLiteral("R"));
    QCOMPARE(r.from.x(), x7);
    QVERIFY(qAbs(r.from.y() - (h(0.4) - 1)) < 1e-4);
    // Looks for the solid line from period 6 to period 7. The rolling-mean line between the same
    // slots is dashed and so is not counted. Exactly one join shows that the line does not branch
    // to both values.
    const canvas::Recording joins = callsWhere(pic.rec, [&](const Call& c) {
        return c.op == Call::Op::Line && c.style == canvas::LineStyle::Solid && qAbs(c.to.x() - x7) < Eps &&
               qAbs(c.from.x() - slotX(1)) < Eps;
    });
    QCOMPARE(joins.size(), 1);
    QVERIFY(qAbs(joins[0].to.y() - h(joinedPv)) < 1e-4);
    // A mean box reaches 0.05 to each side of its slot, and its middle is the mean's height: 62
    // for 0.6 and 54 for 0.2. The pair gets one box, not two.
    const canvas::Recording boxes = callsWhere(pic.rec, [&](const Call& c) {
        return c.op == Call::Op::Box && qAbs(c.from.x() - (x7 - 0.05)) < Eps;
    });
    QCOMPARE(boxes.size(), 1);
    QVERIFY(qAbs((boxes[0].from.y() + boxes[0].to.y()) / 2 - h(mean)) < 1e-4);
}

// Periods 1, 2 and 4, the PV of 2 empty; JOINPOINTS off leaves the PV points alone.
void TestChart::gapsAndEmptyValuesBreakTheLines() {
    // Period 1 has a PV but no mean, period 2 a mean but no PV, periods 3, 5 and 6 have both, and
    // period 4 has no row. A line is drawn only between neighbouring slots that both have the
    // value.
    data->count(1, QDate(2021, 1, 4), 0.5, {});
    data->count(2, QDate(2021, 1, 11), {}, 0.4);
    data->count(3, QDate(2021, 1, 18), 0.7, 0.5);
    data->count(5, QDate(2021, 2, 1), 0.9, 0.6);
    data->count(6, QDate(2021, 2, 8), 1.0, 0.7);
    for (bool join : {true, false}) {
        ChartSettings s = settings();
        s.joinPoints = join;
        Picture pic;
        // The first pass leaves the flag on; switching it off makes both passes start from the
        // default range.
        g_GraphRangeSet = false;
        draw(pic, *data, s);
        // PV joins are solid, slanted and at least one slot wide, which leaves out ticks and level
        // lines. Lines starting on the PV axis are left out too, so a join from slot 1 would not
        // be counted here; none is due, as period 2 has no PV.
        const canvas::Recording pvJoins = callsWhere(pic.rec, [](const Call& c) {
            return c.op == Call::Op::Line && c.style == canvas::LineStyle::Solid && c.from.x() > 1.01 &&
                   c.to.x() > c.from.x() + 0.2 && c.to.x() < 10 && c.from.y() != c.to.y() + 0;
        });
        const canvas::Recording meanJoins = callsWhere(pic.rec, [](const Call& c) {
            return c.op == Call::Op::Line && c.style == canvas::LineStyle::Dash;
        });
        QCOMPARE(meanJoins.size(), 2);          // 2-3 and 5-6: no box at 1, none at 4
        QCOMPARE(pvJoins.size(), join ? 1 : 0); // 5-6 alone: 2 has no PV, 4 has no count
        if (join) {
            QVERIFY(qAbs(pvJoins[0].from.x() - slotX(5)) < Eps);
        }
        // The mean boxes of periods 2, 3, 5 and 6 and the legend's sample. They stay when
        // joinPoints is off, as that setting concerns the PV line.
        QCOMPARE(ofOp(pic.rec, Call::Op::Box).size(), 4 + 1);
    }
}

void TestChart::densityLetters() {
    // The fixture gives slide 1 type 0, slide 2 type 1 and slide 3 type 2, so these counts cover
    // the three densities, the one on slide 2 being a recount.
    data->count(1, QDate(2021, 1, 4), 0.5, {}, {}, 1);
    data->count(2, QDate(2021, 1, 11), 0.6, {}, 1, 3);
    data->count(2, QDate(2021, 1, 12), 0.7, {}, 2, 2);
    ChartSettings s = settings();
    s.showHml = true;
    Picture pic;
    draw(pic, *data, s);
    // With showHml on, each count is a small filled dot of radius 0.02 in place of the usual
    // circle of radius 0.05.
    const canvas::Recording points = callsWhere(
        pic.rec, [](const Call& c) { return c.op == Call::Op::Circle && c.radius == 0.02 && c.filled; });
    QCOMPARE(points.size(), 3 + 1); // with the legend's sample
    // Limits the search to small texts inside the plot, away from the tick labels and headings.
    // Slide 1 gives "L" and slide 3 "H"; the recount on slide 2 gets its "R" and no density
    // letter.
    const QStringList marks = texts(callsWhere(pic.rec, [](const Call& c) {
        return c.fontName == "Times New Roman" && c.fontSize < 11 && c.from.x() > 1 && c.from.y() > 0 &&
               c.from.y() < 100;
    }));
    QCOMPARE(marks, (QStringList{"L", "H", "R"}));
    // A trend chart keeps its circles.
    data->trend(1, QDate(2021, 1, 4), 0.5);
    // showHml stays on in these settings, so the plain circles found below, one count and the
    // legend's sample, show that it has no effect on a trend chart.
    s.kind = core::GraphKind::TrendAnalysis;
    Picture trend;
    g_GraphRangeSet = false;
    draw(trend, *data, s);
    QCOMPARE(callsWhere(trend.rec, [](const Call& c) { return c.op == Call::Op::Circle && c.radius == 0.05; })
                 .size(),
             2);
}

void TestChart::textsAroundThePlot() {
    data->count(50, QDate(2020, 12, 7), 0.5);
    data->count(9, QDate(2021, 3, 1), 0.5);
    setRange(40, 2020, 26, 2021);
    ChartSettings s = settings();
    // The axis title is this label followed by " No".
    s.countLabel = QStringLiteral("Month");
    s.showDateHeading = true;
    Picture pic;
    draw(pic, *data, s);
    // The fifth heading is "PV" as well. textCall returns the first match in drawing order, which
    // is the axis title beside the plot.
    const Call pv = textCall(pic.rec, QStringLiteral("PV"));
    QCOMPARE(pv.from, QPointF(0.2, 50));
    QVERIFY(pv.bold);
    QCOMPARE(pv.fontName, QStringLiteral("Arial"));
    const Call title = textCall(pic.rec, QStringLiteral("Month No"));
    QCOMPARE(title.from.y(), -9.0);
    // textWidth measures with the font set on the surface, and by now that is whatever the chart
    // used last. The recorded font has to be set again first, bold included, or the centre comes
    // out wrong.
    pic.surface.setFontName(title.fontName);
    pic.surface.setFontSize(title.fontSize);
    pic.surface.setFontBold(true);
    QVERIFY(qAbs(title.from.x() + pic.surface.textWidth(title.text) / 2 - 5.65) < 1e-6); // centred
    // Both years are named when the range of the chart spans two; a chart within one year shows
    // that year alone, as trendTexts checks.
    const Call years = textCall(pic.rec, QStringLiteral("2020 - 2021"));
    QVERIFY(!years.bold);
    QVERIFY(years.from.y() < -9);
    const Call g1 = textCall(pic.rec, QStringLiteral("Laboratory"));
    QCOMPARE(g1.from.x(), 0.5);
    QCOMPARE(g1.fontName, QStringLiteral("Times New Roman"));
    const Call g3 = textCall(pic.rec, QStringLiteral("Name: Ann"));
    QCOMPARE(g3.from.y(), g1.from.y());
    // The date heading takes month and year from the last count, 1 March 2021, not from the first
    // one in December.
    const Call month = textCall(pic.rec, QStringLiteral("MARCH, 2021"));
    QVERIFY(month.bold);
    QVERIFY(qAbs(month.fontSize - 16) < 0.01);
    // The rules name from the settings is put in brackets after the fourth heading, on the same
    // line as the date heading.
    const Call g4 = textCall(pic.rec, QStringLiteral("Rules (ERM)"));
    QCOMPARE(g4.from.y(), month.from.y());
    QVERIFY(!g4.bold);
    QVERIFY(g4.from.y() < g1.from.y());
    const Call g6 = textCall(pic.rec, QStringLiteral("Mean6"));
    QVERIFY(g6.from.y() < g4.from.y());
    QVERIFY(qAbs(g6.fontSize - 7) < 0.01);
    pic.surface.setFontName(g6.fontName);
    pic.surface.setFontSize(g6.fontSize);
    pic.surface.setFontBold(false);
    // Right-aligned text is recorded by its left edge, so the measured width is added to find
    // where it ends.
    QVERIFY(qAbs(g6.from.x() + pic.surface.textWidth(g6.text) - 10.5) < 1e-6); // ends at 10.5
}

// A trend chart changes its texts: the axis counts "Count No", the scheme is named after "Trend
// Analysis:", and the name heading is left out.
void TestChart::trendTexts() {
    data->trend(1, QDate(2021, 3, 1), 0.5);
    ChartSettings s = settings(QStringLiteral("T"));
    s.scheme = QStringLiteral("RICE");
    Picture pic;
    draw(pic, *data, s);
    QVERIFY(!textCall(pic.rec, QStringLiteral("Count No")).text.isEmpty());
    QVERIFY(!textCall(pic.rec, QStringLiteral("Trend Analysis: RICE")).text.isEmpty());
    // textCall gives back an empty text when nothing matches, so an empty result here means that
    // the heading was not drawn.
    QVERIFY(textCall(pic.rec, QStringLiteral("Name: Ann")).text.isEmpty());
    QVERIFY(!textCall(pic.rec, QStringLiteral("2021")).text.isEmpty());
}

void TestChart::printedChart() {
    data->count(1, QDate(2021, 1, 4), 0.5, 0.3);
    data->count(2, QDate(2021, 1, 11), 0.6, 0.4);
    Picture screen;
    ChartSettings s = settings();
    s.limits.upperPv = "2";
    s.limits.upperPvWarning = "1";
    s.printInColour = false;
    s.printWidth = 3;
    s.drawWidth = 1;
    // Drawn on screen first because this stores the default range in the range variables, which
    // ranged(s) reads again for the printout below.
    draw(screen, *data, s);

    QTemporaryDir dir;
    driver->answerFile(dir.filePath("graph.pdf"));
    ui::PrintJob job(nullptr, QStringLiteral("GRAPH"), dir.path(), QPageLayout::Landscape);
    QPrinter& printer = job.printer();
    // Turned to portrait on purpose: the landscape page checked after printing must then have been
    // set by the printing itself, not left over from the job's creation.
    printer.setPageOrientation(QPageLayout::Portrait);
    canvas::PrinterSurface paper(job);
    canvas::Recording rec;
    paper.setRecording(&rec);
    Progress progress;
    auto rs = data->counterRegister().recordset()->clone();
    graphs::PrintPerformanceChart(paper, *rs, ranged(s), progress);
    QCOMPARE(printer.pageLayout().orientation(), QPageLayout::Landscape);
    QVERIFY(QFile::exists(dir.filePath("graph.pdf")));
    QCOMPARE(progress.finishes, 1);
    // The page uses a scale 11 units wide with its top at 125, so its middle is 5.5, where the box
    // on screen centres its texts on 5.65.
    QCOMPARE(paper.scaleWidth(), 11.0);
    QCOMPARE(paper.scaleTop(), 125.0);
    // printWidth is 3 and drawWidth 1, so a line of width 1 here would mean that the screen
    // setting was used on paper.
    for (const Call& c : rec) {
        if (c.op == Call::Op::Line)
            QCOMPARE(c.width, 3);
    }
    const canvas::Recording lines = levelLines(rec);
    // Index 0 is the zero line, so these two are the upper PV limit and its dashed warning line.
    // Dashes still tell them apart when the colours are off.
    QCOMPARE(lines[1].colour, QColor(Qt::black)); // COLOUR off
    QCOMPARE(lines[2].style, canvas::LineStyle::Dash);
    // The page's font scale: A4 (16838 x 11906 twips) against 16840 x 11907.
    const Call heading = textCall(rec, QStringLiteral("Laboratory"));
    QVERIFY(qAbs(heading.fontSize - 12 * std::min(16838 / 16840.0, 11906 / 11907.0)) < 1e-3);
    // Centred texts use the page's centre, 5.5.
    const Call title = textCall(rec, QStringLiteral("Week No"));
    paper.setFontName(title.fontName);
    paper.setFontSize(title.fontSize);
    paper.setFontBold(true);
    QVERIFY(qAbs(title.from.x() + paper.textWidth(QStringLiteral("Week No")) / 2 - 5.5) < 1e-3);
}

// Two passes over the rows are reported. For row i of n take 50 * i / n, rounded with halves going
// to the even number; the first pass shows twice that, the second 50 plus it. Row 3 of 12 gives
// 12.5, so 12: 24, then 62. Rows are counted, not slots, so periods 1, 5 and 10 make three steps.
// A count and its recount are one step, reported at the first row: 50, then 75.
void TestChart::printProgress_data() {
    QTest::addColumn<QList<int>>("weeks");
    QTest::addColumn<QList<int>>("shown");
    QTest::newRow("twelve periods") << QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}
                                    << QList<int>{8,  16, 24, 34, 42, 50, 58, 66, 76, 84, 92, 100,
                                                  54, 58, 62, 67, 71, 75, 79, 83, 88, 92, 96, 100};
    QTest::newRow("periods 1, 5 and 10") << QList<int>{1, 5, 10} << QList<int>{34, 66, 100, 67, 83, 100};
    QTest::newRow("count and recount") << QList<int>{3, 3} << QList<int>{50, 75};
}

void TestChart::printProgress() {
    QFETCH(QList<int>, weeks);
    QFETCH(QList<int>, shown);
    for (int i = 0; i < weeks.size(); ++i)
        data->count(weeks[i], QDate(2021, 3, 1), 0.5, 0.2, weeks.size() == 2 ? QVariant(i + 1) : QVariant());
    setRange(weeks.first(), 2021, 26, 2021); // as the drawing on screen left it
    QTemporaryDir dir;
    driver->answerFile(dir.filePath("graph.pdf"));
    ui::PrintJob job(nullptr, QStringLiteral("GRAPH"), dir.path(), QPageLayout::Landscape);
    canvas::PrinterSurface paper(job);
    Progress progress;
    auto rs = data->counterRegister().recordset()->clone();
    graphs::PrintPerformanceChart(paper, *rs, ranged(settings()), progress);
    // The progress goes through two passes, yet both must land on the same single page.
    QCOMPARE(pdfPageCount(dir.filePath("graph.pdf")), 1);
    QCOMPARE(progress.shown, shown);
    QCOMPARE(progress.starts, 1);
    QCOMPARE(progress.finishes, 1);
}

void TestChart::printEndsWithoutAPage_data() {
    QTest::addColumn<QString>("end");
    QTest::newRow("no rows in the range") << "nodata";
    QTest::newRow("Cancel") << "cancel";
    QTest::newRow("Abort at an error") << "abort";
}

// Nothing comes out of the printer when the chart ends early: the job is aborted, its file removed.
void TestChart::printEndsWithoutAPage() {
    QFETCH(QString, end);
    for (int w = 1; w <= 6; ++w)
        data->count(w, QDate(2021, 3, 1), 0.5, 0.2);
    // Starting in 2030 leaves out the rows of 2021 and leads to the no-data message. The other two
    // cases start in 2021 and reach the drawing.
    setRange(1, end == QLatin1String("nodata") ? 2030 : 2021, 26, 2030);
    QTemporaryDir dir;
    // Answers are queued in the order they are needed: the file name first, then Abort for the
    // error. The no-data case queues only the OK for its message.
    if (end != QLatin1String("nodata"))
        driver->answerFile(dir.filePath("graph.pdf"));
    ui::PrintJob job(nullptr, QStringLiteral("GRAPH"), dir.path(), QPageLayout::Landscape);
    canvas::PrinterSurface paper(job);
    Progress progress;
    // With six rows the first pass reports 16, 34 and 50, so the cancel comes at the third row,
    // when part of the chart has already been drawn.
    if (end == QLatin1String("cancel"))
        progress.cancelAt = 50;
    if (end == QLatin1String("nodata"))
        driver->answer(ui::Result::OK);
    auto rs = data->counterRegister().recordset()->clone();
    // Declared outside the block below so that the recordset is still alive when the chart walks
    // through it.
    std::unique_ptr<db::Recordset> broken;
    if (end == QLatin1String("abort")) {
        // A data set without the Mean6 column fails in the rolling-mean series.
        broken =
            data->database->openRecordset(QStringLiteral("Select CountNo, WeekNo, DateCounted, PV, Status "
                                                         "from CountData order by CountNo"));
        driver->answer(ui::Result::Abort);
    }
    graphs::PrintPerformanceChart(paper, broken ? *broken : *rs, ranged(settings()), progress);
    // Job and surface still exist here, so the file must have been removed by the printing call
    // and not by a destructor. Hidden files are listed too, so a leftover temporary file would be
    // noticed.
    QVERIFY(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    QVERIFY(!paper.printing());
    // finished() must come exactly once however the printing ends, as it is the signal on which a
    // progress display can close.
    QCOMPARE(progress.finishes, 1);
    if (end == QLatin1String("abort"))
        QVERIFY(driver->messages[0].title.endsWith(QLatin1String("/24")));
}

QTEST_MAIN(TestChart)
#include "test_chart.moc"

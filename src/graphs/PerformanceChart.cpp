/*
 * Draws the control chart of PVs and rolling means on any surface, screen, picture or paper. A
 * Chart object lives for one drawing: it settles the range, turns the rows into a table of period
 * slots, sets the scale and axes, draws the limits, then walks the rows once for the PVs and again
 * for the means before adding titles and legend. The phases share one recordset cursor and the
 * surface's pen, so their order matters and each series first returns to the first row. A phase
 * stops the drawing by setting ended. Settings come in as a snapshot of the globals, and the range
 * used goes back to the caller.
 */
#include "graphs/PerformanceChart.h"

#include "core/globals.h"
#include "core/procedures/ErrorPrompt.h"
#include "core/rules/SchemeGrade.h"
#include "core/settings/CurrentRules.h"
#include "platform/ui/Palette.h"
#include "platform/canvas/PrinterSurface.h"
#include "platform/canvas/Surface.h"
#include "platform/db/Recordset.h"
#include "platform/errors/AppError.h"
#include "platform/text/Text.h"
#include "platform/ui/Ui.h"

#include <QList>
#include <cmath>
#include <optional>

namespace graphs {

// The scheme is not a global, so the caller must fill it in for a trend chart.
ChartSettings ChartSettings::fromGlobals(core::GraphKind kind) {
    ChartSettings s;
    s.kind = kind;
    s.limits = core::currentLimits();
    for (size_t i = 0; i < s.headings.size(); ++i)
        s.headings[i] = g_Headings[i].toString();
    s.rulesName = g_RulesName;
    s.countLabel = g_CountLabel;
    s.drawWidth = g_ChartDrawWidth;
    s.printWidth = g_ChartPrintWidth;
    s.useFill = g_UseFill;
    s.printInColour = g_PrintInColour;
    s.joinPoints = g_JoinPoints != 0;
    // Only -1 turns this on, whereas joinPoints above accepts any value but zero.
    s.showHml = g_ShowHML == -1;
    s.plotRecount = g_PlotRecount;
    s.recountMode = g_CounterRecountMode;
    s.showDateHeading = g_ShowDateHeading;
    s.range = ChartRange::fromGlobals();
    return s;
}

ChartRange ChartRange::fromGlobals() {
    return {g_StartWeek, g_StartYear, g_EndWeek, g_EndYear, g_GraphRangeSet};
}

void ChartRange::toGlobals() const {
    g_StartWeek = startWeek;
    g_StartYear = startYear;
    g_EndWeek = endWeek;
    g_EndYear = endYear;
    g_GraphRangeSet = set;
}

void SetChartFont(canvas::Surface& surface, float scale, double size, const QString& fontName) {
    const float points = float(size) * scale;
    // A 10 point font at scale 0.5 comes to 5 points and switches to Small Fonts, while 12 points
    // at the same scale comes to 6 and keeps its own font.
    surface.setFontName(points < 6 ? QStringLiteral("Small Fonts") : fontName);
    surface.setFontSize(points);
}

// Relies on the pen standing at the end of the line just drawn. The chart's y axis grows upward,
// so adding half the text height centres the label on the line; std::abs is there because such a
// scale can give a negative height.
void PrintLineLabel(canvas::Surface& surface, const QString& label) {
    surface.setCurrentY(surface.currentY() + std::abs(surface.textHeight(label)) / 2);
    surface.print(QStringLiteral(" ") + label, false);
}

bool PrintPictureFitted(canvas::PrinterSurface& printer, const QImage& picture, double widthTwips,
                        double heightTwips) {
    bool begun = false;
    core::runSteps(core::place::PrintPictureFitted, [&](core::Steps& step) {
        step([&] {
            // Orientation is chosen before the document begins, and the page is measured
            // afterwards; a square picture is printed upright.
            printer.setOrientation(std::lround(heightTwips) >= std::lround(widthTwips)
                                       ? QPageLayout::Portrait
                                       : QPageLayout::Landscape);
            begun = printer.begin();
            printer.setScaleTwips();
        });
        if (!begun)
            return;
        step([&] {
            // The side that fills first sets the size. A picture of ratio 1.414 on a page of 15000
            // by 11000 (ratio 1.364) takes the full width and a height of about 10606. It is
            // placed at the top left corner, not centred.
            const double a = widthTwips / heightTwips;
            const double pageW = printer.scaleWidth(), pageH = printer.scaleHeight();
            const double b = pageW / pageH;
            const double w = a >= b ? pageW : pageH * a;
            const double h = a >= b ? pageW / a : pageH;
            printer.picture(picture, 0, 0, w, h);
        });
    });
    // True means a document is open, which the caller must then end.
    return begun;
}

namespace {

// The page size at which fonts are drawn at their nominal size; frame scales them against it.
constexpr double PageWidthTwips = 16840;
constexpr double PageHeightTwips = 11907;

// Bits, not values: a recount that was itself counted again carries both, so they are tested with
// &.
enum StatusBit { Recounted = 1, Recount = 2 };

// One place on the x axis. A period without rows has a slot too, which keeps the spacing even.
struct Slot {
    int period = 0;
    int year = 0;
};

struct Mark {
    double x = 0, y = 0;
};

// One drawing of the chart, on screen or on paper.
class Chart {
public:
    // Everything but the range is held by reference or pointer and must outlive the drawing. The
    // range is copied because the drawing adjusts it. On paper, s and paper are the same printer;
    // on screen, paper and progress are null.
    Chart(canvas::Surface& s, db::Recordset& rs, const ChartSettings& cfg, db::Recordset* reg,
          canvas::PrinterSurface* paper, PrintProgress* progress)
        : s(s), rs(rs), cfg(cfg), reg(reg), paper(paper), progress(progress), range(cfg.range) {}

    // Returns false when the drawing ended early (no range, out of sequence, Abort, Cancel).
    bool run(int place);
    // The point range as the drawing left it.
    const ChartRange& pointRange() const { return range; }

private:
    // --- rows ---
    int week() const { return text::cInt(rs.value(QStringLiteral("WeekNo"))); }
    // A row without a date cannot be given a slot, so it stops the drawing with a message naming
    // its period.
    int year() const {
        const QVariant v = rs.value(QStringLiteral("DateCounted"));
        if (text::isNull(v))
            throw err::AppError(
                err::InvalidUseOfNull,
                QStringLiteral("Invalid use of Null: %1 %2 has no date counted, so the chart cannot "
                               "place it. Enter the count's date and draw the chart again.")
                    .arg(cfg.countLabel, text::general(rs.value(QStringLiteral("WeekNo")))));
        return v.toDate().year();
    }
    int status() const {
        const QVariant v = rs.value(QStringLiteral("Status"));
        return text::isNull(v) ? 0 : text::cInt(v);
    }
    // Null or non-numeric text gives no value, which the series treat as a gap instead of plotting
    // a zero.
    std::optional<double> value(const QString& field) const {
        const QVariant v = rs.value(field);
        if (text::isNull(v))
            return std::nullopt;
        if (v.typeId() == QMetaType::QString && !text::isNumeric(v.toString()))
            return std::nullopt;
        return text::cDbl(v);
    }
    // Compares with the last row of the range, which need not be the last of the recordset.
    bool isLast() const { return !rs.eof() && !rs.bof() && rs.bookmark() == last; }
    // Slots are numbered from 1 here and in the drawing loops, while the table starts at 0.
    bool inSlot(int i) const {
        return !rs.eof() && week() == slotTable[i - 1].period && year() == slotTable[i - 1].year;
    }
    // Steps 1 of both series: past the rows of earlier periods of the slot's year.
    void passEarlierRows(int i) {
        // Stops on the range's last row even if its period is earlier, because the series end when
        // they meet that row.
        while (!rs.eof() && !isLast() && year() == slotTable[i - 1].year && week() < slotTable[i - 1].period)
            rs.moveNext();
    }

    // --- scale ---
    double height(double v) const { return yScale * (v - axisBottom); }
    // Slot 1 sits at x = 1 and the last division at x = 10: with 26 divisions xStep is 0.36 and
    // slot 26 falls at 1 + 0.36 * 25 = 10.
    double slotX(int i) const { return 1 + xStep * (i - 1); }
    static bool set(const QString& limit) { return !limit.isEmpty(); }
    static double num(const QString& limit) { return text::val(limit); }
    double halfLine() { return std::abs(s.textHeight()) / 2; }
    void font(double size, const QString& name) { SetChartFont(s, float(fontScale), size, name); }
    void centred(const QString& t, bool endLine) {
        s.setCurrentX(s.scaleWidth() / 2 - s.textWidth(t) / 2);
        s.print(t, endLine);
    }
    void rightAt105(const QString& t, bool endLine) {
        s.setCurrentX(10.5 - s.textWidth(t));
        s.print(t, endLine);
    }
    // Headings are numbered from 1, their array from 0.
    const QString& heading(int n) const { return cfg.headings[size_t(n - 1)]; }

    // --- phases ---
    void defaultRange();
    void findPeriodRange();
    void buildSlots();
    void outOfSequence();
    void frame();
    void limitLines();
    void pvSlot(int i, std::optional<Mark>& prev, bool& seriesEnd);
    void plotRecountedOriginals(int i, double x);
    void letterMark(double x, double y, const QString& letter);
    void monthHeading();
    void meanSlot(int i, std::optional<Mark>& prev, bool& seriesEnd);
    bool passedOverByMeans() const;
    void titles();
    void legend();
    void progressStep(int i, bool means);

    canvas::Surface& s;
    db::Recordset& rs;
    const ChartSettings& cfg;
    db::Recordset* reg;
    canvas::PrinterSurface* paper;
    PrintProgress* progress;
    ChartRange range;

    db::Bookmark first, last;
    QList<Slot> slotTable;
    int rows = 0;
    bool limitsShown = true;
    double axisTop = 2.5, axisBottom = -2.5, yScale = 20, xStep = 0;
    double fontScale = 1, boxScale = 1;
    QColor action, warning, mean;
    QString month;
    // The drawing ended early: no range, a row out of sequence, or the print cancelled.
    bool ended = false;
};

// Applies to the first screen drawing alone; paper uses the range as given. A last row in period
// 12 gives periods 1 to 26 of its year, and one in period 31 gives 1 to 31.
void Chart::defaultRange() {
    if (paper || range.set)
        return;
    rs.moveLast();
    const int lastWeek = week();
    range.startWeek = 1;
    range.endWeek = lastWeek > 26 ? lastWeek : 26;
    range.startYear = year();
    range.endYear = range.startYear;
    range.set = true;
}

// The range's bounds are bound as numbers. An empty end period sets no limit on the period: the last
// row of the end year or before closes the range.
void Chart::findPeriodRange() {
    const double startWeek = text::val(range.startWeek.toString());
    const double startYear = text::val(range.startYear.toString());
    rs.findFirst(QStringLiteral("WeekNo>=? and year(DateCounted)>=?"), {startWeek, startYear});
    if (!rs.noMatch()) {
        first = rs.bookmark();
        // The start moves up to the first row found, so a start of 1 becomes 4 when the rows begin
        // at 4. The slots then start at that row, and the caller gets the adjusted period back.
        if (!paper)
            range.startWeek = week();
    }
    const double endYear = text::val(range.endYear.toString());
    if (text::trim(range.endWeek.toString()).isEmpty())
        rs.findLast(QStringLiteral("year(DateCounted)<=?"), {endYear});
    else
        rs.findLast(QStringLiteral("WeekNo<=? and year(DateCounted)<=?"),
                    {text::val(range.endWeek.toString()), endYear});
    if (!rs.noMatch())
        last = rs.bookmark();
    // Either bookmark is empty when its search found nothing. The screen is cleared so that the
    // previous chart does not stay up as if it matched the new range.
    if (first.isEmpty() || last.isEmpty()) {
        if (!paper)
            s.clear();
        ui::msgBox(QStringLiteral("Insufficient data to graph"));
        ended = true;
    }
}

// runPeriod is the next period to get a slot. Starting at 3, rows of periods 3, 5, 5 and 6 give
// slots 3, 4, 5 and 6: the gap is filled and the repeated 5 adds nothing.
void Chart::buildSlots() {
    rs.setBookmark(first);
    int runYear = int(text::val(range.startYear.toString()));
    int runPeriod = int(text::val(range.startWeek.toString()));
    while (!rs.eof()) {
        const int y = year(), p = week();
        // The minus one admits another row of the period just added, such as a recount. Once slot
        // 6 exists, another 6 passes but a 5 or an earlier year does not.
        if (y < runYear || (y == runYear && p < runPeriod - 1)) {
            outOfSequence();
            return;
        }
        if (y != runYear) {
            runYear = y;
            // Numbering restarts only if it fell: after period 52, period 2 of the next year adds
            // slots 1 and 2, while period 53 simply continues the run.
            if (p < runPeriod)
                runPeriod = 1;
        }
        for (; runPeriod <= p; ++runPeriod)
            slotTable.append({runPeriod, runYear});
        // Counts rows, repeats included, as the divisor for the print progress.
        ++rows;
        if (isLast())
            break;
        rs.moveNext();
    }
}

// The register that opened the chart is put on the offending row, found by its count number, so
// that it shows the row when the graph window closes.
void Chart::outOfSequence() {
    if (!paper)
        s.clear();
    const QString message = QStringLiteral("Error plotting graph\n%1 %2, %3 is out of sequence.\nCorrect the "
                                           "data then try again.")
                                .arg(cfg.countLabel, text::general(rs.value(QStringLiteral("WeekNo"))),
                                     text::shortDate(rs.value(QStringLiteral("DateCounted"))));
    const QVariant countNo = rs.value(QStringLiteral("CountNo"));
    ui::beep();
    ui::msgBox(message, ui::Buttons::OK, ui::Icon::Critical, QStringLiteral("Error"));
    // Without a register or a count number the register keeps its current row.
    if (reg && !text::isNull(countNo))
        reg->findFirst(QStringLiteral("CountNo=?"), {countNo});
    ended = true;
}

// The axis spans -2.5 to 2.5 and is widened only by a PV limit beyond that: an upper limit of 3
// gives 3 to -2.5 and a yScale of 100 / 5.5, so the plot is 100 units high either way.
void Chart::frame() {
    if (set(cfg.limits.upperPv) && num(cfg.limits.upperPv) > 2.5)
        axisTop = num(cfg.limits.upperPv);
    if (set(cfg.limits.lowerPv) && num(cfg.limits.lowerPv) < -2.5)
        axisBottom = num(cfg.limits.lowerPv);
    yScale = 100 / (axisTop - axisBottom);
    const bool colour = !paper || cfg.printInColour;
    action = ui::qbColor(colour ? 12 : 0);
    warning = ui::qbColor(colour ? 14 : 0);
    mean = ui::qbColor(colour ? 10 : 0);
    if (paper) {
        // Turning the page changes its measurements, so this comes before they are read.
        paper->setOrientation(QPageLayout::Landscape);
        const double w = std::round(s.outerWidth()), h = std::round(s.outerHeight());
        fontScale = std::min(w / PageWidthTwips, h / PageHeightTwips);
        // Converts a length in x units to roughly the same length in y units, so the means' marks
        // look square. At a width to height ratio of 1.414 it is about 19.3, and a half width of
        // 0.05 becomes a half height of about 0.96.
        boxScale = w / h * 150 / 11;
        if (!paper->begin()) {
            ended = true;
            return;
        }
        s.setDrawWidth(cfg.printWidth);
        // From here coordinates are chart units: the plot fills x 1 to 10 and y 0 to 100, with
        // room above for headings and below for the axis text.
        s.setScale(0, 125, 11, -30);
    } else {
        fontScale = std::min(s.outerWidth() / PageWidthTwips, s.outerHeight() / PageHeightTwips);
        boxScale = s.outerWidth() / s.outerHeight() * 150 / 11;
        s.clear();
        s.setDrawWidth(cfg.drawWidth);
        s.setScale(-0.3, 130, 11, -25);
    }
    s.line(1, 0, 1, 100);
    s.line(1, 0, 10, 0);
    font(10, QStringLiteral("Times New Roman"));
    s.setFontBold(false);
    for (int k = 0;; ++k) {
        // Computed from k each time rather than by repeated subtraction, so rounding errors do not
        // build up.
        const double v = axisTop - 0.5 * k;
        if (v < axisBottom)
            break;
        const double y = height(v);
        s.line(0.95, y, 1.05, y);
        const QString label = text::format(v, QStringLiteral("0.0"));
        s.setCurrentX(0.9 - s.textWidth(label));
        s.setCurrentY(y + std::abs(s.textHeight(label)) / 2);
        s.print(label);
    }
    // At least 26 divisions keep a short series from being stretched across the page, and keep the
    // divisor below from reaching zero.
    const int m = std::max(int(slotTable.size()), 26);
    xStep = 9.0 / (m - 1);
    // Labels thin out as slots grow: 26 divisions give 0 and every slot is labelled, 130 give 2
    // and every third one is. The counter starts at this value so that the first slot always has a
    // label.
    const int labelStep = m / 60;
    const bool severalYears = text::val(range.endYear.toString()) != text::val(range.startYear.toString());
    int counter = labelStep;
    int yearPrinted = 0;
    for (int k = 0; k < m; ++k) {
        const double x = 1 + xStep * k;
        s.line(x, 1.5, x, -1.5);
        if (k < slotTable.size() && counter == labelStep) {
            const QString label = text::general(double(slotTable[k].period));
            s.setCurrentX(x - s.textWidth(label) / 2);
            s.setCurrentY(-3);
            s.print(label);
            // When the range spans years, each year is written once, under its first labelled
            // slot.
            if (severalYears && slotTable[k].year != yearPrinted) {
                s.setCurrentX(x);
                s.setCurrentY(-6);
                s.print(text::trim(text::general(double(slotTable[k].year))));
                yearPrinted = slotTable[k].year;
            }
            counter = -1;
        }
        ++counter;
    }
    const double y0 = height(0);
    s.line(1, y0, 10, y0, ui::qbColor(0));
}

void Chart::limitLines() {
    if (!limitsShown)
        return;
    if (cfg.useFill) {
        // The order matters: the band between the PV limits is painted first, and the band from
        // zero to the mean limit is laid over it.
        s.box(1, 100, 10, 0);
        s.setFillStyle(canvas::FillStyle::Solid);
        if (set(cfg.limits.upperPv) && set(cfg.limits.lowerPv)) {
            s.setFillColor(ui::bgrColour(0xC0FFFF));
            s.box(1, height(num(cfg.limits.upperPv)), 10, height(num(cfg.limits.lowerPv)));
        }
        if (set(cfg.limits.mean)) {
            s.setFillColor(ui::bgrColour(0xC0FFC0));
            s.box(1, height(num(cfg.limits.mean)), 10, height(0));
        }
        // Left solid, the fill would also cover the open circles and boxes drawn later.
        s.setFillStyle(canvas::FillStyle::Transparent);
        action = warning = mean = ui::qbColor(0);
    }
    struct Limit {
        const QString& value;
        QColor colour;
        bool dashed;
        int label;
    };
    const Limit limits[] = {{cfg.limits.upperPv, action, false, 7},   {cfg.limits.upperPvWarning, warning, true, 9},
                            {cfg.limits.mean, mean, false, 11},     {cfg.limits.meanWarning, mean, false, 12},
                            {cfg.limits.lowerPvWarning, warning, true, 10}, {cfg.limits.lowerPv, action, false, 8}};
    for (const Limit& l : limits) {
        // An empty limit has neither line nor label.
        if (!set(l.value))
            continue;
        const double y = height(num(l.value));
        if (l.dashed)
            s.setDrawStyle(canvas::LineStyle::Dash);
        s.line(1, y, 10, y, l.colour);
        // The style is restored at once, or the following solid limits would be dashed.
        s.setDrawStyle(canvas::LineStyle::Solid);
        PrintLineLabel(s, heading(l.label));
    }
}

// Leaves the fill solid, so callers set it back to transparent. The pen ends beside the point,
// where pvSlot may still print its R.
void Chart::letterMark(double x, double y, const QString& letter) {
    s.setFillStyle(canvas::FillStyle::Solid);
    s.circle(x, y, 0.02);
    s.setCurrentX(x + s.textWidth(QStringLiteral(" ")));
    s.setCurrentY(y + halfLine());
    if (!letter.isEmpty())
        s.print(letter, false);
}

QString densityLetter(const QVariant& slideType) {
    if (text::isNull(slideType))
        return {};
    switch (text::cInt(slideType)) {
    case 0:
        return QStringLiteral("L");
    case 1:
        return QStringLiteral("M");
    case 2:
        return QStringLiteral("H");
    default:
        return {};
    }
}

// Marks each recounted row of the slot and steps past it, leaving the cursor on the first row that
// was not counted again, which pvSlot then draws. Rows without a PV or from another slot are
// passed unmarked.
void Chart::plotRecountedOriginals(int i, double x) {
    core::runSteps(core::place::PlotRecountedOriginals, [&](core::Steps& step) {
        while (!rs.eof() && (status() & Recounted)) {
            step([&] {
                const std::optional<double> pv = value(QStringLiteral("PV"));
                if (inSlot(i) && pv) {
                    const double y = height(*pv);
                    if (cfg.showHml) {
                        letterMark(x, y, densityLetter(rs.value(QStringLiteral("SlideType"))));
                        s.setFillStyle(canvas::FillStyle::Transparent);
                    } else {
                        s.circle(x, y, 0.05);
                    }
                }
            });
            rs.moveNext();
        }
    });
}

void Chart::pvSlot(int i, std::optional<Mark>& prev, bool& seriesEnd) {
    passEarlierRows(i);
    if (!inSlot(i)) {
        // Forgetting the previous point breaks the line, so a period without a row shows as a gap.
        prev.reset();
        return;
    }
    const double x = slotX(i);
    // firstY belongs to the slot's first row and y to the row reached after the recounted ones;
    // for a period counted once they are equal.
    std::optional<double> firstY, y;
    if (const std::optional<double> pv = value(QStringLiteral("PV"))) {
        firstY = height(*pv);
        plotRecountedOriginals(i, x);
        if (!rs.eof())
            if (const std::optional<double> now = value(QStringLiteral("PV")))
                y = height(*now);
    }
    // Stepping past the recounted rows may have left the slot, so it is checked again before
    // anything is joined or drawn.
    if (!inSlot(i)) {
        prev.reset();
        return;
    }
    // Chooses which count the line runs through. With an original of 2.6 and a recount of 0.4 on
    // the default axis, firstY is 102 and y is 58: mode 1 joins to 102, the other modes to 58.
    // Both points are marked in either case.
    const bool byOriginal = cfg.recountMode == 1;
    if (prev && cfg.joinPoints) {
        if (byOriginal && firstY)
            s.line(prev->x, prev->y, x, *firstY);
        else if (!byOriginal && y)
            s.line(prev->x, prev->y, x, *y);
    }
    if (y) {
        const bool recount = status() & Recount;
        const bool hml = cfg.kind == core::GraphKind::CounterPerformance && cfg.showHml;
        // A recount gets R in place of its density letter, printed where letterMark left the pen.
        if (hml)
            letterMark(x, *y, recount ? QString() : densityLetter(rs.value(QStringLiteral("SlideType"))));
        else
            s.circle(x, *y, 0.05);
        if (recount) {
            if (!hml) {
                s.setCurrentX(x);
                s.setCurrentY(*y - 1);
            }
            s.print(QStringLiteral("R"), false);
        }
    }
    s.setFillStyle(canvas::FillStyle::Transparent);
    if (byOriginal && firstY)
        prev = Mark{x, *firstY};
    else if (!byOriginal && y)
        prev = Mark{x, *y};
    else
        prev.reset();
    // The last row ends the series without moving on. Elsewhere one step is enough, as further
    // rows of this period are passed by the next slot in the same year.
    if (isLast())
        seriesEnd = true;
    else
        rs.moveNext();
}

void Chart::monthHeading() {
    if (!cfg.showDateHeading)
        return;
    // Moves the cursor to the end of the range, so the means must return to the first row after
    // this.
    rs.setBookmark(last);
    month = text::ucase(
        text::formatDate(rs.value(QStringLiteral("DateCounted")).toDate(), QStringLiteral("mmmm, yyyy")));
}

// Picks the one count per period whose mean is plotted. Mode 1 keeps originals and drops recounts
// unless plotRecount is set, mode 2 drops whatever was counted again, and in other modes
// plotRecount decides which of the two is dropped.
bool Chart::passedOverByMeans() const {
    const int st = status();
    switch (cfg.recountMode) {
    case 1:
        return !cfg.plotRecount && (st & Recount);
    case 2:
        return st & Recounted;
    default:
        return cfg.plotRecount ? (st & Recounted) : (st & Recount);
    }
}

void Chart::meanSlot(int i, std::optional<Mark>& prev, bool& seriesEnd) {
    passEarlierRows(i);
    // Passing rows over may run into a later slot; this slot then becomes a gap. The last row is
    // never passed over, so the series can still end on it.
    while (!rs.eof() && !isLast() && passedOverByMeans())
        rs.moveNext();
    // Placed before the early return so that empty slots also advance the bar and notice Cancel.
    if (progress)
        progressStep(i, true);
    if (!inSlot(i)) {
        prev.reset();
        return;
    }
    const double x = slotX(i);
    if (const std::optional<double> m6 = value(QStringLiteral("Mean6"))) {
        const double y = height(*m6);
        // The previous slot may have left the dash on from its joining line, and the marks are
        // drawn solid.
        s.setDrawStyle(canvas::LineStyle::Solid);
        s.box(x - 0.05, y - 0.05 * boxScale, x + 0.05, y + 0.05 * boxScale);
        if (prev) {
            s.setDrawStyle(canvas::LineStyle::Dash);
            s.line(prev->x, prev->y, x, y);
        }
        prev = Mark{x, y};
    } else {
        prev.reset();
    }
    if (isLast())
        seriesEnd = true;
    else
        rs.moveNext();
}

void Chart::titles() {
    font(12, QStringLiteral("Arial"));
    s.setFontBold(true);
    s.setCurrentX(0.2);
    s.setCurrentY(50);
    s.print(QStringLiteral("PV"));
    s.setCurrentY(-9);
    centred(cfg.kind == core::GraphKind::TrendAnalysis ? QStringLiteral("Count No")
                                           : cfg.countLabel + QStringLiteral(" No"),
            true);
    // Taken from the slots actually built, not from the range entered: one year alone, or two as
    // in "2023 - 2024".
    QString years = text::general(double(slotTable.first().year));
    if (slotTable.last().year != slotTable.first().year)
        years += QStringLiteral(" - ") + text::general(double(slotTable.last().year));
    s.setFontBold(false);
    centred(years, true);

    font(12, QStringLiteral("Times New Roman"));
    s.setFontBold(true);
    s.setCurrentY(125 - std::abs(s.textHeight()));
    s.setCurrentX(0.5);
    s.print(heading(1), false);
    rightAt105(cfg.kind == core::GraphKind::CounterPerformance ? heading(3) : QStringLiteral("Trend Analysis: ") + cfg.scheme,
               true);
    s.setCurrentY(s.currentY() - halfLine());
    s.setFontBold(false);
    s.setCurrentX(0.5);
    s.print(heading(2), false);
    if (!month.isEmpty()) {
        font(16, QStringLiteral("Times New Roman"));
        s.setFontBold(true);
        centred(month, false);
        font(12, QStringLiteral("Times New Roman"));
        s.setFontBold(false);
    }
    // Ends the line and so leaves the pen where the legend starts, which is why titles must run
    // first.
    rightAt105(heading(4) + QStringLiteral(" (") + cfg.rulesName + QStringLiteral(")"), true);
}

// The PV sample is the mark the series draws: the small filled point only on a counter chart.
void Chart::legend() {
    s.setCurrentY(s.currentY() - halfLine());
    font(7, QStringLiteral("Arial"));
    s.setFontBold(false);
    // The legend is laid out from right to left: heading 6 ends at 10.5, its sample stands to the
    // left, then come heading 5 and its sample. Each sample line runs from 0.55 to 0.05 left of
    // its text.
    double anchor = 10.5 - s.textWidth(heading(6));
    s.setCurrentX(anchor);
    s.print(heading(6), false);
    const double top = s.currentY();
    double sample = top - halfLine();
    anchor -= 0.3;
    s.line(anchor - 0.25, sample, anchor + 0.25, sample);
    s.box(anchor - 0.05, sample - 0.05 * boxScale, anchor + 0.05, sample + 0.05 * boxScale);
    s.setCurrentX(anchor - 0.5 - s.textWidth(heading(5)));
    s.setCurrentY(top);
    anchor = s.currentX();
    s.print(heading(5), false);
    anchor -= 0.3;
    sample = s.currentY() - halfLine();
    s.line(anchor - 0.25, sample, anchor + 0.25, sample);
    if (cfg.kind == core::GraphKind::CounterPerformance && cfg.showHml) {
        s.setFillStyle(canvas::FillStyle::Solid);
        s.circle(anchor, sample, 0.02);
    } else {
        s.circle(anchor, sample, 0.05);
    }
    s.setFillStyle(canvas::FillStyle::Transparent);
}

// Percent of the rows of the range, by slot: the PV series fills the bar to 100, the rolling means
// from 50 to 100.
void Chart::progressStep(int i, bool means) {
    const int p = text::cInt(means ? 50 + 50.0 * i / rows : 50.0 * i / rows);
    // Gaps can make slots outnumber rows: slot 15 over 10 rows gives 75 in the PV pass, above its
    // 50, and is not shown.
    if (p <= (means ? 100 : 50))
        progress->showProgress(means ? p : 2 * p);
    // Lets a click on Cancel be handled before the flag is read.
    ui::doEvents();
    if (progress->cancelled())
        ended = true;
}

bool Chart::run(int place) {
    bool complete = false;
    const core::Outcome outcome = core::runSteps(place, [&](core::Steps& step) {
        // A trend chart of a graded scheme is drawn without limit lines or shading.
        step([&] { limitsShown = !(cfg.kind == core::GraphKind::TrendAnalysis && core::IsGradedScheme(cfg.scheme)); });
        if (progress)
            progress->started();
        step([&] { defaultRange(); });
        step([&] { findPeriodRange(); });
        if (ended)
            return;
        step([&] { buildSlots(); });
        if (ended || slotTable.isEmpty())
            return;
        // Created after the phases that can end in a message, and released on every way out of the
        // lambda.
        const ui::HourglassGuard hourglass;
        step([&] { frame(); });
        if (ended)
            return;
        step([&] { limitLines(); });
        std::optional<Mark> prev;
        bool seriesEnd = false;
        // buildSlots left the cursor at the end of the range.
        step([&] { rs.setBookmark(first); });
        for (int i = 1; i <= slotTable.size() && !seriesEnd; ++i) {
            if (progress)
                progressStep(i, false);
            if (ended)
                return;
            step([&] { pvSlot(i, prev, seriesEnd); });
        }
        step([&] { monthHeading(); });
        prev.reset();
        seriesEnd = false;
        step([&] { rs.setBookmark(first); });
        for (int i = 1; i <= slotTable.size() && !seriesEnd; ++i) {
            step([&] { meanSlot(i, prev, seriesEnd); });
            if (ended)
                return;
        }
        // The means can leave the dash style on, which would show in the legend's samples.
        s.setDrawStyle(canvas::LineStyle::Solid);
        step([&] { titles(); });
        step([&] { legend(); });
        complete = true;
    });
    // True only if every phase was reached and nothing was aborted; the screen redraws on it and
    // the printer ends its document on it.
    return complete && !outcome.aborted;
}

} // namespace

ChartRange DrawPerformanceChart(canvas::Surface& pic, db::Recordset& data, const ChartSettings& settings,
                                db::Recordset* register_, bool* complete) {
    Chart chart(pic, data, settings, register_, nullptr, nullptr);
    const bool drawn = chart.run(core::place::DrawPerformanceChart);
    if (complete)
        *complete = drawn;
    // The range is returned even from a drawing that ended early, with whatever adjustments it had
    // made.
    return chart.pointRange();
}

void PrintPerformanceChart(canvas::PrinterSurface& printer, db::Recordset& data,
                           const ChartSettings& settings, PrintProgress& progress, db::Recordset* register_) {
    Chart chart(printer, data, settings, register_, &printer, &progress);
    // The document is ended only for a whole chart. If it is still open afterwards, because of
    // Cancel, an error or a failed end, it is aborted, and finished is reported in each case.
    if (chart.run(core::place::PrintPerformanceChart))
        core::runSteps(core::place::PrintPerformanceChart,
                       [&](core::Steps& step) { step([&] { printer.endDoc(); }); });
    if (printer.printing())
        printer.abort();
    progress.finished();
}

} // namespace graphs

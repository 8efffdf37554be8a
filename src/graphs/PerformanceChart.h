#pragma once

#include "core/registers/GraphRequest.h"
#include "core/rules/Limits.h"
#include "platform/ui/Printing.h"

#include <QImage>
#include <QString>
#include <QVariant>
#include <array>

namespace canvas {
class Surface;
class PrinterSurface;
} // namespace canvas
namespace db {
class Recordset;
}

// The control chart of one counter's performance values and rolling means of six, drawn on a picture
// box or printed on a landscape page.
namespace graphs {

// The point range of the chart: the first and last period with their years, as the range variables
// hold them (typed texts or numbers; an empty end period sets no limit on the period).
struct ChartRange {
    QVariant startWeek;
    QVariant startYear;
    QVariant endWeek;
    QVariant endYear;
    // Set once the first drawing after the graph window opened has chosen the default range.
    bool set = false;

    // The range variables (g_StartWeek .. g_EndYear, g_GraphRangeSet), and back.
    static ChartRange fromGlobals();
    void toGlobals() const;
};

// What the chart reads of the settings and of the register that opened it, taken from the
// program-wide values at the window's edge.
struct ChartSettings {
    core::GraphKind kind = core::GraphKind::CounterPerformance;
    QString scheme;                   // the trend register's scheme (a graded scheme draws no limits)
    core::LimitValues limits;         // limit texts, empty when not set
    std::array<QString, 12> headings; // G1 .. G9, GA, GB, GC
    QString rulesName;
    QString countLabel = QStringLiteral("Week");
    int drawWidth = 1;
    int printWidth = 1;
    bool useFill = false;
    bool printInColour = true;
    bool joinPoints = true;
    bool showHml = false;
    bool plotRecount = false;
    int recountMode = 3; // ECVALUE: 1 leaves out the recount, 2 the recounted count, 3 neither
    bool showDateHeading = false;
    ChartRange range;

    // The settings of a chart of kind, with the limits, headings and chart options the program holds.
    static ChartSettings fromGlobals(core::GraphKind kind);
};

// How far a printed chart has got (showProgress: the whole percentage shown), what the print window
// implements besides.
class PrintProgress : public ui::PrintProgress {
public:
    // The window shows itself before the work starts.
    virtual void started() = 0;
    // True once the user pressed Cancel.
    virtual bool cancelled() const = 0;
    // The work has ended, however it ended.
    virtual void finished() = 0;
};

// Draws the chart of the data set's rows in the settings' point range on the surface and returns
// the range as the chart left it, for the caller to keep: the first drawing after the graph window
// opened (range not set) chooses the default range from the last row, and the start period becomes
// that of the first row drawn. A row out of period order ends the drawing with a message and puts
// register, the opener's recordset, on that row. The data set's current row is left where the
// drawing ended. complete, when given, tells whether the drawing reached its end (false after an early
// end, which has said why).
ChartRange DrawPerformanceChart(canvas::Surface& pic, db::Recordset& data, const ChartSettings& settings,
                                db::Recordset* register_ = nullptr, bool* complete = nullptr);

// Prints the same chart on one landscape page over the settings' range, with the print's
// progress. The job begins with the first thing drawn; Cancel, Abort at an error and the early ends
// print nothing.
void PrintPerformanceChart(canvas::PrinterSurface& printer, db::Recordset& data,
                           const ChartSettings& settings, PrintProgress& progress,
                           db::Recordset* register_ = nullptr);

// Sets the surface's font to size x scale points, in "Small Fonts" when that is below 6 points; the
// bold setting stays.
void SetChartFont(canvas::Surface& surface, float scale, double size, const QString& fontName);

// Prints the label a space after the pen, its vertical middle on the pen's height.
void PrintLineLabel(canvas::Surface& surface, const QString& label);

// Prints a picture (size in twips) from the top-left corner of the printable area, as large as the
// area allows with its proportions kept, on a page turned to the picture's shape. It begins the job,
// which the caller ends; false when the job did not begin.
bool PrintPictureFitted(canvas::PrinterSurface& printer, const QImage& picture, double widthTwips,
                        double heightTwips);

} // namespace graphs

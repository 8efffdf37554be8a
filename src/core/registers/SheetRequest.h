#pragma once

#include <QDate>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>

namespace db {
class Database;
class Recordset;
} // namespace db
namespace ui {
class PrintProgress;
}

namespace core {

// The sheets the print window makes.
enum class Sheet {
    None,
    CounterPerformance, // the counter register's counts by period
    TrendAnalysis,      // the trend register's counts by period
    RecountRegister,    // the recount register's recounts
    ReferenceSlide,     // the record sheet of a reference slide
    TestSlide,          // the record sheet of a test slide
    Chart,              // the graph window's chart
};

// The sheet's short name: the name of the file it is printed to ("COUNT.pdf") and what the sheet
// heading is chosen by ("COUNT", "TREND", "RECOUNT", "REF", "TEST", "GRAPH"; empty for None).
QString sheetName(Sheet kind);

// What a register or list hands the print window (through its print range dialog, when it has one):
// the sheet, what it is made of, and the choices of the register and of the range dialog. The print
// window reads nothing else of the windows beneath it.
struct SheetRequest {
    Sheet kind = Sheet::None;
    // The register's rows (counter, trend and recount sheets); the sheet reads them through a clone,
    // so the register's grid does not move. They stay the register's, which outlives the print.
    const db::Recordset* rows = nullptr;
    // The data file's connection (slide sheets).
    std::shared_ptr<db::Database> database;
    // Slide sheets: the slide, and the reference slide's own size of its initial set
    // (Slides.InitialCounts; Null or 0 stands for the setting).
    qint32 slideNo = 0;
    QVariant initialCounts;
    // The range: every row, or those the range dialog chose. Counter and trend sheets: periods and
    // years as typed; recount sheet: dates, both included.
    bool selectedRange = false;
    QString startWeek;
    QString startYear;
    QString endWeek;
    QString endYear;
    QDate from;
    QDate to;
    // The register's choices: the rules its list shows ("(All)" included), its counter ("(All)" for
    // every counter; recount sheet) and its scheme (trend sheet).
    QString rulesName;
    bool allCounters = true;
    QString counterName;
    QString scheme;
    // The rest of the sheet's heading: the laboratory (the first heading line), the chosen counter's
    // microscope, the graticule area and the slide's ID (slide sheets).
    QVariant company;
    QString microscopeNo;
    QVariant graticuleArea;
    QString slideId;
    // The chart sheet: prints the chart on the shared printer, reporting its progress and stopping
    // when stop() turns true.
    std::function<void(ui::PrintProgress& progress, const std::function<bool()>& stop)> printChart;
};

} // namespace core

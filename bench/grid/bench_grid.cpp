// Opening and scrolling a register grid over 100,000 counts: how long it takes and how often each row
// is read. Run: QT_QPA_PLATFORM=offscreen bench_grid [rows]

#include "platform/db/Database.h"
#include "platform/grid/DataControl.h"
#include "platform/grid/DataGrid.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QSet>
#include <QTemporaryDir>
#include <cstdio>

namespace {

void createCounts(db::Database& database, int rows) {
    using T = db::FieldType;
    database.createTable("CountData", {{"CountNo", T::Long, 0, db::AutoIncrField},
                                       {"Counter", T::Text, 4},
                                       {"WeekNo", T::Integer},
                                       {"SlideNo", T::Long},
                                       {"SetNo", T::Integer},
                                       {"DateCounted", T::Date},
                                       {"Area", T::Double},
                                       {"NoOfFields", T::Integer},
                                       {"Fibres", T::Long},
                                       {"Density", T::Double},
                                       {"n", T::Integer},
                                       {"ESD", T::Double},
                                       {"PV", T::Double},
                                       {"Mean6", T::Double},
                                       {"pvpercent", T::Double},
                                       {"Status", T::Long},
                                       {"Rules", T::Long},
                                       {"Comment", T::Memo}});
    database.execute(
        "with recursive k(i) as (select 1 union all select i + 1 from k where i < ?) "
        "insert into CountData (Counter, WeekNo, SlideNo, SetNo, DateCounted, Area, NoOfFields, Fibres, "
        "Density, n, ESD, PV, Mean6, pvpercent, Status, Rules, Comment) "
        "select 'AB', i % 52 + 1, i % 40 + 1, i % 5, date('2000-01-01', '+' || (i / 10) || ' days'), "
        "0.00785, 100, 40 + i % 60, (40 + i % 60) / 0.785, 10, 12.5, (i % 41 - 20) / 8.0, (i % 23) / 9.0, "
        "60 + i % 40, i % 8, 1, case when i % 7 = 0 then 'checked' end from k",
        {rows});
}

QList<grid::GridColumn> registerColumns() {
    return {
        {.caption = ""},
        {.dataField = "WeekNo", .caption = "Week No"},
        {.dataField = "SlideNo", .caption = "Slide No"},
        {.dataField = "DateCounted", .caption = "Date Counted"},
        {.caption = "Month"},
        {.dataField = "NoOfFields", .caption = "Fields"},
        {.dataField = "Fibres", .caption = "Fibres"},
        {.dataField = "Density", .caption = "Fibres/ mm²", .numberFormat = "0.00"},
        {.dataField = "n", .caption = "N"},
        {.dataField = "ESD", .caption = "ESD"},
        {.dataField = "PV", .caption = "PV", .numberFormat = "+0.00;-0.00", .fetchStyle = true},
        {.dataField = "Mean6", .caption = "Mean6", .fetchStyle = true},
        {.dataField = "pvpercent", .caption = "4 Month %", .numberFormat = "0.0", .fetchStyle = true},
    };
}

double ms(QElapsedTimer& t) {
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
    QTemporaryDir dir;
    auto database = db::Database::create(dir.filePath("bench.zdb"));
    createCounts(*database, rows);

    grid::DataControl data;
    data.setDatabase(database);
    data.setRecordSource("select * from CountData order by CountNo");
    grid::DataGrid grid;
    grid.resize(900, 600);
    grid.setColumns(registerColumns());

    // The register's handlers, as a window writes them: a clone placed by bookmark for each cell.
    std::unique_ptr<db::Recordset> reader;
    QHash<int, int> fetchesOfRow;
    grid.UnboundColumnFetch = [&](const db::Bookmark& b, int row, int col, QVariant& value) {
        ++fetchesOfRow[row];
        reader->setBookmark(b);
        value = col == 0 && !reader->value("Comment").isNull() ? QVariant("c") : QVariant();
    };
    grid.FetchCellStyle = [&](const db::Bookmark& b, int, int, grid::CellStyle& style) {
        reader->setBookmark(b);
        if (reader->value("PV").toDouble() > 2)
            style.background = Qt::red;
    };

    QElapsedTimer t;
    t.start();
    data.refresh();
    const double loadMs = ms(t);
    reader = data.recordset()->clone();

    t.restart();
    grid.setDataSource(&data);
    grid.show();
    grid.grab();
    const double openMs = ms(t);
    const quint64 readAtOpen = grid.rowReads();

    QScrollBar* bar = grid.verticalScrollBar();
    int pages = 0;
    t.restart();
    for (int value = 0; value < bar->maximum(); value += bar->pageStep(), ++pages) {
        bar->setValue(value);
        grid.grab();
    }
    bar->setValue(bar->maximum());
    grid.grab();
    const double scrollMs = ms(t);

    t.restart();
    bar->setValue(0);
    grid.grab();
    bar->setValue(bar->maximum() / 2);
    grid.grab();
    const double jumpMs = ms(t);

    // The data control checks its recordset each time the event loop falls idle.
    bar->setValue(bar->maximum());
    grid.setCurrentIndex(grid.model()->index(rows - 1, 1));
    t.restart();
    for (int i = 0; i < 100; ++i)
        data.sync();
    const double syncMs = ms(t) / 100;

    int maxFetches = 0;
    for (int n : std::as_const(fetchesOfRow))
        maxFetches = qMax(maxFetches, n);
    std::printf("rows                          %d\n", rows);
    std::printf("recordset load (db layer)     %.1f ms\n", loadMs);
    std::printf("grid open + first paint       %.1f ms (rows read: %llu)\n", openMs,
                static_cast<unsigned long long>(readAtOpen));
    std::printf("scroll top to bottom          %.1f ms (%d pages, %.3f ms a page)\n", scrollMs, pages + 1,
                scrollMs / (pages + 1));
    std::printf("jump to top, then middle      %.1f ms\n", jumpMs);
    std::printf("idle check, on the last row    %.3f ms\n", syncMs);
    std::printf("rows read by the grid         %llu (distinct rows painted %lld)\n",
                static_cast<unsigned long long>(grid.rowReads()),
                static_cast<long long>(fetchesOfRow.size()));
    std::printf("most reads of one row         %s\n",
                grid.rowReads() <= quint64(fetchesOfRow.size()) ? "1" : "more than 1");
    std::printf("most fetches of one row       %d (the window's handler, each paint of the row)\n",
                maxFetches);
    return 0;
}

// The grids over counts. First a register grid over 100,000 counts: how long it takes to open and
// scroll and how often each row is read. Then the data grid (System > Data Grid) on CountData at two
// sizes of data file, 100,000 and 1,000,000 counts by default: opening it on the table through its
// table chooser and painting the first page, beside a plain C-API loop that reads the same rows' keys in
// the same order (alternating rounds, the best of each); the memory the open grid holds above an empty
// grid (measured in a fresh process of this program); moving to the last row; scrolling page by page
// through the last 100,000 rows to the end and back, and how often each row was read. Then a computed
// query typed into the data grid (its rows cannot be read again by key, so the grid copies them once to
// a temporary store on disk): the time to its first page shown beside a plain C-API loop that steps the
// same query to its end, moving to its last row, and the memory the grid holds with it above an empty
// grid. Run:
// QT_QPA_PLATFORM=offscreen bench_grid [counts...]

#include "admin/FrmGridStatement.h"
#include "admin/FrmSelectTable.h"
#include "admin/Frmdatagrid.h"
#include "core/globals.h"
#include "platform/db/Database.h"
#include "platform/grid/DataControl.h"
#include "platform/grid/DataGrid.h"
#include "platform/ui/TestDriver.h"

#include "../common/GeneratedDataFile.h"
#include "../common/ProcessStatus.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScrollBar>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using bench::statusKb;

double ms(const QElapsedTimer& t) {
    return double(t.nsecsElapsed()) / 1e6;
}

// ---- the register grid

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

void registerGrid(int rows) {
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
    std::printf("register grid, rows            %d\n", rows);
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
}

// ---- the data grid

// The plain loop: the rowids of CountData in the order a scan of the table gives them, kept in memory.
double keyScanMs(const QString& path, size_t* keys) {
    QElapsedTimer t;
    t.start();
    sqlite3* handle = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &handle, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(handle, "SELECT rowid FROM CountData ORDER BY rowid", -1, &s, nullptr);
    std::vector<qint64> rowids;
    while (sqlite3_step(s) == SQLITE_ROW)
        rowids.push_back(sqlite3_column_int64(s, 0));
    sqlite3_finalize(s);
    sqlite3_close(handle);
    *keys = rowids.size();
    return ms(t);
}

// Opens the data grid as System > Data Grid does, choosing table in its chooser (none: Cancel), and
// paints it. The window is not closed, which would ask about the audit.
std::unique_ptr<Frmdatagrid> openDataGrid(ui::TestDriver& driver, const QString& table) {
    driver.onModal(QStringLiteral("FrmSelectTable"), [table](QDialog* d) {
        auto* chooser = static_cast<FrmSelectTable*>(d);
        const auto found = chooser->List1->findItems(table, Qt::MatchExactly);
        if (found.isEmpty()) {
            chooser->cmdCancel_Click();
            return;
        }
        chooser->List1->setCurrentItem(found.first());
        chooser->cmdOK_Click();
    });
    auto window = std::make_unique<Frmdatagrid>();
    window->show();
    window->grab();
    return window;
}

const QString ComputedQuery =
    QStringLiteral("SELECT CountNo, Fibres / NoOfFields AS PerField FROM CountData");

// The plain loop: the computed query stepped to its end, each row's values read.
double computedStepMs(const QString& path, size_t* rows) {
    QElapsedTimer t;
    t.start();
    sqlite3* handle = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &handle, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(handle, ComputedQuery.toUtf8().constData(), -1, &s, nullptr);
    size_t n = 0;
    double sum = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
        sum += double(sqlite3_column_int64(s, 0)) + sqlite3_column_double(s, 1);
        ++n;
    }
    sqlite3_finalize(s);
    sqlite3_close(handle);
    *rows = sum > 0 ? n : 0;
    return ms(t);
}

// Types the query into the open grid's statement window (Data > Sql Statement) and paints the grid.
void typeQuery(ui::TestDriver& driver, Frmdatagrid& window, const QString& sql) {
    driver.onModal(QStringLiteral("FrmGridStatement"), [sql](QDialog* d) {
        auto* statement = static_cast<FrmGridStatement*>(d);
        statement->TxtStatement->setPlainText(sql);
        statement->cmdOK_Click();
    });
    window.MnuSql->trigger();
    window.grab();
}

// In a fresh process (--memory file [query]): an empty data grid, then the grid on CountData (or on
// the query typed into a grid); prints the resident memory with the empty grid, with the grid on the
// rows, and the peak, in kB.
int memoryChild(const QString& path, const QString& query) {
    ui::TestDriver driver;
    g_DatabasePath = path;
    auto empty = openDataGrid(driver, QString());
    const long before = statusKb("VmRSS:");
    auto open = openDataGrid(driver, query.isEmpty() ? QStringLiteral("CountData") : QString());
    if (!query.isEmpty())
        typeQuery(driver, *open, query);
    std::printf("%ld %ld %ld\n", before, statusKb("VmRSS:"), statusKb("VmHWM:"));
    return 0;
}

struct Memory {
    double residentMb = 0;
    double peakMb = 0;
};

Memory memoryOfOpen(const QString& path, const QString& query = QString()) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList args{QStringLiteral("--memory"), path};
    if (!query.isEmpty())
        args << query;
    child.start(QStringLiteral("/proc/self/exe"), args);
    child.waitForFinished(-1);
    const QList<QByteArray> told = child.readAllStandardOutput().trimmed().split(' ');
    if (child.exitCode() != 0 || told.size() != 3) {
        std::fprintf(stderr, "the memory measurement failed\n");
        return {};
    }
    return {(told[1].toDouble() - told[0].toDouble()) / 1024, (told[2].toDouble() - told[0].toDouble()) / 1024};
}

struct Figures {
    double openMs = 1e300;
    double scanMs = 1e300;
    Memory memory;
    double queryMs = 1e300;
    double stepMs = 1e300;
    Memory queryMemory;
};

constexpr int Rounds = 3;
constexpr int ScrolledRows = 100000;

Figures dataGrid(const QString& folder, int counts) {
    const QString path = folder + QStringLiteral("/grid%1.zdb").arg(counts);
    QElapsedTimer t;
    t.start();
    bench::generateDataFile(path, counts);
    std::printf("\ndata grid on CountData, %d counts: data file made in %.1f s (%.0f MB)\n", counts,
                ms(t) / 1000, double(QFileInfo(path).size()) / 1e6);
    g_DatabasePath = path;
    ui::TestDriver driver;

    // Rounds alternate, so that neither side has the warmer caches; the best of each counts.
    Figures f;
    size_t keys = 0;
    std::unique_ptr<Frmdatagrid> window;
    for (int round = 0; round < Rounds; ++round) {
        f.scanMs = std::min(f.scanMs, keyScanMs(path, &keys));
        window.reset();
        t.restart();
        window = openDataGrid(driver, QStringLiteral("CountData"));
        f.openMs = std::min(f.openMs, ms(t));
    }
    grid::DataGrid* grid = window->Table1;
    std::printf("grid open + first page, best of %d  %.1f ms (%d rows, %llu read)\n", Rounds, f.openMs,
                grid->rowCount(), static_cast<unsigned long long>(grid->rowReads()));
    std::printf("C-API key scan, best of %d         %.1f ms (%zu keys)\n", Rounds, f.scanMs, keys);

    grid->setFocus();
    t.restart();
    QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
    window->grab();
    std::printf("Ctrl+End to the last row          %.1f ms (row %d, record %d)\n", ms(t), grid->row() + 1,
                window->Data1->recordset()->absolutePosition() + 1);
    QTest::keyClick(grid, Qt::Key_Home, Qt::ControlModifier);
    window->grab();

    // Scrolling page by page in a window maximised on a large screen, painting the grid's rows only:
    // over the last 100,000 rows (all of them in the smaller file) down to the end and back.
    window->resize(1600, 1200);
    QWidget* rows = grid->viewport();
    QScrollBar* bar = grid->verticalScrollBar();
    const int first = std::max(0, bar->maximum() - ScrolledRows);
    bar->setValue(first);
    window->Table1->refresh();
    rows->grab();
    const quint64 readBefore = grid->rowReads();
    int pages = 0;
    t.restart();
    for (int value = first; value < bar->maximum(); value += bar->pageStep(), ++pages) {
        bar->setValue(value);
        rows->grab();
    }
    bar->setValue(bar->maximum());
    rows->grab();
    const double downMs = ms(t);
    const quint64 readDown = grid->rowReads() - readBefore;
    t.restart();
    for (int value = bar->maximum(); value > first; value -= bar->pageStep()) {
        bar->setValue(value);
        rows->grab();
    }
    bar->setValue(first);
    rows->grab();
    const double upMs = ms(t);
    const quint64 readAll = grid->rowReads() - readBefore;
    const int scrolled = grid->rowCount() - first;
    std::printf("scroll %d rows to the end       %.0f ms (%d pages, %.3f ms a page), %llu rows read "
                "(%.2f a row)\n",
                scrolled, downMs, pages + 1, downMs / (pages + 1), static_cast<unsigned long long>(readDown),
                double(readDown) / scrolled);
    std::printf("and back                          %.0f ms, %llu rows read in all (%.2f a row)\n", upMs,
                static_cast<unsigned long long>(readAll), double(readAll) / scrolled);
    window.reset();

    f.memory = memoryOfOpen(path);
    std::printf("memory above an empty grid        %.1f MB resident, %.1f MB at the peak of the open\n",
                f.memory.residentMb, f.memory.peakMb);
    std::printf("open / C-API key scan             %.2f\n", f.openMs / f.scanMs);

    // The computed query, typed into a data grid that shows no rows yet.
    size_t stepped = 0;
    for (int round = 0; round < Rounds; ++round) {
        f.stepMs = std::min(f.stepMs, computedStepMs(path, &stepped));
        window.reset();
        window = openDataGrid(driver, QString());
        t.restart();
        typeQuery(driver, *window, ComputedQuery);
        f.queryMs = std::min(f.queryMs, ms(t));
    }
    grid = window->Table1;
    std::printf("computed query: %s\n", qPrintable(ComputedQuery));
    std::printf("query typed to first page, best of %d  %.1f ms (%d rows, %llu read)\n", Rounds, f.queryMs,
                grid->rowCount(), static_cast<unsigned long long>(grid->rowReads()));
    std::printf("C-API step to its end, best of %d  %.1f ms (%zu rows)\n", Rounds, f.stepMs, stepped);
    grid->setFocus();
    t.restart();
    QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
    window->grab();
    std::printf("Ctrl+End to the last row          %.1f ms (row %d, CountNo %d)\n", ms(t), grid->row() + 1,
                window->Data1->recordset()->value(0).toInt());
    window.reset();
    f.queryMemory = memoryOfOpen(path, ComputedQuery);
    std::printf("memory above an empty grid        %.1f MB resident, %.1f MB at the peak of the query\n",
                f.queryMemory.residentMb, f.queryMemory.peakMb);
    std::printf("query / C-API step                %.2f\n", f.queryMs / f.stepMs);
    QFile::remove(path);
    return f;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if ((argc == 3 || argc == 4) && QByteArray(argv[1]) == "--memory")
        return memoryChild(QString::fromLocal8Bit(argv[2]),
                           argc == 4 ? QString::fromLocal8Bit(argv[3]) : QString());
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty())
        sizes = {100000, 1000000};
    registerGrid(100000);
    QTemporaryDir dir;
    Figures last;
    for (int counts : sizes)
        last = dataGrid(dir.path(), counts);
    const int largest = sizes.back();
    const QString size = largest % 1000000 == 0 ? QStringLiteral("%1M").arg(largest / 1000000)
                                                : QStringLiteral("%1k").arg(largest / 1000);
    std::printf("\nmemory open %s (MB above an empty grid): %.1f\n", qPrintable(size),
                std::max(last.memory.residentMb, last.memory.peakMb));
    std::printf("memory computed query %s (MB above an empty grid): %.1f\n", qPrintable(size),
                std::max(last.queryMemory.residentMb, last.queryMemory.peakMb));
    std::printf("ratio open %s / C-API key scan: %.2f\n", qPrintable(size), last.openMs / last.scanMs);
    std::printf("ratio computed query %s / C-API step: %.2f\n", qPrintable(size), last.queryMs / last.stepMs);
    return 0;
}

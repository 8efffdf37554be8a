// The counter register over a data file of 100,000 counts of 50 counters: how long it takes to open,
// to scroll a counter's counts from top to bottom and to change counter, and how often the grid reads
// each row. Run: QT_QPA_PLATFORM=offscreen bench_counters [counts]

#include "core/globals.h"
#include "counters/FrmCountData.h"
#include "platform/db/Database.h"
#include "platform/grid/DataGrid.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>
#include <cstdio>

namespace {

constexpr int Counters = 50;

void fillDataFile(db::Database& database, int counts) {
    database.beginTrans();
    for (int c = 0; c < Counters; ++c)
        database.execute("INSERT INTO Counters (id, Name, MicNo, Trainee, Current) VALUES (?, ?, 'M1', 0, 1)",
                         {QString("C%1").arg(c, 2, 10, QChar('0')), QString("Counter %1").arg(c)});
    for (int s = 1; s <= 40; ++s)
        database.execute("INSERT INTO Slides (SlideNo, SlideID, Rules) VALUES (?, ?, 1)",
                         {s, QString("S%1").arg(s)});
    database.execute(
        "with recursive k(i) as (select 0 union all select i + 1 from k where i < ? - 1) "
        "insert into CountData (Counter, WeekNo, SlideNo, SetNo, DateCounted, Area, NoOfFields, Fibres, "
        "Density, n, ESD, PV, Mean6, pvpercent, Status, Comment) "
        "select printf('C%02d', i % 50), (i / 50) % 52 + 1, (i / 50) % 40 + 1, (i / 50) % 5 + 1, "
        "date('2000-01-01', '+' || (i / 50) || ' days'), 0.00785, 100, 40 + i % 60, (40 + i % 60) / 0.785, "
        "10, 12.5, (i % 41 - 20) / 8.0, (i % 23) / 9.0, 60 + i % 40, case when i % 9 = 0 then 2 end, "
        "case when i % 7 = 0 then 'checked' end from k",
        {counts});
    database.commitTrans();
}

double ms(QElapsedTimer& t) {
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int counts = argc > 1 ? std::atoi(argv[1]) : 100000;
    QTemporaryDir dir;
    const QString path = dir.filePath("bench.zdb");
    if (!QFile::copy(QCoreApplication::applicationDirPath() + "/KVX.pro", path)) {
        std::fprintf(stderr, "KVX.pro is missing beside bench_counters\n");
        return 1;
    }
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    fillDataFile(*db::Database::open(path), counts);
    g_DatabasePath = path;
    g_DefaultRules = 1;
    g_ShowStatusCol = true;
    g_ShowCountMonth = true;

    QElapsedTimer t;
    t.start();
    FrmCountData reg;
    reg.resize(1000, 700);
    reg.show();
    QCoreApplication::processEvents();
    reg.grab();
    const double openMs = ms(t);
    grid::DataGrid* grid = reg.Table1;
    const int rows = grid->rowCount();
    const quint64 readAtOpen = grid->rowReads();

    QScrollBar* bar = grid->verticalScrollBar();
    int pages = 0;
    t.restart();
    for (int value = 0; value < bar->maximum(); value += bar->pageStep(), ++pages) {
        bar->setValue(value);
        grid->grab();
    }
    bar->setValue(bar->maximum());
    grid->grab();
    const double scrollMs = ms(t);
    const quint64 reads = grid->rowReads();

    t.restart();
    reg.CmbCounter->setCurrentIndex(Counters / 2);
    QCoreApplication::processEvents();
    reg.grab();
    const double changeMs = ms(t);

    std::printf("counts in the data file        %d (%d counters)\n", counts, Counters);
    std::printf("register open + first paint    %.1f ms (rows read: %llu)\n", openMs,
                static_cast<unsigned long long>(readAtOpen));
    std::printf("counter's rows                 %d\n", rows);
    std::printf("scroll top to bottom           %.1f ms (%d pages, %.3f ms a page)\n", scrollMs, pages + 1,
                scrollMs / (pages + 1));
    std::printf("change of counter + paint      %.1f ms\n", changeMs);
    std::printf("rows read while scrolling      %llu of %d rows\n", static_cast<unsigned long long>(reads),
                rows);
    std::printf("ratio rows read / rows of the register %.2f\n", rows ? double(reads) / rows : 0.0);
    return 0;
}

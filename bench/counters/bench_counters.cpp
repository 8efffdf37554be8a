// The counter register over generated data files of two sizes with the same shape (100,000 and
// 1,000,000 counts of 200 counters): how long it takes to open on a counter of 5,000 counts, which
// costs what that counter's rows cost whatever the file holds. Also the register's query alone, its
// query plan, a scroll from top to bottom and how often the grid reads each row.
// Run: QT_QPA_PLATFORM=offscreen bench_counters [small large]

#include "../common/GeneratedDataFile.h"
#include "core/globals.h"
#include "counters/CounterRegister.h"
#include "counters/FrmCountData.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/grid/DataGrid.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Both files hold the same slides, so that they differ only in how many counts they hold: the
// register's cost must follow the counter's rows, not the file's.
constexpr int RegisterSlides = 10000;

double ms(const QElapsedTimer& t) {
    return double(t.nsecsElapsed()) / 1e6;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Opening {
    double openMs = 0;
    int rows = 0;
};

// Opens the register, whose first counter is the one of 5,000 counts, and paints it.
Opening openRegister(const QString& path) {
    g_DatabasePath = path;
    QElapsedTimer t;
    t.start();
    FrmCountData reg;
    reg.resize(1000, 700);
    reg.show();
    QCoreApplication::processEvents();
    reg.grab();
    return {ms(t), reg.Table1->rowCount()};
}

double runQuery(const QString& path) {
    QElapsedTimer t;
    t.start();
    auto database = db::Database::open(path, true);
    auto rows =
        database->openRecordset(counters::CountRegisterQuery(1), db::OpenKind::Snapshot, {bench::BigCounter});
    rows->moveLast();
    return ms(t);
}

QStringList queryPlan(const QString& path) {
    auto database = db::Database::open(path, true);
    auto plan =
        database->openRecordset(QStringLiteral("EXPLAIN QUERY PLAN ") + counters::CountRegisterQuery(1),
                                db::OpenKind::Snapshot, {bench::BigCounter});
    QStringList lines;
    for (; !plan->eof(); plan->moveNext())
        lines << plan->value(QStringLiteral("detail")).toString();
    return lines;
}

void scroll(const QString& path) {
    g_DatabasePath = path;
    FrmCountData reg;
    reg.resize(1000, 700);
    reg.show();
    QCoreApplication::processEvents();
    grid::DataGrid* grid = reg.Table1;
    const quint64 readAtOpen = grid->rowReads();
    QScrollBar* bar = grid->verticalScrollBar();
    int pages = 0;
    QElapsedTimer t;
    t.start();
    for (int value = 0; value < bar->maximum(); value += bar->pageStep(), ++pages) {
        bar->setValue(value);
        grid->grab();
    }
    bar->setValue(bar->maximum());
    grid->grab();
    const double scrollMs = ms(t);
    std::printf("scroll top to bottom            %.1f ms (%d pages), rows read %llu of %d (%llu at open)\n",
                scrollMs, pages + 1, static_cast<unsigned long long>(grid->rowReads()), grid->rowCount(),
                static_cast<unsigned long long>(readAtOpen));
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int sizes[2] = {argc > 2 ? std::atoi(argv[1]) : 100000, argc > 2 ? std::atoi(argv[2]) : 1000000};
    QTemporaryDir dir;
    QString paths[2];
    for (int i = 0; i < 2; ++i) {
        paths[i] = dir.filePath(QStringLiteral("counts%1.zdb").arg(sizes[i]));
        QElapsedTimer t;
        t.start();
        bench::generateDataFile(paths[i], sizes[i], RegisterSlides);
        std::printf("generated %d counts in %.0f ms\n", sizes[i], ms(t));
    }
    g_DefaultRules = 1;
    g_ShowStatusCol = true;
    g_ShowCountMonth = true;

    // Taking turns, so that other work on the machine weighs on both sizes alike; the medians count.
    constexpr int Rounds = 7;
    std::vector<double> open[2], query[2];
    int rows[2] = {0, 0};
    for (int round = 0; round < Rounds; ++round) {
        for (int i = 0; i < 2; ++i) {
            const Opening opening = openRegister(paths[i]);
            open[i].push_back(opening.openMs);
            rows[i] = opening.rows;
            query[i].push_back(runQuery(paths[i]));
        }
    }
    for (int i = 0; i < 2; ++i) {
        std::printf("counts in the data file         %d (%d counters, %d slides)\n", sizes[i],
                    bench::GeneratedCounters, RegisterSlides);
        std::printf("register open + first paint     %.1f ms (median of %d; counter's rows %d)\n",
                    median(open[i]), Rounds, rows[i]);
        std::printf("register query alone            %.1f ms\n", median(query[i]));
        scroll(paths[i]);
    }
    std::printf("query plan:\n");
    for (const QString& line : queryPlan(paths[1]))
        std::printf("  %s\n", qPrintable(line));
    std::printf("ratio query 1M / query 100k: %.2f\n", median(query[1]) / median(query[0]));
    std::printf("ratio open 1M / open 100k: %.2f\n", median(open[1]) / median(open[0]));
    return 0;
}

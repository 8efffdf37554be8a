// Repair of data files whose table list is lost, so that every row is read from the pages: generated
// files of 100,000 and 1,000,000 counts whose table list's pages are zeroed (page 1 after its header).
// Each repair runs in a process of its own (this program started again), which tells its time and how
// far its resident memory rose above where it stood before the repair.
// Run: bench_repair [small large]

#include "../common/GeneratedDataFile.h"
#include "../common/ProcessStatus.h"
#include "platform/db/Database.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <sqlite3.h>

namespace {

QList<QVariantList> rowsOf(const QString& path, const char* sql) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    QList<QVariantList> rows;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW) {
            QVariantList row;
            for (int i = 0; i < sqlite3_column_count(statement); ++i)
                row << qint64(sqlite3_column_int64(statement, i));
            rows << row;
        }
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

// Zeroes the pages of the table list (page 1 after the file's header): the file keeps its header,
// and SQLite reads none of its tables.
bool loseTableList(const QString& path) {
    const qint64 pageSize = rowsOf(path, "PRAGMA page_size").value(0).value(0).toLongLong();
    const QList<QVariantList> pages =
        rowsOf(path, "SELECT pageno FROM dbstat WHERE name = 'sqlite_schema' ORDER BY pageno");
    if (pageSize <= 0 || pages.isEmpty())
        return false;
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite))
        return false;
    for (const QVariantList& page : pages) {
        const qint64 n = page.value(0).toLongLong();
        const qint64 from = n == 1 ? 100 : 0;
        f.seek((n - 1) * pageSize + from);
        f.write(QByteArray(int(pageSize - from), '\0'));
    }
    return true;
}

struct Repair {
    double ms = 0;
    double peakMb = 0;
    qint64 counts = 0;
};

// In the child: repairs the file and prints its time and the rise of its peak memory over what the
// process held before.
int repairHere(const QString& path, const QString& definitions) {
    const long before = bench::statusKb("VmRSS:");
    QElapsedTimer t;
    t.start();
    const db::RepairResult result = db::repairDatabase(path, definitions);
    const double ms = double(t.nsecsElapsed()) / 1e6;
    const long peak = bench::statusKb("VmHWM:");
    if (!result.fromPages)
        std::fprintf(stderr, "the repair did not read the pages\n");
    std::printf("%.1f %.1f\n", ms, double(peak - before) / 1024.0);
    return 0;
}

Repair repair(const QString& path, const QString& definitions) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QStringLiteral("/proc/self/exe"), {QStringLiteral("--repair"), path, definitions});
    child.waitForFinished(-1);
    const QList<QByteArray> told = child.readAllStandardOutput().trimmed().split(' ');
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0 || told.size() != 2) {
        std::fprintf(stderr, "the repair failed\n");
        return {};
    }
    Repair r{told[0].toDouble(), told[1].toDouble(), 0};
    r.counts = rowsOf(path, "SELECT count(*) FROM CountData").value(0).value(0).toLongLong();
    return r;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    if (argc == 4 && qstrcmp(argv[1], "--repair") == 0)
        return repairHere(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    const int sizes[2] = {argc >= 3 ? std::atoi(argv[1]) : 100000, argc >= 3 ? std::atoi(argv[2]) : 1000000};
    QTemporaryDir dir;
    const QString definitions = dir.filePath(QStringLiteral("definitions.zdb"));
    core::schema::createDataFile(definitions);
    Repair done[2];
    for (int i = 0; i < 2; ++i) {
        const QString path = dir.filePath(QStringLiteral("Lab%1.zdb").arg(i));
        bench::generateDataFile(path, sizes[i]);
        const qint64 bytes = QFileInfo(path).size();
        if (!loseTableList(path)) {
            std::fprintf(stderr, "the table list could not be found\n");
            return 1;
        }
        done[i] = repair(path, definitions);
        std::printf("%d counts (%.0f MB, table list lost): repair %.0f ms, peak memory +%.0f MB, "
                    "%lld counts kept\n",
                    sizes[i], double(bytes) / 1048576.0, done[i].ms, done[i].peakMb,
                    static_cast<long long>(done[i].counts));
        QFile::remove(path);
        QFile::remove(path + QStringLiteral(".damaged"));
    }
    std::printf("repair 1M peak memory MB: %.0f\n", done[1].peakMb);
    std::printf("ratio repair 1M / 100k: %.2f\n", done[0].ms > 0 ? done[1].ms / done[0].ms : 0.0);
    return 0;
}

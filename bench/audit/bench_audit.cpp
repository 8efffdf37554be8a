// The database audit against a plain pass through the SQLite C API, on generated data files of two
// sizes with the same shape (100,000 and 1,000,000 counts): one whose derived values are all wrong
// (empty, as before the first audit after an upgrade) and one the audit has already put right (the
// routine audit). The plain pass reads every column of every count and rewrites one column of each
// in one transaction. Each audit runs in a process of its own (this program started again), whose peak
// memory is reported.
// Run: bench_audit [small large [rounds]]

#include "../common/GeneratedDataFile.h"
#include "admin/AuditRun.h"
#include "core/globals.h"
#include "platform/db/Database.h"
#include "platform/text/Text.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <sqlite3.h>
#include <vector>

namespace {

double ms(const QElapsedTimer& t) {
    return double(t.nsecsElapsed()) / 1e6;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void useSettings() {
    g_InitialCounts = 10;
    g_RecountPeriod = 10;
    g_CountsPerSet = 30;
    g_LabRecountMode = 3;
    g_CounterRecountMode = 3;
    g_LowSuitLimit = 25;
    g_MediumSuitLimit = 20;
    g_HighSuitLimit = 15;
    g_LPVWL = QStringLiteral("-2");
    g_UPVWL = QStringLiteral("2");
}

void runChecks(const QString& path) {
    g_DatabasePath = path;
    g_AuditLogPath = path.left(path.size() - 4) + QStringLiteral(".log");
    admin::AuditRun run(db::Database::open(path), {[](const QString&) {}, [] { return false; }});
    const bool phases = qEnvironmentVariableIsSet("BENCH_PHASES");
    QElapsedTimer t;
    t.start();
    auto step = [&](const char* name) {
        if (phases)
            std::fprintf(stderr, "  %s %.0f ms\n", name, ms(t));
        t.restart();
    };
    run.AuditDeletedSlideCounts();
    step("deleted slides");
    run.AuditCountValidity();
    step("validity");
    run.AuditCountDensities();
    step("densities");
    run.AuditSlideSets();
    step("slide sets");
    run.AuditRollingMeans();
    step("rolling means");
    run.AuditPVPercentages();
    step("PV percentages");
}

struct Audit {
    double ms = 0;
    double peakMb = 0;
};

// The high-water mark of this process's resident memory since it started its program, in MB.
double peakMb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

// The audit of a fresh copy of the file, in a new process of this program, which tells its peak
// memory (a forked copy would count the memory of this one).
Audit audit(const QString& source, const QString& work) {
    QFile::remove(work);
    QFile::remove(work.left(work.size() - 4) + QStringLiteral(".log"));
    QFile::copy(source, work);
    QElapsedTimer t;
    t.start();
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel); // the checks' times, when asked for
    child.start(QStringLiteral("/proc/self/exe"), {QStringLiteral("--audit"), work});
    child.waitForFinished(-1);
    const double elapsed = ms(t);
    const QByteArray told = child.readAllStandardOutput().trimmed();
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0 || told.isEmpty())
        std::fprintf(stderr, "the audit failed\n");
    return {elapsed, told.toDouble()};
}

// The program's column guards call this function; the plain pass gives each value back as it is.
void sameValue(sqlite3_context* context, int, sqlite3_value** values) {
    sqlite3_result_value(context, values[0]);
}

double plainPass(const QString& source, const QString& work) {
    QFile::remove(work);
    QFile::copy(source, work);
    QElapsedTimer t;
    t.start();
    sqlite3* db = nullptr;
    sqlite3_open(work.toUtf8().constData(), &db);
    sqlite3_create_function(db, "lumeno_fix", -1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, sameValue,
                            nullptr, nullptr);
    sqlite3_exec(db, "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL; BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* read = nullptr;
    sqlite3_stmt* write = nullptr;
    sqlite3_prepare_v2(db, "SELECT rowid, * FROM CountData", -1, &read, nullptr);
    sqlite3_prepare_v2(db, "UPDATE CountData SET Density = ? WHERE rowid = ?", -1, &write, nullptr);
    double sum = 0;
    while (sqlite3_step(read) == SQLITE_ROW) {
        for (int c = 1; c < sqlite3_column_count(read); ++c)
            sum += sqlite3_column_double(read, c) + sqlite3_column_bytes(read, c);
        sqlite3_bind_double(write, 1, sqlite3_column_double(read, 9) / sqlite3_column_double(read, 7));
        sqlite3_bind_int64(write, 2, sqlite3_column_int64(read, 0));
        sqlite3_step(write);
        sqlite3_reset(write);
    }
    sqlite3_finalize(read);
    sqlite3_finalize(write);
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK || sum == 0)
        std::fprintf(stderr, "the plain pass failed: %s\n", sqlite3_errmsg(db));
    sqlite3_close(db);
    return ms(t);
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    text::pinLocale();
    useSettings();
    if (argc == 3 && qstrcmp(argv[1], "--audit") == 0) {
        runChecks(QString::fromLocal8Bit(argv[2]));
        std::printf("%.1f\n", peakMb());
        return 0;
    }
    const int sizes[2] = {argc > 2 ? std::atoi(argv[1]) : 100000, argc > 2 ? std::atoi(argv[2]) : 1000000};
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
    QTemporaryDir dir;
    QString wrong[2], correct[2];
    for (int i = 0; i < 2; ++i) {
        wrong[i] = dir.filePath(QStringLiteral("wrong%1.zdb").arg(sizes[i]));
        correct[i] = dir.filePath(QStringLiteral("correct%1.zdb").arg(sizes[i]));
        bench::generateDataFile(wrong[i], sizes[i]);
        QFile::copy(wrong[i], correct[i]);
        runChecks(correct[i]);
        std::printf("generated %d counts\n", sizes[i]);
    }
    const QString work = dir.filePath(QStringLiteral("work.zdb"));
    // Taking turns, so that other work on the machine weighs on every figure alike; medians count.
    std::vector<double> wrongMs[2], correctMs[2], plainMs[2], wrongPeak[2], correctPeak[2];
    for (int round = 0; round < rounds; ++round) {
        for (int i = 0; i < 2; ++i) {
            const Audit w = audit(wrong[i], work);
            const Audit c = audit(correct[i], work);
            wrongMs[i].push_back(w.ms);
            wrongPeak[i].push_back(w.peakMb);
            correctMs[i].push_back(c.ms);
            correctPeak[i].push_back(c.peakMb);
            plainMs[i].push_back(plainPass(wrong[i], work));
            std::printf(
                "round %d, %d counts: audit %.0f ms (wrong values), %.0f ms (correct), plain pass %.0f ms\n",
                round + 1, sizes[i], w.ms, c.ms, plainMs[i].back());
            std::fflush(stdout);
        }
    }
    for (int i = 0; i < 2; ++i) {
        std::printf("%d counts (medians of %d rounds):\n", sizes[i], rounds);
        std::printf("  audit, wrong values:   %.0f ms, peak %.0f MB\n", median(wrongMs[i]),
                    median(wrongPeak[i]));
        std::printf("  audit, correct values: %.0f ms, peak %.0f MB\n", median(correctMs[i]),
                    median(correctPeak[i]));
        std::printf("  C-API pass:            %.0f ms\n", median(plainMs[i]));
        std::printf("  ratio audit / C-API pass (correct values): %.2f\n",
                    median(correctMs[i]) / median(plainMs[i]));
    }
    std::printf("ratio audit per count 1M / 100k (wrong values): %.2f\n",
                median(wrongMs[1]) / sizes[1] / (median(wrongMs[0]) / sizes[0]));
    std::printf("ratio audit 1M / 100k (wrong values): %.2f\n", median(wrongMs[1]) / median(wrongMs[0]));
    std::printf("ratio audit / C-API pass (wrong values, 1M): %.2f\n",
                median(wrongMs[1]) / median(plainMs[1]));
    return 0;
}

// The database audit against one plain pass over the same counts. A generated data file of 100,000
// counts on 500 slides by 50 counters, with every derived value empty (as after an upgrade), so the
// audit rewrites nearly every row. The plain pass reads every count row and writes every count row
// once in one transaction; the audit runs all of its checks.

#include "admin/AuditRun.h"
#include "core/datafile/Schema.h"
#include "core/globals.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/text/Text.h"

#include <QApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextStream>

#include <climits>
#include <malloc.h>

namespace {

constexpr int kCounts = 100000;
constexpr int kSlides = 500;
constexpr int kCounters = 50;

void fill(const QString& path) {
    core::schema::createDataFile(path);
    auto database = db::Database::open(path);
    QRandomGenerator random(7);
    database->beginTrans();
    for (int slide = 1; slide <= kSlides; ++slide)
        database->execute(QStringLiteral("INSERT INTO Slides (SlideNo, SlideType, Useable) VALUES (?, ?, 0)"),
                          {slide, slide % 3});
    const QDate first(2015, 1, 1);
    for (int i = 1; i <= kCounts; ++i) {
        const int slide = 1 + int(random.bounded(kSlides));
        const double fields = 20 + random.bounded(80);
        const double fibres = (slide % 50 + 5) * fields * 0.1 * (0.8 + random.bounded(0.4));
        database->execute(
            QStringLiteral("INSERT INTO CountData (CountNo, SlideNo, Counter, DateCounted, Area, "
                           "NoOfFields, Fibres, Status) VALUES (?, ?, ?, ?, 0.1, ?, ?, 0)"),
            {i, slide, QStringLiteral("C%1").arg(i % kCounters, 2, 10, QLatin1Char('0')),
             first.addDays(i / 30), fields, std::floor(fibres)});
    }
    database->commitTrans();
    database->close();
}

double plainPass(const QString& path) {
    QElapsedTimer timer;
    timer.start();
    auto database = db::Database::open(path);
    database->beginTrans();
    auto rows =
        database->openRecordset(QStringLiteral("SELECT rowid, * FROM CountData"), db::OpenKind::Snapshot);
    for (; !rows->eof(); rows->moveNext())
        database->execute(QStringLiteral("UPDATE CountData SET Density = ? WHERE rowid = ?"),
                          {rows->value(QStringLiteral("Fibres")), rows->value(0)});
    database->commitTrans();
    database->close();
    return timer.elapsed();
}

struct AuditTimes {
    double total = 0;
    QList<std::pair<const char*, qint64>> steps;
};

AuditTimes audit(const QString& path) {
    g_DatabasePath = path;
    g_AuditLogPath = path.left(path.size() - 4) + QStringLiteral(".log");
    QElapsedTimer timer;
    timer.start();
    // The window's hooks: events run as often as the window lets them, and Cancel is never pressed.
    admin::EventPacer events;
    admin::AuditRun run(db::Database::open(path), {[&](const QString&) {
                                                       if (events.due())
                                                           QCoreApplication::processEvents();
                                                   },
                                                   [&] {
                                                       if (events.due())
                                                           QCoreApplication::processEvents();
                                                       return false;
                                                   }});
    using Step = void (admin::AuditRun::*)();
    const std::pair<const char*, Step> steps[] = {
        {"deleted slides", &admin::AuditRun::AuditDeletedSlideCounts},
        {"count validity", &admin::AuditRun::AuditCountValidity},
        {"densities", &admin::AuditRun::AuditCountDensities},
        {"slide sets", &admin::AuditRun::AuditSlideSets},
        {"rolling means", &admin::AuditRun::AuditRollingMeans},
        {"PV percentages", &admin::AuditRun::AuditPVPercentages}};
    AuditTimes times;
    for (const auto& [name, step] : steps) {
        const qint64 before = timer.elapsed();
        (run.*step)();
        times.steps.append({name, timer.elapsed() - before});
    }
    times.total = timer.elapsed();
    return times;
}

} // namespace

int main(int argc, char* argv[]) {
    // Memory a pass frees stays with the process, so that no pass pays the system for fresh pages
    // where the pass before it left none (on a virtual machine page faults cost up to a fifth of a
    // pass, and which pass they hit depended on how much memory the other pass had freed).
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, INT_MAX);
    QApplication app(argc, argv);
    text::pinLocale();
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
    QTemporaryDir dir;
    const QString generated = dir.filePath(QStringLiteral("generated.zdb"));
    fill(generated);
    // Both are timed three times, each time on a fresh copy of the generated file, taking turns; the
    // fastest time of each counts, so that other work on the machine weighs on neither.
    constexpr int Rounds = 3;
    double plainMs = 0;
    AuditTimes best;
    for (int round = 0; round < Rounds; ++round) {
        const QString plain = dir.filePath(QStringLiteral("plain%1.zdb").arg(round));
        const QString audited = dir.filePath(QStringLiteral("audit%1.zdb").arg(round));
        QFile::copy(generated, plain);
        QFile::copy(generated, audited);
        const double plainRound = plainPass(plain);
        const AuditTimes auditRound = audit(audited);
        QTextStream(stdout) << "round " << round + 1 << ": plain pass " << plainRound << " ms, audit "
                            << auditRound.total << " ms\n";
        if (round == 0 || plainRound < plainMs)
            plainMs = plainRound;
        if (round == 0 || auditRound.total < best.total)
            best = auditRound;
        QFile::remove(plain);
        QFile::remove(audited);
    }
    QTextStream out(stdout);
    out << "counts: " << kCounts << ", slides: " << kSlides << ", counters: " << kCounters << " (fastest of "
        << Rounds << " rounds)\n";
    for (const auto& [name, ms] : std::as_const(best.steps))
        out << "  " << name << ": " << ms << " ms\n";
    out << "plain pass, read and write every count row in one transaction: " << plainMs << " ms\n";
    out << "audit, all checks: " << best.total << " ms\n";
    out << "ratio audit / plain pass: " << best.total / plainMs << "\n";
    return 0;
}

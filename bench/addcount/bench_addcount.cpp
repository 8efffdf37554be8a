// Saving one count as the add-count dialog does (its values, the row, the slide's set, one commit) on a
// data file of 1,000 counts and on one of 100,000, side by side. The counter who adds the counts has
// a tenth of each file's counts; slides and sets grow with the file. Prints the mean time of a save
// on each file and their ratio; the register's own refresh is shown apart, as it is no part of a save.
#include "core/datafile/Schema.h"
#include "core/globals.h"
#include "core/rules/CountRules.h"
#include "counters/AddCountLogic.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/text/Text.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>

namespace {

constexpr int Counters = 10;
constexpr int CountsPerSlide = 100;
constexpr int Saves = 200;
const QString RegisterQuery = QStringLiteral(
    "Select slides.SlideID,slides.slideType,CountData.* from countdata inner join slides on "
    "countdata.slideno=Slides.slideno where (setno is null or setno>0) and counter=? and rules=1 "
    "order by countno");

QString counterId(int c) {
    return QStringLiteral("C%1").arg(c, 3, 10, QLatin1Char('0'));
}

// counts counts over Counters counters and counts / CountsPerSlide slides, each slide with a set row for
// every ten of its counts, as the dialog leaves them.
void fill(db::Database& database, int counts) {
    const int slides = counts / CountsPerSlide;
    database.beginTrans();
    for (int c = 0; c < Counters; ++c)
        database.execute(
            QStringLiteral("INSERT INTO Counters (id, Name, Current, Trainee) VALUES (?, ?, 1, 0)"),
            {counterId(c), counterId(c)});
    for (int s = 1; s <= slides; ++s) {
        const int sets = CountsPerSlide / 10;
        database.execute(
            QStringLiteral("INSERT INTO Slides (SlideNo, SlideType, Rules, Useable, NextSet, NextCount) "
                           "VALUES (?, 1, 1, 1, ?, 1)"),
            {s, sets + 1});
        for (int k = 0; k <= sets; ++k)
            database.execute(
                QStringLiteral("INSERT INTO SlideSets (SlideNo, SetNo, Mean, ESD, SD, Suitability, "
                               "SuitPC) VALUES (?, ?, 10, 3.74, 0.5, 2, 5)"),
                {s, k});
    }
    const QDate first(2000, 1, 3);
    for (int i = 0; i < counts; ++i) {
        const int slide = i % slides + 1;
        const int setNo = (i / slides) / 10 + 1;
        database.execute(
            QStringLiteral("INSERT INTO CountData (Counter, WeekNo, SlideNo, SetNo, DateCounted, "
                           "Density, n, ESD, PV, total6, Mean6, Status, Area, NoOfFields, Fibres) VALUES "
                           "(?, ?, ?, ?, ?, 10.5, 10, 3.74, 0.13, 0.78, 0.13, 0, 0.00785, 100, 8.24)"),
            {counterId(i % Counters), (i / Counters) % 52 + 1, slide, setNo, first.addDays(i / Counters)});
    }
    database.commitTrans();
}

struct File {
    QString path;
    std::shared_ptr<db::Database> database;
    std::unique_ptr<db::Recordset> rows;
    int slides = 0;
    QDate date;
    double savesMs = 0;
    double refreshMs = 0;
};

void prepare(File& f, const QString& folder, int counts) {
    f.path = folder + QStringLiteral("/counts%1.zdb").arg(counts);
    core::schema::createDataFile(f.path);
    f.database = db::Database::open(f.path);
    fill(*f.database, counts);
    f.slides = counts / CountsPerSlide;
    f.rows = f.database->openRecordset(RegisterQuery, db::OpenKind::Dynaset, {counterId(0)});
    f.date = QDate(2000, 1, 3).addDays(counts / Counters + 1);
}

// One save: the values, the row, the slide's set (every tenth count completes one) and the commit.
void saveOne(File& f, int n, const core::RuleSettings& settings) {
    counters::CountEntry entry{counterId(0),
                               QStringLiteral("1"),
                               n % f.slides + 1,
                               f.date,
                               QStringLiteral("0.00785"),
                               QStringLiteral("100"),
                               QStringLiteral("8.5"),
                               0,
                               false,
                               QVariant()};
    QElapsedTimer timer;
    timer.start();
    f.database->beginTrans(db::Database::Begin::Writing);
    const auto values = counters::CalcCountValues(*f.database, *f.rows, entry, settings, {-1.25f, 1.25f});
    counters::SaveCount(*f.rows, entry, values, settings);
    const counters::SetCompletion completion =
        counters::PrepareSetCompletion(*f.database, entry.slideNo, values, settings);
    counters::WriteSetCompletion(*f.database, entry.slideNo, values, completion, 0, settings);
    f.database->commitTrans();
    f.savesMs += timer.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTemporaryDir dir;
    core::RuleSettings settings;
    settings.counterRecountMode = 3;
    settings.labRecountMode = 3;
    settings.countsPerSet = 10;
    settings.recountPeriod = 10;
    settings.useLatestLRV = true;
    settings.mediumSuitLimit = 20.0;

    File small, large;
    prepare(small, dir.path(), 1000);
    prepare(large, dir.path(), 100000);
    // Side by side: the two files take turns, so that the machine's load falls on both alike.
    for (int n = 0; n < Saves; ++n) {
        saveOne(small, n, settings);
        saveOne(large, n, settings);
    }
    for (File* f : {&small, &large}) {
        QElapsedTimer timer;
        timer.start();
        f->rows->requery();
        f->refreshMs = timer.nsecsElapsed() / 1e6;
    }
    const double smallMs = small.savesMs / Saves;
    const double largeMs = large.savesMs / Saves;
    out << "saving a count, 1,000 counts:   " << text::format(smallMs, QStringLiteral("0.000")) << " ms\n";
    out << "saving a count, 100,000 counts: " << text::format(largeMs, QStringLiteral("0.000")) << " ms\n";
    out << "register refresh afterwards (not part of a save): "
        << text::format(small.refreshMs, QStringLiteral("0.0")) << " ms and "
        << text::format(large.refreshMs, QStringLiteral("0.0")) << " ms\n";
    out << "ratio 100,000 / 1,000: " << text::format(largeMs / smallMs, QStringLiteral("0.00")) << "\n";
    return 0;
}

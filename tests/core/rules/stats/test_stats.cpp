// The reference values of a slide's counts: the count query, the set statistics and suitability,
// the reference set and the ESD variation.

#include "core/globals.h"
#include "core/procedures/RuleWalks.h"
#include "core/rules/QcStatistics.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/errors/AppError.h"
#include "platform/text/Text.h"
#include "platform/ui/TestDriver.h"

#include <QTemporaryDir>
#include <QtTest>

using db::FieldDef;
using db::FieldType;

namespace {

// Gives a row of densities as one text such as 8,6,5, so a query's selection and its order are
// checked in a single comparison.
QString joined(const QList<float>& values) {
    QStringList parts;
    for (float v : values)
        parts << text::general(v);
    return parts.join(u',');
}

} // namespace

Q_DECLARE_METATYPE(ui::Result)

class TestStats : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void countQuery_data();
    void countQuery();
    void statistics_data();
    void statistics();
    void suitability_data();
    void suitability();
    void cvComparedAsShown();
    void setWindowArithmetic();
    void noCountsIsOverflow_data();
    void noCountsIsOverflow();
    void nullDensity();
    void referenceSetNo_data();
    void referenceSetNo();
    void esdVariation_data();
    void esdVariation();
    void esdVariationErrors();

private:
    std::shared_ptr<db::Database> newDataFile();
    void createCountData(db::Database& database);
    void addCount(db::Database& database, int slideNo, const QVariant& setNo, double density,
                  const QVariant& pv = {}, const QVariant& status = {});
    // Densities of the rows a query selects, in the query's order.
    QList<float> densitiesOf(db::Database& database, const QString& sql);

    std::unique_ptr<QTemporaryDir> m_dir;
    int m_files = 0;
    core::RuleSettings m_settings;
};

void TestStats::init() {
    resetGlobals();
    // Qt Test uses one object for all functions and rows, so settings changed by one row would
    // otherwise reach the next.
    m_settings = core::RuleSettings();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// The test functions keep their databases in local variables, which are gone by now, so only the
// folder is left to remove.
void TestStats::cleanup() {
    m_dir.reset();
    resetGlobals();
}

std::shared_ptr<db::Database> TestStats::newDataFile() {
    return db::Database::create(m_dir->filePath(QStringLiteral("f%1.zdb").arg(++m_files)));
}

// CountNo is numbered by the database in the order of the inserts, and the queries sort by it
// descending to have the latest count first.
void TestStats::createCountData(db::Database& database) {
    database.createTable(tbl::CountData,
                         {
                             {QStringLiteral("CountNo"), FieldType::Long, 0, db::AutoIncrField},
                             {QStringLiteral("SlideNo"), FieldType::Integer},
                             {QStringLiteral("SetNo"), FieldType::Integer},
                             {QStringLiteral("Density"), FieldType::Single},
                             {QStringLiteral("PV"), FieldType::Single},
                             {QStringLiteral("Status"), FieldType::Integer},
                         });
}

// PV and Status are Null unless given, as for a count without a PV and without marks. The density
// is a plain double, so a Null density has to be inserted by hand, as nullDensity does.
void TestStats::addCount(db::Database& database, int slideNo, const QVariant& setNo, double density,
                         const QVariant& pv, const QVariant& status) {
    database.execute(QStringLiteral("INSERT INTO CountData (SlideNo, SetNo, Density, PV, Status) "
                                    "VALUES (?, ?, ?, ?, ?)"),
                     {slideNo, setNo, density, pv, status});
}

QList<float> TestStats::densitiesOf(db::Database& database, const QString& sql) {
    QList<float> result;
    auto rows = database.openRecordset(sql, db::OpenKind::Snapshot);
    while (!rows->eof()) {
        result << text::cSng(rows->value(QStringLiteral("Density")));
        rows->moveNext();
    }
    return result;
}

// Each count's density is its CountNo, so a query's rows are read off their densities.
void TestStats::countQuery_data() {
    // Each row gives the arguments and settings, the exact SQL text expected and the densities of
    // the counts it must select from the fixture in countQuery. A fromSet of -1 adds no lower
    // bound. A mode of 1 leaves out status 2, a mode of 2 leaves out status 1, and a mode of 3
    // applies the PV limit.
    QTest::addColumn<int>("slideNo");
    QTest::addColumn<int>("fromSet");
    QTest::addColumn<int>("toSet");
    QTest::addColumn<QString>("fields");
    QTest::addColumn<int>("topN");
    QTest::addColumn<int>("countsPerSet");
    QTest::addColumn<int>("initialCounts");
    QTest::addColumn<int>("elValue");
    QTest::addColumn<float>("epvValue");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("counts");

    const QString sel = QStringLiteral("Select * from countdata where slideno=12 and ");
    QTest::newRow("initial set, recounts left out")
        << 12 << -1 << 0 << "*" << 10 << 0 << 0 << 1 << 0.0f
        << sel + "setno<=0 AND (status IS NULL or STATUS<>2) order by countno desc LIMIT 10"
        << "3,1";
    // Count 7 has a Null SetNo, for which setno<=3 isn't true in SQL, so it drops out; count 3
    // goes because of its status 1.
    QTest::newRow("later set, recounted counts left out")
        << 12 << -1 << 3 << "*" << 10 << 10 << 0 << 2 << 0.0f
        << sel + "setno<=3 AND (status IS NULL or STATUS<>1) order by countno desc LIMIT 10"
        << "8,6,5,4,2,1";
    // One-sided means that count 6 with PV -3.0 stays, since only pv<=2.5 is asked; counts 3 and 5
    // with 3.0 and 2.6 go. A count without a PV needs the IS NULL branch to stay, as a comparison
    // with Null is not true.
    QTest::newRow("completion, PV limit 2.5 (one-sided)")
        << 12 << -1 << 9999 << "Density" << 0 << 10 << 0 << 3 << 2.5f
        << "Select Density from countdata where slideno=12 and setno<=9999 AND (pv<=2.5 or pv IS NULL) "
           "order by countno desc LIMIT 10"
        << "8,6,4,2,1";
    // A fromSet of 0 does add a lower bound, and with topN, countsPerSet and initialCounts all 0
    // there is no LIMIT.
    QTest::newRow("report range, PV limit 0 adds nothing")
        << 12 << 0 << 2 << "*" << 0 << 0 << 0 << 3 << 0.0f
        << sel + "setno>=0 and setno<=2 order by countno desc"
        << "6,5,4,3,2,1";
    QTest::newRow("no COUNTSPERSET, no limit")
        << 12 << -1 << 3 << "Density" << 0 << 0 << 0 << 3 << 0.0f
        << "Select Density from countdata where slideno=12 and setno<=3 order by countno desc"
        << "8,6,5,4,3,2,1";
    // For the initial set a topN of 0 falls back on initialCounts.
    QTest::newRow("INITIALCOUNTS when no topN")
        << 12 << -1 << 0 << "*" << 0 << 0 << 10 << 1 << 0.0f
        << sel + "setno<=0 AND (status IS NULL or STATUS<>2) order by countno desc LIMIT 10"
        << "3,1";
    // For a later set countsPerSet gives the LIMIT: 2, not the 5 of topN. Sorting by countno
    // descending makes these the latest two, 8 and 6.
    QTest::newRow("later set ignores topN, keeps the latest")
        << 12 << -1 << 3 << "*" << 5 << 2 << 0 << 0 << 0.0f << sel + "setno<=3 order by countno desc LIMIT 2"
        << "8,6";
    QTest::newRow("test slide, fractional PV limit")
        << -4 << -1 << 1 << "*" << 0 << 10 << 0 << 3 << 2.55f
        << "Select * from countdata where slideno=-4 and setno<=1 AND (pv<=2.55 or pv IS NULL) "
           "order by countno desc LIMIT 10"
        << "11,10";
    // 2.2 is held as a single just above 2.2: a PV equal to the limit is still not above it.
    QTest::newRow("PV equal to a limit held above its decimal")
        << 13 << -1 << 1 << "Density" << 0 << 10 << 0 << 3 << 2.2f
        << "Select Density from countdata where slideno=13 and setno<=1 AND (pv<=2.2000002 or pv IS NULL) "
           "order by countno desc LIMIT 10"
        << "13,9";
}

void TestStats::countQuery() {
    QFETCH(int, slideNo);
    QFETCH(int, fromSet);
    QFETCH(int, toSet);
    QFETCH(QString, fields);
    QFETCH(int, topN);
    QFETCH(int, countsPerSet);
    QFETCH(int, initialCounts);
    QFETCH(int, elValue);
    QFETCH(float, epvValue);
    QFETCH(QString, sql);
    QFETCH(QString, counts);
    m_settings.countsPerSet = countsPerSet;
    m_settings.initialCounts = initialCounts;
    m_settings.labRecountMode = elValue;
    m_settings.recountPvLimit = epvValue;

    // The numbers in the text do not follow the machine's decimal comma.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QString built = core::BuildCountQuery(m_settings, slideNo, fromSet, toSet, fields, topN);
    // Put back before the comparison, because a failing QCOMPARE returns at once and would leave
    // the German locale to later tests.
    QLocale::setDefault(QLocale::c());
    QCOMPARE(built, sql);

    auto database = newDataFile();
    createCountData(*database);
    // The inserts must keep this sequence: the density of each count equals the number the
    // database gives it, and the expected lists rest on that.
    addCount(*database, 12, 0, 1);                         // 1
    addCount(*database, 12, 0, 2, 1.0, 2);                 // 2 a recount
    addCount(*database, 12, 0, 3, 3.0, 1);                 // 3 recounted later
    addCount(*database, 12, 1, 4, 2.5);                    // 4 PV at the limit
    addCount(*database, 12, 1, 5, 2.6);                    // 5 PV above the limit
    addCount(*database, 12, 2, 6, -3.0, 0);                // 6 PV below minus the limit
    addCount(*database, 12, QVariant(), 7, QVariant(), 4); // 7 in no set
    addCount(*database, 12, 3, 8, 1.0);                    // 8
    addCount(*database, 13, 0, 9);                         // 9 another slide
    addCount(*database, -4, 0, 10, 2.55);                  // 10 PV exactly the single limit
    addCount(*database, -4, 1, 11);                        // 11
    addCount(*database, -4, 1, 12, 2.56);                  // 12 PV above
    addCount(*database, 13, 1, 13, 2.2f);                  // 13 PV exactly the single limit 2.2
    addCount(*database, 13, 1, 14, 2.21);                  // 14 PV above
    QCOMPARE(joined(densitiesOf(*database, built)), counts);
}

void TestStats::statistics_data() {
    // The results are rounded, and the CV is formed from the rounded mean and SD. The expected
    // ESDs fit sqrt(mean + (0.2 * mean)^2), for a mean of 12 sqrt(12 + 5.76) = 4.21, while a mean
    // up to 2.50 gives 2.
    QTest::addColumn<QList<float>>("densities");
    QTest::addColumn<QString>("mean");
    QTest::addColumn<QString>("esd");
    QTest::addColumn<QString>("sd");
    QTest::addColumn<QString>("cv");

    // The SD divides by n - 1: (4 + 0 + 4) / 2 = 4, whose root is 2. The CV is 2 / 12 in percent,
    // 16.7.
    QTest::newRow("three counts") << QList<float>{10, 12, 14} << "12"
                                  << "4.21"
                                  << "2"
                                  << "16.7";
    // One count has no spread: the SD is 0 instead of a division by n - 1 = 0.
    QTest::newRow("one count") << QList<float>{5} << "5"
                               << "2.45"
                               << "0"
                               << "0";
    // The CV shows the use of the rounded SD: 0.71 / 2.5 = 28.4, whereas the unrounded 0.7071
    // would give 28.3. The formula's ESD would be 1.66, but 2 is returned.
    QTest::newRow("mean 2.50 floored") << QList<float>{2, 3} << "2.5"
                                       << "2"
                                       << "0.71"
                                       << "28.4";
    // One hundredth more and the formula holds: sqrt(2.51 + 0.252) = 1.66, so the ESD falls from 2
    // to 1.66 at this step.
    QTest::newRow("mean 2.51 not floored") << QList<float>{2.0f, 3.02f} << "2.51"
                                           << "1.66"
                                           << "0.72"
                                           << "28.7";
    QTest::newRow("mean 2.00 floored") << QList<float>{2} << "2"
                                       << "2"
                                       << "0"
                                       << "0";
    QTest::newRow("mean 3.00") << QList<float>{3} << "3"
                               << "1.83"
                               << "0"
                               << "0";
    // A mean of 0 gives a CV of 0; the division by the mean must not take place.
    QTest::newRow("all zeros") << QList<float>{0, 0, 0} << "0"
                               << "2"
                               << "0"
                               << "0";
    QTest::newRow("ten counts") << QList<float>{20, 22, 18, 21, 19, 20, 23, 17, 20, 20} << "20"
                                << "6"
                                << "1.76"
                                << "8.8";
    QTest::newRow("mean halves away from zero") << QList<float>{0.125f} << "0.13"
                                                << "2"
                                                << "0"
                                                << "0";
    QTest::newRow("unrounded densities") << QList<float>{12.345678f, 13.98765f, 11.1111f} << "12.48"
                                         << "4.33"
                                         << "1.44"
                                         << "11.5";
}

// Through the recordset of a stored set, as the completion of a set and the audit use it.
void TestStats::statistics() {
    QFETCH(QList<float>, densities);
    QFETCH(QString, mean);
    QFETCH(QString, esd);
    QFETCH(QString, sd);
    QFETCH(QString, cv);
    auto database = newDataFile();
    createCountData(*database);
    for (float d : densities)
        addCount(*database, 12, 0, d);
    auto rows =
        database->openRecordset(core::BuildCountQuery(m_settings, 12, 0, 0, QStringLiteral("Density"), 0));

    // Starting values that no result can have, so an output left unwritten shows up.
    float m = -1, e = -1, s = -1, c = -1;
    qint16 status = 0;
    QVERIFY(core::CalcSlideStatistics(*rows, 0, m_settings, m, e, s, c, status));
    QCOMPARE(text::general(m), mean);
    QCOMPARE(text::general(e), esd);
    QCOMPARE(text::general(s), sd);
    QCOMPARE(text::general(c), cv);
    // The function reads the recordset to its end, so a caller that needs the rows again has to
    // reposition it.
    QVERIFY(rows->eof());

    // The same densities handed over as a list must give exactly the same Singles, so the two ways
    // in can't drift apart unnoticed.
    const core::SlideStatistics st = core::StatisticsOfDensities(
        QList<double>(densities.begin(), densities.end()), core::SetArithmetic::StoredCounts);
    QCOMPARE(st.mean, m);
    QCOMPARE(st.esd, e);
    QCOMPARE(st.sd, s);
    QCOMPARE(st.cv, c);
}

void TestStats::suitability_data() {
    // The status turns to 2 when the CV is strictly below the limit of the class, 0 for low, 1 for
    // medium and 2 for high. Otherwise it keeps what it held; it is not cleared.
    QTest::addColumn<QList<float>>("densities");
    QTest::addColumn<int>("densityClass");
    QTest::addColumn<QVariant>("limit");
    QTest::addColumn<int>("statusBefore");
    QTest::addColumn<int>("status");

    const QList<float> cv167{10, 12, 14};
    QTest::newRow("below the limit") << cv167 << 0 << QVariant(20.0) << 0 << 2;
    QTest::newRow("equal to the limit") << cv167 << 0 << QVariant(16.7) << 0 << 0;
    QTest::newRow("just above the shown cv") << cv167 << 0 << QVariant(16.71) << 0 << 2;
    QTest::newRow("medium class") << cv167 << 1 << QVariant(20.0) << 0 << 2;
    QTest::newRow("high class") << cv167 << 2 << QVariant(16.0) << 0 << 0;
    // A single count has CV 0, which isn't below an unset limit taken as 0, so the set isn't
    // marked.
    QTest::newRow("unset limit counts as 0") << QList<float>{5} << 0 << QVariant() << 0 << 0;
    QTest::newRow("zeros suitable with a positive limit")
        << QList<float>{0, 0} << 2 << QVariant(0.1) << 0 << 2;
    // Class 3 has no limit, so even a CV of 0 leaves the status at 1.
    QTest::newRow("other class leaves status") << QList<float>{5} << 3 << QVariant(20.0) << 1 << 1;
    QTest::newRow("unsuitable leaves status") << cv167 << 0 << QVariant(10.0) << 1 << 1;
}

void TestStats::suitability() {
    QFETCH(QList<float>, densities);
    QFETCH(int, densityClass);
    QFETCH(QVariant, limit);
    QFETCH(int, statusBefore);
    QFETCH(int, status);
    // Only the class's own limit decides.
    m_settings.lowSuitLimit = m_settings.mediumSuitLimit = m_settings.highSuitLimit = QVariant(1000.0);
    QVariant* limits[] = {&m_settings.lowSuitLimit, &m_settings.mediumSuitLimit, &m_settings.highSuitLimit};
    // Class 3 would index past the three pointers; for it the limits stay at 1000, which would
    // show a wrong choice as status 2.
    if (densityClass >= 0 && densityClass <= 2)
        *limits[densityClass] = limit;

    auto database = newDataFile();
    createCountData(*database);
    for (float d : densities)
        addCount(*database, 12, 0, d);
    auto rows = database->openRecordset(core::BuildCountQuery(m_settings, 12, 0, 0, QStringLiteral("*"), 0));
    float m = 0, e = 0, s = 0, c = 0;
    qint16 st = static_cast<qint16>(statusBefore);
    QVERIFY(core::CalcSlideStatistics(*rows, static_cast<qint16>(densityClass), m_settings, m, e, s, c, st));
    QCOMPARE(int(st), status);
}

// The single nearest to 12.2 lies below 12.2; the user sees 12.2, which is not below a limit of 12.2.
void TestStats::cvComparedAsShown() {
    m_settings.lowSuitLimit = 12.2;
    // Checks the premise: compared directly, the Single would count as below the limit.
    QVERIFY(12.2f < 12.2);
    QVERIFY(!core::IsSuitableCv(12.2f, 0, m_settings));
    m_settings.lowSuitLimit = 12.3;
    QVERIFY(core::IsSuitableCv(12.2f, 0, m_settings));
    QCOMPARE(core::CalcCv(1.22f, 10.0f), 12.2f);
}

// The set window forms the mean's quotient in single precision and rounds it as a Single shows it;
// the counting rules divide in double precision. Both are kept, each where its sets were figured.
void TestStats::setWindowArithmetic() {
    // 10.03f lies just under 10.03, so the double-precision mean is just under 10.015 and rounds
    // to 10.01; the Single quotient shows as 10.015 and rounds to 10.02.
    const QList<double> densities{10, 10.03f};
    const auto stored = core::StatisticsOfDensities(densities, core::SetArithmetic::StoredCounts);
    const auto window = core::StatisticsOfDensities(densities, core::SetArithmetic::SetWindow);
    QCOMPARE(text::general(stored.mean), QStringLiteral("10.01"));
    QCOMPARE(text::general(window.mean), QStringLiteral("10.02"));
    QCOMPARE(text::general(window.sd), QStringLiteral("0.02"));
    QCOMPARE(window.esd, core::CalcEsd(window.mean));
}

void TestStats::noCountsIsOverflow_data() {
    QTest::addColumn<ui::Result>("answer");
    QTest::newRow("abort") << ui::Result::Abort;
    QTest::newRow("ignore") << ui::Result::Ignore;
}

// A set without counts has no mean: the prompt reports an overflow rather than dividing 0 by 0, and
// nothing is handed back as a result, whatever the answer.
void TestStats::noCountsIsOverflow() {
    QFETCH(ui::Result, answer);
    ui::TestDriver driver;
    // The answer is queued before the call, because the prompt opens inside it.
    driver.answer(answer);
    auto database = newDataFile();
    createCountData(*database);
    auto rows =
        database->openRecordset(core::BuildCountQuery(m_settings, 12, 0, 0, QStringLiteral("Density"), 0));
    // Recognisable values: after the failure they must be unchanged, which the comparisons below
    // check.
    float m = -1, e = -1, s = -1, c = -1;
    qint16 status = 7;
    QVERIFY(!core::CalcSlideStatistics(*rows, 0, m_settings, m, e, s, c, status));
    QCOMPARE(driver.messages.size(), 1);
    // The number before the slash is the overflow error, not the division by zero, which is 11.
    QCOMPARE(driver.messages[0].title, QStringLiteral("Error 6/0"));
    QCOMPARE(m, -1.0f);
    QCOMPARE(e, -1.0f);
    QCOMPARE(s, -1.0f);
    QCOMPARE(c, -1.0f);
    QCOMPARE(status, qint16(7));
}

void TestStats::nullDensity() {
    // High enough for the set that remains after Ignore: densities 10 and 14 have SD 2.83 and CV
    // 2.83 / 12 = 23.6, below 50, so the status becomes 2.
    m_settings.lowSuitLimit = 50.0;
    auto database = newDataFile();
    createCountData(*database);
    addCount(*database, 12, 0, 10);
    database->execute(QStringLiteral("INSERT INTO CountData (SlideNo, SetNo, Density) VALUES (12, 0, NULL)"));
    addCount(*database, 12, 0, 14);
    const QString sql = core::BuildCountQuery(m_settings, 12, 0, 0, QStringLiteral("Density"), 0);
    float m = 0, e = 0, s = 0, c = 0;
    qint16 status = 0;
    {
        ui::TestDriver driver;
        driver.answer(ui::Result::Abort);
        auto rows = database->openRecordset(sql);
        QVERIFY(!core::CalcSlideStatistics(*rows, 0, m_settings, m, e, s, c, status));
        QCOMPARE(driver.messages.size(), 1);
        QCOMPARE(driver.messages[0].title, QStringLiteral("Error 94/0"));
        // The density of 10 read before the Null must not leave a partial mean.
        QCOMPARE(m, 0.0f);
    }
    {
        // Ignore leaves the faulty count out; the set's values come from the others.
        ui::TestDriver driver;
        driver.answer(ui::Result::Ignore);
        auto rows = database->openRecordset(sql);
        QVERIFY(core::CalcSlideStatistics(*rows, 0, m_settings, m, e, s, c, status));
        QCOMPARE(driver.messages.size(), 1);
        QCOMPARE(text::general(m), QStringLiteral("12"));
        QCOMPARE(text::general(s), QStringLiteral("2.83"));
        QCOMPARE(status, qint16(2));
        QVERIFY(rows->eof());
    }
}

void TestStats::referenceSetNo_data() {
    // With useLatestLRV the slide's latest set is the reference, without it set 1. A slide with
    // only set 0 has that one either way.
    QTest::addColumn<int>("setNo");
    QTest::addColumn<bool>("useLatest");
    QTest::addColumn<int>("reference");
    QTest::newRow("initial only, latest") << 0 << true << 0;
    QTest::newRow("initial only, first") << 0 << false << 0;
    QTest::newRow("set 4, latest") << 4 << true << 4;
    QTest::newRow("set 4, first") << 4 << false << 1;
    QTest::newRow("set 1, latest") << 1 << true << 1;
    QTest::newRow("set 1, first") << 1 << false << 1;
}

void TestStats::referenceSetNo() {
    QFETCH(int, setNo);
    QFETCH(bool, useLatest);
    QFETCH(int, reference);
    m_settings.useLatestLRV = useLatest;
    QCOMPARE(int(core::ReferenceSetNo(static_cast<qint16>(setNo), m_settings)), reference);
}

namespace {

// Each slide stands for one case, with set 1 as the reference: 12 is complete, 14 has no set 1, 15
// has ESD 0 there, 16 has Null there, 17 has Null in set 2, and 18 has 0 in both.
std::shared_ptr<db::Database> slideSetsFile(const QString& path) {
    auto database = db::Database::create(path);
    database->createTable(tbl::SlideSets,
                          {{QStringLiteral("SlideNo"), FieldType::Integer},
                           {QStringLiteral("SetNo"), FieldType::Integer},
                           {QStringLiteral("ESD"), FieldType::Single}},
                          {{QStringLiteral("ref"), {QStringLiteral("SlideNo"), QStringLiteral("SetNo")}}});
    const QList<QVariantList> rows = {{12, 0, 3.0}, {12, 1, 4.0}, {12, 2, 3.7},        {12, 3, 4.5},
                                      {14, 2, 4.0}, {15, 1, 0.0}, {15, 2, 1.0},        {16, 1, QVariant()},
                                      {16, 2, 4.0}, {17, 1, 4.0}, {17, 2, QVariant()}, {18, 1, 0.0},
                                      {18, 2, 0.0}};
    for (const QVariantList& r : rows)
        database->execute(QStringLiteral("INSERT INTO SlideSets (SlideNo, SetNo, ESD) VALUES (?, ?, ?)"), r);
    return database;
}

// The index is chosen before the seek, whose two keys follow its field order, slide and then set.
// The recordset is handed over standing on that set, which is the state CalcEsdVariation starts
// from.
std::unique_ptr<db::Recordset> setsAt(db::Database& database, int slideNo, int setNo) {
    auto sets = database.openRecordset(tbl::SlideSets, db::OpenKind::Table);
    sets->setIndex(QStringLiteral("ref"));
    sets->seek(QStringLiteral("="), {slideNo, setNo});
    return sets;
}

} // namespace

void TestStats::esdVariation_data() {
    // The variation is the size of the difference from set 1 in percent of set 1's ESD: |4.5 -
    // 4.0| / 4.0 = 12.5 and |3.7 - 4.0| / 4.0 = 7.5, without a sign.
    QTest::addColumn<int>("setNo");
    QTest::addColumn<QString>("variation");
    QTest::addColumn<int>("setAfter");
    QTest::newRow("set 3 above set 1") << 3 << "12.5" << 1;
    QTest::newRow("set 2 below set 1") << 2 << "7.5" << 1;
    QTest::newRow("set 1 itself") << 1 << "0" << 1;
    // Set 0 has no comparison: its ESD of 3.0 would differ from 4.0 by 25 percent, yet the result
    // is 0 and the recordset isn't moved.
    QTest::newRow("initial set stays put") << 0 << "0" << 0;
}

void TestStats::esdVariation() {
    QFETCH(int, setNo);
    QFETCH(QString, variation);
    QFETCH(int, setAfter);
    auto database = slideSetsFile(m_dir->filePath(QStringLiteral("sets.zdb")));
    auto sets = setsAt(*database, 12, setNo);
    QCOMPARE(text::general(core::CalcEsdVariation(*sets, 12)), variation);
    // For sets 2 and 3 the call leaves the recordset on set 1, so a caller has to find its own row
    // again.
    QCOMPARE(text::cInt(sets->value(QStringLiteral("SetNo"))), qint16(setAfter));
}

// The caller reports these through its own prompt.
void TestStats::esdVariationErrors() {
    auto database = slideSetsFile(m_dir->filePath(QStringLiteral("sets.zdb")));
    // Starts at set 2 of the slide and returns the number of the error thrown, or 0 when the call
    // succeeds.
    auto errorOf = [&](int slideNo) {
        auto sets = setsAt(*database, slideNo, 2);
        try {
            core::CalcEsdVariation(*sets, slideNo);
        } catch (const err::AppError& e) {
            return e.number();
        }
        return 0;
    };
    QCOMPARE(errorOf(14), int(err::NoCurrentRecord));  // no set 1
    // Only a nonzero difference over 0 is a division by zero, here |1.0 - 0| / 0; the next case, 0
    // over 0, has its own number.
    QCOMPARE(errorOf(15), 11);                         // set 1 has ESD 0
    QCOMPARE(errorOf(18), int(err::Overflow));         // both have ESD 0: 0 / 0
    QCOMPARE(errorOf(16), int(err::InvalidUseOfNull)); // set 1 has no ESD
    QCOMPARE(errorOf(17), int(err::InvalidUseOfNull)); // the set itself has no ESD
}

QTEST_MAIN(TestStats)
#include "test_stats.moc"

// The values of one count: PV, rolling total and mean of six, four-month PV percentage, recount
// marks and the lab reference rule.

#include "core/globals.h"
#include "core/procedures/RuleWalks.h"
#include "core/rules/CountRules.h"
#include "core/settings/CurrentRules.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/errors/AppError.h"
#include "platform/text/Text.h"
#include "platform/ui/TestDriver.h"
#include "support/Errors.h"

#include <QTemporaryDir>
#include <QtTest>

using db::FieldType;

namespace {

// One count of the fixture: counter, date (dd/MM/yyyy or empty), PV and Status (Null when invalid).
struct Row {
    QString counter;
    QString date;
    QVariant pv;
    QVariant status;
};
using Rows = QList<Row>;

// An empty text gives an invalid QVariant, which the insert stores as Null, so a row can be a
// count without a date. Any other text has to match dd/MM/yyyy.
QVariant dateValue(const QString& d) {
    return d.isEmpty() ? QVariant() : QVariant(QDate::fromString(d, QStringLiteral("dd/MM/yyyy")));
}

// Plain counts with these PVs and no status, one counter, no dates.
Rows plain(const QList<double>& pvs) {
    Rows rows;
    for (double pv : pvs)
        rows.append({QStringLiteral("AB"), QString(), pv, QVariant()});
    return rows;
}

} // namespace

// Lets a QVariant carry the rows, which is how a test table stores its columns. The macro
// specialises a Qt template and so stands at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Rows)

class TestCountRules : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs init and cleanup around each test function and, where there is a table, around
    // each of its rows, so no row sees the counts or globals of the one before.
    void init();
    void cleanup();

    // Qt Test finds a function's table by the name with _data added, so the two must be renamed
    // together.
    void performanceValue_data();
    void performanceValue();
    void performanceValueErrors();
    void density();
    void rollingMean_data();
    void rollingMean();
    void rollingMeanOfStoredRow();
    void pvPercent_data();
    void pvPercent();
    void pvPercentWindowStart();
    void pvPercentOfStoredRow();
    void labReferenceCount_data();
    void labReferenceCount();
    void recountMarks();

private:
    std::unique_ptr<db::Recordset> countsOf(const Rows& rows);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::shared_ptr<db::Database> m_database;
};

void TestCountRules::init() {
    resetGlobals();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_database = db::Database::create(m_dir->filePath(QStringLiteral("counts.zdb")));
    m_database->createTable(tbl::CountData,
                            {{QStringLiteral("CountNo"), FieldType::Long, 0, db::AutoIncrField},
                             {QStringLiteral("Counter"), FieldType::Text, 4},
                             {QStringLiteral("DateCounted"), FieldType::Date},
                             {QStringLiteral("PV"), FieldType::Single},
                             {QStringLiteral("Status"), FieldType::Integer}});
}

// The database is let go before its folder is removed, because an open file can block the removal
// on some platforms.
void TestCountRules::cleanup() {
    m_database.reset();
    m_dir.reset();
    resetGlobals();
}

std::unique_ptr<db::Recordset> TestCountRules::countsOf(const Rows& rows) {
    for (const Row& r : rows)
        m_database->execute(
            QStringLiteral("INSERT INTO CountData (Counter, DateCounted, PV, Status) VALUES (?, ?, ?, ?)"),
            {r.counter, dateValue(r.date), r.pv, r.status});
    // The walks go by this order: counts of one counter stand together, and within them the count
    // number decides, not the date. Some pvPercent cases have dates out of sequence to show the
    // difference.
    return m_database->openRecordset(QStringLiteral("Select * from CountData order by Counter, CountNo"),
                                     db::OpenKind::Dynaset);
}

// The expected text is (density - n) / esd with two decimals and a sign that is written for zero
// too. The densities come both as numbers and as texts: (12.5 - 10) / 2.54 = 0.984 gives +0.98,
// and 8.20 gives -1.8 / 2 = -0.90.
void TestCountRules::performanceValue_data() {
    QTest::addColumn<QVariant>("density");
    QTest::addColumn<QVariant>("n");
    QTest::addColumn<QVariant>("esd");
    QTest::addColumn<QString>("pv");
    QTest::newRow("above the mean") << QVariant(12.5) << QVariant(10.0f) << QVariant(2.54f) << "+0.98";
    QTest::newRow("at the mean") << QVariant("10.00") << QVariant(10.0f) << QVariant(2.0f) << "+0.00";
    QTest::newRow("below the mean") << QVariant("8.20") << QVariant(10.0f) << QVariant(2.0f) << "-0.90";
    // Each value is taken with two decimals first: 12.345 as 12.35, the single 2.005 as 2.01.
    QTest::newRow("values rounded first")
        << QVariant(12.345) << QVariant(10.0f) << QVariant(2.005f) << "+1.17";
    // (10.05 - 10) / 2 = 0.025 exactly: the half goes away from zero.
    QTest::newRow("half away from zero") << QVariant("10.05") << QVariant(10.0f) << QVariant(2.0f) << "+0.03";
    QTest::newRow("negative half") << QVariant("9.95") << QVariant(10.0f) << QVariant(2.0f) << "-0.03";
}

void TestCountRules::performanceValue() {
    QFETCH(QVariant, density);
    QFETCH(QVariant, n);
    QFETCH(QVariant, esd);
    QFETCH(QString, pv);
    QCOMPARE(core::CalcPerformanceValue(density, n, esd), pv);
}

void TestCountRules::performanceValueErrors() {
    QCOMPARE(errorOf([] { core::CalcPerformanceValue(12.5, 10.0f, 0.0f); }), int(err::DivisionByZero));
    // An ESD of 0.004 is 0.00 once taken with two decimals, so it fails like a plain 0 although
    // the division itself would work.
    QCOMPARE(errorOf([] { core::CalcPerformanceValue(12.5, 10.0f, 0.004f); }), int(err::DivisionByZero));
    QCOMPARE(errorOf([] { core::CalcPerformanceValue(12.5, QVariant(), 2.0f); }), int(err::InvalidUseOfNull));
}

void TestCountRules::density() {
    // The count is divided by the product of the other two: 50 / (100 * 0.00785) = 63.694.
    QCOMPARE(core::CountDensityText(50, 100, 0.00785), QStringLiteral("63.69"));
    QCOMPARE(core::CountDensityText(0, 200, 0.00785), QStringLiteral("0.00"));
    QCOMPARE(errorOf([] { core::CountDensityText(10, 0, 0.00785); }), int(err::DivisionByZero));
    // A density too large for its Single column is an overflow, never a stored "Inf".
    QCOMPARE(errorOf([] { core::CountDensityText(3e38, 1, 0.5); }), int(err::Overflow));
    // The divisor is about 1e-60, too small for a Single but not zero in double precision, so the
    // quotient of 1e60 must end as an overflow and not as a division by zero.
    QCOMPARE(errorOf([] { core::CountDensityText(1, 1e-30, 1e-30); }), int(err::Overflow));
    QCOMPARE(errorOf([] { core::CountDensityText(10, 100, 0); }), int(err::DivisionByZero));
}

// The window is the count's own PV and the five nearest earlier ones that the mode admits. With
// fewer than five, both results are empty texts, not partial sums.
void TestCountRules::rollingMean_data() {
    QTest::addColumn<Rows>("rows");
    QTest::addColumn<double>("ownPv");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("total6");
    QTest::addColumn<QString>("mean6");

    QTest::newRow("no earlier counts") << Rows{} << 1.0 << 3 << ""
                                       << "";
    QTest::newRow("four earlier counts") << plain({0.2, 0.3, 0.4, 0.5}) << 0.1 << 3 << ""
                                         << "";
    // The total adds the PVs without their signs: 0.5 + 0.5 + 0.4 + 0.3 + 0.2 + 0.1 = 2.00, and
    // 2.00 / 6 = 0.33. Signed, it would be 1.40.
    QTest::newRow("five earlier counts") << plain({0.5, 0.5, 0.4, 0.3, -0.2}) << -0.1 << 3 << "2.00"
                                         << "0.33";
    QTest::newRow("only the five nearest") << plain({9, 1, 1, 1, 1, 1}) << 1.0 << 3 << "6.00"
                                           << "1.00";
    // The mean is taken of the rounded total: 0.03 / 6 = 0.005, half away from zero.
    QTest::newRow("mean of the rounded total") << plain({0, 0, 0, 0, 0.01}) << 0.02 << 3 << "0.03"
                                               << "0.01";

    Rows mixed = plain({1, 1, 1, 1, 1, 1});
    mixed[4].status = core::StatusRecounted; // the original of a recount
    mixed[5].status = core::StatusRecount;   // its recount
    QTest::newRow("mode 3 counts both of a pair") << mixed << 0.0 << 3 << "5.00"
                                                  << "0.83";
    // A 7 in the oldest place shows that a row passed over is made up for by one further back: 7 +
    // 1 + 1 + 1 + 1 = 11.00, and 11 / 6 = 1.83.
    mixed[0].pv = 7.0;
    QTest::newRow("mode 2 passes over the original") << mixed << 0.0 << 2 << "11.00"
                                                     << "1.83";
    QTest::newRow("mode 1 passes over the recount") << mixed << 0.0 << 1 << "11.00"
                                                    << "1.83";

    // Here the oldest 7 must stay out: the last row still fills a place in the window although
    // both bits are set.
    Rows other = plain({7, 1, 1, 1, 1, 1});
    other[5].status = core::StatusTrainee | core::StatusInvalid;
    QTest::newRow("trainee and invalid bits play no part") << other << 0.0 << 2 << "5.00"
                                                           << "0.83";
    // Without its PV the last row no longer fills a place, so the walk goes on to the 7 and the
    // total rises from 5 to 11.
    other[5].pv = QVariant();
    QTest::newRow("a count without a PV is passed over") << other << 0.0 << 3 << "11.00"
                                                         << "1.83";
}

void TestCountRules::rollingMean() {
    QFETCH(Rows, rows);
    QFETCH(double, ownPv);
    QFETCH(int, mode);
    QFETCH(QString, total6);
    QFETCH(QString, mean6);
    auto counts = countsOf(rows);
    // An empty bookmark stands for a count not stored yet: the walk then begins at the last stored
    // row, and the own PV is handed in as text with two decimals.
    const core::RollingMean6 r = core::CalcRollingMean6(*counts, {}, core::TwoDecimalText(ownPv), mode);
    QCOMPARE(r.total6, total6);
    QCOMPARE(r.mean6, mean6);
}

// A stored count takes its window from the rows before it, whatever comes after.
void TestCountRules::rollingMeanOfStoredRow() {
    auto counts = countsOf(plain({1, 1, 1, 1, 1, 2, 9}));
    counts->moveLast();
    counts->movePrevious();
    const QByteArray row = counts->bookmark();
    const core::RollingMean6 r = core::CalcRollingMean6(*counts, row, counts->value(QStringLiteral("PV")), 3);
    QCOMPARE(r.total6, QStringLiteral("7.00"));
    QCOMPARE(r.mean6, QStringLiteral("1.17"));
    // The walk moves the recordset it is given, so it has to put it back; a caller stepping
    // through the counts would otherwise lose its place.
    QCOMPARE(counts->bookmark(), row);
    counts->movePrevious();
    QVERIFY(core::CalcRollingMean6(*counts, counts->bookmark(), 1.0f, 3).isEmpty());
}

// The percentage is the share of PVs within the limits among the new count itself and the stored
// ones in its window, so with no stored counts it is 100 or 0.
void TestCountRules::pvPercent_data() {
    QTest::addColumn<Rows>("rows");
    QTest::addColumn<QString>("newPv");
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("lower");
    QTest::addColumn<QString>("upper");
    QTest::addColumn<QString>("percent");

    const QString a = QStringLiteral("AB");
    QTest::newRow("no counts, inside") << Rows{} << "+1.00"
                                       << "15/05/2021"
                                       << "-1.25"
                                       << "1.25"
                                       << "100";
    QTest::newRow("no counts, outside") << Rows{} << "+1.30"
                                        << "15/05/2021"
                                        << "-1.25"
                                        << "1.25"
                                        << "0";
    QTest::newRow("equal to the limits is inside") << Rows{{a, "01/05/2021", -1.25, {}}} << "+1.25"
                                                   << "15/05/2021"
                                                   << "-1.25"
                                                   << "1.25"
                                                   << "100";
    // 1.1 is held as the single just above it: the limit read as a double would leave it outside.
    QTest::newRow("single-precision tie")
        << Rows{{a, "01/05/2021", 1.1f, {}}, {a, "02/05/2021", -1.1f, {}}} << "+1.10"
        << "15/05/2021"
        << "-1.1"
        << "1.1"
        << "100";
    QTest::newRow("no limits: only 0 is inside")
        << Rows{{a, "01/05/2021", 0.0, {}}, {a, "02/05/2021", 0.01, {}}} << "-0.01"
        << "15/05/2021"
        << ""
        << ""
        << "33.3";
    // The empty lower limit works as 0: -0.01 is outside, 2.0 and 0.00 are inside, 2 / 3 = 66.7.
    QTest::newRow("upper limit only")
        << Rows{{a, "01/05/2021", 2.0, {}}, {a, "02/05/2021", -0.01, {}}} << "+0.00"
        << "15/05/2021"
        << ""
        << "2"
        << "66.7";
    QTest::newRow("window from the first of February")
        << Rows{{a, "31/01/2021", 0.0, {}}, {a, "01/02/2021", 5.0, {}}} << "+0.00"
        << "31/05/2021"
        << "-1"
        << "1"
        << "50";
    // Going back, 10/04 is inside, then 20/01 lies before 1 February and ends the walk, so 05/03
    // is never reached: 1 of 2. Skipping the early row instead would give 2 of 3.
    QTest::newRow("walk ends at the first early row")
        << Rows{{a, "05/03/2021", 0.0, {}}, {a, "20/01/2021", 0.0, {}}, {a, "10/04/2021", 0.0, {}}} << "+5.00"
        << "31/05/2021"
        << "-1"
        << "1"
        << "50";
    // The same rows with a window from 1 January: all three are reached, 3 of 4.
    QTest::newRow("walk in count order")
        << Rows{{a, "05/03/2021", 0.0, {}}, {a, "20/01/2021", 0.0, {}}, {a, "10/04/2021", 0.0, {}}} << "+5.00"
        << "30/04/2021"
        << "-1"
        << "1"
        << "75";
    // Only the undated row and the new count are counted, 1 of 2; the row of 2020 ends the walk.
    QTest::newRow("no date does not end it, no PV is passed over")
        << Rows{{a, "01/01/2020", 0.0, {}}, {a, "", 0.0, {}}, {a, "01/05/2021", {}, {}}} << "+5.00"
        << "31/05/2021"
        << "-1"
        << "1"
        << "50";
    QTest::newRow("recounts and trainee counts count")
        << Rows{{a, "01/05/2021", 0.0, 1}, {a, "02/05/2021", 0.0, 2}, {a, "03/05/2021", 3.0, 4}} << "+0.00"
        << "31/05/2021"
        << "-1"
        << "1"
        << "75";
    QTest::newRow("0 of 5") << Rows{{a, "01/05/2021", 3.0, {}},
                                    {a, "02/05/2021", 3.0, {}},
                                    {a, "03/05/2021", 3.0, {}},
                                    {a, "04/05/2021", 3.0, {}}}
                            << "+3.00"
                            << "31/05/2021"
                            << "-1"
                            << "1"
                            << "0";
}

void TestCountRules::pvPercent() {
    QFETCH(Rows, rows);
    QFETCH(QString, newPv);
    QFETCH(QString, date);
    QFETCH(QString, lower);
    QFETCH(QString, upper);
    QFETCH(QString, percent);
    // The limits pass through the globals as texts, so they must be set before
    // currentPvWarningLimits reads them; init and cleanup reset them.
    g_LPVWL = lower;
    g_UPVWL = upper;
    auto counts = countsOf(rows);
    const std::optional<float> p =
        core::CalcPvPercent(*counts, newPv, dateValue(date).toDate(), core::currentPvWarningLimits());
    QVERIFY(p);
    QCOMPARE(text::general(*p), percent);
}

// The window is four calendar months with the current one as the last: it starts on the first day
// of the month three back, whatever the day, and across the turn of the year.
void TestCountRules::pvPercentWindowStart() {
    QCOMPARE(core::PvPercentWindowStart(QDate(2021, 5, 15)), QDate(2021, 2, 1));
    QCOMPARE(core::PvPercentWindowStart(QDate(2021, 5, 31)), QDate(2021, 2, 1));
    QCOMPARE(core::PvPercentWindowStart(QDate(2022, 1, 10)), QDate(2021, 10, 1));
}

// As the audit calls it: on a stored count of a selection of all counters, ordered by counter.
void TestCountRules::pvPercentOfStoredRow() {
    const QString a = QStringLiteral("AB"), b = QStringLiteral("CD");
    auto counts = countsOf({{a, "01/05/2021", 0.0, {}},
                            {a, "02/05/2021", 0.0, {}},
                            {b, "03/05/2021", 5.0, {}},
                            {b, "04/05/2021", 0.0, {}},
                            {b, "", 0.0, {}},
                            {b, "01/01/2010", 5.0, {}}});
    const core::PvWarningLimits limits{-1, 1};
    const auto percentAt = [&](int position) {
        counts->setAbsolutePosition(position);
        const QByteArray before = counts->bookmark();
        // A Null PV and an invalid date make the function take both from the row the recordset
        // stands on.
        const std::optional<float> p = core::CalcPvPercent(*counts, QVariant(), QDate(), limits);
        // A failing QCOMPARE returns without a value, which a lambda giving a QString can't do, so
        // it gets a lambda of its own.
        [&] { QCOMPARE(counts->bookmark(), before); }();
        return p ? text::general(*p) : QStringLiteral("none");
    };
    QCOMPARE(percentAt(2), QStringLiteral("0"));    // the first of its counter: only itself
    QCOMPARE(percentAt(3), QStringLiteral("50"));   // itself and the count before
    QCOMPARE(percentAt(4), QStringLiteral("66.7")); // no date: every earlier count of its counter
    // The window has no upper end: the rows of May 2021 lie after this count's date and still
    // count, with the undated one, giving 2 of 4.
    QCOMPARE(percentAt(5), QStringLiteral("50"));   // window from 1 October 2009
    QCOMPARE(percentAt(1), QStringLiteral("100"));
}

void TestCountRules::labReferenceCount_data() {
    QTest::addColumn<bool>("trainee");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("pv");
    QTest::addColumn<int>("elValue");
    QTest::addColumn<float>("epvValue");
    QTest::addColumn<bool>("inSet");
    QTest::newRow("plain count") << false << 0 << "+3.00" << 1 << 0.0f << true;
    QTest::newRow("trainee") << true << 0 << "+0.00" << 2 << 0.0f << false;
    QTest::newRow("recount, ELVALUE 1") << false << 2 << "+0.00" << 1 << 0.0f << false;
    QTest::newRow("recount, ELVALUE 2") << false << 2 << "+0.00" << 2 << 0.0f << true;
    // The limit applies to both signs: -2.60 is beyond 2.5 in size.
    QTest::newRow("ELVALUE 3, below minus the limit") << false << 0 << "-2.60" << 3 << 2.5f << false;
    QTest::newRow("ELVALUE 3, at the limit") << false << 0 << "+2.50" << 3 << 2.5f << true;
    QTest::newRow("ELVALUE 3, above the limit") << false << 0 << "+2.51" << 3 << 2.5f << false;
    QTest::newRow("ELVALUE 3, at a limit held above it") << false << 0 << "+2.20" << 3 << 2.2f << true;
    // A limit of 0 means that none is set, and under this mode the recount mark doesn't matter
    // either.
    QTest::newRow("ELVALUE 3, no limit") << false << 2 << "+9.99" << 3 << 0.0f << true;
    QTest::newRow("PV limit only under ELVALUE 3") << false << 0 << "+9.99" << 2 << 2.5f << true;
}

void TestCountRules::labReferenceCount() {
    QFETCH(bool, trainee);
    QFETCH(int, status);
    QFETCH(QString, pv);
    QFETCH(int, elValue);
    QFETCH(float, epvValue);
    QFETCH(bool, inSet);
    core::RuleSettings settings;
    settings.labRecountMode = elValue;
    settings.recountPvLimit = epvValue;
    QCOMPARE(core::IsLabReferenceCount(trainee, status, pv, settings), inSet);
}

// Marking sets bit 1, clears bit 2 and keeps the rest: 6 is 4 + 2 and becomes 4 + 1 = 5. Null
// counts as 0, and a second marking changes nothing.
void TestCountRules::recountMarks() {
    const QList<std::pair<QVariant, int>> cases{{QVariant(), 1}, {4, 5}, {2, 1}, {1, 1}, {128, 129}, {6, 5}};
    for (const auto& [before, after] : cases)
        QCOMPARE(int(core::MarkRecounted(before)), after);
}

QTEST_MAIN(TestCountRules)
#include "test_countrules.moc"

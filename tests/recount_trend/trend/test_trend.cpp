// Trend counts: their values and rolling mean, the order and duplicate rules of the count number and
// what is stored.

#include "core/globals.h"
#include "core/settings/Settings.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/errors/AppError.h"
#include "platform/ui/TestDriver.h"
#include "recount_trend/TrendCount.h"

#include "support/Errors.h"
#include "support/Prototype.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace recount_trend;

namespace {

// Rice is a value for the Scheme column and Erm one for the Rules column. Both are 1, so swapping
// them goes unnoticed; a test that must tell the columns apart passes 2 for one of them.
constexpr int Rice = 1;
constexpr int Erm = 1;

// A copy of the prototype with two counters and a second scheme.
class DataFile {
public:
    DataFile() {
        path = dir.filePath(QStringLiteral("tests.zdb"));
        copyPrototypeOrStop(path);
        database = db::Database::open(path);
        g_DatabasePath = path;
        // Keeps the settings in the temporary folder too, so the tests do not depend on those of
        // the machine they run on.
        core::setSettingsFolder(dir.path());
        database->execute(QStringLiteral("INSERT INTO Counters (id, Name, MicNo, Trainee, Current) VALUES "
                                         "('KLM', 'Kim', 'M2', 0, 1), ('ABC', 'Ann', 'M1', 1, 1)"));
    }
    // A stored trend count of ABC, RICE, ERM unless told otherwise.
    void trend(int weekNo, const QDate& date, const QVariant& pv, const QVariant& status = {},
               const QString& counter = QStringLiteral("ABC"), int scheme = Rice, int rules = Erm) {
        // An empty QVariant for pv or status is stored as Null, which is how a row without status
        // bits looks.
        database->execute(
            QStringLiteral("INSERT INTO TrendData (Counter, Scheme, Rules, WeekNo, DateCounted, "
                           "SlideID, PV, Status) VALUES (?, ?, ?, ?, ?, 'S', ?, ?)"),
            {counter, scheme, rules, weekNo, date, pv, status});
    }
    // Opens the register of one counter, scheme and rules. It is a dynaset because SaveTrendCount
    // adds its row through the same recordset that the calculations read. Each call runs the query
    // afresh, so it sees rows inserted since the last one.
    std::unique_ptr<db::Recordset> rows(const QString& counter = QStringLiteral("ABC"), int scheme = Rice,
                                        int rules = Erm) {
        const TrendQuery query = TrendListQuery(counter, scheme, rules);
        return database->openRecordset(query.sql, db::OpenKind::Dynaset, query.params);
    }
    int trendCounts() { return database->scalar(QStringLiteral("SELECT count(*) FROM TrendData")).toInt(); }

    QTemporaryDir dir;
    QString path;
    std::shared_ptr<db::Database> database;
};

// The parameters run fibres, fields, area, reference, while TrendEntry holds area, fields, fibres,
// reference, so the order is turned round here. Count number, slide and date are fixed because the
// value tests do not depend on them.
TrendEntry entry(const QString& fibres, const QString& fields, const QString& area, const QString& ref) {
    return {
        QStringLiteral("7"), QStringLiteral("RICE-12"), QStringLiteral("3/2/21"), area, fields, fibres, ref};
}

} // namespace

// The tests follow the path of one count: typed text becomes TrendValues, the number and date are
// checked against the last count of the register, and the row is saved. The calculation tests
// without earlier counts pass a null recordset; the others fill a DataFile and pass its rows.
// CalcTrendValues returns text as shown to the user, so the expected values are strings with their
// sign and decimals.
class TestTrend : public QObject {
    Q_OBJECT

private slots:
    void init() { resetGlobals(); }
    void values_data();
    void values();
    void countsWithoutAValue();
    void rollingMean_data();
    void rollingMean();
    void rollingMeanStaysInTheRegister();
    void order_data();
    void order();
    void saveStoresTheShownValues();
    void failedSaveLeavesNoRow();
};

void TestTrend::values_data() {
    QTest::addColumn<TrendEntry>("typed");
    QTest::addColumn<QStringList>("expected"); // density, ESD, PV
    // Density is 25 / (100 × 0.00785) = 31.85, and PV is (31.85 - 40) / 8.51 = -0.96.
    QTest::newRow("dense slide") << entry("25", "100", "0.00785", "40")
                                 << QStringList{"31.85", "8.51", "-0.96"};
    // Density is 100 / (100 × 0.5) = 2.00. PV is (2 - 3) / 1.47 = -0.68, so the small ESD is used
    // as it is.
    QTest::newRow("no ESD minimum") << entry("100", "100", "0.5", "3")
                                    << QStringList{"2.00", "1.47", "-0.68"};
    // PV carries a sign even at zero, and that sign is a plus.
    QTest::newRow("on the reference")
        << entry("100", "100", "0.5", "2") << QStringList{"2.00", "1.47", "+0.00"};
    // The reference density is taken as typed, not rounded to 2.01 first (that would give -0.01).
    QTest::newRow("reference as typed")
        << entry("100", "100", "0.5", "2.005") << QStringList{"2.00", "1.47", "+0.00"};
    QTest::newRow("above") << entry("300", "100", "0.5", "3") << QStringList{"6.00", "2.73", "+1.10"};
}

void TestTrend::values() {
    QFETCH(TrendEntry, typed);
    QFETCH(QStringList, expected);
    const TrendValues v = CalcTrendValues(typed, nullptr, 3);
    QCOMPARE((QStringList{v.density, v.esd, v.pv}), expected);
    // Without a recordset there are no earlier counts, so the total and mean stay empty and do not
    // show 0.
    QVERIFY(v.total6.isEmpty());
    QVERIFY(v.mean6.isEmpty());
}

// 0 fibres has density and ESD 0, so no PV; 0 fields or area has no density.
void TestTrend::countsWithoutAValue() {
    // Error 11 is division by zero. Here density and ESD come out, and it is the PV, (0 - 3) / 0,
    // that cannot be formed; in the next two cases the density itself divides by zero.
    QCOMPARE(errorOf([] { CalcTrendValues(entry("0", "100", "0.5", "3"), nullptr, 3); }), 11);
    QCOMPARE(errorOf([] { CalcTrendValues(entry("10", "0", "0.5", "3"), nullptr, 3); }), 11);
    QCOMPARE(errorOf([] { CalcTrendValues(entry("10", "100", "0", "3"), nullptr, 3); }), 11);
}

void TestTrend::rollingMean_data() {
    QTest::addColumn<QVariantList>("pvs");      // earlier rows, oldest first
    QTest::addColumn<QVariantList>("statuses"); // Null: no bits
    QTest::addColumn<int>("ecvalue");
    QTest::addColumn<QString>("total6");
    QTest::addColumn<QString>("mean6");
    const QVariant none;
    const QVariantList five = {0.5, -1.2, 0.3, 2.0, -0.1};
    // The window is the new count and the five before it, and it sums sizes without their signs:
    // 0.96 + 0.1 + 2.0 + 0.3 + 1.2 + 0.5 = 5.06, and 5.06 / 6 = 0.84. A signed sum would give
    // 0.54.
    QTest::newRow("five earlier") << five << QVariantList(5, none) << 3 << "5.06"
                                  << "0.84";
    // Four earlier counts and the new one make five, one short, so neither figure is given.
    QTest::newRow("four earlier") << QVariantList{-1.2, 0.3, 2.0, -0.1} << QVariantList(4, none) << 3 << ""
                                  << "";
    const QVariantList six = {1.0, 0.5, -1.2, 0.3, 2.0, -0.1};
    // A recount (bit 2) two rows back: left out under ECVALUE 1, so the walk reaches the oldest row.
    const QVariantList recount = {none, none, none, 2, none, none};
    // The 0.3 is skipped and the oldest row, 1.0, takes its place: 0.96 + 0.1 + 2.0 + 1.2 + 0.5 +
    // 1.0 = 5.76, and 5.76 / 6 = 0.96.
    QTest::newRow("ECVALUE 1 leaves recounts out") << six << recount << 1 << "5.76"
                                                   << "0.96";
    // With the 0.3 kept, the window is full before the walk reaches the 1.0, so the result equals
    // that of five earlier counts.
    QTest::newRow("ECVALUE 2 keeps recounts") << six << recount << 2 << "5.06"
                                              << "0.84";
    QTest::newRow("ECVALUE 3 keeps all") << six << recount << 3 << "5.06"
                                         << "0.84";
    // Status bit 1 marks the other half of the pair, a count that was recounted. ECVALUE 2 leaves
    // this one out, and ECVALUE 1 keeps it.
    const QVariantList recounted = {none, none, none, 1, none, none};
    QTest::newRow("ECVALUE 2 leaves recounted out") << six << recounted << 2 << "5.76"
                                                    << "0.96";
    QTest::newRow("ECVALUE 1 keeps recounted") << six << recounted << 1 << "5.06"
                                               << "0.84";
    // A row left out does not count towards the six, so five earlier rows are too few here.
    QTest::newRow("too few once one is out") << five << QVariantList{none, none, 2, none, none} << 1 << ""
                                             << "";
}

void TestTrend::rollingMean() {
    QFETCH(QVariantList, pvs);
    QFETCH(QVariantList, statuses);
    QFETCH(int, ecvalue);
    QFETCH(QString, total6);
    QFETCH(QString, mean6);
    DataFile file;
    for (int i = 0; i < pvs.size(); ++i)
        file.trend(i + 1, QDate(2021, 1, 1 + i), pvs[i], statuses[i]);
    // The temporary recordset lives until the end of the full expression, so the raw pointer is
    // valid throughout the call but must not be kept.
    const TrendValues v = CalcTrendValues(entry("25", "100", "0.00785", "40"), file.rows().get(), ecvalue);
    QCOMPARE(v.pv, QStringLiteral("-0.96"));
    QCOMPARE(v.total6, total6);
    QCOMPARE(v.mean6, mean6);
}

// Counts of another counter, scheme or rules never enter the window.
void TestTrend::rollingMeanStaysInTheRegister() {
    DataFile file;
    for (int i = 0; i < 4; ++i)
        file.trend(i + 1, QDate(2021, 1, 1 + i), 1.0);
    // The three foreign rows are later than those of the register and have a PV of 9, so any that
    // slipped in would fill the window or raise the mean visibly.
    file.trend(10, QDate(2021, 2, 1), 9.0, {}, QStringLiteral("KLM"));
    file.trend(11, QDate(2021, 2, 2), 9.0, {}, QStringLiteral("ABC"), 2);
    file.trend(12, QDate(2021, 2, 3), 9.0, {}, QStringLiteral("ABC"), Rice, 2);
    // Four counts in the register plus the new one are not enough, though the table holds seven
    // rows.
    QVERIFY(CalcTrendValues(entry("25", "100", "0.00785", "40"), file.rows().get(), 3).mean6.isEmpty());
    file.trend(5, QDate(2021, 3, 1), 1.0);
    // (5 × 1.0 + 0.96) / 6 = 0.99.
    QCOMPARE(CalcTrendValues(entry("25", "100", "0.00785", "40"), file.rows().get(), 3).mean6,
             QStringLiteral("0.99"));
}

void TestTrend::order_data() {
    QTest::addColumn<bool>("empty");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<int>("countNo");
    QTest::addColumn<bool>("orderOn");
    QTest::addColumn<TrendOrder>("expected");
    const QDate last(2021, 6, 10);
    using O = TrendOrder;
    // 1 January 1900 is the date LastTrendCountOf reports for an empty register, so even that day
    // is not before the last.
    QTest::newRow("empty register, 1900") << true << QDate(1900, 1, 1) << 1 << false << O::Accepted;
    QTest::newRow("empty register, number unchecked")
        << true << QDate(2021, 1, 1) << 0 << false << O::Accepted;
    QTest::newRow("day before the last") << false << last.addDays(-1) << 6 << false << O::DateBeforeLast;
    QTest::newRow("same day") << false << last << 6 << false << O::Accepted;
    // With orderOn false the number must exceed the last one of the same year: 4 is below 5, 5 is
    // a duplicate, and 9 is accepted despite the gap.
    QTest::newRow("off: below the last") << false << last << 4 << false << O::NumberBelowLast;
    QTest::newRow("off: the last") << false << last << 5 << false << O::DuplicateNumber;
    QTest::newRow("off: gap") << false << last << 9 << false << O::Accepted;
    // Numbering starts again each year, so 1 is accepted after 5.
    QTest::newRow("off: later year") << false << QDate(2022, 1, 3) << 1 << false << O::Accepted;
    // With orderOn true a number may be lower than the last, as long as the register has not used
    // it in the same year. That is why 4 is free, 3 is taken, and 2, used only in 2020, is free.
    QTest::newRow("on: lower, free") << false << last << 4 << true << O::Accepted;
    QTest::newRow("on: taken this year") << false << last << 3 << true << O::DuplicateNumber;
    QTest::newRow("on: the last") << false << last << 5 << true << O::DuplicateNumber;
    QTest::newRow("on: taken only last year") << false << last << 2 << true << O::Accepted;
    QTest::newRow("on: taken by another counter") << false << last << 6 << true << O::Accepted;
    // Number 6 is free, so only the date can cause the refusal: the date rule holds with orderOn
    // either way.
    QTest::newRow("on: date still first") << false << last.addDays(-1) << 6 << true << O::DateBeforeLast;
}

void TestTrend::order() {
    QFETCH(bool, empty);
    QFETCH(QDate, date);
    QFETCH(int, countNo);
    QFETCH(bool, orderOn);
    QFETCH(TrendOrder, expected);
    DataFile file;
    // Number 6 of another counter is present in every case, also in the empty one, to show that it
    // neither counts as the last nor blocks a 6 for ABC.
    file.trend(6, QDate(2021, 3, 1), 0.1, {}, QStringLiteral("KLM"));
    if (!empty) {
        file.trend(2, QDate(2020, 11, 2), 0.1);
        file.trend(3, QDate(2021, 2, 1), 0.1);
        file.trend(5, QDate(2021, 6, 10), 0.1);
    }
    auto rows = file.rows();
    const LastTrendCount last = LastTrendCountOf(rows.get());
    QCOMPARE(last.any, !empty);
    // An empty register reports 1 with any set to false, so the number alone does not tell whether
    // a count exists.
    QCOMPARE(last.countNo, empty ? 1 : 5);
    QCOMPARE(last.date, empty ? QDate(1900, 1, 1) : QDate(2021, 6, 10));
    QCOMPARE(CheckTrendOrder(last, date, countNo, orderOn, rows.get()), expected);
}

void TestTrend::saveStoresTheShownValues() {
    DataFile file;
    for (int i = 0; i < 5; ++i)
        file.trend(i + 1, QDate(2021, 1, 1 + i), 1.0);
    auto rows = file.rows();
    const TrendEntry typed{"6", "RICE-12", "3/2/21", "0.00785", "100", "25", "40"};
    // The values are worked out before the save, while the recordset holds only the five earlier
    // counts. Afterwards the new count would be among them.
    const TrendValues values = CalcTrendValues(typed, rows.get(), 3);
    SaveTrendCount(*rows, typed, values, QStringLiteral("ABC"), Rice, Erm);
    // Reads the row back through its own recordset, so the checks see what reached the table and
    // not what the cursor holds.
    auto stored = file.database->openRecordset(QStringLiteral("Select * from TrendData where WeekNo=6"),
                                               db::OpenKind::Snapshot);
    QCOMPARE(stored->recordCount(), 1);
    QCOMPARE(stored->value("Counter").toString(), QStringLiteral("ABC"));
    QCOMPARE(stored->value("Scheme").toInt(), Rice);
    QCOMPARE(stored->value("Rules").toInt(), Erm);
    QCOMPARE(stored->value("SlideID").toString(), QStringLiteral("RICE-12"));
    // The typed 3/2/21 is read day first, as 3 February 2021.
    QCOMPARE(stored->value("DateCounted").toDate(), QDate(2021, 2, 3));
    QCOMPARE(stored->value("NoOfFields").toFloat(), 100.0f);
    QCOMPARE(stored->value("Fibres").toFloat(), 25.0f);
    QCOMPARE(stored->value("Area").toFloat(), 0.00785f);
    QCOMPARE(stored->value("RefDensity").toFloat(), 40.0f);
    // The rounded figure shown to the user is stored, 31.85 and not 31.847.
    QCOMPARE(stored->value("Density").toFloat(), 31.85f);
    QCOMPARE(stored->value("ESD").toFloat(), 8.51f);
    QCOMPARE(stored->value("PV").toFloat(), -0.96f);
    QCOMPARE(stored->value("Mean6").toFloat(), 0.99f);
    QVERIFY(stored->value("Status").isNull());
    QVERIFY(stored->value("Comment").isNull());

    // Without a full window Mean6 stays Null.
    auto otherRows = file.rows(QStringLiteral("KLM"));
    // KLM has no earlier counts, so mean6 is empty text, which must be saved as Null and not as 0.
    const TrendValues first = CalcTrendValues(typed, otherRows.get(), 3);
    SaveTrendCount(*otherRows, typed, first, QStringLiteral("KLM"), Rice, Erm);
    QVERIFY(
        file.database->scalar(QStringLiteral("SELECT Mean6 FROM TrendData WHERE Counter='KLM'")).isNull());
}

// A slide ID longer than the data file keeps is refused whole: no row, and the cursor can add again.
void TestTrend::failedSaveLeavesNoRow() {
    DataFile file;
    auto rows = file.rows();
    TrendEntry typed{"1", QString(21, u'X'), "3/2/21", "0.00785", "100", "25", "40"};
    const TrendValues values = CalcTrendValues(typed, rows.get(), 3);
    // 3163 is the error number for data too long for its field; the ID has 21 characters.
    QCOMPARE(errorOf([&] { SaveTrendCount(*rows, typed, values, QStringLiteral("ABC"), Rice, Erm); }), 3163);
    QCOMPARE(file.trendCounts(), 0);
    // The same recordset is used again on purpose: a half-finished add left on it would disturb
    // this save. The values are still right, since only the slide ID has changed.
    typed.slideId = QStringLiteral("short");
    SaveTrendCount(*rows, typed, values, QStringLiteral("ABC"), Rice, Erm);
    QCOMPARE(file.trendCounts(), 1);
}

QTEST_MAIN(TestTrend)
#include "test_trend.moc"

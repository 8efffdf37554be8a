// The slide set windows: cell checks, row density, set figures and suitability, the density-type
// offer, and the storing of a slide, its set and its counts.

#include "core/globals.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/errors/AppError.h"
#include "platform/grid/DataControl.h"
#include "platform/grid/DataGrid.h"
#include "platform/text/Text.h"
#include "platform/ui/TestDriver.h"
#include "slides/FrmSlideData.h"
#include "slides/SlideSetLogic.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace slides;

namespace {

QList<float> floats(const QVariantList& values) {
    QList<float> out;
    for (const QVariant& v : values)
        out.append(v.toFloat());
    return out;
}

const QVariantList TenDensities{20, 22, 18, 21, 19, 20, 23, 17, 20, 20};

// A row with area, fields and fibres typed as the user would, its density computed.
CountRow countRow(const QString& date, const QString& counter, double fibres) {
    CountRow row;
    row.cells = {QVariant(1),          date, counter, QStringLiteral("0.5"), QStringLiteral("10"),
                 text::general(fibres)};
    row.cells[ColDensity] = RowDensity(row.cells);
    return row;
}

// Rows whose densities are the ten of the worked example (fibres = density * 10 fields * 0.5 mm²).
CountRows exampleRows(int filled, int rowCount) {
    CountRows rows = BlankCountRows(rowCount, QStringLiteral("0.5"));
    for (int i = 0; i < filled; ++i) {
        const CountRow typed =
            countRow(QStringLiteral("1/2/05"), QStringLiteral("AB"), TenDensities[i].toDouble() * 5);
        rows[i].cells = typed.cells;
        rows[i].cells[ColCountNo] = i + 1;
    }
    return rows;
}

} // namespace

// A copy of the prototype data file in a temporary folder.
class DataFile {
public:
    DataFile() {
        path = dir.filePath(QStringLiteral("slides.zdb"));
        const QString prototype = qEnvironmentVariable("LUMENO_BIN_DIR") + QStringLiteral("/KVX.pro");
        if (!QFile::copy(prototype, path))
            qFatal("The prototype data file %s is missing", qPrintable(prototype));
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        database = db::Database::open(path);
    }
    QVariant scalar(const QString& sql, const QVariantList& params = {}) {
        return database->scalar(sql, params);
    }
    int count(const QString& sql, const QVariantList& params = {}) { return scalar(sql, params).toInt(); }

    QTemporaryDir dir;
    QString path;
    std::shared_ptr<db::Database> database;
};

class TestSlideData : public QObject {
    Q_OBJECT

private slots:
    void init();

    void setFigures_data();
    void setFigures();
    void fixedDecimalFigures_data();
    void fixedDecimalFigures();
    void suitabilityTexts();
    void cellEntry_data();
    void cellEntry();
    void rowDensity();
    void densityLock();
    void densityTypeOffer_data();
    void densityTypeOffer();

    void newSlideIsNumberedAndStored();
    void closedSetKeepsItsFilledRows();
    void partSetIsRewrittenInPlace();
    void moreStoredCountsThanRows();
    void failedSaveStoresNothing();
    void testSlideMovesToBank();
    void slideNumbersRunOut();

    void windowAddsSlide();
    void windowClosesSetEarly();
    void windowKeepsEntriesWhenSaveFails();
    void windowCompletesStoredSet();
    void windowChecksCells();
    void windowLocksCompleteAndLaterSets();
    void windowNeedsRules();
    void testWindowMovesSlideToBank();
    void testWindowOneCount();
};

void TestSlideData::init() {
    resetGlobals();
    g_InitialCounts = 10;
    g_GraticuleArea = QStringLiteral("0.5");
    g_LowSuitLimit = 10.0;
    g_MediumSuitLimit = 10.0;
    g_HighSuitLimit = 10.0;
}

void TestSlideData::setFigures_data() {
    QTest::addColumn<QVariantList>("densities");
    QTest::addColumn<int>("rowCount");
    QTest::addColumn<bool>("closeSet");
    QTest::addColumn<double>("limit");
    QTest::addColumn<QString>("mean");
    QTest::addColumn<QString>("esd");
    QTest::addColumn<QString>("sd");
    QTest::addColumn<QString>("suitability");

    QTest::newRow("ten, limit 10") << TenDensities << 10 << false << 10.0 << "20"
                                   << "6"
                                   << "1.76"
                                   << "8.8% OK";
    QTest::newRow("ten, limit 8.8") << TenDensities << 10 << false << 8.8 << "20"
                                    << "6"
                                    << "1.76"
                                    << "8.8% Unsuitable";
    QTest::newRow("all zero") << QVariantList{0, 0, 0} << 3 << false << 10.0 << "0"
                              << "2"
                              << "0"
                              << "0% OK";
    QTest::newRow("seven of ten") << TenDensities.mid(0, 7) << 10 << false << 10.0 << "20.43"
                                  << "  -"
                                  << "1.72"
                                  << "Incomplete";
    QTest::newRow("seven of ten, closed") << TenDensities.mid(0, 7) << 10 << true << 10.0 << "20.43"
                                          << "6.09"
                                          << "1.72"
                                          << "8.4% OK";
    QTest::newRow("one of one") << QVariantList{5} << 1 << false << 10.0 << "5"
                                << "2.45"
                                << "0"
                                << "0% OK";
    QTest::newRow("none") << QVariantList{} << 10 << true << 10.0 << "  -"
                          << "  -"
                          << "  -"
                          << "Incomplete";
    QTest::newRow("mean 2, ESD raised") << QVariantList{2, 2} << 2 << false << 10.0 << "2"
                                        << "2"
                                        << "0"
                                        << "0% OK";
    QTest::newRow("mean 2.5, ESD raised") << QVariantList{2, 3} << 2 << false << 50.0 << "2.5"
                                          << "2"
                                          << "0.71"
                                          << "28.4% OK";
    QTest::newRow("mean 2.51 keeps 1.66") << QVariantList{2.01, 3.01} << 2 << false << 50.0 << "2.51"
                                          << "1.66"
                                          << "0.71"
                                          << "28.3% OK";
}

void TestSlideData::setFigures() {
    QFETCH(QVariantList, densities);
    QFETCH(int, rowCount);
    QFETCH(bool, closeSet);
    QFETCH(double, limit);
    g_LowSuitLimit = limit;
    const QList<float> values = floats(densities);
    SetFigures f = CalcSetFigures(values, IsSetComplete(values.size(), rowCount, closeSet));
    if (f.suitPc >= 0)
        f.suitability = JudgeSuitability(f.suitPc, 0);
    const FigureTexts shown = ShowFigures(f, false);
    QTEST(shown.mean, "mean");
    QTEST(shown.esd, "esd");
    QTEST(shown.sd, "sd");
    QTEST(shown.suitability, "suitability");
}

// The test window shows the figures it computed with their decimals.
void TestSlideData::fixedDecimalFigures_data() {
    QTest::addColumn<QVariantList>("densities");
    QTest::addColumn<int>("rowCount");
    QTest::addColumn<QStringList>("shown");

    QTest::newRow("ten") << TenDensities << 10 << QStringList{"20.00", "6.00", "1.76", "8.8% OK"};
    QTest::newRow("one of ten: SD 0")
        << QVariantList{7} << 10 << QStringList{"7.00", "  -", "0.00", "Incomplete"};
    QTest::newRow("mean 2: ESD floor")
        << QVariantList{2, 2} << 2 << QStringList{"2.00", "2", "0.00", "0.0% OK"};
    QTest::newRow("mean 0") << QVariantList{0, 0} << 2 << QStringList{"0.00", "2", "0.00", "0% OK"};
}

void TestSlideData::fixedDecimalFigures() {
    QFETCH(QVariantList, densities);
    QFETCH(int, rowCount);
    QFETCH(QStringList, shown);
    const QList<float> values = floats(densities);
    SetFigures f = CalcSetFigures(values, IsSetComplete(values.size(), rowCount, false));
    if (f.suitPc >= 0)
        f.suitability = JudgeSuitability(f.suitPc, 0);
    const FigureTexts t = ShowFigures(f, true);
    QCOMPARE((QStringList{t.mean, t.esd, t.sd, t.suitability}), shown);
}

void TestSlideData::suitabilityTexts() {
    QCOMPARE(FormatSuitabilityText(1, QStringLiteral("8.8")), QStringLiteral("Incomplete"));
    QCOMPARE(FormatSuitabilityText(2, QStringLiteral("8.8")), QStringLiteral("8.8% OK"));
    QCOMPARE(FormatSuitabilityText(0, QStringLiteral("12.0")), QStringLiteral("12.0% Unsuitable"));
    QCOMPARE(SuitabilityLabelText(12, 0), QStringLiteral("12% Unsuitable"));
    QCOMPARE(SuitabilityLabelText(12, 1), QStringLiteral("12% "));
    // A slide type other than low, medium or high is never suitable.
    QCOMPARE(JudgeSuitability(1, 3), qint16(0));
    QCOMPARE(JudgeSuitability(1, QVariant()), qint16(0));
}

void TestSlideData::cellEntry_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("kept");

    QTest::newRow("date with blanks") << int(ColDateCounted) << "  1/2/05 "
                                      << ""
                                      << "1/2/05";
    QTest::newRow("31 February") << int(ColDateCounted) << "31/2/2005"
                                 << "Invalid Date"
                                 << "31/2/2005";
    QTest::newRow("date abc") << int(ColDateCounted) << "abc"
                              << "Invalid Date"
                              << "abc";
    QTest::newRow("date emptied") << int(ColDateCounted) << ""
                                  << ""
                                  << "";
    QTest::newRow("counter") << int(ColCounter) << "ab"
                             << ""
                             << "AB";
    QTest::newRow("fields 12a") << int(ColFields) << "12a"
                                << "Entry must be numeric"
                                << "12a";
    QTest::newRow("fields 0") << int(ColFields) << "0"
                              << "Entry must be greater than zero"
                              << "0";
    QTest::newRow("fields -3") << int(ColFields) << "-3"
                               << "Entry must be greater than zero"
                               << "-3";
    QTest::newRow("area 0") << int(ColArea) << "0"
                            << "Entry must be greater than zero"
                            << "0";
    QTest::newRow("area 0.00785") << int(ColArea) << "0.00785"
                                  << ""
                                  << "0.00785";
    QTest::newRow("fibres 0") << int(ColFibres) << "0"
                              << ""
                              << "0";
    QTest::newRow("fibres -1") << int(ColFibres) << "-1"
                               << "Entry must not be negative"
                               << "-1";
    QTest::newRow("density -0.5") << int(ColDensity) << "-0.5"
                                  << "Entry must not be negative"
                                  << "-0.5";
    QTest::newRow("fibres emptied") << int(ColFibres) << ""
                                    << ""
                                    << "";
    QTest::newRow("count no") << int(ColCountNo) << "x"
                              << ""
                              << "x";
}

void TestSlideData::cellEntry() {
    QFETCH(int, column);
    QFETCH(QString, typed);
    const CellEntry entry = CheckCellEntry(column, typed);
    QTEST(EntryCheckMessage(entry.check), "message");
    QTEST(entry.text, "kept");
}

void TestSlideData::rowDensity() {
    Cells row{QVariant(1),           QString(),           QString(), QStringLiteral("0.00785"),
              QStringLiteral("100"), QStringLiteral("55")};
    QCOMPARE(RowDensity(row).toDouble(), 55.0 / 100.0 / 0.00785);
    row[ColFibres] = QString();
    QCOMPARE(RowDensity(row), QVariant(QString()));
    // Stored counts can still hold an area of 0: the division is refused, not turned into infinity.
    row[ColFibres] = QStringLiteral("5");
    row[ColArea] = 0.0f;
    try {
        RowDensity(row);
        QFAIL("a zero area gave a density");
    } catch (const err::AppError& e) {
        QCOMPARE(e.number(), 11);
    }
}

void TestSlideData::densityLock() {
    Cells row{QVariant(1), QString(), QString(), QString(), QStringLiteral("10"), QStringLiteral("5")};
    QVERIFY(IsDensityLocked(row));
    row[ColFibres] = QString();
    QVERIFY(!IsDensityLocked(row));
    row[ColDensity] = QStringLiteral("12.5");
    const CountRows rows{{row, {}}};
    QCOMPARE(CountedDensities(rows), QList<float>{12.5f});
}

void TestSlideData::densityTypeOffer_data() {
    QTest::addColumn<int>("slideType");
    QTest::addColumn<double>("mean");
    QTest::addColumn<int>("offered"); // -1: no question
    QTest::addColumn<QString>("firstLine");

    QTest::newRow("low 15") << 0 << 15.0 << -1 << "";
    QTest::newRow("low 30")
        << 0 << 30.0 << 1
        << "The density type for this slide has been set as 'Low' but the mean density is "
           "actually greater than 15f/mm².";
    QTest::newRow("low 30.01")
        << 0 << 30.01 << 2
        << "The density type for this slide has been set as 'Low' but the mean density "
           "is actually greater than 30f/mm².";
    QTest::newRow("medium 15") << 1 << 15.0 << -1 << "";
    QTest::newRow("medium 30") << 1 << 30.0 << -1 << "";
    QTest::newRow("medium 14.99") << 1 << 14.99 << 0
                                  << "The density type for this slide has been set as 'Medium' but the mean "
                                     "density is actually less than 15f/mm².";
    QTest::newRow("high 30") << 2 << 30.0 << -1 << "";
    QTest::newRow("high 15")
        << 2 << 15.0 << 1
        << "The density type for this slide has been set as 'High' but the mean density is "
           "actually less than 30f/mm².";
    QTest::newRow("other type") << 3 << 100.0 << -1 << "";
}

void TestSlideData::densityTypeOffer() {
    QFETCH(int, slideType);
    QFETCH(double, mean);
    QFETCH(int, offered);
    QFETCH(QString, firstLine);
    const auto offer = CheckDensityType(slideType, static_cast<float>(mean));
    QCOMPARE(offer.has_value(), offered >= 0);
    if (!offer)
        return;
    QCOMPARE(int(offer->newType), offered);
    const QStringList lines = offer->question.split(QStringLiteral("\r\n"));
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0], firstLine);
    const QString names[] = {"low", "medium", "high"};
    QCOMPARE(lines[1],
             QStringLiteral("Do you want to change the slide type to %1 density?").arg(names[offered]));
}

namespace {

std::unique_ptr<db::Recordset> slideList(db::Database& d) {
    return d.openRecordset(QStringLiteral("Select * from Slides where SlideNo>0"), db::OpenKind::Dynaset);
}
std::unique_ptr<db::Recordset> setList(db::Database& d, int slideNo) {
    return d.openRecordset(QStringLiteral("Select * from SlideSets where SlideNo=?"), db::OpenKind::Dynaset,
                           {slideNo});
}

SaveJob newSlideJob(const CountRows& rows, bool closeSet = false) {
    SaveJob job;
    job.newSlide = true;
    job.closeSetPending = closeSet;
    const QList<float> densities = CountedDensities(rows);
    job.set.figures = CalcSetFigures(densities, IsSetComplete(densities.size(), rows.size(), closeSet));
    if (job.set.figures.suitPc >= 0)
        job.set.figures.suitability = JudgeSuitability(job.set.figures.suitPc, 0);
    job.set.writeComment = true;
    job.slide.slideId = QStringLiteral("REF-1");
    job.slide.slideType = 0;
    job.slide.rules = 1;
    job.slide.initialCounts = closeSet ? static_cast<qint32>(densities.size()) : g_InitialCounts;
    job.slide.useable = job.set.figures.suitability == core::SuitOK;
    return job;
}

} // namespace

void TestSlideData::newSlideIsNumberedAndStored() {
    DataFile file;
    file.database->execute(QStringLiteral("UPDATE Vals SET NextSlide=41"));
    auto slidesRs = slideList(*file.database);
    auto setsRs = setList(*file.database, 0);
    CountRows rows = exampleRows(10, 10);
    SaveJob job = newSlideJob(rows);
    QVERIFY(SaveSlideSet(*file.database, *slidesRs, *setsRs, job, rows));

    QCOMPARE(job.slideNo, qint16(41));
    QCOMPARE(file.count("Select NextSlide from Vals"), 42);
    QCOMPARE(slidesRs->value("SlideNo").toInt(), 41); // the list stands on the stored slide
    auto slide =
        file.database->openRecordset("Select * from Slides where SlideNo=41", db::OpenKind::Snapshot);
    QCOMPARE(slide->value("SlideID").toString(), QStringLiteral("REF-1"));
    QCOMPARE(slide->value("Useable").toBool(), true);
    QCOMPARE(slide->value("InitialCounts").toInt(), 10);
    QCOMPARE(slide->value("NextSet").toInt(), 1);
    QCOMPARE(slide->value("NextCount").toInt(), 1);
    auto set =
        file.database->openRecordset("Select * from SlideSets where SlideNo=41", db::OpenKind::Snapshot);
    QCOMPARE(set->recordCount(), 1);
    QCOMPARE(set->value("SetNo").toInt(), 0);
    QCOMPARE(set->value("Mean").toFloat(), 20.0f);
    QCOMPARE(set->value("ESD").toFloat(), 6.0f);
    QCOMPARE(set->value("SD").toFloat(), 1.76f);
    QCOMPARE(set->value("SuitPC").toFloat(), 8.8f);
    QCOMPARE(set->value("Suitability").toInt(), 2);
    QVERIFY(set->value("Comment").isNull());
    auto counts = file.database->openRecordset("Select * from CountData where SlideNo=41 order by CountNo",
                                               db::OpenKind::Snapshot);
    QCOMPARE(counts->recordCount(), 10);
    for (int i = 0; i < 10; ++i, counts->moveNext()) {
        QCOMPARE(counts->value("CountNo"), rows[i].countNo);
        QCOMPARE(counts->value("Density").toFloat(), TenDensities[i].toFloat());
        QCOMPARE(counts->value("DateCounted").toDate(), QDate(2005, 2, 1));
        QCOMPARE(counts->value("Counter").toString(), QStringLiteral("AB"));
        QCOMPARE(counts->value("Area").toFloat(), 0.5f);
    }
}

void TestSlideData::closedSetKeepsItsFilledRows() {
    DataFile file;
    // An unfinished row of another slide must survive the clean-up of this one.
    file.database->execute("INSERT INTO CountData (SlideNo, SetNo, Density) VALUES (-3, 0, NULL)");
    auto slidesRs = slideList(*file.database);
    auto setsRs = setList(*file.database, 0);
    CountRows rows = exampleRows(7, 10);
    SaveJob job = newSlideJob(rows, true);
    QVERIFY(SaveSlideSet(*file.database, *slidesRs, *setsRs, job, rows));
    QCOMPARE(job.slideNo, qint16(1));
    QCOMPARE(file.count("Select InitialCounts from Slides where SlideNo=1"), 7);
    QCOMPARE(file.count("Select count(*) from CountData where SlideNo=1 and SetNo=0"), 7);
    QCOMPARE(file.count("Select count(*) from CountData where SlideNo=-3"), 1);
    QCOMPARE(file.count("Select Suitability from SlideSets where SlideNo=1"), 2);
}

void TestSlideData::partSetIsRewrittenInPlace() {
    DataFile file;
    auto slidesRs = slideList(*file.database);
    auto setsRs = setList(*file.database, 0);
    CountRows rows = exampleRows(3, 10);
    SaveJob job = newSlideJob(rows);
    QVERIFY(SaveSlideSet(*file.database, *slidesRs, *setsRs, job, rows));
    QCOMPARE(file.count("Select count(*) from CountData where SlideNo=1"), 10);
    QCOMPARE(file.count("Select count(*) from CountData where SlideNo=1 and Density is null and "
                        "Area=0.5 and Counter='' and DateCounted is null and Fibres is null"),
             7);
    QCOMPARE(file.scalar("Select Useable from Slides where SlideNo=1").toBool(), false);
    QCOMPARE(file.count("Select Suitability from SlideSets where SlideNo=1"), 1);
    QVERIFY(file.scalar("Select ESD from SlideSets where SlideNo=1").isNull());
    QVERIFY(file.scalar("Select SuitPC from SlideSets where SlideNo=1").isNull());

    // Reopened: the stored counts come back oldest first with their numbers; completing the set
    // rewrites those ten counts and adds none.
    const QString query = core::BuildCountQuery(1, -1, 0, "*", 10);
    CountRows loaded = LoadCountRows(*file.database, query, 10, g_GraticuleArea);
    QCOMPARE(loaded.size(), 10);
    for (int i = 0; i < 10; ++i)
        QCOMPARE(loaded[i].countNo, rows[i].countNo);
    QCOMPARE(loaded[2].cells[ColDateCounted].toString(), QStringLiteral("01/02/2005"));
    const CountRows complete = exampleRows(10, 10);
    for (int i = 3; i < 10; ++i)
        loaded[i].cells = complete[i].cells;
    auto slides2 = slideList(*file.database);
    slides2->findFirst("SlideNo=1");
    auto sets2 = setList(*file.database, 1);
    SaveJob again = newSlideJob(loaded);
    again.newSlide = false;
    again.slideNo = 1;
    QVERIFY(SaveSlideSet(*file.database, *slides2, *sets2, again, loaded));
    QCOMPARE(file.count("Select count(*) from CountData where SlideNo=1"), 10);
    QCOMPARE(file.count("Select count(*) from CountData where SlideNo=1 and Density is not null"), 10);
    QCOMPARE(file.scalar("Select Useable from Slides where SlideNo=1").toBool(), true);
    QCOMPARE(file.count("Select count(*) from SlideSets"), 1);
}

// A set holding more counts than the grid shows: each row goes back to its own count.
void TestSlideData::moreStoredCountsThanRows() {
    DataFile file;
    file.database->execute("INSERT INTO Slides (SlideNo, SlideID, InitialCounts, SlideType, Rules) "
                           "VALUES (5, 'S5', 3, 0, 1)");
    file.database->execute("INSERT INTO SlideSets (SlideNo, SetNo, Suitability) VALUES (5, 0, 1)");
    for (int i = 1; i <= 5; ++i)
        file.database->execute("INSERT INTO CountData (SlideNo, SetNo, Fibres, Density) VALUES (5, 0, ?, ?)",
                               {i, i * 10});
    const QString query = core::BuildCountQuery(5, -1, 0, "*", 3);
    CountRows rows = LoadCountRows(*file.database, query, 3, g_GraticuleArea);
    QCOMPARE(rows[0].cells[ColDensity].toFloat(), 30.0f); // the latest three, oldest first
    rows[0].cells[ColDensity] = 33.0;
    auto slidesRs = slideList(*file.database);
    slidesRs->findFirst("SlideNo=5");
    auto setsRs = setList(*file.database, 5);
    SaveJob job = newSlideJob(rows);
    job.newSlide = false;
    job.slideNo = 5;
    QVERIFY(SaveSlideSet(*file.database, *slidesRs, *setsRs, job, rows));
    auto counts = file.database->openRecordset(
        "Select Density from CountData where SlideNo=5 order by CountNo", db::OpenKind::Snapshot);
    QList<float> stored;
    for (; !counts->eof(); counts->moveNext())
        stored.append(counts->value(0).toFloat());
    QCOMPARE(stored, (QList<float>{10, 20, 33, 40, 50}));
}

void TestSlideData::failedSaveStoresNothing() {
    DataFile file;
    file.database->execute("CREATE TRIGGER refuse BEFORE INSERT ON CountData BEGIN "
                           "SELECT RAISE(ABORT, 'CountData is read-only'); END");
    auto slidesRs = slideList(*file.database);
    auto setsRs = setList(*file.database, 0);
    CountRows rows = exampleRows(10, 10);
    SaveJob job = newSlideJob(rows);
    ui::TestDriver driver;
    driver.answer(ui::Result::Abort);
    QVERIFY(!SaveSlideSet(*file.database, *slidesRs, *setsRs, job, rows));
    QCOMPARE(driver.messages.size(), 1);
    QVERIFY2(driver.messages[0].title.endsWith(QStringLiteral("/50")), qPrintable(driver.messages[0].title));
    // No slide, set or count was left behind; the number taken stays used and a second OK keeps it.
    QCOMPARE(file.count("Select count(*) from Slides"), 0);
    QCOMPARE(file.count("Select count(*) from SlideSets"), 0);
    QCOMPARE(file.count("Select count(*) from CountData"), 0);
    QCOMPARE(file.count("Select NextSlide from Vals"), 2);
    QCOMPARE(slidesRs->recordCount(), 0);
    QVERIFY(rows[0].countNo.isNull());

    file.database->execute("DROP TRIGGER refuse");
    QVERIFY(SaveSlideSet(*file.database, *slidesRs, *setsRs, job, rows));
    QCOMPARE(job.slideNo, qint16(1));
    QCOMPARE(file.count("Select NextSlide from Vals"), 2);
    QCOMPARE(file.count("Select count(*) from CountData where SlideNo=1"), 10);
}

void TestSlideData::testSlideMovesToBank() {
    DataFile file;
    file.database->execute("UPDATE Vals SET NextSlide=41, TestSlideNo=-8");
    file.database->execute("INSERT INTO Slides (SlideNo, SlideID, InitialCounts, SlideType, Rules, Comment) "
                           "VALUES (-7, 'T7', 10, 0, 1, 'kept')");
    file.database->execute("INSERT INTO SlideSets (SlideNo, SetNo, Suitability) VALUES (-7, 0, 1)");
    for (int i = 0; i < 4; ++i)
        file.database->execute("INSERT INTO CountData (SlideNo, SetNo, Density) VALUES (-7, 0, ?)",
                               {TenDensities[i]});
    file.database->execute("INSERT INTO CountData (SlideNo, SetNo, Density) VALUES (-6, 0, 5)");

    auto testList =
        file.database->openRecordset("Select * from Slides where SlideNo<0", db::OpenKind::Dynaset);
    auto setsRs = setList(*file.database, -7);
    CountRows rows =
        LoadCountRows(*file.database, core::BuildCountQuery(-7, -1, 0, "*", 0), 10, g_GraticuleArea);
    const CountRows complete = exampleRows(10, 10);
    for (int i = 4; i < 10; ++i)
        rows[i].cells = complete[i].cells;
    SaveJob job = newSlideJob(rows);
    job.variant = Variant::Test;
    job.newSlide = false;
    job.slideNo = -7;
    job.set.writeComment = false;
    job.bankSlideNo = TakeNextSlideNo(*file.database);
    QCOMPARE(job.bankSlideNo, qint16(41));
    QVERIFY(SaveSlideSet(*file.database, *testList, *setsRs, job, rows));

    QCOMPARE(file.count("Select count(*) from Slides where SlideNo=-7"), 0);
    QCOMPARE(file.scalar("Select Comment from Slides where SlideNo=41").toString(), QStringLiteral("kept"));
    QCOMPARE(file.count("Select count(*) from SlideSets where SlideNo=41"), 1);
    QCOMPARE(file.count("Select count(*) from SlideSets where SlideNo=-7"), 0);
    QCOMPARE(file.count("Select count(*) from CountData where SlideNo=41"), 10);
    QCOMPARE(file.count("Select count(*) from CountData where SlideNo=-7"), 0);
    QCOMPARE(file.count("Select count(*) from CountData where SlideNo=-6"), 1);
    QCOMPARE(file.count("Select NextSlide from Vals"), 42);
    QCOMPARE(file.count("Select TestSlideNo from Vals"), -8);
}

void TestSlideData::slideNumbersRunOut() {
    DataFile file;
    file.database->execute("UPDATE Vals SET NextSlide=32767, TestSlideNo=-32768");
    for (auto take : {&TakeNextSlideNo, &TakeTestSlideNo}) {
        try {
            take(*file.database);
            QFAIL("a slide number past the end was given");
        } catch (const err::AppError& e) {
            QCOMPARE(e.number(), 6);
        }
    }
    QCOMPARE(file.count("Select NextSlide from Vals"), 32767);
}

namespace {

// The reference slide bank's two data controls, standing on a slide and one of its sets.
struct Bank {
    explicit Bank(DataFile& file, int slideNo = 0, int setNo = 0) {
        g_DatabasePath = file.path;
        slides.setDatabase(file.database);
        slides.setRecordSource(QStringLiteral("Select * from Slides where SlideNo>0 order by SlideNo"));
        slides.refresh();
        if (slideNo != 0)
            slides.recordset()->findFirst(QStringLiteral("SlideNo=%1").arg(slideNo));
        sets.setDatabase(file.database);
        sets.setRecordSource(QStringLiteral("Select * from SlideSets where slideno=%1").arg(slideNo));
        sets.refresh();
        if (sets.hasCurrentRecord())
            sets.recordset()->findFirst(QStringLiteral("SetNo=%1").arg(setNo));
    }
    grid::DataControl slides;
    grid::DataControl sets;
};

// Types into a cell as the user does: move there, type, press Enter. False when the cell would not
// open for editing.
bool typeCell(FrmSlideData* w, int row, int col, const QString& typed) {
    grid::DataGrid* g = w->Table1;
    const QModelIndex index = g->model()->index(row, col);
    g->setCurrentIndex(index);
    g->editCurrentCell();
    QWidget* editor = g->indexWidget(index);
    if (!editor)
        return false;
    g->setText(typed);
    QWidget* target = editor;
    if (auto* list = qobject_cast<QComboBox*>(editor))
        target = list->lineEdit();
    QTest::keyClick(target, Qt::Key_Return);
    QCoreApplication::processEvents();
    return true;
}

// Fields and fibres of the worked example's densities, area 0.5 from the settings.
void typeExampleRows(FrmSlideData* w, int from, int to) {
    for (int i = from; i < to; ++i) {
        QVERIFY(typeCell(w, i, ColFields, QStringLiteral("10")));
        QVERIFY(typeCell(w, i, ColFibres, text::general(TenDensities[i].toDouble() * 5)));
    }
}

void leaveEditor(FrmSlideData* w) {
    if (QWidget* editor = w->Table1->indexWidget(w->Table1->currentIndex()))
        QTest::keyClick(editor, Qt::Key_Escape);
}

QStringList figureLabels(FrmSlideData* w) {
    return {w->LblMean->text(), w->LblESD->text(), w->LblSD->text(), w->LblSuitability->text()};
}

} // namespace

void TestSlideData::windowAddsSlide() {
    DataFile file;
    file.database->execute("UPDATE Vals SET NextSlide=42");
    file.database->execute("INSERT INTO Counters (id, Current) VALUES ('ZED', 1), ('OLD', 0), ('ABE', 1)");
    g_DefaultRules = 1;
    g_Mode = QStringLiteral("A");
    Bank bank(file);
    ui::TestDriver driver;
    FrmSlideData window(Variant::Reference, &bank.slides, &bank.sets);
    QCOMPARE(window.lblSlideNo->text(), QStringLiteral("New"));
    QCOMPARE(window.lblSetNo->text(), QStringLiteral("Initial"));
    QCOMPARE(window.setRowCount(), 10);
    QCOMPARE(window.ReadGridCell(9, ColCountNo).toInt(), 10);
    QCOMPARE(window.ReadGridCell(9, ColArea).toString(), QStringLiteral("0.5"));
    QVERIFY(window.optLow->isChecked());
    QVERIFY(!window.cmdCloseSet->isEnabled());
    QCOMPARE(figureLabels(&window), (QStringList{"  -", "  -", "  -", "Incomplete"}));
    QCOMPARE(window.cmbRules->currentText(), QStringLiteral("ERM"));
    const QList<grid::ValueItem> counters = window.Table1->column(ColCounter).valueItems;
    QCOMPARE(counters.size(), 2);
    QCOMPARE(counters[0].display, QStringLiteral("ABE"));

    driver.answer(ui::Result::Yes); // mean 20 on a low slide: change to medium
    driver.answer(ui::Result::OK);  // the slide's number
    driver.onModal("FrmSlideData", [&](QDialog* d) {
        auto* w = static_cast<FrmSlideData*>(d);
        w->TxtRef->setText(QStringLiteral("REF-42"));
        QVERIFY(typeCell(w, 0, ColDateCounted, QStringLiteral(" 1/2/05 ")));
        QVERIFY(typeCell(w, 0, ColCounter, QStringLiteral("abe")));
        typeExampleRows(w, 0, 10);
        QCOMPARE(w->ReadGridCell(0, ColDateCounted).toString(), QStringLiteral("1/2/05"));
        QCOMPARE(w->ReadGridCell(0, ColCounter).toString(), QStringLiteral("ABE"));
        QVERIFY(w->optMedium->isChecked());
        QCOMPARE(figureLabels(w), (QStringList{"20", "6", "1.76", "8.8% OK"}));
        w->cmdOK->click();
    });
    QCOMPARE(ui::showModal(&window), int(QDialog::Accepted));
    QVERIFY(driver.sawMessage("The density type for this slide has been set as 'Low'"));
    QCOMPARE(driver.messages.last().text,
             QStringLiteral("Data added to Reference Slide Bank as slide no 42"));
    QCOMPARE(driver.messages.last().title, QStringLiteral("Reference Slides"));

    QCOMPARE(g_SlideNo, 42);
    QCOMPARE(bank.slides.recordset()->value("SlideNo").toInt(), 42);
    QCOMPARE(bank.sets.recordset()->value("SlideNo").toInt(), 42);
    QCOMPARE(file.count("Select NextSlide from Vals"), 43);
    auto slide =
        file.database->openRecordset("Select * from Slides where SlideNo=42", db::OpenKind::Snapshot);
    QCOMPARE(slide->value("SlideID").toString(), QStringLiteral("REF-42"));
    QCOMPARE(slide->value("SlideType").toInt(), 1);
    QCOMPARE(slide->value("Rules").toInt(), 1);
    QCOMPARE(slide->value("Useable").toBool(), true);
    QCOMPARE(slide->value("InitialCounts").toInt(), 10);
    auto set =
        file.database->openRecordset("Select * from SlideSets where SlideNo=42", db::OpenKind::Snapshot);
    QCOMPARE(set->value("Mean").toFloat(), 20.0f);
    QCOMPARE(set->value("SD").toFloat(), 1.76f);
    QCOMPARE(set->value("ESD").toFloat(), 6.0f);
    QCOMPARE(set->value("SuitPC").toFloat(), 8.8f);
    QCOMPARE(set->value("Suitability").toInt(), 2);
    auto first = file.database->openRecordset("Select * from CountData where SlideNo=42 order by CountNo",
                                              db::OpenKind::Snapshot);
    QCOMPARE(first->recordCount(), 10);
    QCOMPARE(first->value("DateCounted").toDate(), QDate(2005, 2, 1));
    QCOMPARE(first->value("Counter").toString(), QStringLiteral("ABE"));
    QCOMPARE(first->value("Density").toFloat(), 20.0f);
    QCOMPARE(first->value("NoOfFields").toFloat(), 10.0f);
    QCOMPARE(first->value("Fibres").toFloat(), 100.0f);
}

void TestSlideData::windowClosesSetEarly() {
    DataFile file;
    g_DefaultRules = 1;
    g_Mode = QStringLiteral("A");
    Bank bank(file);
    ui::TestDriver driver;
    FrmSlideData window(Variant::Reference, &bank.slides, &bank.sets);
    driver.answer(ui::Result::No); // keep the low type
    driver.answer(ui::Result::OK);
    driver.onModal("FrmSlideData", [&](QDialog* d) {
        auto* w = static_cast<FrmSlideData*>(d);
        typeExampleRows(w, 0, 7);
        QCOMPARE(figureLabels(w), (QStringList{"20.43", "  -", "1.72", "Incomplete"}));
        QVERIFY(w->cmdCloseSet->isEnabled());
        w->cmdCloseSet->click();
        QCOMPARE(figureLabels(w), (QStringList{"20.43", "6.09", "1.72", "8.4% OK"}));
        w->cmdOK->click();
    });
    QCOMPARE(ui::showModal(&window), int(QDialog::Accepted));
    QCOMPARE(file.count("Select InitialCounts from Slides where SlideNo=1"), 7);
    QCOMPARE(file.count("Select count(*) from CountData where SlideNo=1"), 7);
    QCOMPARE(file.count("Select Suitability from SlideSets where SlideNo=1"), 2);
    QCOMPARE(file.count("Select SlideType from Slides where SlideNo=1"), 0);
}

void TestSlideData::windowKeepsEntriesWhenSaveFails() {
    DataFile file;
    file.database->execute("CREATE TRIGGER refuse BEFORE INSERT ON CountData BEGIN "
                           "SELECT RAISE(ABORT, 'CountData is read-only'); END");
    g_DefaultRules = 1;
    g_Mode = QStringLiteral("A");
    Bank bank(file);
    ui::TestDriver driver;
    FrmSlideData window(Variant::Reference, &bank.slides, &bank.sets);
    driver.onModal("FrmSlideData", [&](QDialog* d) {
        auto* w = static_cast<FrmSlideData*>(d);
        typeExampleRows(w, 0, 3);
        driver.answer(ui::Result::Abort);
        QVERIFY(!w->cmdOK_Click());
        QVERIFY(w->isVisible());
        QVERIFY(!driver.sawMessage("Data added"));
        QCOMPARE(w->ReadGridCell(2, ColFibres).toString(), QStringLiteral("90"));
        QCOMPARE(file.count("Select count(*) from Slides"), 0);
        QCOMPARE(file.count("Select count(*) from SlideSets"), 0);

        // The close box: Yes runs OK, which fails again; the window stays with what was typed.
        driver.answer(ui::Result::Yes);
        driver.answer(ui::Result::Abort);
        w->close();
        QVERIFY(w->isVisible());
        QCOMPARE(driver.messages.size(), 3);
        QCOMPARE(driver.messages[1].text, QStringLiteral("Do you want to save your changes?"));

        file.database->execute("DROP TRIGGER refuse");
        driver.answer(ui::Result::OK);
        QVERIFY(w->cmdOK_Click());
    });
    ui::showModal(&window);
    // The number taken by the first attempt was kept, not a new one per attempt.
    QCOMPARE(driver.messages.last().text, QStringLiteral("Data added to Reference Slide Bank as slide no 1"));
    QCOMPARE(file.count("Select NextSlide from Vals"), 2);
    QCOMPARE(file.count("Select count(*) from CountData where SlideNo=1"), 10);
}

void TestSlideData::windowCompletesStoredSet() {
    DataFile file;
    file.database->execute("INSERT INTO Slides (SlideNo, SlideID, SlideType, Rules, InitialCounts, Useable) "
                           "VALUES (3, 'R3', 1, 2, 10, 0)");
    file.database->execute(
        "INSERT INTO SlideSets (SlideNo, SetNo, Mean, SD, Suitability) VALUES (3, 0, 20.5, 0.71, 1)");
    // An older count of another slide sits between, so that numbers and positions differ.
    for (int i = 0; i < 3; ++i) {
        file.database->execute(
            "INSERT INTO CountData (SlideNo, SetNo, Area, NoOfFields, Fibres, Density, Counter) "
            "VALUES (3, 0, 0.5, 10, ?, ?, 'ABE')",
            {TenDensities[i].toDouble() * 5, TenDensities[i]});
        file.database->execute("INSERT INTO CountData (SlideNo, SetNo, Density) VALUES (-1, 0, 1)");
    }
    const QVariantList numbers{1, 3, 5};
    g_Mode = QStringLiteral("E");
    Bank bank(file, 3, 0);
    ui::TestDriver driver;
    FrmSlideData window(Variant::Reference, &bank.slides, &bank.sets);
    QCOMPARE(window.lblSlideNo->text(), QStringLiteral("3"));
    QCOMPARE(window.setRowCount(), 10);
    QCOMPARE(window.ReadGridCell(1, ColDensity).toFloat(), 22.0f);
    QCOMPARE(window.ReadGridCell(3, ColFibres).toString(), QString());
    QCOMPARE(window.ReadGridCell(3, ColArea).toString(), QStringLiteral("0.5"));
    QVERIFY(window.optMedium->isChecked());
    QCOMPARE(window.cmbRules->currentText(), QStringLiteral("WHO"));
    QCOMPARE(figureLabels(&window), (QStringList{"20.5", "  -", "0.71", "Incomplete"}));
    driver.onModal("FrmSlideData", [&](QDialog* d) {
        auto* w = static_cast<FrmSlideData*>(d);
        typeExampleRows(w, 3, 10);
        w->cmdOK->click();
    });
    QCOMPARE(ui::showModal(&window), int(QDialog::Accepted));
    QCOMPARE(file.count("Select count(*) from CountData where SlideNo=3"), 10);
    auto stored = file.database->openRecordset(
        "Select CountNo from CountData where SlideNo=3 order by CountNo", db::OpenKind::Snapshot);
    for (const QVariant& n : numbers) {
        QCOMPARE(stored->value(0), n);
        stored->moveNext();
    }
    QCOMPARE(file.count("Select count(*) from CountData where SlideNo=-1"), 3);
    QCOMPARE(file.scalar("Select Useable from Slides where SlideNo=3").toBool(), true);
    QCOMPARE(file.count("Select count(*) from Slides"), 1);
    QCOMPARE(file.count("Select count(*) from SlideSets"), 1);
}

void TestSlideData::windowChecksCells() {
    DataFile file;
    g_DefaultRules = 1;
    g_Mode = QStringLiteral("A");
    Bank bank(file);
    ui::TestDriver driver;
    FrmSlideData window(Variant::Reference, &bank.slides, &bank.sets);
    driver.onModal("FrmSlideData", [&](QDialog* d) {
        auto* w = static_cast<FrmSlideData*>(d);
        driver.answer(ui::Result::OK);
        QVERIFY(typeCell(w, 0, ColFields, QStringLiteral("0")));
        QCOMPARE(driver.messages.last().text, QStringLiteral("Entry must be greater than zero"));
        QCOMPARE(w->ReadGridCell(0, ColFields).toString(), QString());
        leaveEditor(w);
        driver.answer(ui::Result::OK);
        QVERIFY(typeCell(w, 0, ColDateCounted, QStringLiteral("31/2/2005")));
        QCOMPARE(driver.messages.last().text, QStringLiteral("Invalid Date"));
        QCOMPARE(driver.messages.last().title, QStringLiteral("Error"));
        leaveEditor(w);
        driver.answer(ui::Result::OK);
        QVERIFY(typeCell(w, 0, ColFibres, QStringLiteral("12a")));
        QCOMPARE(driver.messages.last().text, QStringLiteral("Entry must be numeric"));
        leaveEditor(w);

        // A typed density counts while Fields and Fibres are not both filled; then it is computed.
        QVERIFY(typeCell(w, 1, ColDensity, QStringLiteral("12.5")));
        QCOMPARE(w->LblMean->text(), QStringLiteral("12.5"));
        QVERIFY(typeCell(w, 1, ColFields, QStringLiteral("10")));
        QVERIFY(typeCell(w, 1, ColFibres, QStringLiteral("50")));
        QCOMPARE(w->ReadGridCell(1, ColDensity).toDouble(), 10.0);
        QVERIFY(!typeCell(w, 1, ColDensity, QStringLiteral("99")));
        QVERIFY(typeCell(w, 1, ColFibres, QString()));
        QCOMPARE(w->ReadGridCell(1, ColDensity).toString(), QString());
        QCOMPARE(w->LblMean->text(), QStringLiteral("  -"));
        w->cmdCancel->click();
    });
    QCOMPARE(ui::showModal(&window), int(QDialog::Rejected));
    QCOMPARE(file.count("Select count(*) from Slides"), 0);
}

void TestSlideData::windowLocksCompleteAndLaterSets() {
    DataFile file;
    file.database->execute("INSERT INTO Slides (SlideNo, SlideID, SlideType, Rules, InitialCounts, NextSet) "
                           "VALUES (4, 'R4', 0, 1, 2, 4)");
    file.database->execute(
        "INSERT INTO SlideSets (SlideNo, SetNo, Mean, ESD, SD, SuitPC, Suitability) VALUES "
        "(4, 0, 10, 3.74, 1, 10, 0), (4, 3, 10, 3.74, 1, 10, 1)");
    for (int set : {0, 0, 1, 2, 3})
        file.database->execute("INSERT INTO CountData (SlideNo, SetNo, Density) VALUES (4, ?, 10)", {set});
    g_Mode = QStringLiteral("E");
    g_CountsPerSet = 10;
    for (int setNo : {0, 3}) {
        Bank bank(file, 4, setNo);
        ui::TestDriver driver;
        FrmSlideData window(Variant::Reference, &bank.slides, &bank.sets);
        QVERIFY(!window.Table1->allowUpdate());
        QVERIFY(window.TxtRef->isReadOnly());
        QVERIFY(!window.cmbRules->isEnabled());
        QVERIFY(!window.optHigh->isEnabled());
        QVERIFY(window.cmdCloseSet->isHidden());
        QCOMPARE(window.setRowCount(), setNo == 0 ? 2 : 5);
        driver.onModal("FrmSlideData", [&](QDialog* d) {
            auto* w = static_cast<FrmSlideData*>(d);
            QVERIFY(!typeCell(w, 0, ColFibres, QStringLiteral("5")));
            w->txtComment->setPlainText(QStringLiteral("checked"));
            w->close(); // a locked set is never asked about
            QVERIFY(!w->isVisible());
        });
        ui::showModal(&window);
        QVERIFY(driver.messages.isEmpty());
    }
    QCOMPARE(file.count("Select count(*) from SlideSets where Comment is not null"), 0);

    // OK on a locked set stores its comment and nothing else.
    Bank bank(file, 4, 3);
    ui::TestDriver driver;
    FrmSlideData window(Variant::Reference, &bank.slides, &bank.sets);
    QCOMPARE(window.lblSetNo->text(), QStringLiteral("3"));
    driver.onModal("FrmSlideData", [&](QDialog* d) {
        auto* w = static_cast<FrmSlideData*>(d);
        w->txtComment->setPlainText(QStringLiteral("checked"));
        w->cmdOK->click();
    });
    ui::showModal(&window);
    QCOMPARE(file.scalar("Select Comment from SlideSets where SetNo=3").toString(),
             QStringLiteral("checked"));
    QCOMPARE(file.count("Select Suitability from SlideSets where SetNo=3"), 1);
}

void TestSlideData::windowNeedsRules() {
    DataFile file;
    g_DefaultRules = 0;
    g_Mode = QStringLiteral("A");
    Bank bank(file);
    ui::TestDriver driver;
    FrmSlideData window(Variant::Reference, &bank.slides, &bank.sets);
    QCOMPARE(window.cmbRules->currentIndex(), -1);
    QCOMPARE(window.cmbRules->count(), 2);
    driver.onModal("FrmSlideData", [&](QDialog* d) {
        auto* w = static_cast<FrmSlideData*>(d);
        driver.answer(ui::Result::OK);
        QVERIFY(!w->cmdOK_Click());
        QCOMPARE(driver.messages.last().text,
                 QStringLiteral("Please select the counting rules for this slide"));
        w->cmdCancel->click();
    });
    ui::showModal(&window);
    QCOMPARE(file.count("Select NextSlide is null from Vals"), 1);
}

void TestSlideData::testWindowMovesSlideToBank() {
    DataFile file;
    file.database->execute("UPDATE Vals SET NextSlide=41, TestSlideNo=-8");
    file.database->execute("INSERT INTO Slides (SlideNo, SlideID, SlideType, Rules, InitialCounts, Comment) "
                           "VALUES (-7, 'T7', 0, 1, 10, 'kept'), (-6, 'T6', 0, 1, 10, NULL)");
    file.database->execute(
        "INSERT INTO Slides (SlideNo, SlideID, SlideType, Rules) VALUES (2, 'BANK', 0, 2)");
    file.database->execute("INSERT INTO SlideSets (SlideNo, SetNo, Mean, Suitability) VALUES (-7, 0, 20, 1)");
    for (int i = 0; i < 4; ++i)
        file.database->execute("INSERT INTO CountData (SlideNo, SetNo, Area, NoOfFields, Fibres, Density) "
                               "VALUES (-7, 0, 0.5, 10, ?, ?)",
                               {TenDensities[i].toDouble() * 5, TenDensities[i]});
    file.database->execute("INSERT INTO CountData (SlideNo, SetNo, Density) VALUES (-6, 0, 5)");
    g_DatabasePath = file.path;
    g_Mode = QStringLiteral("E");
    grid::DataControl testSlides;
    testSlides.setDatabase(file.database);
    testSlides.setRecordSource(QStringLiteral("Select * from Slides where SlideNo<0 order by SlideNo"));
    testSlides.refresh();
    ui::TestDriver driver;
    FrmTestSlideData window(&testSlides);
    QCOMPARE(window.objectName(), QStringLiteral("FrmTestSlideData"));
    QCOMPARE(window.windowTitle(), QStringLiteral("Test Slide Data"));
    QCOMPARE(window.TxtRef->text(), QStringLiteral("T7"));
    QVERIFY(!window.CmdAddToRef->isEnabled());
    QCOMPARE(window.LblMean->text(), QStringLiteral("20"));
    driver.onModal("FrmTestSlideData", [&](QDialog* d) {
        auto* w = static_cast<FrmSlideData*>(d);
        typeExampleRows(w, 4, 10);
        QCOMPARE(figureLabels(w), (QStringList{"20.00", "6.00", "1.76", "8.8% OK"}));
        QVERIFY(w->CmdAddToRef->isEnabled());
        // A reference that a reference slide already has is refused before a number is taken.
        w->TxtRef->setText(QStringLiteral(" bank "));
        driver.answer(ui::Result::Yes);
        driver.answer(ui::Result::OK);
        w->CmdAddToRef->click();
        QCOMPARE(driver.messages.last().text,
                 QStringLiteral("Slide Ref is already used for another reference "
                                "slide.\r\nPlease enter a unique reference for this slide"));
        QCOMPARE(file.count("Select NextSlide from Vals"), 41);
        w->TxtRef->setText(QStringLiteral("T7"));
        driver.answer(ui::Result::Yes);
        driver.answer(ui::Result::OK);
        w->CmdAddToRef->click();
    });
    QCOMPARE(ui::showModal(&window), int(QDialog::Accepted));
    QCOMPARE(driver.messages.last().text,
             QStringLiteral("Test slide added to Reference Slide Bank as slide no 41"));
    QCOMPARE(driver.messages.last().title, QStringLiteral("Test Slide"));
    QCOMPARE(file.count("Select NextSlide from Vals"), 42);
    QCOMPARE(file.count("Select TestSlideNo from Vals"), -8);
    QCOMPARE(file.count("Select count(*) from CountData where SlideNo=41"), 10);
    QCOMPARE(file.count("Select count(*) from CountData where SlideNo=-7"), 0);
    QCOMPARE(file.count("Select count(*) from CountData where SlideNo=-6"), 1);
    QCOMPARE(file.count("Select count(*) from SlideSets where SlideNo=41 and Suitability=2"), 1);
    QCOMPARE(file.scalar("Select Comment from Slides where SlideNo=41").toString(), QStringLiteral("kept"));
    QCOMPARE(file.scalar("Select Useable from Slides where SlideNo=41").toBool(), true);
    QCOMPARE(g_SlideNo, 41);
}

void TestSlideData::testWindowOneCount() {
    DataFile file;
    g_DatabasePath = file.path;
    g_DefaultRules = 1;
    g_InitialCounts = 1;
    g_Mode = QStringLiteral("A");
    grid::DataControl testSlides;
    testSlides.setDatabase(file.database);
    testSlides.setRecordSource(QStringLiteral("Select * from Slides where SlideNo<0"));
    testSlides.refresh();
    ui::TestDriver driver;
    FrmTestSlideData window(&testSlides);
    QVERIFY(window.CmdComment->isHidden());
    driver.onModal("FrmTestSlideData", [&](QDialog* d) {
        auto* w = static_cast<FrmSlideData*>(d);
        typeExampleRows(w, 0, 1);
        QCOMPARE(figureLabels(w), (QStringList{"20.00", "6.00", "0.00", "0.0% OK"}));
        w->cmdOK->click();
    });
    QCOMPARE(ui::showModal(&window), int(QDialog::Accepted));
    QVERIFY(driver.messages.isEmpty());
    QCOMPARE(file.count("Select TestSlideNo from Vals"), -2);
    QCOMPARE(file.count("Select count(*) from CountData where SlideNo=-1"), 1);
    QCOMPARE(file.count("Select SD from SlideSets where SlideNo=-1"), 0);
    QCOMPARE(testSlides.recordset()->value("SlideNo").toInt(), -1);
}

QTEST_MAIN(TestSlideData)
#include "test_slidedata.moc"

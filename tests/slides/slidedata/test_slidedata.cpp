// The slide set windows: cell checks, row density, set figures and suitability, the density-type
// offer, and the storing of a slide, its set and its counts.

#include "core/datafile/SaveTransaction.h"
#include "core/globals.h"
#include "core/settings/CurrentRules.h"
#include "core/windows/FrmComments.h"
#include "platform/db/Database.h"
#include "platform/db/Recordset.h"
#include "platform/errors/AppError.h"
#include "platform/grid/DataControl.h"
#include "platform/grid/DataGrid.h"
#include "platform/text/Text.h"
#include "platform/ui/TestDriver.h"
#include "slides/FrmRefSlides.h"
#include "slides/FrmSlideData.h"
#include "slides/SlideSetLogic.h"

#include "support/Prototype.h"
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

#include <QLayout>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

using namespace slides;

namespace {

QList<double> numbers(const QVariantList& values) {
    QList<double> out;
    for (const QVariant& v : values)
        out.append(v.toDouble());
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
        copyPrototypeOrStop(path);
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
    void setWindowsShowTheInitialSetWithinMargins();

    void setFigures_data();
    void setFigures();
    void fixedDecimalFigures_data();
    void fixedDecimalFigures();
    void suitabilityTexts();
    void cellEntry_data();
    void cellEntry();
    void rowEntry_data();
    void rowEntry();
    void rowDensity();
    void densityLock();
    void densityTypeOffer_data();
    void densityTypeOffer();
    void putBackRows_data();
    void putBackRows();
    void putBackEntries_data();
    void putBackEntries();

    void newSlideIsNumberedAndStored();
    void closedSetKeepsItsFilledRows();
    void partSetIsRewrittenInPlace();
    void moreStoredCountsThanRows();
    void failedSaveStoresNothing();
    void testSlideMovesToBank();
    void slideNumbersRunOut();

    void windowAddsSlide();
    void windowSavesUnderTheRulesChosenWhenTheBankListsNone();
    void windowAddsEveryDensityType_data();
    void windowAddsEveryDensityType();
    void windowDensityFollowsClickAway();
    void windowReferenceLeavesFocusAlone();
    void windowOkTakesTheOpenCell();
    void windowKeepsRefusedOpenCell();
    void windowKeysAndNoGraticule();
    void windowCellsOutsideTheSet();
    void windowCloseBoxAnswers();
    void windowRefusesTakenReference();
    void windowClosesSetEarly();
    void windowKeepsEntriesWhenSaveFails();
    void windowCompletesStoredSet();
    void windowRefusesOverflowAndKeepsEntriesWhenSaveFails();
    void windowChecksCells();
    void windowRefusesLongCounterAndAsksAboutFutureDates();
    void windowLocksCompleteAndLaterSets();
    void windowSavesNothingOverAnotherCopysSave();
    void windowSavesTheSizeAnotherCopyLeft();
    void windowNeedsRules();
    void testWindowMovesSlideToBank();
    void testWindowOneCount();
    void testWindowJudgesNewType();

    void figuresToTheLastDigit_data();
    void figuresToTheLastDigit();
    void windowDensityTypeAnswers();
    void windowEditAfterCloseSet();
    void windowIncompleteSetJourney();
    void testWindowNumbersAndMovesBlankReference();
    void testWindowMovesNewSlideDirectly();
    void testWindowSavesInPlace();
    void testWindowGivesSetlessSlideItsSet();
    void testWindowAddToRefSettlesOpenCell();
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
    const QList<double> values = numbers(densities);
    SetFigures f = CalcSetFigures(values, IsSetComplete(values.size(), rowCount, closeSet));
    if (f.suitPc >= 0)
        f.suitability = JudgeSuitability(f.suitPc, 0, core::currentRuleSettings());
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
    const QList<double> values = numbers(densities);
    SetFigures f = CalcSetFigures(values, IsSetComplete(values.size(), rowCount, false));
    if (f.suitPc >= 0)
        f.suitability = JudgeSuitability(f.suitPc, 0, core::currentRuleSettings());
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
    QCOMPARE(JudgeSuitability(1, 3, core::currentRuleSettings()), qint16(0));
    QCOMPARE(JudgeSuitability(1, QVariant(), core::currentRuleSettings()), qint16(0));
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
    QTest::newRow("date before the earliest") << int(ColDateCounted) << "31/12/1899"
                                              << "The earliest date the program takes is 01/01/1900"
                                              << "31/12/1899";
    QTest::newRow("the earliest date") << int(ColDateCounted) << "1/1/1900"
                                       << ""
                                       << "1/1/1900";
    QTest::newRow("date emptied") << int(ColDateCounted) << ""
                                  << ""
                                  << "";
    QTest::newRow("counter") << int(ColCounter) << "ab"
                             << ""
                             << "AB";
    QTest::newRow("counter of four") << int(ColCounter) << "abcd"
                                     << ""
                                     << "ABCD";
    QTest::newRow("counter of five") << int(ColCounter) << "abcde"
                                     << "A counter ID has at most 4 characters"
                                     << "ABCDE";
    QTest::newRow("counter of 300") << int(ColCounter) << QString(300, u'x')
                                    << "A counter ID has at most 4 characters" << QString(300, u'X');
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
    QTest::newRow("fibres largest") << int(ColFibres) << "3.4e38"
                                    << ""
                                    << "3.4e38";
    QTest::newRow("fibres 1e39") << int(ColFibres) << "1e39"
                                 << "Entry is out of range"
                                 << "1e39";
    QTest::newRow("area past a Double") << int(ColArea) << "1e400"
                                        << "Entry is out of range"
                                        << "1e400";
    QTest::newRow("area rounding to 0 as a Single") << int(ColArea) << "1e-50"
                                                    << "Entry is out of range"
                                                    << "1e-50";
    QTest::newRow("fields below a Single's precision") << int(ColFields) << "1e-45"
                                                       << "Entry is out of range"
                                                       << "1e-45";
    QTest::newRow("fibres below a Single's precision") << int(ColFibres) << "1e-45"
                                                       << "Entry is out of range"
                                                       << "1e-45";
    QTest::newRow("density inf") << int(ColDensity) << "inf"
                                 << "Entry must be numeric"
                                 << "inf";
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

// An entry is judged also by the row density and the set's figures it leads to.
void TestSlideData::rowEntry_data() {
    QTest::addColumn<QVariant>("otherDensity"); // the density of row 0
    QTest::addColumn<int>("column");            // typed into row 1
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");
    const QVariant none = QString();
    QTest::newRow("density within a Single") << none << int(ColFibres) << "2e38"
                                             << "";
    QTest::newRow("density past a Single") << none << int(ColFibres) << "3e38"
                                           << "Entry is out of range";
    QTest::newRow("fields making it past a Single") << none << int(ColFields) << "1e-36"
                                                    << "Entry is out of range";
    // Two densities of 2^126 sum to 2^127, which a Single holds; two of 2^127 sum past its largest.
    QTest::newRow("mean within a Single")
        << QVariant(0x1p126) << int(ColDensity) << "85070591730234615865843651857942052864"
        << "";
    QTest::newRow("mean past a Single")
        << QVariant(0x1p127) << int(ColDensity) << "170141183460469231731687303715884105728"
        << "Entry is out of range";
    QTest::newRow("SD within a Single") << QVariant(0.0) << int(ColDensity) << "1e19"
                                        << "";
    QTest::newRow("SD past a Single") << QVariant(0.0) << int(ColDensity) << "1e20"
                                      << "Entry is out of range";
    QTest::newRow("the cell's own check first") << none << int(ColFibres) << "-1"
                                                << "Entry must not be negative";
}

void TestSlideData::rowEntry() {
    QFETCH(QVariant, otherDensity);
    QFETCH(int, column);
    QFETCH(QString, typed);
    CountRows rows = BlankCountRows(2, 0.00785);
    rows[0].cells[ColDensity] = otherDensity;
    rows[1].cells[ColFields] = QStringLiteral("100");
    if (column == ColFields)
        rows[1].cells[ColFibres] = QStringLiteral("30");
    const CellEntry entry = CheckRowEntry(rows, 1, column, typed);
    QTEST(EntryCheckMessage(entry.check), "message");
    QCOMPARE(entry.text, typed);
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
    QCOMPARE(CountedDensities(rows), QList<double>{12.5});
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

// Rows with only their fibres filled ("" leaves a row blank), no graticule area.
CountRows fibreRows(const QStringList& fibres) {
    CountRows rows = BlankCountRows(static_cast<int>(fibres.size()), QVariant());
    for (qsizetype i = 0; i < fibres.size(); ++i)
        rows[i].cells[ColFibres] = fibres[i];
    return rows;
}

QStringList fibresOf(const CountRows& rows) {
    QStringList fibres;
    for (const CountRow& row : rows)
        fibres << row.cells[ColFibres].toString();
    return fibres;
}

} // namespace

// After another copy's save: each typed row goes back where the file still holds the row as the
// window read it and the set is open; the rest is listed.
void TestSlideData::putBackRows_data() {
    QTest::addColumn<QStringList>("read");
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<bool>("open");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("listed");

    QTest::newRow("nothing typed") << QStringList{"100", "", ""} << QStringList{"100", "", ""}
                                   << QStringList{"100", "110", ""} << true << QStringList{"100", "110", ""}
                                   << QStringList{};
    QTest::newRow("typed where nothing changed")
        << QStringList{"100", "", ""} << QStringList{"100", "", "120"} << QStringList{"100", "90", ""} << true
        << QStringList{"100", "90", "120"} << QStringList{};
    QTest::newRow("typed where the other copy saved")
        << QStringList{"100", ""} << QStringList{"100", "95"} << QStringList{"100", "90"} << true
        << QStringList{"100", "90"} << QStringList{"Row 2: fibres 95"};
    QTest::newRow("emptied where the other copy saved")
        << QStringList{"100", "110"} << QStringList{"100", ""} << QStringList{"100", "111"} << true
        << QStringList{"100", "111"} << QStringList{"Row 2: emptied"};
    QTest::newRow("set complete now")
        << QStringList{"100", ""} << QStringList{"100", "120"} << QStringList{"100", ""} << false
        << QStringList{"100", ""} << QStringList{"Row 2: fibres 120"};
    QTest::newRow("set shorter now") << QStringList{"100", "", ""} << QStringList{"100", "", "120"}
                                     << QStringList{"100", ""} << true << QStringList{"100", ""}
                                     << QStringList{"Row 3: fibres 120"};
    QTest::newRow("set longer now") << QStringList{"100", ""} << QStringList{"100", "95"}
                                    << QStringList{"100", "", ""} << true << QStringList{"100", "95", ""}
                                    << QStringList{};
}

void TestSlideData::putBackRows() {
    QFETCH(QStringList, read);
    QFETCH(QStringList, typed);
    QFETCH(QStringList, stored);
    QFETCH(bool, open);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, listed);
    const SetEntries entries{QStringLiteral("R1"), 1, 0, QString()};
    SetShown storedSet{fibreRows(stored), entries};
    for (qsizetype i = 0; i < storedSet.rows.size(); ++i)
        storedSet.rows[i].countNo = 50 + i;
    const PutBack result = PutBackTyped({fibreRows(read), entries}, {fibreRows(typed), entries}, storedSet,
                                        open, true, QString());
    QCOMPARE(fibresOf(result.rows), shown);
    QCOMPARE(result.notPutBack, listed);
    QCOMPARE(result.rowsPutBack, shown != stored);
    QCOMPARE(result.changed(entries), shown != stored);
    for (qsizetype i = 0; i < result.rows.size(); ++i)
        QCOMPARE(result.rows[i].countNo, storedSet.rows[i].countNo); // rows stay with their counts
    QCOMPARE(result.entries, entries);
}

// The slide's own entries: each goes back where the file kept what the window read and the set is
// open; a comment goes back into a complete set too, and the test window has none of its own.
void TestSlideData::putBackEntries_data() {
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QVariant>("read");
    QTest::addColumn<QVariant>("typed");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("open");
    QTest::addColumn<bool>("withComment");
    QTest::addColumn<QVariant>("shown");
    QTest::addColumn<QString>("listed");

    const QVariant r1("R1"), r2("R2"), r9("R9");
    QTest::newRow("reference put back") << "reference" << r1 << r9 << r1 << true << true << r9 << QString();
    QTest::newRow("reference saved by the other copy")
        << "reference" << r1 << r9 << r2 << true << true << r2 << "Reference: R9";
    QTest::newRow("reference of a complete set")
        << "reference" << r1 << r9 << r1 << false << true << r1 << "Reference: R9";
    QTest::newRow("rules put back") << "rules" << QVariant(1) << QVariant(2) << QVariant(1) << true << true
                                    << QVariant(2) << QString();
    QTest::newRow("rules saved by the other copy") << "rules" << QVariant(1) << QVariant(2) << QVariant(3)
                                                   << true << true << QVariant(3) << "Counting rules: Two";
    QTest::newRow("density put back")
        << "density" << QVariant(0) << QVariant(2) << QVariant(0) << true << true << QVariant(2) << QString();
    QTest::newRow("density saved by the other copy") << "density" << QVariant(0) << QVariant(2) << QVariant(1)
                                                     << true << true << QVariant(1) << "Density: High";
    QTest::newRow("comment of a complete set")
        << "comment" << QVariant("") << QVariant("B's note") << QVariant("") << false << true
        << QVariant("B's note") << QString();
    QTest::newRow("comment saved by the other copy")
        << "comment" << QVariant("") << QVariant("B's note") << QVariant("A's note") << true << true
        << QVariant("A's note") << "Comment: B's note";
    QTest::newRow("test window's comment") << "comment" << QVariant("") << QVariant("note") << QVariant("")
                                           << true << false << QVariant("") << QString();
}

void TestSlideData::putBackEntries() {
    QFETCH(QString, entry);
    QFETCH(QVariant, read);
    QFETCH(QVariant, typed);
    QFETCH(QVariant, stored);
    QFETCH(bool, open);
    QFETCH(bool, withComment);
    QFETCH(QVariant, shown);
    QFETCH(QString, listed);
    const auto with = [&](const QVariant& value) {
        SetEntries e{QStringLiteral("R1"), 1, 0, QString()};
        if (entry == "reference")
            e.reference = value.toString();
        else if (entry == "rules")
            e.rules = value;
        else if (entry == "density")
            e.slideType = value;
        else
            e.comment = value.toString();
        return SetShown{fibreRows({"100"}), e};
    };
    const SetShown storedSet = with(stored);
    const PutBack result =
        PutBackTyped(with(read), with(typed), storedSet, open, withComment, QStringLiteral("Two"));
    QCOMPARE(result.entries, with(shown).entries);
    QCOMPARE(result.notPutBack, listed.isEmpty() ? QStringList() : QStringList{listed});
    QCOMPARE(result.changed(storedSet.entries), shown != stored);
    QVERIFY(!result.rowsPutBack);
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
    const QList<double> densities = CountedDensities(rows);
    job.set.figures = CalcSetFigures(densities, IsSetComplete(densities.size(), rows.size(), closeSet));
    if (job.set.figures.suitPc >= 0)
        job.set.figures.suitability =
            JudgeSuitability(job.set.figures.suitPc, 0, core::currentRuleSettings());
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
    QCOMPARE(SaveSlideSet(*file.database, *slidesRs, *setsRs, job, rows), core::SaveEnd::Committed);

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
    QCOMPARE(SaveSlideSet(*file.database, *slidesRs, *setsRs, job, rows), core::SaveEnd::Committed);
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
    QCOMPARE(SaveSlideSet(*file.database, *slidesRs, *setsRs, job, rows), core::SaveEnd::Committed);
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
    const QString query = core::BuildCountQuery(core::currentRuleSettings(), 1, -1, 0, "*", 10);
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
    QCOMPARE(SaveSlideSet(*file.database, *slides2, *sets2, again, loaded), core::SaveEnd::Committed);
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
    const QString query = core::BuildCountQuery(core::currentRuleSettings(), 5, -1, 0, "*", 3);
    CountRows rows = LoadCountRows(*file.database, query, 3, g_GraticuleArea);
    QCOMPARE(rows[0].cells[ColDensity].toFloat(), 30.0f); // the latest three, oldest first
    rows[0].cells[ColDensity] = 33.0;
    auto slidesRs = slideList(*file.database);
    slidesRs->findFirst("SlideNo=5");
    auto setsRs = setList(*file.database, 5);
    SaveJob job = newSlideJob(rows);
    job.newSlide = false;
    job.slideNo = 5;
    QCOMPARE(SaveSlideSet(*file.database, *slidesRs, *setsRs, job, rows), core::SaveEnd::Committed);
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
    QCOMPARE(SaveSlideSet(*file.database, *slidesRs, *setsRs, job, rows), core::SaveEnd::Failed);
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
    QCOMPARE(SaveSlideSet(*file.database, *slidesRs, *setsRs, job, rows), core::SaveEnd::Committed);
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
    CountRows rows = LoadCountRows(
        *file.database, core::BuildCountQuery(core::currentRuleSettings(), -7, -1, 0, "*", 0), 10,
        g_GraticuleArea);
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
    QCOMPARE(SaveSlideSet(*file.database, *testList, *setsRs, job, rows), core::SaveEnd::Committed);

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
    explicit Bank(DataFile& file, int slideNo = 0, int setNo = 0)
        : Bank(file.path, file.database, slideNo, setNo) {}
    // Another copy of the program's bank: its own connection to the file.
    Bank(const QString& path, const std::shared_ptr<db::Database>& database, int slideNo, int setNo) {
        g_DatabasePath = path;
        slides.setDatabase(database);
        slides.setRecordSource(QStringLiteral("Select * from Slides where SlideNo>0 order by SlideNo"));
        slides.refresh();
        if (slideNo != 0)
            slides.recordset()->findFirst(QStringLiteral("SlideNo=%1").arg(slideNo));
        sets.setDatabase(database);
        sets.setRecordSource(QStringLiteral("Select * from SlideSets where slideno=%1").arg(slideNo));
        sets.refresh();
        if (sets.hasCurrentRecord())
            sets.recordset()->findFirst(QStringLiteral("SetNo=%1").arg(setNo));
    }
    grid::DataControl slides;
    grid::DataControl sets;
};

// The window of a new test slide over an empty test slide list, with the rules of Ref 1 preselected.
struct NewTestSlide {
    NewTestSlide() : window(listed(file, testSlides)) {}
    static grid::DataControl* listed(DataFile& f, grid::DataControl& data) {
        g_DatabasePath = f.path;
        g_DefaultRules = 1;
        g_Mode = Mode::Add;
        data.setDatabase(f.database);
        data.setRecordSource(QStringLiteral("Select * from Slides where SlideNo<0"));
        data.refresh();
        return &data;
    }
    DataFile file;
    grid::DataControl testSlides;
    ui::TestDriver driver;
    FrmTestSlideData window;
};

// The test list over the stored test slides of f, its first slide current, for View ("E").
void listStoredTestSlides(DataFile& f, grid::DataControl& data) {
    g_DatabasePath = f.path;
    g_Mode = Mode::Edit;
    data.setDatabase(f.database);
    data.setRecordSource(QStringLiteral("Select * from Slides where SlideNo<0 order by SlideNo"));
    data.refresh();
}

// The window of a new reference slide over an empty bank, with the rules of Ref 1 preselected.
struct NewSlide {
    NewSlide() : bank(prepare(file)), window(Variant::Reference, &bank.slides, &bank.sets) {}
    static DataFile& prepare(DataFile& f) {
        g_DefaultRules = 1;
        g_Mode = Mode::Add;
        return f;
    }
    DataFile file;
    Bank bank;
    ui::TestDriver driver;
    FrmSlideData window;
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

// In an active window: the worked example's rows but the last fibres, whose cell is left open.
void typeAllButLastCell(FrmSlideData* w) {
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
    typeExampleRows(w, 0, 9);
    QVERIFY(typeCell(w, 9, ColFields, QStringLiteral("10")));
    grid::DataGrid* g = w->Table1;
    g->setCurrentIndex(g->model()->index(9, ColFibres));
    g->editCurrentCell();
    QVERIFY(g->editActive());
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
    g_Mode = Mode::Add;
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

// A slide of each density type, entered through the window and checked against hand-computed rows.
// The bank lists no rules (its default names rules the file lacks): the new slide is saved under the
// rules chosen in the window, and shows in the list of those rules.
void TestSlideData::windowSavesUnderTheRulesChosenWhenTheBankListsNone() {
    DataFile file;
    file.database->execute("UPDATE Vals SET NextSlide=42");
    g_DatabasePath = file.path;
    g_DefaultRules = 99;
    ui::TestDriver driver;
    FrmRefSlides bank;
    QCOMPARE(bank.cmbRules->currentIndex(), -1);
    driver.answer(ui::Result::Yes); // mean 20 on a low slide: change to medium
    driver.answer(ui::Result::OK);  // the slide's number
    driver.onModal("FrmSlideData", [&](QDialog* d) {
        auto* w = static_cast<FrmSlideData*>(d);
        QCOMPARE(w->cmbRules->currentIndex(), -1);
        w->cmbRules->setFocus();
        QTest::keyClick(w->cmbRules, Qt::Key_Home);
        for (int i = 0; i < w->cmbRules->count() && w->cmbRules->currentText() != QLatin1String("ERM"); ++i)
            QTest::keyClick(w->cmbRules, Qt::Key_Down);
        QCOMPARE(w->cmbRules->currentText(), QStringLiteral("ERM"));
        w->TxtRef->setText(QStringLiteral("REF-42"));
        QVERIFY(typeCell(w, 0, ColDateCounted, QStringLiteral("1/2/05")));
        typeExampleRows(w, 0, 10);
        QTest::mouseClick(w->cmdOK, Qt::LeftButton);
        if (w->isVisible())
            w->close();
    });
    bank.btnAdd->trigger();
    QCOMPARE(driver.messages.last().text,
             QStringLiteral("Data added to Reference Slide Bank as slide no 42"));
    QCOMPARE(file.count("SELECT count(*) FROM Slides WHERE SlideNo=42 AND Rules=1 AND SlideID='REF-42'"), 1);
    QCOMPARE(file.count("SELECT count(*) FROM SlideSets WHERE SlideNo=42"), 1);
}

void TestSlideData::windowAddsEveryDensityType_data() {
    QTest::addColumn<int>("slideType");
    QTest::addColumn<QVariantList>("fibres"); // 10 fields of 0.5 mm²: density = fibres / 5
    QTest::addColumn<float>("mean");
    QTest::addColumn<float>("esd");
    QTest::addColumn<float>("sd");
    QTest::addColumn<float>("suitPc");
    QTest::addColumn<int>("suitability");

    // Low: 10, 12, 14 -> mean 12, ESD sqrt(17.76) 4.21, SD 2, cv 16.7; LS 20.
    QTest::newRow("low") << 0 << QVariantList{50, 60, 70} << 12.0f << 4.21f << 2.0f << 16.7f << 2;
    // Medium: 20, 25, 24 -> mean 23, ESD sqrt(44.16) 6.65, SD 2.65, cv 11.5; MS 10.
    QTest::newRow("medium") << 1 << QVariantList{100, 125, 120} << 23.0f << 6.65f << 2.65f << 11.5f << 0;
    // High: 40, 44, 42 -> mean 42, ESD sqrt(112.56) 10.61, SD 2, cv 4.8; HS 5.
    QTest::newRow("high") << 2 << QVariantList{200, 220, 210} << 42.0f << 10.61f << 2.0f << 4.8f << 2;
}

void TestSlideData::windowAddsEveryDensityType() {
    QFETCH(int, slideType);
    QFETCH(QVariantList, fibres);
    g_InitialCounts = 3;
    g_LowSuitLimit = 20.0;
    g_MediumSuitLimit = 10.0;
    g_HighSuitLimit = 5.0;
    NewSlide t;
    t.driver.answer(ui::Result::OK);
    t.driver.onModal("FrmSlideData", [&](QDialog* d) {
        auto* w = static_cast<FrmSlideData*>(d);
        QRadioButton* options[] = {w->optLow, w->optMedium, w->optHigh};
        options[slideType]->click();
        for (int i = 0; i < fibres.size(); ++i) {
            QVERIFY(typeCell(w, i, ColDateCounted, QStringLiteral("3/4/21")));
            QVERIFY(typeCell(w, i, ColFields, QStringLiteral("10")));
            QVERIFY(typeCell(w, i, ColFibres, fibres[i].toString()));
        }
        w->cmdOK->click();
    });
    QCOMPARE(ui::showModal(&t.window), int(QDialog::Accepted));
    QCOMPARE(t.driver.messages.size(), 1); // the mean fits the type: no offer, only the slide's number

    auto slide =
        t.file.database->openRecordset("Select * from Slides where SlideNo=1", db::OpenKind::Snapshot);
    QCOMPARE(slide->value("SlideType").toInt(), slideType);
    QCOMPARE(slide->value("InitialCounts").toInt(), 3);
    auto set =
        t.file.database->openRecordset("Select * from SlideSets where SlideNo=1", db::OpenKind::Snapshot);
    QTEST(set->value("Mean").toFloat(), "mean");
    QTEST(set->value("ESD").toFloat(), "esd");
    QTEST(set->value("SD").toFloat(), "sd");
    QTEST(set->value("SuitPC").toFloat(), "suitPc");
    QTEST(set->value("Suitability").toInt(), "suitability");
    QCOMPARE(slide->value("Useable").toBool(), set->value("Suitability").toInt() == 2);
    auto counts = t.file.database->openRecordset("Select * from CountData where SlideNo=1 order by CountNo",
                                                 db::OpenKind::Snapshot);
    QCOMPARE(counts->recordCount(), fibres.size());
    for (const QVariant& f : fibres) {
        QCOMPARE(counts->value("SetNo").toInt(), 0);
        QCOMPARE(counts->value("DateCounted").toDate(), QDate(2021, 4, 3));
        QCOMPARE(counts->value("Density").toFloat(), f.toFloat() / 5);
        counts->moveNext();
    }
}

// Leaving an edited cell by clicking another row computes the density of the row that was edited.
void TestSlideData::windowDensityFollowsClickAway() {
    NewSlide t;
    t.driver.onModal("FrmSlideData", [&](QDialog* d) {
        auto* w = static_cast<FrmSlideData*>(d);
        grid::DataGrid* g = w->Table1;
        QVERIFY(typeCell(w, 0, ColFields, QStringLiteral("10")));
        QVERIFY(typeCell(w, 3, ColFields, QStringLiteral("10")));
        QVERIFY(typeCell(w, 3, ColFibres, QStringLiteral("50")));
        g->setCurrentIndex(g->model()->index(0, ColFibres));
        g->editCurrentCell();
        QVERIFY(g->editActive());
        g->setText(QStringLiteral("100"));
        const QRect elsewhere = g->visualRect(g->model()->index(3, ColDateCounted));
        QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, elsewhere.center());
        QCoreApplication::processEvents();
        QCOMPARE(g->row(), 3);
        QCOMPARE(w->ReadGridCell(0, ColDensity).toDouble(), 20.0);
        QCOMPARE(w->ReadGridCell(3, ColDensity).toDouble(), 10.0);
        QCOMPARE(w->LblMean->text(), QStringLiteral("15"));
        w->cmdCancel->click();
    });
    ui::showModal(&t.window);
}

// Entering the reference selects it, but never pulls the focus back from a cell the user went on to.
void TestSlideData::windowReferenceLeavesFocusAlone() {
    NewSlide t;
    t.driver.onModal("FrmSlideData", [&](QDialog* d) {
        auto* w = static_cast<FrmSlideData*>(d);
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        w->TxtRef->setText(QStringLiteral("REF"));
        w->TxtRef->setFocus();
        QVERIFY(w->TxtRef->hasFocus());
        grid::DataGrid* g = w->Table1;
        g->setFocus();
        g->setCurrentIndex(g->model()->index(0, ColFields));
        g->editCurrentCell();
        QCoreApplication::processEvents();
        QVERIFY(g->editActive());
        QVERIFY(!w->TxtRef->hasFocus());
        w->cmdCancel->click();
    });
    ui::showModal(&t.window);
}

// OK clicked while the last cell is still being typed in stores that cell too.
void TestSlideData::windowOkTakesTheOpenCell() {
    NewSlide t;
    t.driver.answer(ui::Result::No); // keep the low type
    t.driver.answer(ui::Result::OK);
    t.driver.onModal("FrmSlideData", [&](QDialog* d) {
        auto* w = static_cast<FrmSlideData*>(d);
        typeAllButLastCell(w);
        w->Table1->setText(QStringLiteral("100"));
        QTest::mouseClick(w->cmdOK, Qt::LeftButton);
    });
    QCOMPARE(ui::showModal(&t.window), int(QDialog::Accepted));
    QCOMPARE(t.file.count("Select count(*) from CountData where SlideNo=1 and Density is not null"), 10);
    QCOMPARE(t.file.count("Select Suitability from SlideSets where SlideNo=1"), 2);
}

// OK or the close box while the cell being typed in holds a refused entry: the window stays open
// with the cell's message, and nothing is saved without that cell.
void TestSlideData::windowKeepsRefusedOpenCell() {
    NewSlide t;
    t.driver.onModal("FrmSlideData", [&](QDialog* d) {
        auto* w = static_cast<FrmSlideData*>(d);
        typeAllButLastCell(w);
        grid::DataGrid* g = w->Table1;
        g->setText(QStringLiteral("1OO"));
        for (const bool byCloseBox : {false, true}) {
            t.driver.clearRecord();
            t.driver.answer(ui::Result::OK);
            if (byCloseBox)
                w->close();
            else
                QTest::mouseClick(w->cmdOK, Qt::LeftButton);
            QCoreApplication::processEvents();
            QVERIFY(w->isVisible());
            QVERIFY(g->editActive());
            QCOMPARE(t.driver.messages.size(), 1);
            QCOMPARE(t.driver.messages.first().text, QStringLiteral("Entry must be numeric"));
        }
        t.driver.answer(ui::Result::No); // keep the low type
        t.driver.answer(ui::Result::OK);
        g->setText(QStringLiteral("100"));
        QTest::mouseClick(w->cmdOK, Qt::LeftButton);
    });
    QCOMPARE(ui::showModal(&t.window), int(QDialog::Accepted));
    QCOMPARE(t.file.count("Select count(*) from CountData where SlideNo=1 and Density is not null"), 10);
}

// Enter presses no button; Esc leaves at once, changes or not. Without a GRATICULE setting the new
// rows start with an empty Graticule Area.
void TestSlideData::windowKeysAndNoGraticule() {
    g_GraticuleArea = QVariant();
    NewSlide t;
    QCOMPARE(t.window.ReadGridCell(0, ColArea).toString(), QString());
    t.driver.onModal("FrmSlideData", [&](QDialog* d) {
        auto* w = static_cast<FrmSlideData*>(d);
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        w->TxtRef->setFocus();
        QTest::keyClicks(w->TxtRef, QStringLiteral("REF"));
        QTest::keyClick(w->TxtRef, Qt::Key_Return);
        QCoreApplication::processEvents();
        QVERIFY(w->isVisible());
        QTest::keyClick(w->TxtRef, Qt::Key_Escape);
    });
    QCOMPARE(ui::showModal(&t.window), int(QDialog::Rejected));
    QVERIFY(t.driver.messages.isEmpty());
    QCOMPARE(t.file.count("Select count(*) from Slides"), 0);
}

// A cell outside the set's rows and seven columns reads as Null and takes no value.
void TestSlideData::windowCellsOutsideTheSet() {
    NewSlide t;
    const QList<QPair<int, int>> outside{{0, 7}, {0, -1}, {10, 0}, {-1, ColArea}};
    for (const auto& [row, col] : outside) {
        QVERIFY(t.window.ReadGridCell(row, col).isNull());
        QVERIFY(!t.window.WriteGridCell(row, col, QStringLiteral("5")));
    }
    QCOMPARE(t.window.setRowCount(), 10);
    QCOMPARE(t.window.ReadGridCell(9, ColArea).toString(), QStringLiteral("0.5"));
    QVERIFY(t.window.WriteGridCell(9, ColCountNo, QStringLiteral("77")));
    QCOMPARE(t.window.ReadGridCell(9, ColCountNo).toString(), QStringLiteral("77"));
}

// The close box asks only about an edited set, a cell still being typed in included; Cancel keeps
// the window, No leaves without saving.
void TestSlideData::windowCloseBoxAnswers() {
    {
        NewSlide untouched;
        ui::setHelpFolder(build::sourceFolder() + QStringLiteral("/resources/help"));
        untouched.driver.onModal("FrmSlideData", [&](QDialog* d) {
            d->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(d));
            QTest::keyClick(d, Qt::Key_F1);
            d->close();
        });
        ui::showModal(&untouched.window);
        QVERIFY(untouched.driver.messages.isEmpty());
        QCOMPARE(untouched.driver.helpShown, QList<int>{191});
        QCOMPARE(untouched.driver.helpTopicsShown, QStringList{QStringLiteral("SlideSetData.htm")});
    }
    NewSlide t;
    t.driver.onModal("FrmSlideData", [&](QDialog* d) {
        auto* w = static_cast<FrmSlideData*>(d);
        // The only change is a cell still being typed in.
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        grid::DataGrid* g = w->Table1;
        g->setCurrentIndex(g->model()->index(0, ColFields));
        g->editCurrentCell();
        g->setText(QStringLiteral("10"));
        t.driver.answer(ui::Result::Cancel);
        w->close();
        QCOMPARE(w->ReadGridCell(0, ColFields).toString(), QStringLiteral("10"));
        QVERIFY(w->isVisible());
        QCOMPARE(t.driver.messages.last().text, QStringLiteral("Do you want to save your changes?"));
        QCOMPARE(t.driver.messages.last().title, QStringLiteral("Close"));
        t.driver.answer(ui::Result::No);
        w->close();
        QVERIFY(!w->isVisible());
    });
    QCOMPARE(ui::showModal(&t.window), int(QDialog::Rejected));
    QCOMPARE(t.file.count("Select count(*) from Slides"), 0);
    QCOMPARE(t.file.count("Select NextSlide is null from Vals"), 1);
}

// A reference the bank already lists is refused whatever its letter case and blanks; a slide of
// rules the bank does not list may share it.
void TestSlideData::windowRefusesTakenReference() {
    DataFile file;
    file.database->execute(
        "INSERT INTO Slides (SlideNo, SlideID, Rules) VALUES (1, 'Ref''A', 1), (2, 'OTHER', 2)");
    file.database->execute("UPDATE Vals SET NextSlide=3");
    g_DefaultRules = 1;
    g_UseSlideID = true;
    g_Mode = Mode::Add;
    Bank bank(file);
    bank.slides.setRecordSource(QStringLiteral("Select * from Slides where SlideNo>0 and Rules=1"));
    bank.slides.refresh();
    ui::TestDriver driver;
    FrmSlideData window(Variant::Reference, &bank.slides, &bank.sets);
    driver.onModal("FrmSlideData", [&](QDialog* d) {
        auto* w = static_cast<FrmSlideData*>(d);
        driver.answer(ui::Result::OK);
        w->TxtRef->setText(QStringLiteral("   "));
        QVERIFY(!w->cmdOK_Click());
        QCOMPARE(driver.messages.last().text, QStringLiteral("Please enter a reference for this slide"));
        driver.answer(ui::Result::OK);
        w->TxtRef->setText(QStringLiteral("  ref'a "));
        QVERIFY(!w->cmdOK_Click());
        QCOMPARE(driver.messages.last().text,
                 QStringLiteral("Slide Ref is already used for another slide.\r\n"
                                "Please enter a unique reference for this slide"));
        QCOMPARE(w->TxtRef->text(), QStringLiteral("ref'a"));
        QCOMPARE(w->TxtRef->selectedText(), QStringLiteral("ref'a"));
        w->TxtRef->setText(QStringLiteral("other"));
        driver.answer(ui::Result::OK);
        QVERIFY(w->cmdOK_Click());
    });
    ui::showModal(&window);
    QCOMPARE(driver.messages.last().text, QStringLiteral("Data added to Reference Slide Bank as slide no 3"));
    QCOMPARE(file.scalar("Select SlideID from Slides where SlideNo=3").toString(), QStringLiteral("other"));
    QCOMPARE(file.count("Select count(*) from Slides"), 3);
}

void TestSlideData::windowClosesSetEarly() {
    NewSlide t;
    t.driver.answer(ui::Result::No); // keep the low type
    t.driver.answer(ui::Result::OK);
    t.driver.onModal("FrmSlideData", [&](QDialog* d) {
        auto* w = static_cast<FrmSlideData*>(d);
        typeExampleRows(w, 0, 7);
        QCOMPARE(figureLabels(w), (QStringList{"20.43", "  -", "1.72", "Incomplete"}));
        QVERIFY(w->cmdCloseSet->isEnabled());
        w->cmdCloseSet->click();
        QCOMPARE(figureLabels(w), (QStringList{"20.43", "6.09", "1.72", "8.4% OK"}));
        w->cmdOK->click();
    });
    QCOMPARE(ui::showModal(&t.window), int(QDialog::Accepted));
    QCOMPARE(t.file.count("Select InitialCounts from Slides where SlideNo=1"), 7);
    QCOMPARE(t.file.count("Select count(*) from CountData where SlideNo=1"), 7);
    QCOMPARE(t.file.count("Select Suitability from SlideSets where SlideNo=1"), 2);
    QCOMPARE(t.file.count("Select SlideType from Slides where SlideNo=1"), 0);
}

void TestSlideData::windowKeepsEntriesWhenSaveFails() {
    NewSlide t;
    t.file.database->execute("CREATE TRIGGER refuse BEFORE INSERT ON CountData BEGIN "
                             "SELECT RAISE(ABORT, 'CountData is read-only'); END");
    t.driver.onModal("FrmSlideData", [&](QDialog* d) {
        auto* w = static_cast<FrmSlideData*>(d);
        typeExampleRows(w, 0, 3);
        t.driver.answer(ui::Result::Abort);
        QVERIFY(!w->cmdOK_Click());
        QVERIFY(w->isVisible());
        QVERIFY(!t.driver.sawMessage("Data added"));
        QCOMPARE(w->ReadGridCell(2, ColFibres).toString(), QStringLiteral("90"));
        QCOMPARE(t.file.count("Select count(*) from Slides"), 0);
        QCOMPARE(t.file.count("Select count(*) from SlideSets"), 0);

        // The close box: Yes runs OK, which fails again; the window stays with what was typed.
        t.driver.answer(ui::Result::Yes);
        t.driver.answer(ui::Result::Abort);
        w->close();
        QVERIFY(w->isVisible());
        QCOMPARE(t.driver.messages.size(), 3);
        QCOMPARE(t.driver.messages[1].text, QStringLiteral("Do you want to save your changes?"));

        t.file.database->execute("DROP TRIGGER refuse");
        t.driver.answer(ui::Result::OK);
        QVERIFY(w->cmdOK_Click());
    });
    ui::showModal(&t.window);
    // The number taken by the first attempt was kept, not a new one per attempt.
    QCOMPARE(t.driver.messages.last().text,
             QStringLiteral("Data added to Reference Slide Bank as slide no 1"));
    QCOMPARE(t.file.count("Select NextSlide from Vals"), 2);
    QCOMPARE(t.file.count("Select count(*) from CountData where SlideNo=1"), 10);
}

// A count too large for its column is refused as it is typed, the cell keeping the text for
// correction. A failure inside the save's transaction (here the set's row is refused while it is being
// added) leaves the window open with what was typed, and a save that can go through then saves.
void TestSlideData::windowRefusesOverflowAndKeepsEntriesWhenSaveFails() {
    NewSlide t;
    t.file.database->execute("CREATE TRIGGER refuse BEFORE INSERT ON SlideSets BEGIN "
                             "SELECT RAISE(ABORT, 'SlideSets is read-only'); END");
    t.driver.onModal("FrmSlideData", [&](QDialog* d) {
        auto* w = static_cast<FrmSlideData*>(d);
        t.driver.answer(ui::Result::Yes); // mean 20 on a low slide: change to medium
        typeExampleRows(w, 0, 10);
        const QString figures = figureLabels(w).join('|');
        t.driver.answer(ui::Result::OK);
        QVERIFY(typeCell(w, 0, ColFibres, QStringLiteral("1e39")));
        QCOMPARE(t.driver.messages.last().text, QStringLiteral("Entry is out of range"));
        QVERIFY(w->Table1->editActive());
        QCOMPARE(w->Table1->text(), QStringLiteral("1e39"));
        QCOMPARE(w->ReadGridCell(0, ColFibres).toString(), text::general(TenDensities[0].toDouble() * 5));
        QCOMPARE(figureLabels(w).join('|'), figures);
        leaveEditor(w);

        t.driver.answer(ui::Result::Abort); // the refused set row
        QVERIFY(!w->cmdOK_Click());
        QVERIFY(w->isVisible());
        QCOMPARE(t.file.count("Select count(*) from Slides"), 0);
        QCOMPARE(w->ReadGridCell(5, ColFields).toString(), QStringLiteral("10"));

        t.file.database->execute("DROP TRIGGER refuse");
        t.driver.answer(ui::Result::OK);
        QVERIFY(w->cmdOK_Click());
    });
    ui::showModal(&t.window);
    QCOMPARE(t.file.count("Select count(*) from CountData where SlideNo=1"), 10);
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
    g_Mode = Mode::Edit;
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
    NewSlide t;
    t.driver.onModal("FrmSlideData", [&](QDialog* d) {
        auto* w = static_cast<FrmSlideData*>(d);
        t.driver.answer(ui::Result::OK);
        QVERIFY(typeCell(w, 0, ColFields, QStringLiteral("0")));
        QCOMPARE(t.driver.messages.last().text, QStringLiteral("Entry must be greater than zero"));
        QCOMPARE(w->ReadGridCell(0, ColFields).toString(), QString());
        leaveEditor(w);
        t.driver.answer(ui::Result::OK);
        QVERIFY(typeCell(w, 0, ColDateCounted, QStringLiteral("31/2/2005")));
        QCOMPARE(t.driver.messages.last().text, QStringLiteral("Invalid Date"));
        QCOMPARE(t.driver.messages.last().title, QStringLiteral("Error"));
        leaveEditor(w);
        t.driver.answer(ui::Result::OK);
        QVERIFY(typeCell(w, 0, ColFibres, QStringLiteral("12a")));
        QCOMPARE(t.driver.messages.last().text, QStringLiteral("Entry must be numeric"));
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
    QCOMPARE(ui::showModal(&t.window), int(QDialog::Rejected));
    QCOMPARE(t.file.count("Select count(*) from Slides"), 0);
}

// A counter ID longer than the counters' column is refused at entry with a plain message, the cell
// left open; a date after today is asked about: No keeps the cell open with its text selected, Yes
// takes it.
void TestSlideData::windowRefusesLongCounterAndAsksAboutFutureDates() {
    NewSlide t;
    t.driver.setNow(QDateTime(QDate(2021, 3, 8), QTime(9, 0)));
    t.driver.onModal("FrmSlideData", [&](QDialog* d) {
        auto* w = static_cast<FrmSlideData*>(d);
        grid::DataGrid* g = w->Table1;
        t.driver.answer(ui::Result::OK);
        QVERIFY(typeCell(w, 0, ColCounter, QStringLiteral("abcde")));
        QCOMPARE(t.driver.messages.size(), 1);
        QCOMPARE(t.driver.messages.last().text, QStringLiteral("A counter ID has at most 4 characters"));
        QVERIFY(g->editActive());
        QCOMPARE(g->text(), QStringLiteral("ABCDE"));
        leaveEditor(w);
        QCOMPARE(w->ReadGridCell(0, ColCounter).toString(), QString());
        QVERIFY(typeCell(w, 0, ColCounter, QStringLiteral("abcd")));
        QCOMPARE(w->ReadGridCell(0, ColCounter).toString(), QStringLiteral("ABCD"));

        t.driver.answer(ui::Result::No);
        QVERIFY(typeCell(w, 0, ColDateCounted, QStringLiteral("01/01/2100")));
        QCOMPARE(t.driver.messages.size(), 2);
        QCOMPARE(t.driver.messages.last().text,
                 QStringLiteral("Date entered is in the future. Is this correct?"));
        QCOMPARE(t.driver.messages.last().buttons, ui::Buttons::YesNo);
        QVERIFY(g->editActive());
        auto* editor = qobject_cast<QLineEdit*>(g->indexWidget(g->currentIndex()));
        QVERIFY(editor);
        QCOMPARE(editor->selectedText(), QStringLiteral("01/01/2100"));
        leaveEditor(w);
        QCOMPARE(w->ReadGridCell(0, ColDateCounted).toString(), QString());

        QVERIFY(typeCell(w, 0, ColDateCounted, QStringLiteral("8/3/21")));
        QCOMPARE(t.driver.messages.size(), 2); // today is not asked about
        t.driver.answer(ui::Result::Yes);
        QVERIFY(typeCell(w, 1, ColDateCounted, QStringLiteral("01/01/2100")));
        QCOMPARE(t.driver.messages.size(), 3);
        QCOMPARE(w->ReadGridCell(1, ColDateCounted).toString(), QStringLiteral("01/01/2100"));
        w->cmdCancel->click();
    });
    QCOMPARE(ui::showModal(&t.window), int(QDialog::Rejected));
    QCOMPARE(t.file.count("Select count(*) from Slides"), 0);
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
    g_Mode = Mode::Edit;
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

    // OK on a locked set stores the comment edited in the comment editor, and nothing else.
    Bank bank(file, 4, 3);
    ui::TestDriver driver;
    FrmSlideData window(Variant::Reference, &bank.slides, &bank.sets);
    QCOMPARE(window.lblSetNo->text(), QStringLiteral("3"));
    QVERIFY(!window.CmdComment->font().bold());
    driver.onModal("FrmComments", [&](QDialog* d) {
        auto* editor = static_cast<FrmComments*>(d);
        QCOMPARE(editor->windowTitle(), QStringLiteral("Comments - Slide No: 4, Set: 3"));
        QCOMPARE(g_Mode, Mode::HeldSetComment);
        editor->txtComment->setPlainText(QStringLiteral("checked\nagain"));
        editor->cmdOK->click();
    });
    driver.onModal("FrmSlideData", [&](QDialog* d) {
        auto* w = static_cast<FrmSlideData*>(d);
        w->TxtRef->setText(QStringLiteral("changed"));
        w->CmdComment->click();
        QCOMPARE(w->txtComment->toPlainText(), QStringLiteral("checked\nagain"));
        QVERIFY(w->CmdComment->font().bold());
        QCOMPARE(g_Mode, Mode::Edit);
        w->cmdOK->click();
    });
    ui::showModal(&window);
    QCOMPARE(file.scalar("Select Comment from SlideSets where SetNo=3").toString(),
             QStringLiteral("checked\r\nagain"));
    QCOMPARE(file.count("Select Suitability from SlideSets where SetNo=3"), 1);
    QCOMPARE(file.scalar("Select SlideID from Slides where SlideNo=4").toString(), QStringLiteral("R4"));
}

void TestSlideData::windowNeedsRules() {
    DataFile file;
    g_DefaultRules = 0;
    g_Mode = Mode::Add;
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
    grid::DataControl testSlides;
    listStoredTestSlides(file, testSlides);
    ui::TestDriver driver;
    FrmTestSlideData window(&testSlides);
    driver.onModal("FrmComments", [&](QDialog* d) {
        auto* editor = static_cast<FrmComments*>(d);
        QCOMPARE(editor->windowTitle(), QStringLiteral("Comments - Test Slide T7"));
        QCOMPARE(editor->txtComment->toPlainText(), QStringLiteral("kept"));
        editor->txtComment->setPlainText(QStringLiteral("moved with it"));
        editor->cmdOK->click();
    });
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
        // The slide's own comment is edited in place and moves with the slide.
        w->CmdComment->click();
        QCOMPARE(g_Mode, Mode::TestSlideComment);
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
    QCOMPARE(file.scalar("Select Comment from Slides where SlideNo=41").toString(),
             QStringLiteral("moved with it"));
    QCOMPARE(file.scalar("Select Useable from Slides where SlideNo=41").toBool(), true);
    QCOMPARE(g_SlideNo, 41);
}

void TestSlideData::testWindowOneCount() {
    // One count of ten: no SD yet, and none stored.
    {
        g_InitialCounts = 10;
        NewTestSlide t;
        t.driver.onModal("FrmTestSlideData", [&](QDialog* d) {
            auto* w = static_cast<FrmSlideData*>(d);
            typeExampleRows(w, 0, 1);
            QCOMPARE(figureLabels(w), (QStringList{"20.00", "  -", "  -", "Incomplete"}));
            w->cmdOK->click();
        });
        QCOMPARE(ui::showModal(&t.window), int(QDialog::Accepted));
        QVERIFY(t.file.scalar("Select SD from SlideSets where SlideNo=-1").isNull());
    }
    // One count completes a set of one: SD 0 and a coefficient of variation of 0.
    g_InitialCounts = 1;
    NewTestSlide t;
    QVERIFY(t.window.CmdComment->isHidden());
    t.driver.onModal("FrmTestSlideData", [&](QDialog* d) {
        auto* w = static_cast<FrmSlideData*>(d);
        typeExampleRows(w, 0, 1);
        QCOMPARE(figureLabels(w), (QStringList{"20.00", "6.00", "0.00", "0.0% OK"}));
        w->cmdOK->click();
    });
    QCOMPARE(ui::showModal(&t.window), int(QDialog::Accepted));
    QVERIFY(t.driver.messages.isEmpty());
    QCOMPARE(t.file.count("Select TestSlideNo from Vals"), -2);
    QCOMPARE(t.file.count("Select count(*) from CountData where SlideNo=-1"), 1);
    QCOMPARE(t.file.count("Select SD from SlideSets where SlideNo=-1"), 0);
    QCOMPARE(t.testSlides.recordset()->value("SlideNo").toInt(), -1);
}

// The test window judges a complete set again as soon as its density type changes.
void TestSlideData::testWindowJudgesNewType() {
    g_InitialCounts = 2;
    g_LowSuitLimit = 10.0;
    g_MediumSuitLimit = 8.0;
    NewTestSlide t;
    t.driver.onModal("FrmTestSlideData", [&](QDialog* d) {
        auto* w = static_cast<FrmSlideData*>(d);
        // Densities 19 and 21.5: mean 20.25, SD 1.77, cv 8.7.
        QVERIFY(typeCell(w, 0, ColFields, QStringLiteral("10")));
        QVERIFY(typeCell(w, 0, ColFibres, QStringLiteral("95")));
        w->optMedium->click(); // an incomplete set is not judged
        QCOMPARE(w->LblSuitability->text(), QStringLiteral("Incomplete"));
        w->optLow->click();
        QVERIFY(typeCell(w, 1, ColFields, QStringLiteral("10")));
        QVERIFY(typeCell(w, 1, ColFibres, QStringLiteral("107.5")));
        QCOMPARE(figureLabels(w), (QStringList{"20.25", "6.05", "1.77", "8.7% OK"}));
        QVERIFY(w->CmdAddToRef->isEnabled());
        w->optMedium->click();
        QCOMPARE(w->LblSuitability->text(), QStringLiteral("8.7% Unsuitable"));
        QVERIFY(!w->CmdAddToRef->isEnabled());
        w->cmdOK->click();
    });
    QCOMPARE(ui::showModal(&t.window), int(QDialog::Accepted));
    QVERIFY(t.driver.messages.isEmpty());
    QCOMPARE(t.file.count("Select SlideType from Slides where SlideNo=-1"), 1);
    QCOMPARE(t.file.count("Select Suitability from SlideSets where SlideNo=-1"), 0);
    QCOMPARE(t.file.scalar("Select Useable from Slides where SlideNo=-1").toBool(), false);
}

// The figures of a set, to the last digit of the Single each is held in.
void TestSlideData::figuresToTheLastDigit_data() {
    QTest::addColumn<QVariantList>("densities");
    QTest::addColumn<QStringList>("figures"); // Mean, ESD, SD, SuitPC in their general form

    // The mean of 20.01 and 20.02 is 20.015: the sum 40.03 held as a Single is 40.0299988, and its
    // quotient formed in single precision shows as 20.015 and goes up to 20.02 (divided in double
    // precision it would read 20.0149994 and give 20.01).
    QTest::newRow("20.01 and 20.02") << QVariantList{20.01, 20.02} << QStringList{"20.02", "6", "0.01", "0"};
    // Ten two-decimal densities summing to 276.55: mean 27.655 -> 27.66, ESD sqrt(58.263) 7.63.
    QTest::newRow("ten, sum 276.55") << QVariantList{29.92, 39.57, 29.6,  20.73, 28.41,
                                                     11.91, 23.42, 28.75, 25.28, 38.96}
                                     << QStringList{"27.66", "7.63", "8.16", "29.5"};
    QTest::newRow("mean 3: ESD 1.83 not raised") << QVariantList{3, 3} << QStringList{"3", "1.83", "0", "0"};
    QTest::newRow("mean 2: ESD 1.47 raised") << QVariantList{2, 2} << QStringList{"2", "2", "0", "0"};
}

void TestSlideData::figuresToTheLastDigit() {
    QFETCH(QVariantList, densities);
    QFETCH(QStringList, figures);
    const SetFigures f = CalcSetFigures(numbers(densities), true);
    QCOMPARE((QStringList{text::general(f.mean), text::general(f.esd), text::general(f.sd),
                          text::general(f.suitPc)}),
             figures);
    QCOMPARE(text::general(core::EsdFormula(2.0f)), QStringLiteral("1.47"));
    QCOMPARE(text::general(core::EsdFormula(2.5f)), QStringLiteral("1.66"));
}

// The density-type offer: Yes changes the type and the same pass judges the set against the new
// type's limit; after No nothing more is asked in this opening, whatever the mean becomes.
void TestSlideData::windowDensityTypeAnswers() {
    g_InitialCounts = 2;
    g_LowSuitLimit = 1.0;
    g_MediumSuitLimit = 1.0;
    g_HighSuitLimit = 50.0;
    {
        NewSlide t;
        t.driver.answer(ui::Result::Yes);
        t.driver.answer(ui::Result::OK);
        t.driver.onModal("FrmSlideData", [&](QDialog* d) {
            auto* w = static_cast<FrmSlideData*>(d);
            // Densities 40 and 42: mean 41, SD 1.41, ESD sqrt(108.24) 10.4, cv 141/41 3.4.
            for (int i = 0; i < 2; ++i) {
                QVERIFY(typeCell(w, i, ColFields, QStringLiteral("10")));
                QVERIFY(typeCell(w, i, ColFibres, QString::number(200 + 10 * i)));
            }
            QVERIFY(w->optHigh->isChecked());
            QCOMPARE(figureLabels(w), (QStringList{"41", "10.4", "1.41", "3.4% OK"}));
            w->cmdOK->click();
        });
        QCOMPARE(ui::showModal(&t.window), int(QDialog::Accepted));
        const ui::RecordedMessage& offer = t.driver.messages.first();
        QCOMPARE(offer.text, QStringLiteral("The density type for this slide has been set as 'Low' but the "
                                            "mean density is actually greater than 30f/mm².\r\n"
                                            "Do you want to change the slide type to high density?"));
        QCOMPARE(offer.title, QStringLiteral("Slide Data"));
        QCOMPARE(offer.icon, ui::Icon::Question);
        QCOMPARE(offer.buttons, ui::Buttons::YesNo);
        QCOMPARE(offer.def, ui::DefaultButton::First);
        QCOMPARE(t.file.count("Select SlideType from Slides where SlideNo=1"), 2);
        QCOMPARE(t.file.count("Select Suitability from SlideSets where SlideNo=1"), 2);
        QCOMPARE(t.file.scalar("Select Useable from Slides where SlideNo=1").toBool(), true);
    }
    NewSlide t;
    t.driver.answer(ui::Result::No);
    t.driver.onModal("FrmSlideData", [&](QDialog* d) {
        auto* w = static_cast<FrmSlideData*>(d);
        // Mean 20 offers medium; No. Then a mean of 41 would offer high, but nothing is asked.
        for (int i = 0; i < 2; ++i) {
            QVERIFY(typeCell(w, i, ColFields, QStringLiteral("10")));
            QVERIFY(typeCell(w, i, ColFibres, QStringLiteral("100")));
        }
        QCOMPARE(t.driver.messages.size(), 1);
        QVERIFY(typeCell(w, 0, ColFibres, QStringLiteral("200")));
        QVERIFY(typeCell(w, 1, ColFibres, QStringLiteral("210")));
        QCOMPARE(t.driver.messages.size(), 1);
        QVERIFY(w->optLow->isChecked());
        QCOMPARE(figureLabels(w), (QStringList{"41", "10.4", "1.41", "3.4% Unsuitable"}));
        w->cmdCancel->click();
    });
    QCOMPARE(ui::showModal(&t.window), int(QDialog::Rejected));
}

// Close Set, then an edit: the set is incomplete again, but the size counted at Close Set stays the
// one stored, and with no Close Set pending no row is removed.
void TestSlideData::windowEditAfterCloseSet() {
    NewSlide t;
    t.driver.answer(ui::Result::No); // keep the low type
    t.driver.answer(ui::Result::OK);
    t.driver.onModal("FrmSlideData", [&](QDialog* d) {
        auto* w = static_cast<FrmSlideData*>(d);
        typeExampleRows(w, 0, 7);
        w->cmdCloseSet->click();
        QCOMPARE(figureLabels(w), (QStringList{"20.43", "6.09", "1.72", "8.4% OK"}));
        QVERIFY(typeCell(w, 2, ColDateCounted, QStringLiteral("5/6/21")));
        w->Table1->setCurrentIndex(w->Table1->model()->index(3, ColDateCounted)); // figures follow a move
        QCOMPARE(figureLabels(w), (QStringList{"20.43", "  -", "1.72", "Incomplete"}));
        w->cmdOK->click();
    });
    QCOMPARE(ui::showModal(&t.window), int(QDialog::Accepted));
    QCOMPARE(t.file.count("Select InitialCounts from Slides where SlideNo=1"), 7);
    QCOMPARE(t.file.scalar("Select Useable from Slides where SlideNo=1").toBool(), false);
    QCOMPARE(t.file.count("Select count(*) from CountData where SlideNo=1"), 10);
    QCOMPARE(t.file.count("Select Suitability from SlideSets where SlideNo=1"), 1);
    QVERIFY(t.file.scalar("Select ESD from SlideSets where SlideNo=1").isNull());
    QCOMPARE(t.file.scalar("Select Mean from SlideSets where SlideNo=1").toFloat(), 20.43f);

    // Opened again, the unfinished set shows all ten stored rows, its counts first, although its
    // recorded size is 7; completing it rewrites those rows and adds none.
    const QVariantList countNos = [&] {
        QVariantList n;
        auto rs = t.file.database->openRecordset("Select CountNo from CountData order by CountNo",
                                                 db::OpenKind::Snapshot);
        for (; !rs->eof(); rs->moveNext())
            n.append(rs->value(0));
        return n;
    }();
    g_Mode = Mode::Edit;
    Bank bank(t.file, 1, 0);
    FrmSlideData again(Variant::Reference, &bank.slides, &bank.sets);
    QCOMPARE(again.setRowCount(), 10);
    for (int i = 0; i < 7; ++i)
        QCOMPARE(again.ReadGridCell(i, ColDensity).toFloat(), TenDensities[i].toFloat());
    QCOMPARE(again.ReadGridCell(2, ColDateCounted).toString(), QStringLiteral("05/06/2021"));
    QCOMPARE(again.ReadGridCell(7, ColDensity).toString(), QString());
    t.driver.answer(ui::Result::No); // keep the low type
    t.driver.onModal("FrmSlideData", [&](QDialog* d) {
        auto* w = static_cast<FrmSlideData*>(d);
        typeExampleRows(w, 7, 10);
        QCOMPARE(figureLabels(w), (QStringList{"20", "6", "1.76", "8.8% OK"}));
        w->cmdOK->click();
    });
    QCOMPARE(ui::showModal(&again), int(QDialog::Accepted));
    QCOMPARE(t.file.count("Select InitialCounts from Slides where SlideNo=1"), 10);
    QCOMPARE(t.file.count("Select count(*) from CountData where Density is not null"), 10);
    auto rs = t.file.database->openRecordset("Select CountNo from CountData order by CountNo",
                                             db::OpenKind::Snapshot);
    for (const QVariant& n : countNos) {
        QCOMPARE(rs->value(0), n);
        rs->moveNext();
    }
    QVERIFY(rs->eof());
}

// A slide saved with three of ten counts and a half-typed fourth, reopened under a larger
// INITIALCOUNTS, then closed early: every stored row checked after each save.
void TestSlideData::windowIncompleteSetJourney() {
    NewSlide t;
    t.driver.answer(ui::Result::OK);
    t.driver.onModal("FrmSlideData", [&](QDialog* d) {
        auto* w = static_cast<FrmSlideData*>(d);
        typeExampleRows(w, 0, 3);
        QVERIFY(typeCell(w, 3, ColDateCounted, QStringLiteral("7/8/21")));
        QVERIFY(typeCell(w, 3, ColCounter, QStringLiteral("xy")));
        w->cmdOK->click();
    });
    QCOMPARE(ui::showModal(&t.window), int(QDialog::Accepted));
    DataFile& file = t.file;
    auto slide = file.database->openRecordset("Select * from Slides", db::OpenKind::Snapshot);
    QCOMPARE(slide->recordCount(), 1);
    QCOMPARE(slide->value("SlideNo").toInt(), 1);
    QCOMPARE(slide->value("SlideID"), QVariant(QString())); // a blank reference is empty text
    QCOMPARE(slide->value("InitialCounts").toInt(), 10);
    QCOMPARE(slide->value("Useable").toBool(), false);
    QCOMPARE(slide->value("NextSet").toInt(), 1);
    QCOMPARE(slide->value("NextCount").toInt(), 1);
    auto set = file.database->openRecordset("Select * from SlideSets", db::OpenKind::Snapshot);
    QCOMPARE(set->recordCount(), 1);
    QCOMPARE(set->value("Mean").toFloat(), 20.0f); // 20, 22, 18
    QCOMPARE(set->value("SD").toFloat(), 2.0f);
    QVERIFY(set->value("ESD").isNull());
    QVERIFY(set->value("SuitPC").isNull());
    QCOMPARE(set->value("Suitability").toInt(), 1);
    QCOMPARE(file.count("Select count(*) from CountData where SlideNo=1 and SetNo=0"), 10);
    QCOMPARE(file.count("Select count(*) from CountData where SlideNo=1 and DateCounted='2021-08-07' and "
                        "Counter='XY' and Area=0.5 and NoOfFields is null and Density is null"),
             1);
    QCOMPARE(file.count("Select count(*) from CountData where SlideNo=1 and Counter='' and Area=0.5 and "
                        "DateCounted is null and NoOfFields is null and Fibres is null and Density is null"),
             6);

    // Saved again while INITIALCOUNTS is 12: ten rows shown and kept, 12 stored as the set's size.
    g_InitialCounts = 12;
    g_Mode = Mode::Edit;
    {
        Bank bank(file, 1, 0);
        FrmSlideData window(Variant::Reference, &bank.slides, &bank.sets);
        QCOMPARE(window.setRowCount(), 10);
        t.driver.onModal("FrmSlideData", [&](QDialog* d) { static_cast<FrmSlideData*>(d)->cmdOK->click(); });
        QCOMPARE(ui::showModal(&window), int(QDialog::Accepted));
    }
    QCOMPARE(file.count("Select InitialCounts from Slides where SlideNo=1"), 12);
    QCOMPARE(file.count("Select count(*) from CountData where SlideNo=1"), 10);

    // Opened once more: twelve rows, the last two blank; Close Set keeps the three counted rows only.
    Bank bank(file, 1, 0);
    FrmSlideData window(Variant::Reference, &bank.slides, &bank.sets);
    QCOMPARE(window.setRowCount(), 12);
    QCOMPARE(window.ReadGridCell(3, ColCounter).toString(), QStringLiteral("XY"));
    QCOMPARE(window.ReadGridCell(11, ColFibres).toString(), QString());
    QCOMPARE(window.ReadGridCell(11, ColArea).toString(), QStringLiteral("0.5"));
    t.driver.answer(ui::Result::No); // mean 20 on a low slide
    t.driver.onModal("FrmSlideData", [&](QDialog* d) {
        auto* w = static_cast<FrmSlideData*>(d);
        w->cmdCloseSet->click();
        QCOMPARE(figureLabels(w), (QStringList{"20", "6", "2", "10% Unsuitable"}));
        w->cmdOK->click();
    });
    QCOMPARE(ui::showModal(&window), int(QDialog::Accepted));
    QCOMPARE(file.count("Select InitialCounts from Slides where SlideNo=1"), 3);
    QCOMPARE(file.count("Select count(*) from CountData where SlideNo=1"), 3);
    QCOMPARE(file.count("Select count(*) from CountData where SlideNo=1 and Density is null"), 0);
    QCOMPARE(file.scalar("Select SuitPC from SlideSets where SlideNo=1").toFloat(), 10.0f);
    QCOMPARE(file.count("Select Suitability from SlideSets where SlideNo=1"), 0);
    QCOMPARE(file.count("Select NextSlide from Vals"), 2);
}

// A new test slide takes its number from Vals.TestSlideNo; moved to the bank with a blank reference
// (references not required) it keeps all its rows under the next reference number, although bank
// slides with blank references exist.
void TestSlideData::testWindowNumbersAndMovesBlankReference() {
    g_InitialCounts = 2;
    {
        NewTestSlide t;
        t.file.database->execute("UPDATE Vals SET TestSlideNo=-5, NextSlide=7");
        t.file.database->execute("INSERT INTO Slides (SlideNo, SlideID, Rules) VALUES (3, '', 1)");
        t.driver.onModal("FrmTestSlideData", [&](QDialog* d) {
            auto* w = static_cast<FrmSlideData*>(d);
            w->optMedium->click();
            // Densities typed in: 20.01 and 20.02 have the mean 20.02 (see figuresToTheLastDigit).
            QVERIFY(typeCell(w, 0, ColDateCounted, QStringLiteral("1/2/2021")));
            QVERIFY(typeCell(w, 0, ColDensity, QStringLiteral("20.01")));
            QVERIFY(typeCell(w, 1, ColDensity, QStringLiteral("20.02")));
            QCOMPARE(figureLabels(w), (QStringList{"20.02", "6.00", "0.01", "0.0% OK"}));
            w->cmdOK->click();
        });
        QCOMPARE(ui::showModal(&t.window), int(QDialog::Accepted));
        QVERIFY(t.driver.messages.isEmpty());
        QCOMPARE(t.file.count("Select TestSlideNo from Vals"), -6);
        auto slide =
            t.file.database->openRecordset("Select * from Slides where SlideNo=-5", db::OpenKind::Snapshot);
        QCOMPARE(slide->recordCount(), 1);
        QCOMPARE(slide->value("SlideID"), QVariant(QString()));
        QCOMPARE(slide->value("SlideType").toInt(), 1);
        QCOMPARE(slide->value("Rules").toInt(), 1);
        QCOMPARE(slide->value("InitialCounts").toInt(), 2);
        QCOMPARE(slide->value("NextSet").toInt(), 1);
        QCOMPARE(slide->value("NextCount").toInt(), 1);
        QCOMPARE(slide->value("Useable").toBool(), true);
        auto set = t.file.database->openRecordset("Select * from SlideSets where SlideNo=-5",
                                                  db::OpenKind::Snapshot);
        QCOMPARE(set->value("SetNo").toInt(), 0);
        QCOMPARE(text::general(set->value("Mean")), QStringLiteral("20.02"));
        QCOMPARE(text::general(set->value("ESD")), QStringLiteral("6"));
        QCOMPARE(text::general(set->value("SD")), QStringLiteral("0.01"));
        QCOMPARE(text::general(set->value("SuitPC")), QStringLiteral("0"));
        QCOMPARE(set->value("Suitability").toInt(), 2);
        QVERIFY(set->value("Comment").isNull());
        QCOMPARE(t.file.count("Select count(*) from CountData where SlideNo=-5 and SetNo=0"), 2);
        QCOMPARE(
            t.file.count("Select count(*) from CountData where SlideNo=-5 and abs(Density-20.02)<1e-4 and "
                         "Fibres is null and Counter=''"),
            1);

        g_Mode = Mode::Edit;
        t.testSlides.refresh();
        FrmTestSlideData window(&t.testSlides);
        QCOMPARE(window.LblMean->text(), QStringLiteral("20.02"));
        QVERIFY(window.CmdAddToRef->isEnabled());
        t.driver.answer(ui::Result::Yes);
        t.driver.answer(ui::Result::OK);
        t.driver.onModal("FrmTestSlideData",
                         [&](QDialog* d) { static_cast<FrmSlideData*>(d)->CmdAddToRef->click(); });
        QCOMPARE(ui::showModal(&window), int(QDialog::Accepted));
        QCOMPARE(t.driver.messages[0].text, QStringLiteral("Add Slide  to Reference Slides?"));
        QCOMPARE(t.driver.messages[0].title, QStringLiteral("Test Slide"));
        QCOMPARE(t.driver.messages[0].buttons, ui::Buttons::YesNo);
        QCOMPARE(t.driver.messages[1].text,
                 QStringLiteral("Test slide added to Reference Slide Bank as slide no 7"));
        QCOMPARE(t.driver.messages[1].icon, ui::Icon::Information);
        QCOMPARE(t.file.count("Select NextSlide from Vals"), 8);
        QCOMPARE(t.file.count("Select TestSlideNo from Vals"), -6);
        QCOMPARE(t.file.count("Select count(*) from Slides where SlideNo<0"), 0);
        QCOMPARE(t.file.count("Select count(*) from Slides where SlideNo=7 and SlideID='' and SlideType=1 "
                              "and InitialCounts=2 and NextSet=1 and NextCount=1 and Useable<>0"),
                 1);
        QCOMPARE(t.file.count("Select count(*) from SlideSets where SlideNo=7 and SetNo=0 and "
                              "Suitability=2 and Comment is null"),
                 1);
        QCOMPARE(text::general(t.file.scalar("Select Mean from SlideSets where SlideNo=7")),
                 QStringLiteral("20.02"));
        QCOMPARE(t.file.count("Select count(*) from SlideSets where SlideNo<0"), 0);
        QCOMPARE(t.file.count("Select count(*) from CountData where SlideNo=7 and SetNo=0"), 2);
        QCOMPARE(t.file.count("Select count(*) from CountData where SlideNo<0"), 0);
    }
}

// A new test slide moved to the bank straight away never takes a test number. A move that fails
// keeps the reference number it took, stores nothing and leaves the window open for another try.
void TestSlideData::testWindowMovesNewSlideDirectly() {
    g_InitialCounts = 2;
    NewTestSlide t;
    t.file.database->execute("UPDATE Vals SET NextSlide=9, TestSlideNo=NULL");
    t.driver.onModal("FrmTestSlideData", [&](QDialog* d) {
        auto* w = static_cast<FrmSlideData*>(d);
        // Densities 20 and 22: mean 21, SD 1.41, ESD sqrt(38.64) 6.22, cv 141/21 6.7.
        for (int i = 0; i < 2; ++i) {
            QVERIFY(typeCell(w, i, ColFields, QStringLiteral("10")));
            QVERIFY(typeCell(w, i, ColFibres, QString::number(100 + 10 * i)));
        }
        QCOMPARE(figureLabels(w), (QStringList{"21.00", "6.22", "1.41", "6.7% OK"}));
        w->TxtRef->setText(QString(31, QLatin1Char('R'))); // longer than SlideID holds
        t.driver.answer(ui::Result::Yes);
        t.driver.answer(ui::Result::Abort);
        w->CmdAddToRef->click();
        QVERIFY(w->isVisible());
        QCOMPARE(t.driver.messages.size(), 2);
        QCOMPARE(t.driver.messages[1].title, QStringLiteral("Error 3163/68"));
        QCOMPARE(t.file.count("Select NextSlide from Vals"), 10);
        QCOMPARE(t.file.count("Select count(*) from Slides"), 0);
        QCOMPARE(t.file.count("Select count(*) from SlideSets"), 0);
        QCOMPARE(t.file.count("Select count(*) from CountData"), 0);
        w->TxtRef->setText(QStringLiteral("NEW-T"));
        t.driver.answer(ui::Result::Yes);
        t.driver.answer(ui::Result::OK);
        w->CmdAddToRef->click();
    });
    QCOMPARE(ui::showModal(&t.window), int(QDialog::Accepted));
    QCOMPARE(t.driver.messages.last().text,
             QStringLiteral("Test slide added to Reference Slide Bank as slide no 9"));
    QCOMPARE(t.file.count("Select NextSlide from Vals"), 10);
    QVERIFY(t.file.scalar("Select TestSlideNo from Vals").isNull());
    QCOMPARE(t.file.count("Select count(*) from Slides where SlideNo<>9"), 0);
    auto slide =
        t.file.database->openRecordset("Select * from Slides where SlideNo=9", db::OpenKind::Snapshot);
    QCOMPARE(slide->value("SlideID").toString(), QStringLiteral("NEW-T"));
    QCOMPARE(slide->value("SlideType").toInt(), 0);
    QCOMPARE(slide->value("Rules").toInt(), 1);
    QCOMPARE(slide->value("InitialCounts").toInt(), 2);
    QCOMPARE(slide->value("NextSet").toInt(), 1);
    QCOMPARE(slide->value("NextCount").toInt(), 1);
    QCOMPARE(slide->value("Useable").toBool(), true);
    QVERIFY(slide->value("Comment").isNull());
    auto set =
        t.file.database->openRecordset("Select * from SlideSets where SlideNo=9", db::OpenKind::Snapshot);
    QCOMPARE(set->recordCount(), 1);
    QCOMPARE(set->value("SetNo").toInt(), 0);
    QCOMPARE((QStringList{text::general(set->value("Mean")), text::general(set->value("ESD")),
                          text::general(set->value("SD")), text::general(set->value("SuitPC"))}),
             (QStringList{"21", "6.22", "1.41", "6.7"}));
    QCOMPARE(set->value("Suitability").toInt(), 2);
    QCOMPARE(t.file.count("Select count(*) from CountData where SlideNo=9 and SetNo=0 and Area=0.5 and "
                          "NoOfFields=10 and Counter='' and DateCounted is null"),
             2);
    QCOMPARE(t.file.count("Select count(*) from CountData where SlideNo<>9"), 0);
    QCOMPARE(t.testSlides.recordset()->recordCount(), 0);
}

// OK on a stored test slide stores it in place: its counts back into their own rows, the setting
// in force as its set size, the set comment left as it is, no number taken.
void TestSlideData::testWindowSavesInPlace() {
    DataFile file;
    file.database->execute(
        "INSERT INTO Slides (SlideNo, SlideID, SlideType, Rules, InitialCounts, NextSet, NextCount, "
        "Useable, Comment) VALUES (-3, 'T3', 1, 2, 3, 1, 1, 0, 'slide note')");
    file.database->execute("INSERT INTO SlideSets (SlideNo, SetNo, Mean, SD, Suitability, Comment) "
                           "VALUES (-3, 0, 21, 1.41, 1, 'set note')");
    for (int i = 0; i < 2; ++i) {
        file.database->execute(
            "INSERT INTO CountData (SlideNo, SetNo, DateCounted, Counter, Area, NoOfFields, Fibres, Density) "
            "VALUES (-3, 0, '2021-01-02', 'AB', 0.5, 10, ?, ?)",
            {100 + 10 * i, 20 + 2 * i});
        file.database->execute("INSERT INTO CountData (SlideNo, SetNo, Density) VALUES (-4, 0, 9)");
    }
    g_InitialCounts = 4;
    grid::DataControl testSlides;
    listStoredTestSlides(file, testSlides);
    ui::TestDriver driver;
    FrmTestSlideData window(&testSlides);
    QCOMPARE(window.setRowCount(), 3);
    QCOMPARE(figureLabels(&window), (QStringList{"21", "  -", "1.41", "Incomplete"}));
    driver.onModal("FrmTestSlideData", [&](QDialog* d) {
        auto* w = static_cast<FrmSlideData*>(d);
        // Densities 20, 22 and 21: mean 21, SD 1, ESD sqrt(38.64) 6.22, cv 100/21 4.8.
        QVERIFY(typeCell(w, 2, ColFields, QStringLiteral("10")));
        QVERIFY(typeCell(w, 2, ColFibres, QStringLiteral("105")));
        QCOMPARE(figureLabels(w), (QStringList{"21.00", "6.22", "1.00", "4.8% OK"}));
        w->cmdOK->click();
    });
    QCOMPARE(ui::showModal(&window), int(QDialog::Accepted));
    QVERIFY(driver.messages.isEmpty());
    QCOMPARE(g_SlideNo, -3);
    QCOMPARE(testSlides.recordset()->value("SlideNo").toInt(), -3);
    QCOMPARE(file.count("Select count(*) from Vals where NextSlide is null and TestSlideNo is null"), 1);
    QCOMPARE(file.count("Select count(*) from Slides where SlideNo=-3 and SlideID='T3' and SlideType=1 and "
                        "Rules=2 and InitialCounts=4 and NextSet=1 and NextCount=1 and Useable<>0 and "
                        "Comment='slide note'"),
             1);
    auto set =
        file.database->openRecordset("Select * from SlideSets where SlideNo=-3", db::OpenKind::Snapshot);
    QCOMPARE((QStringList{text::general(set->value("Mean")), text::general(set->value("ESD")),
                          text::general(set->value("SD")), text::general(set->value("SuitPC"))}),
             (QStringList{"21", "6.22", "1", "4.8"}));
    QCOMPARE(set->value("Suitability").toInt(), 2);
    QCOMPARE(set->value("Comment").toString(), QStringLiteral("set note"));
    auto counts = file.database->openRecordset(
        "Select CountNo, Density, Counter from CountData where SlideNo=-3 order by CountNo",
        db::OpenKind::Snapshot);
    QCOMPARE(counts->recordCount(), 3);
    const QList<int> countNos{1, 3, 5};
    const QList<float> densities{20, 22, 21};
    for (int i = 0; i < 3; ++i, counts->moveNext()) {
        QCOMPARE(counts->value("CountNo").toInt(), countNos[i]);
        QCOMPARE(counts->value("Density").toFloat(), densities[i]);
    }
    QCOMPARE(file.count("Select count(*) from CountData where SlideNo=-4 and Density=9"), 2);
}

// A stored test slide that has no set row yet (nor counts) is saved with a new set 0 row and its
// counts, instead of failing for want of a set row to edit.
void TestSlideData::testWindowGivesSetlessSlideItsSet() {
    DataFile file;
    file.database->execute(
        "INSERT INTO Slides (SlideNo, SlideID, SlideType, Rules, InitialCounts, NextSet, NextCount, "
        "Useable) VALUES (-2, 'T2', 0, 1, 2, 1, 1, 0)");
    file.database->execute("INSERT INTO SlideSets (SlideNo, SetNo, Mean, Suitability) VALUES (-1, 0, 5, 1)");
    g_InitialCounts = 2;
    grid::DataControl testSlides;
    listStoredTestSlides(file, testSlides);
    ui::TestDriver driver;
    FrmTestSlideData window(&testSlides);
    QCOMPARE(window.setRowCount(), 2);
    driver.onModal("FrmTestSlideData", [&](QDialog* d) {
        auto* w = static_cast<FrmSlideData*>(d);
        // Densities 20 and 22: mean 21, SD 1.41, ESD sqrt(38.64) 6.22, cv 141/21 6.7.
        for (int i = 0; i < 2; ++i) {
            QVERIFY(typeCell(w, i, ColFields, QStringLiteral("10")));
            QVERIFY(typeCell(w, i, ColFibres, QString::number(100 + 10 * i)));
        }
        w->cmdOK->click();
    });
    QCOMPARE(ui::showModal(&window), int(QDialog::Accepted));
    QVERIFY(driver.messages.isEmpty());
    auto set =
        file.database->openRecordset("Select * from SlideSets where SlideNo=-2", db::OpenKind::Snapshot);
    QCOMPARE(set->recordCount(), 1);
    QCOMPARE(set->value("SetNo").toInt(), 0);
    QCOMPARE((QStringList{text::general(set->value("Mean")), text::general(set->value("ESD")),
                          text::general(set->value("SD")), text::general(set->value("SuitPC"))}),
             (QStringList{"21", "6.22", "1.41", "6.7"}));
    QCOMPARE(set->value("Suitability").toInt(), 2);
    QCOMPARE(file.count("Select count(*) from CountData where SlideNo=-2 and SetNo=0 and NoOfFields=10"), 2);
    QCOMPARE(file.count("Select count(*) from Slides where SlideNo=-2 and Useable<>0"), 1);
    QCOMPARE(file.count("Select count(*) from SlideSets where SlideNo=-1 and Mean=5"), 1);
}

// Add to Reference Slides with a refused entry still open in a cell: the cell's message, and
// neither the question nor a reference number. The slide then saved by OK, with the cell
// corrected to an unsuitable set, stays a test slide.
void TestSlideData::testWindowAddToRefSettlesOpenCell() {
    g_InitialCounts = 2;
    NewTestSlide t;
    t.file.database->execute("UPDATE Vals SET NextSlide=9");
    t.driver.onModal("FrmTestSlideData", [&](QDialog* d) {
        auto* w = static_cast<FrmSlideData*>(d);
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        for (int i = 0; i < 2; ++i) {
            QVERIFY(typeCell(w, i, ColFields, QStringLiteral("10")));
            QVERIFY(typeCell(w, i, ColFibres, QString::number(100 + 10 * i)));
        }
        QVERIFY(w->CmdAddToRef->isEnabled());
        grid::DataGrid* g = w->Table1;
        g->setCurrentIndex(g->model()->index(0, ColFibres));
        g->editCurrentCell();
        QVERIFY(g->editActive());
        g->setText(QStringLiteral("1OO"));
        t.driver.answer(ui::Result::OK);
        QTest::mouseClick(w->CmdAddToRef, Qt::LeftButton);
        QCoreApplication::processEvents();
        QVERIFY(w->isVisible());
        QVERIFY(g->editActive());
        QCOMPARE(t.driver.messages.size(), 1);
        QCOMPARE(t.driver.messages.first().text, QStringLiteral("Entry must be numeric"));
        QCOMPARE(t.file.count("Select NextSlide from Vals"), 9);
        // Densities 60 and 22: cv far above the limit.
        g->setText(QStringLiteral("300"));
        QTest::mouseClick(w->cmdOK, Qt::LeftButton);
    });
    QCOMPARE(ui::showModal(&t.window), int(QDialog::Accepted));
    QCOMPARE(t.driver.messages.size(), 1);
    QCOMPARE(t.file.count("Select NextSlide from Vals"), 9);
    QCOMPARE(t.file.count("Select count(*) from Slides where SlideNo=-1 and Useable=0"), 1);
    QCOMPARE(t.file.count("Select count(*) from SlideSets where SlideNo=-1 and Suitability=0"), 1);
    QCOMPARE(t.file.count("Select count(*) from CountData where SlideNo=-1"), 2);
    QCOMPARE(t.file.count("Select count(*) from Slides where SlideNo>0"), 0);
}

// Two copies of the program have one slide's initial set open, each on a connection of its own. What
// one copy saved is never written over by the other: the later OK stores nothing, says so, shows the set
// as the file holds it, puts back what was typed where the first copy changed nothing and lists the rest.
// Close Set is one of those saves.
void TestSlideData::windowSavesNothingOverAnotherCopysSave() {
    g_InitialCounts = 4;
    DataFile file;
    for (int slide : {6, 7}) {
        file.database->execute(
            "INSERT INTO Slides (SlideNo, SlideID, SlideType, Rules, InitialCounts, Useable) "
            "VALUES (?, ?, 1, 1, 4, 0)",
            {slide, QStringLiteral("R%1").arg(slide)});
        file.database->execute("INSERT INTO SlideSets (SlideNo, SetNo, Mean, SD, Suitability) "
                               "VALUES (?, 0, 21, 1.41, 1)",
                               {slide});
        for (int fibres : {100, 110})
            file.database->execute(
                "INSERT INTO CountData (SlideNo, SetNo, Area, NoOfFields, Fibres, Density, "
                "Counter) VALUES (?, 0, 0.5, 10, ?, ?, 'AB')",
                {slide, fibres, fibres / 5});
    }
    const auto countsOf = [&](int slide) {
        QStringList fibres;
        auto rs = file.database->openRecordset(
            "Select Fibres from CountData where SlideNo=? and Fibres is not null order by CountNo",
            db::OpenKind::Snapshot, {slide});
        for (; !rs->eof(); rs->moveNext())
            fibres << rs->value(0).toString();
        return fibres;
    };
    g_Mode = Mode::Edit;
    ui::TestDriver driver;
    const auto openWindow = [](Bank& bank) {
        auto w = std::make_unique<FrmSlideData>(Variant::Reference, &bank.slides, &bank.sets);
        w->show();
        return w;
    };
    // The user turns to a window before typing into it.
    const auto typeInto = [](FrmSlideData* w, int row, const QString& fibres) {
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        QVERIFY(typeCell(w, row, ColFields, QStringLiteral("10")));
        QVERIFY(typeCell(w, row, ColFibres, fibres));
    };

    // Slide 6: B types row 4; A types row 3 and saves first.
    {
        Bank bankA(file, 6, 0);
        Bank bankB(file.path, db::Database::open(file.path), 6, 0);
        auto a = openWindow(bankA);
        auto b = openWindow(bankB);
        typeInto(b.get(), 3, QStringLiteral("120"));
        typeInto(a.get(), 2, QStringLiteral("90"));
        QVERIFY(a->cmdOK_Click());
        QCOMPARE(countsOf(6), (QStringList{"100", "110", "90"}));

        driver.answer(ui::Result::OK);
        QVERIFY(!b->cmdOK_Click());
        QVERIFY(b->isVisible());
        QCOMPARE(driver.messages.size(), 1);
        const QString said = driver.messages[0].text;
        QVERIFY2(
            said.startsWith(QStringLiteral("Another copy of Lumeno 3 has saved into this slide since this "
                                           "window read it. Nothing was saved.")),
            qPrintable(said));
        QVERIFY2(said.contains(QStringLiteral("with what you typed where the other copy changed nothing")),
                 qPrintable(said));
        QVERIFY(!said.contains(QStringLiteral("Row ")));
        QCOMPARE(countsOf(6), (QStringList{"100", "110", "90"}));
        QCOMPARE(b->ReadGridCell(2, ColFibres).toString(), QStringLiteral("90"));
        QCOMPARE(b->ReadGridCell(3, ColFibres).toString(), QStringLiteral("120"));
        QCOMPARE(figureLabels(b.get()), (QStringList{"21", "6.22", "2.58", "12.3% Unsuitable"}));

        // Looked at again, the set is saved with both copies' rows.
        QVERIFY(b->cmdOK_Click());
        QCOMPARE(countsOf(6), (QStringList{"100", "110", "90", "120"}));
        QCOMPARE(file.count("Select Suitability from SlideSets where SlideNo=6"), 0);
    }

    // Slide 7: B types row 3 and closes the set early; A types row 3 and saves first.
    driver.clearRecord();
    {
        Bank bankA(file, 7, 0);
        Bank bankB(file.path, db::Database::open(file.path), 7, 0);
        auto a = openWindow(bankA);
        auto b = openWindow(bankB);
        typeInto(b.get(), 2, QStringLiteral("95"));
        b->cmdCloseSet->click();
        QVERIFY(figureLabels(b.get()).last() != QStringLiteral("Incomplete"));
        typeInto(a.get(), 2, QStringLiteral("90"));
        QVERIFY(a->cmdOK_Click());

        driver.answer(ui::Result::OK);
        QVERIFY(!b->cmdOK_Click());
        const QString said = driver.messages.last().text;
        QVERIFY2(
            said.endsWith(QStringLiteral("What you typed where the other copy saved:\r\n    Row 3: graticule "
                                         "area 0.5, fields 10, fibres 95")),
            qPrintable(said));
        QCOMPARE(countsOf(7), (QStringList{"100", "110", "90"}));
        QCOMPARE(file.count("Select Suitability from SlideSets where SlideNo=7"), 1);
        QCOMPARE(b->ReadGridCell(2, ColFibres).toString(), QStringLiteral("90"));
        QCOMPARE(figureLabels(b.get()).last(), QStringLiteral("Incomplete"));
        b->cmdCancel->click();
    }

    // Slide 6, complete now: both edit the set's comment, A saves first.
    driver.clearRecord();
    {
        Bank bankA(file, 6, 0);
        Bank bankB(file.path, db::Database::open(file.path), 6, 0);
        auto a = openWindow(bankA);
        auto b = openWindow(bankB);
        QVERIFY(!b->Table1->allowUpdate());
        for (auto* w : {a.get(), b.get()}) {
            const QString note = w == a.get() ? QStringLiteral("A's note") : QStringLiteral("B's note");
            driver.onModal("FrmComments", [note](QDialog* d) {
                auto* editor = static_cast<FrmComments*>(d);
                editor->txtComment->setPlainText(note);
                editor->cmdOK->click();
            });
            w->CmdComment->click();
        }
        QVERIFY(a->cmdOK_Click());
        driver.answer(ui::Result::OK);
        QVERIFY(!b->cmdOK_Click());
        const QString said = driver.messages.last().text;
        QVERIFY2(said.endsWith(
                     QStringLiteral("What you typed where the other copy saved:\r\n    Comment: B's note")),
                 qPrintable(said));
        QCOMPARE(file.scalar("Select Comment from SlideSets where SlideNo=6").toString(),
                 QStringLiteral("A's note"));
        QCOMPARE(b->txtComment->toPlainText(), QStringLiteral("A's note"));
    }
}

// The set's size changed by another copy while a window has the set open: the first OK stores nothing;
// the second stores the size the file now holds, not this copy's setting, and no empty count for a
// row the other copy left without one. Each copy is a window on a connection of its own.
void TestSlideData::windowSavesTheSizeAnotherCopyLeft() {
    DataFile file;
    // Slide 8: size 3 after a Close Set undone by an edit, five counts held, the last two unfinished.
    // Slide 9: size 3, two counts and a blank row.
    file.database->execute("INSERT INTO Slides (SlideNo, SlideID, SlideType, Rules, InitialCounts, Useable) "
                           "VALUES (8, 'R8', 1, 1, 3, 0), (9, 'R9', 1, 1, 3, 0)");
    file.database->execute("INSERT INTO SlideSets (SlideNo, SetNo, Mean, SD, Suitability) "
                           "VALUES (8, 0, 20, 2, 1), (9, 0, 21, 1.41, 1)");
    for (const QVariantList& count :
         {QVariantList{8, 10, 100}, QVariantList{8, 10, 110}, QVariantList{8, 10, 90},
          QVariantList{8, 10, QVariant()}, QVariantList{8, QVariant(), QVariant()}, QVariantList{9, 10, 100},
          QVariantList{9, 10, 110}, QVariantList{9, QVariant(), QVariant()}}) {
        const QVariant density = count[2].isNull() ? QVariant() : QVariant(count[2].toDouble() / 5);
        file.database->execute("INSERT INTO CountData (SlideNo, SetNo, Area, NoOfFields, Fibres, Density, "
                               "Counter) VALUES (?, 0, 0.5, ?, ?, ?, '')",
                               {count[0], count[1], count[2], density});
    }
    const auto countsOf = [&](int slide) {
        return file.count("Select count(*) from CountData where SlideNo=?", {slide});
    };
    const auto sizeOf = [&](int slide) {
        return file.count("Select InitialCounts from Slides where SlideNo=?", {slide});
    };
    g_Mode = Mode::Edit;
    ui::TestDriver driver;
    const auto openWindow = [](Bank& bank) {
        auto w = std::make_unique<FrmSlideData>(Variant::Reference, &bank.slides, &bank.sets);
        w->show();
        w->activateWindow();
        [&] { QVERIFY(QTest::qWaitForWindowActive(w.get())); }();
        return w;
    };
    // B's first OK is refused with what it typed put back; the second saves.
    const auto saveTwice = [&](FrmSlideData* b) {
        b->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(b));
        driver.answer(ui::Result::OK);
        QVERIFY(!b->cmdOK_Click());
        QVERIFY2(driver.messages.last().text.contains(
                     QStringLiteral("Nothing was saved.\r\nThe window now shows the slide as the data file "
                                    "holds it, with what you typed where the other copy changed nothing.")),
                 qPrintable(driver.messages.last().text));
        QCOMPARE(b->ReadGridCell(1, ColDateCounted).toString(), QStringLiteral("1/2/21"));
        const qsizetype shown = driver.messages.size();
        QVERIFY(b->cmdOK_Click());
        QCOMPARE(driver.messages.size(), shown);
    };

    // Slide 8: A completes a fourth count and closes the set, then edits the fifth row, so that the set
    // stays open with the size counted at Close Set.
    {
        g_InitialCounts = 10;
        Bank bankA(file, 8, 0);
        Bank bankB(file.path, db::Database::open(file.path), 8, 0);
        auto b = openWindow(bankB);
        QCOMPARE(b->setRowCount(), 5);
        QVERIFY(typeCell(b.get(), 1, ColDateCounted, QStringLiteral("1/2/21")));
        auto a = openWindow(bankA);
        QVERIFY(typeCell(a.get(), 3, ColFibres, QStringLiteral("105")));
        a->cmdCloseSet->click();
        QVERIFY(figureLabels(a.get()).last() != QStringLiteral("Incomplete"));
        QVERIFY(typeCell(a.get(), 4, ColCounter, QStringLiteral("AB")));
        a->Table1->setCurrentIndex(a->Table1->model()->index(0, ColDateCounted));
        QCOMPARE(figureLabels(a.get()).last(), QStringLiteral("Incomplete"));
        QVERIFY(a->cmdOK_Click());
        QCOMPARE(sizeOf(8), 4);
        QCOMPARE(countsOf(8), 5);

        saveTwice(b.get());
        QCOMPARE(sizeOf(8), 4);
        QCOMPARE(countsOf(8), 5);
        QCOMPARE(file.count("Select count(*) from CountData where SlideNo=8 and Density is not null"), 4);
        QCOMPARE(file.count("Select count(*) from CountData where SlideNo=8 and DateCounted='2021-02-01'"),
                 1);
        QCOMPARE(file.count("Select Suitability from SlideSets where SlideNo=8"), 1);
    }

    // Slide 9: A, started with INITIALCOUNTS 4, saves the three rows it shows, and the size becomes 4;
    // B was started with 3.
    {
        Bank bankA(file, 9, 0);
        Bank bankB(file.path, db::Database::open(file.path), 9, 0);
        g_InitialCounts = 3;
        auto b = openWindow(bankB);
        QVERIFY(typeCell(b.get(), 1, ColDateCounted, QStringLiteral("1/2/21")));
        g_InitialCounts = 4;
        auto a = openWindow(bankA);
        QCOMPARE(a->setRowCount(), 3);
        QVERIFY(typeCell(a.get(), 2, ColCounter, QStringLiteral("AB")));
        QVERIFY(a->cmdOK_Click());
        QCOMPARE(sizeOf(9), 4);
        QCOMPARE(countsOf(9), 3);

        g_InitialCounts = 3;
        saveTwice(b.get());
        QCOMPARE(b->setRowCount(), 4);
        QCOMPARE(sizeOf(9), 4);
        QCOMPARE(countsOf(9), 3);
        QCOMPARE(file.count("Select count(*) from CountData where SlideNo=9 and Counter='AB'"), 1);
        QCOMPARE(file.count("Select count(*) from CountData where SlideNo=9 and DateCounted='2021-02-01'"),
                 1);
    }
}

// Both set windows show every row of the initial set without scrolling, every column without scrolling,
// and keep their grid off the window's edges (run under QT_SCALE_FACTOR=1.25 as well).
void TestSlideData::setWindowsShowTheInitialSetWithinMargins() {
    for (const bool isTest : {false, true}) {
        std::optional<NewSlide> reference;
        std::optional<NewTestSlide> test;
        if (isTest)
            test.emplace();
        else
            reference.emplace();
        FrmSlideData* w = isTest ? static_cast<FrmSlideData*>(&test->window) : &reference->window;
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        grid::DataGrid* g = w->Table1;
        QCOMPARE(g->rowCount(), g_InitialCounts);
        const int lastRowBottom = g->rowViewportPosition(g->rowCount() - 1) + g->rowHeight(g->rowCount() - 1);
        QVERIFY2(
            lastRowBottom <= g->viewport()->height(),
            qPrintable(
                w->objectName() +
                QStringLiteral(": rows end at %1 of %2").arg(lastRowBottom).arg(g->viewport()->height())));
        QCOMPARE(g->verticalScrollBar()->maximum(), 0);
        QCOMPARE(g->horizontalScrollBar()->maximum(), 0);
        const int margin = w->layout()->contentsMargins().left();
        QVERIFY(margin >= 6);
        QVERIFY2(w->rect().adjusted(margin, margin, -margin, -margin).contains(g->geometry()),
                 qPrintable(w->objectName()));
    }
}

QTEST_MAIN(TestSlideData)
#include "test_slidedata.moc"

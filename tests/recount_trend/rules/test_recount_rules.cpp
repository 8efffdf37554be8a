// The recount limits and verdict, and the grade of a scheme count.

#include "core/rules/RecountLimits.h"
#include "core/rules/SchemeGrade.h"
#include "platform/errors/AppError.h"

#include <QtTest>
#include <cmath>

using namespace core;

// The table-driven tests pair a _data method, which fills the rows, with the slot of the same
// name, which QtTest runs once per row. Fibre counts go through CalcConfidenceLimits alone, then
// through CalcRecountLimits, which takes the four entries as text, and the resulting triple is
// what IsWithinLimits judges. The grading tests are separate and feed GradeSchemeCount a reference
// and a density. Nothing is shared between tests, so they can run in any order.
class TestRecountRules : public QObject {
    Q_OBJECT

private slots:
    void limits_data();
    void limits();
    void limitsFollowTheRoots();
    void recountValues_data();
    void recountValues();
    void recountErrors_data();
    void recountErrors();
    void verdictIncludesTheLimits();

    void grade_data();
    void grade();
    void gradeOfNegativeReference();
    void gradedSchemeByExactName();
};

void TestRecountRules::limits_data() {
    QTest::addColumn<float>("fibres");
    QTest::addColumn<float>("lower");
    QTest::addColumn<float>("upper");
    // The float parameters convert literals such as 6 or 0 before they are streamed. QtTest checks
    // the streamed type against the column type, so a bare int or double would not fit a float
    // column.
    auto row = [](float n, float lower, float upper) {
        QTest::addRow("%g", double(n)) << n << lower << upper;
    };
    // With an expected 0 the comparison leaves no room: the lower limit must be exactly 0 here.
    row(0, 0, 3.8f);
    row(0.05f, 0.05f, 3.99f);
    row(0.08f, 0.08f, 4.06f); // below 0.1 the lower walk takes no step
    row(0.5f, 0.09f, 4.98f);  // the lower walk runs out below 0.1
    row(1, 0.12f, 6);
    row(2, 0.4f, 7.92f);
    row(5, 1.65f, 13.25f);
    row(10, 4.32f, 21.64f);
    row(20, 10.34f, 37.87f);
    row(50, 29.65f, 85.64f);
    row(100, 62.59f, 164.72f);
    row(150, 95.71f, 243.67f);
    row(200, 128.88f, 322.59f);
    // The lowest point of g halfway between two whole steps: a tie at the first fine step.
    row(197.5f, 127.22f, 318.65f);
    row(630.5f, 414.8f, 1001.76f);
    row(800, 527.41f, 1269.15f);
    // Above 800 fibres: the roots.
    row(805, 530.74f, 1277.04f);
    row(1968, 1303.48f, 3111.62f);
    row(2000, 1324.74f, 3162.1f);
}

void TestRecountRules::limits() {
    QFETCH(float, fibres);
    QFETCH(float, lower);
    QFETCH(float, upper);
    const ConfidenceLimits limits = CalcConfidenceLimits(fibres);
    // QCOMPARE on floats is relative, about one part in 100000. At 3162.1 that accepts a
    // difference of about 0.03, so the tighter check for large counts is the one in
    // limitsFollowTheRoots.
    QCOMPARE(limits.lower, lower);
    QCOMPARE(limits.upper, upper);
}

// The walk lands within a step or two of the roots up to 800 fibres; beyond it the limits are the
// roots rounded.
void TestRecountRules::limitsFollowTheRoots() {
    // Covers 1 to 2000 fibres in steps of a half, which a float holds exactly, so the roots below
    // are computed from the same n that the function receives.
    for (int half = 2; half <= 4000; ++half) {
        const float n = half / 2.0f;
        const ConfidenceLimits limits = CalcConfidenceLimits(n);
        const double b1 = 2.0 * n + 6.39, b2 = 2.0 * n + 3.36;
        // The smaller root of 0.745x² - b1·x + n² = 0. For n = 100, b1 is 206.39 and the root is
        // about 62.60, where the walk gives 62.59.
        const double lower = (b1 - std::sqrt(b1 * b1 - 4 * 0.745 * n * n)) / (2 * 0.745);
        // The larger root of 0.866x² - b2·x + n² = 0. For n = 100, b2 is 203.36 and the root is
        // about 164.73.
        const double upper = (b2 + std::sqrt(b2 * b2 - 4 * 0.866 * n * n)) / (2 * 0.866);
        // The limits have two decimals, so 0.015 allows one and a half steps of the walk, while
        // 0.0051 allows the half step that rounding can cost plus a little for float storage.
        const double tolerance = n <= 800 ? 0.015 : 0.0051;
        QVERIFY2(std::fabs(limits.lower - lower) <= tolerance, qPrintable(QString::number(n)));
        QVERIFY2(std::fabs(limits.upper - upper) <= tolerance, qPrintable(QString::number(n)));
    }
}

void TestRecountRules::recountValues_data() {
    QTest::addColumn<QStringList>("entries"); // fibres1, fields1, fibres2, fields2
    QTest::addColumn<float>("norm");
    QTest::addColumn<float>("lower");
    QTest::addColumn<float>("upper");
    // 37 fibres in 50 fields become 37 × 100 / 50 = 74 over the original 100 fields. The limits
    // come from the original 50 fibres alone.
    QTest::newRow("normalised to the original fields")
        << QStringList{"50", "100", "37", "50"} << 74.0f << 29.65f << 85.64f;
    // 12.25 lies halfway between two tenths and goes up to 12.3.
    QTest::newRow("equal fields: recount to one decimal")
        << QStringList{"20", "100", "12.25", "100"} << 12.3f << 10.34f << 37.87f;
    QTest::newRow("no original fibres") << QStringList{"0", "100", "3", "100"} << 3.0f << 0.0f << 3.8f;
    // 2.5 fields become 2 and 3.5 become 4, so the result is 10 × 2 / 4 = 5. Unrounded fields
    // would give 7.1, and rounding halves up would give 7.5.
    QTest::newRow("fields halves to even")
        << QStringList{"10", "2.5", "10", "3.5"} << 5.0f << 4.32f << 21.64f;
}

void TestRecountRules::recountValues() {
    QFETCH(QStringList, entries);
    QFETCH(float, norm);
    QFETCH(float, lower);
    QFETCH(float, upper);
    const RecountValues values = CalcRecountLimits(entries[0], entries[1], entries[2], entries[3]);
    QCOMPARE(values.normFibres, norm);
    QCOMPARE(values.lowerCL, lower);
    QCOMPARE(values.upperCL, upper);
}

void TestRecountRules::recountErrors_data() {
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<int>("number");
    QTest::newRow("recount fields 0") << QStringList{"10", "100", "5", "0"} << int(err::DivisionByZero);
    // 40000 is above 32767, the largest signed 16-bit value, so the entry is refused and not
    // wrapped to a negative number.
    QTest::newRow("fields beyond 16 bits") << QStringList{"10", "40000", "5", "100"} << int(err::Overflow);
}

void TestRecountRules::recountErrors() {
    QFETCH(QStringList, entries);
    QFETCH(int, number);
    try {
        CalcRecountLimits(entries[0], entries[1], entries[2], entries[3]);
        QFAIL("no error");
    } catch (const err::AppError& e) {
        QCOMPARE(e.number(), number);
    }
}

void TestRecountRules::verdictIncludesTheLimits() {
    // The values are the normalised count, the lower limit and the upper limit. A count equal to a
    // limit is within; 85.7 and 29.6 are the nearest one-decimal counts outside.
    QVERIFY(IsWithinLimits({85.64f, 29.65f, 85.64f}));
    QVERIFY(IsWithinLimits({29.65f, 29.65f, 85.64f}));
    QVERIFY(!IsWithinLimits({85.7f, 29.65f, 85.64f}));
    QVERIFY(!IsWithinLimits({29.6f, 29.65f, 85.64f}));
}

void TestRecountRules::grade_data() {
    QTest::addColumn<float>("ref");
    QTest::addColumn<float>("density");
    QTest::addColumn<QString>("grade");
    auto row = [](float ref, float density, const char* grade) {
        QTest::addRow("R %g D %g", double(ref), double(density))
            << ref << density << QString::fromLatin1(grade);
    };
    // For a reference R above 63.7 the bands are ratios: A from 0.65R to 1.55R, B from 0.5R to 2R,
    // C beyond. The ends belong to the better grade.
    for (float d : {65.0f, 155.0f, 100.0f})
        row(100, d, "A");
    for (float d : {64.99f, 155.01f, 50.0f, 200.0f})
        row(100, d, "B");
    for (float d : {49.99f, 200.01f})
        row(100, d, "C");
    row(64, 41.6f, "A");
    row(64, 99.2f, "A");
    row(64, 32, "B");
    row(64, 128, "B");
    row(64, 31.99f, "C");
    row(25, 20, "A");
    row(25, 10, "B");
    row(25, 60, "B");
    row(25, 70, "C");
    // Up to 63.7 the bands are built on the square root of the reference. For 25 the root is 5, so
    // A runs from (5 - 1.57)² = 11.7649 to (5 + 1.96)² = 48.4416, and B from (5 - 2.34)² = 7.0756
    // to (5 + 3.3)² = 68.89.
    row(25, 11.7649f, "A");
    row(25, 48.4416f, "A");
    row(25, 7.0757f, "B");
    row(25, 68.89f, "B");
    row(25, 7.075f, "C");
    row(25, 68.9f, "C");
    // 63.7 itself takes the square-root bands (A 41.1038 to 98.828), a hair above it the ratio bands
    // (A 41.405 to 98.735).
    row(63.7f, 41.2f, "A");
    row(63.70001f, 41.2f, "B");
    row(63.7f, 98.8f, "A");
    row(63.70001f, 98.8f, "B");
    row(0, 0, "A");
    row(0, 3.85f, "B");
    row(0, 10.9f, "C");
    // The root of 1 is below 1.57, so the lower A limit must stop at 0. Squaring the negative
    // difference would give 0.3249 and wrongly shut out a density of 0. The row for 2.4 checks the
    // same just under the point where the difference turns positive.
    row(1, 0, "A");
    row(1, 18.49f, "B");
    row(2.4f, 0, "A");
}

void TestRecountRules::grade() {
    QFETCH(float, ref);
    QFETCH(float, density);
    QFETCH(QString, grade);
    QCOMPARE(core::gradeLetter(GradeSchemeCount(ref, density)), grade);
}

void TestRecountRules::gradeOfNegativeReference() {
    try {
        // A reference of 0 is graded, as the table shows, but a negative one has no square root
        // and must raise an error instead of yielding a grade.
        GradeSchemeCount(-1, 5);
        QFAIL("no error");
    } catch (const err::AppError& e) {
        QCOMPARE(e.number(), int(err::InvalidProcedureCall));
    }
}

void TestRecountRules::gradedSchemeByExactName() {
    QVERIFY(IsGradedScheme(QStringLiteral("RICE")));
    // Neither case folding nor trimming may creep into the match, and an empty name is not a
    // graded scheme.
    for (const char* name : {"Rice", "rice", " RICE", "RICE ", "RICE2", ""})
        QVERIFY2(!IsGradedScheme(QString::fromLatin1(name)), name);
}

QTEST_GUILESS_MAIN(TestRecountRules)
#include "test_recount_rules.moc"

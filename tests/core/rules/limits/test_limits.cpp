// Judging PVs, rolling means and four-month percentages against the limit values, and the colours
// of the results.

#include "core/rules/Limits.h"
#include "core/windows/LimitColours.h"
#include "platform/ui/Palette.h"

#include <QtTest>

using core::LimitKind;
using core::LimitResult;

Q_DECLARE_METATYPE(LimitResult)
Q_DECLARE_METATYPE(LimitKind)

class TestLimits : public QObject {
    Q_OBJECT

private slots:
    void classify_data();
    void classify();
    void classifyText_data();
    void classifyText();
    void pvPercent_data();
    void pvPercent();
    void storedValuesAndColours();
};

// The tests are strict, so a value equal to a limit isn't beyond it: 2.5 passes the action limit
// of 2.5 but is over the warning limit of 2, which makes it a warning.
void TestLimits::classify_data() {
    QTest::addColumn<QStringList>("limits"); // UPVL, LPVL, UPVWL, LPVWL, MML, MMWL
    QTest::addColumn<LimitKind>("kind");
    QTest::addColumn<float>("value");
    QTest::addColumn<LimitResult>("result");
    const QStringList usual{"2.5", "-2.5", "2", "-2", "1.5", "1"};
    QTest::newRow("equal to the upper action limit")
        << usual << LimitKind::Pv << 2.5f << LimitResult::Warning;
    QTest::newRow("beyond the upper action limit") << usual << LimitKind::Pv << 2.51f << LimitResult::Action;
    QTest::newRow("equal to the upper warning limit") << usual << LimitKind::Pv << 2.0f << LimitResult::None;
    QTest::newRow("below the lower action limit") << usual << LimitKind::Pv << -2.6f << LimitResult::Action;
    QTest::newRow("below the lower warning limit") << usual << LimitKind::Pv << -2.1f << LimitResult::Warning;
    // An empty text is no limit: -3.0 finds no lower action limit and is caught by the warning
    // limit of -2.
    QTest::newRow("no lower action limit")
        << QStringList{"2.5", "", "2", "-2", "", ""} << LimitKind::Pv << -3.0f << LimitResult::Warning;
    // 3.0 is over the action limit of 2 though not over the warning limit of 5: an action result
    // doesn't need the warning limit passed as well.
    QTest::newRow("action first where limits overlap")
        << QStringList{"2", "", "5", "", "", ""} << LimitKind::Pv << 3.0f << LimitResult::Action;
    // The text 0 must be told from an empty text; read as unset, it would give None for -0.01.
    QTest::newRow("a limit of 0 is set")
        << QStringList{"", "", "", "0", "", ""} << LimitKind::Pv << -0.01f << LimitResult::Warning;
    QTest::newRow("no limits") << QStringList{"", "", "", "", "", ""} << LimitKind::Pv << 99.0f
                               << LimitResult::None;
    // The limit is read as a Single too: as a Double 2.0999999 lies below the stored PV 2.1.
    QTest::newRow("single precision on both sides")
        << QStringList{"2.0999999", "", "", "", "", ""} << LimitKind::Pv << 2.1f << LimitResult::None;
    QTest::newRow("mean beyond the action limit") << usual << LimitKind::Mean6 << 1.6f << LimitResult::Action;
    QTest::newRow("mean beyond the warning limit")
        << usual << LimitKind::Mean6 << 1.2f << LimitResult::Warning;
    // Means have upper limits only, so however low they lie nothing is reported.
    QTest::newRow("mean never below a limit") << usual << LimitKind::Mean6 << -9.0f << LimitResult::None;
    // A mean of 0 is a value like another: 0 is above -0.5, so it gives a warning.
    QTest::newRow("mean of 0 under a negative limit")
        << QStringList{"", "", "", "", "", "-0.5"} << LimitKind::Mean6 << 0.0f << LimitResult::Warning;
}

void TestLimits::classify() {
    QFETCH(QStringList, limits);
    QFETCH(LimitKind, kind);
    QFETCH(float, value);
    QFETCH(LimitResult, result);
    // Filled by position, so the order of the texts in each table row must stay that of the
    // members.
    const core::LimitValues values{limits[0], limits[1], limits[2], limits[3], limits[4], limits[5]};
    QCOMPARE(core::ClassifyAgainstLimits(values, kind, value), result);
}

// The preview of a new count judges its texts in double precision, by the same tests.
void TestLimits::classifyText_data() {
    QTest::addColumn<QStringList>("limits"); // UPVL, LPVL, UPVWL, LPVWL, MML, MMWL
    QTest::addColumn<LimitKind>("kind");
    QTest::addColumn<QString>("value");
    QTest::addColumn<LimitResult>("result");
    // The counterpart of the single-precision row above: as doubles 2.10 is over 2.0999999, so the
    // same limit gives Action where the stored PV gives None.
    QTest::newRow("double precision on both sides")
        << QStringList{"2.0999999", "", "", "", "", ""} << LimitKind::Pv << "+2.10" << LimitResult::Action;
    QTest::newRow("equal to a limit")
        << QStringList{"2.5", "-2.5", "2", "-2", "1.5", "1"} << LimitKind::Pv << "-2.00" << LimitResult::None;
    QTest::newRow("mean beyond the warning limit")
        << QStringList{"", "", "", "", "1.5", "1"} << LimitKind::Mean6 << "1.01" << LimitResult::Warning;
    // An empty text is not judged as 0, which would be above -0.5 and give a warning.
    QTest::newRow("no value") << QStringList{"", "", "", "", "", "-0.5"} << LimitKind::Mean6 << ""
                              << LimitResult::None;
}

void TestLimits::classifyText() {
    QFETCH(QStringList, limits);
    QFETCH(LimitKind, kind);
    QFETCH(QString, value);
    QFETCH(LimitResult, result);
    const core::LimitValues values{limits[0], limits[1], limits[2], limits[3], limits[4], limits[5]};
    QCOMPARE(core::ClassifyTextAgainstLimits(values, kind, value), result);
}

// Below 80 is a warning and 80 itself is not. Null and text that is no number give None instead of
// an error.
void TestLimits::pvPercent_data() {
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<LimitResult>("result");
    QTest::newRow("79.9") << QVariant(79.9) << LimitResult::Warning;
    QTest::newRow("80") << QVariant(80.0) << LimitResult::None;
    QTest::newRow("Null") << QVariant() << LimitResult::None;
    QTest::newRow("text") << QVariant(QStringLiteral("n/a")) << LimitResult::None;
}

void TestLimits::pvPercent() {
    QFETCH(QVariant, stored);
    QFETCH(LimitResult, result);
    QCOMPARE(core::ClassifyPvPercent(stored), result);
}

void TestLimits::storedValuesAndColours() {
    // A stored Null is judged as 0, in contrast to the empty text of the preview, which gives
    // None.
    QCOMPARE(core::judgedValue(QVariant()), 0.0f);
    QCOMPARE(core::judgedValue(QVariant(-1.25)), -1.25f);
    QCOMPARE(core::limitBackground(LimitResult::Action), QColor(255, 0, 0));
    QCOMPARE(core::limitBackground(LimitResult::Warning), QColor(255, 255, 0));
    QCOMPARE(core::limitForeground(LimitResult::Warning), QColor(0, 0, 0));
    // None has an invalid colour, which isValid tells from a real one such as black.
    QVERIFY(!core::limitBackground(LimitResult::None).isValid());
    // The number holds blue in its high byte: C0, FF, FF are blue 192, green 255 and red 255. The
    // next value has the same red and blue, so of the two only this one would reveal a swap.
    QCOMPARE(ui::bgrColour(0xC0FFFF), QColor(255, 255, 192));
    QCOMPARE(ui::bgrColour(0xC0FFC0), QColor(192, 255, 192));
    QCOMPARE(ui::qbColor(ui::LightGreen), QColor(0, 255, 0));
}

QTEST_MAIN(TestLimits)
#include "test_limits.moc"

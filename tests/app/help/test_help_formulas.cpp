/*
 * Checks the worked examples in one HTML help topic against the results of the core, slides and
 * trend functions. The topic is read once, flattened to plain text and kept in a string shared by
 * the whole run. Most slots compute an example, format it into the sentence the topic should
 * contain and search the text for it. Data-driven slots instead test the bounds that the topic
 * states, calling the rule functions directly. Qt Test runs initTestCase before the other slots,
 * and they depend on it having filled the text.
 */
#include "core/rules/CountRules.h"
#include "core/rules/QcStatistics.h"
#include "core/rules/RecountLimits.h"
#include "core/rules/SchemeGrade.h"
#include "platform/text/Text.h"
#include "recount_trend/TrendCount.h"
#include "slides/SlideSetLogic.h"

#include "support/BuildFolders.h"

#include <QFile>
#include <QTextDocument>
#include <QtTest>
#include <cmath>

// The help topic on how the values are worked out gives one example per value. Each example is
// worked out here through the program's own rules and must read in the topic exactly as they give
// it, so the topic cannot drift from what the program shows.
namespace {

// Filled by initTestCase and searched by expect; no other slot touches it, so the slots do not
// depend on each other's order.
QString help;

QString shown(double v) {
    return text::general(v);
}
// Passes a float on without widening it to double here. With both overloads present an int
// argument is ambiguous, so whole numbers need a cast.
QString shown(float v) {
    return text::general(v);
}

} // namespace

class TestHelpFormulas : public QObject {
    Q_OBJECT

    // The topic as its reader sees it: tags gone, entities read, every run of spaces and line ends one
    // space.
    static QString readTopic() {
        QFile file(build::sourceFolder() + QStringLiteral("/resources/help/Calculations.htm"));
        // The empty result is what initTestCase tests for, so a file that cannot be opened stops
        // the run there rather than failing in each slot.
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QTextDocument document;
        document.setHtml(QString::fromUtf8(file.readAll()));
        // Table cells are joined in reading order with single spaces, which is why
        // densityTypeTable can search for whole rows as one sentence.
        return document.toPlainText().simplified();
    }

    // On failure QVERIFY2 returns from this function only. The calling slot is marked as failed
    // but goes on, so one run can report several missing fragments.
    static void expect(const QString& fragment) {
        QVERIFY2(help.contains(fragment), qPrintable(QStringLiteral("the help lacks: ") + fragment));
    }

private slots:
    void initTestCase() {
        help = readTopic();
        QVERIFY2(!help.isEmpty(), "Calculations.htm not found");
    }

    void densityAndPv() {
        const QString density = core::CountDensityText(120, 100, 0.00785);
        expect(QStringLiteral("120 ÷ 100 ÷ 0.00785 = %1 fibres/mm²").arg(density));

        const core::SlideStatistics set =
            core::StatisticsOfDensities({180, 195, 201, 188, 210}, core::SetArithmetic::StoredCounts);
        // The PV is worked out from the density as formatted text, the same string that the
        // topic's sum prints, not from an unrounded quotient.
        const QString pv = core::CalcPerformanceValue(density, set.mean, set.esd);
        expect(QStringLiteral("every count on it has N %1 and ESD %2").arg(shown(set.mean), shown(set.esd)));
        expect(QStringLiteral("(%1 − %2) ÷ %3 = %4").arg(density, shown(set.mean), shown(set.esd), pv));

        recount_trend::TrendEntry trend;
        trend.fibres = QStringLiteral("150");
        trend.fields = QStringLiteral("100");
        trend.area = QStringLiteral("0.00785");
        trend.refDensity = QStringLiteral("200");
        const recount_trend::TrendValues t = recount_trend::CalcTrendValues(trend, nullptr, 3);
        // The 200 is typed into the sentence, so it must be changed together with refDensity
        // above.
        expect(QStringLiteral("has the density %1, the ESD %2, and against a reference density of 200 the PV "
                              "(%1 − 200) ÷ %2 = %3")
                   .arg(t.density, t.esd, t.pv));
    }

    void setValuesAndSuitability() {
        // The five densities add up to 974, giving the mean 194.8. The sum and the count are typed
        // into the sentence below, so changing the list means changing them too.
        const core::SlideStatistics set =
            core::StatisticsOfDensities({180, 195, 201, 188, 210}, core::SetArithmetic::StoredCounts);
        // The slide set window works the set out in its own arithmetic, to the same figures here.
        const core::SlideStatistics shownBySetWindow =
            core::StatisticsOfDensities({180, 195, 201, 188, 210}, core::SetArithmetic::SetWindow);
        QCOMPARE(shownBySetWindow.mean, set.mean);
        QCOMPARE(shownBySetWindow.sd, set.sd);
        QCOMPARE(shownBySetWindow.esd, set.esd);
        QCOMPARE(shownBySetWindow.cv, set.cv);
        expect(QStringLiteral("Mean 974 ÷ 5 = %1, SD %2, ESD √(%1 + 0.04 × %1²) = %3 and coefficient of "
                              "variation %2 × 100 ÷ %1 = %4")
                   .arg(shown(set.mean), shown(set.sd), shown(set.esd), shown(set.cv)));
        // Both figures are quoted because the value given for a set and the plain formula are
        // separate functions. The formula gives √(1.6 + 0.04 × 1.6²), about 1.305.
        expect(QStringLiteral("A set with Mean 1.6 has the ESD %1 (the formula gives %2)")
                   .arg(shown(core::CalcEsd(1.6f)), shown(core::EsdFormula(1.6f))));

        for (const double limit : {10.0, 5.9}) {
            core::RuleSettings settings;
            settings.highSuitLimit = limit;
            // The decision uses the unrounded CV, while the label below shows it to one decimal.
            const bool ok = core::IsSuitableCv(set.cv, 2, settings);
            const QString label =
                slides::FormatSuitabilityText(ok ? core::SuitOK : core::SuitUnsuitable, text::formatSingle(set.cv, "0.0"));
            // The colon is required only after the limit 10; for 5.9 just the value is looked for.
            expect(QStringLiteral("HS = %1").arg(shown(limit)) + (limit == 10.0 ? QStringLiteral(": ") : QString()));
            expect(QStringLiteral("shows as \"%1\"").arg(label));
        }
    }

    // The table of the density types, at and beside each of its bounds, and the example.
    void densityTypes_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<float>("mean");
        QTest::addColumn<int>("offered"); // -1: the type fits
        // A mean of 15 fits both type 0 and type 1, and 30 fits both type 1 and type 2. What is
        // offered at a bound therefore depends on the type entered: 15 entered as type 2 is
        // offered type 1.
        const struct {
            int type;
            float mean;
            int offered;
        } cases[] = {{0, 15, -1},    {0, 15.01f, 1}, {0, 30, 1},     {0, 30.01f, 2},   {1, 14.99f, 0},
                     {1, 15, -1},    {1, 30, -1},    {1, 30.01f, 2}, {2, 14.99f, 0},   {2, 15, 1},
                     {2, 29.99f, 1}, {2, 30, -1},    {0, 194.8f, 2}};
        // The streamed values must have exactly the column types declared above; a double in the
        // float column would be rejected.
        for (const auto& c : cases)
            QTest::addRow("type %d, mean %s", c.type, qPrintable(shown(c.mean))) << c.type << c.mean << c.offered;
    }
    void densityTypes() {
        QFETCH(int, type);
        QFETCH(float, mean);
        QFETCH(int, offered);
        const std::optional<slides::DensityTypeOffer> offer = slides::CheckDensityType(type, mean);
        QCOMPARE(offer ? int(offer->newType) : -1, offered);
    }
    void densityTypeTable() {
        // These bounds are plain text, not computed; densityTypes tests the same ones, so the two
        // must change together.
        expect(QStringLiteral("Low 15 or less Medium above 15 up to 30; High above 30 Medium 15 to 30, both "
                              "included Low below 15; High above 30 High 30 or more Low below 15; Medium from "
                              "15 to below 30"));
        expect(QStringLiteral("a slide entered as Low whose set has the Mean 194.8 is offered the type High; a "
                              "Medium slide with the Mean 30 keeps its type"));
    }

    void rollingMeanAndFourMonthPercent() {
        // The total takes magnitudes: these six add up to 2.00, whereas with their signs they
        // would give -0.20.
        const double earlier[] = {-0.20, 0.30, -0.40, 0.50, -0.50};
        const core::RollingMean6 rolling = core::RollingMean6Of(0.10, earlier);
        expect(QStringLiteral("total6 = 0.10 + 0.20 + 0.30 + 0.40 + 0.50 + 0.50 = %1 and Mean6 = %1 ÷ 6 = %2")
                   .arg(rolling.total6, rolling.mean6));

        const QDate start = core::PvPercentWindowStart(QDate(2024, 5, 15));
        expect(QStringLiteral("a count dated 15/05/2024 counts the PVs from %1")
                   .arg(text::formatDate(start, QStringLiteral("dd/MM/yyyy"))));
        core::PvPercentWindow window;
        window.limits = {-2, 2};
        // Both limits count as inside, so -2.0 and 2.0 pass and only -2.01 falls out, leaving 7 of
        // 8.
        for (const double pv : {1.0, -2.0, 2.0, 0.0, -2.01, 1.5, -1.5, 0.5})
            window.add(pv);
        QCOMPARE(window.counted, 8);
        QCOMPARE(window.inside, 7);
        // The result is 87.5. The closing full stop is part of the fragment, so a longer number
        // starting with the same digits does not match.
        expect(QStringLiteral("give 7 × 100 ÷ 8 = %1.").arg(shown(window.percent())));
    }

    void recountLimits() {
        // The normalised count is 100 × 60 ÷ 80 = 75, and the verdict in the sentence follows from
        // IsWithinLimits.
        const core::RecountValues v = core::CalcRecountLimits("80", "100", "60", "80");
        expect(QStringLiteral("normalised fibres 100 × 60 ÷ 80 = %1, limits %2 and %3, so the recount is %4")
                   .arg(shown(v.normFibres), shown(v.lowerCL), shown(v.upperCL),
                        core::IsWithinLimits(v) ? QStringLiteral("within") : QStringLiteral("outside")));
        const core::ConfidenceLimits none = core::CalcConfidenceLimits(0);
        expect(QStringLiteral("0 fibres has the limits %1 and %2").arg(shown(none.lower), shown(none.upper)));
    }

    // The grade bands the topic gives, at their bounds to the second decimal, and the examples.
    void schemeGrade_data() {
        QTest::addColumn<float>("reference");
        QTest::addColumn<float>("density");
        QTest::addColumn<QString>("grade");
        // At reference 200 the bounds are proportions, such as 0.65 × 200 = 130. At 25 they come
        // from the square root: (5 − 1.57)² = 11.7649, so 11.77 is an A and 11.75 a B, though 0.65
        // × 25 would be 16.25.
        const struct {
            float reference, density;
            const char* grade;
        } cases[] = {{200, 130, "A"},     {200, 129.99f, "B"}, {200, 310, "A"},    {200, 310.01f, "B"},
                     {200, 100, "B"},     {200, 99.99f, "C"},  {200, 400, "B"},    {200, 400.01f, "C"},
                     {25, 11.77f, "A"},   {25, 11.75f, "B"},   {25, 48.44f, "A"},  {25, 48.45f, "B"},
                     {25, 7.08f, "B"},    {25, 7.07f, "C"},    {25, 68.89f, "B"},  {25, 68.9f, "C"},
                     {200, 191.08f, "A"}, {25, 60, "B"}};
        for (const auto& c : cases)
            QTest::addRow("%s against %s", qPrintable(shown(c.density)), qPrintable(shown(c.reference)))
                << c.reference << c.density << QString::fromLatin1(c.grade);
    }
    void schemeGrade() {
        QFETCH(float, reference);
        QFETCH(float, density);
        QFETCH(QString, grade);
        QCOMPARE(core::gradeLetter(core::GradeSchemeCount(reference, density)), grade);
    }
    // The bands of the example for r = 25 are worked out from s = 5 as the topic gives them; the
    // program grades a density a ten-thousandth inside each bound as the topic says and one a
    // ten-thousandth outside it worse.
    void schemeGradeBands() {
        const float r = 25;
        const double s = std::sqrt(double(r));
        QCOMPARE(s, 5.0);
        // The order matters: the sentence below takes the texts by index, the A pair first and
        // then the B pair, lower bound before upper.
        const struct {
            double root;
            bool lower;
            core::Grade inside, outside;
        } bounds[] = {{s - 1.57, true, core::Grade::A, core::Grade::B},
                      {s + 1.96, false, core::Grade::A, core::Grade::B},
                      {s - 2.34, true, core::Grade::B, core::Grade::C},
                      {s + 3.3, false, core::Grade::B, core::Grade::C}};
        QStringList shownBounds;
        for (const auto& b : bounds) {
            const double bound = b.root * b.root;
            // Points into the band: up from a lower bound, down from an upper one. For 11.7649 the
            // densities tried are 11.7650 and 11.7648. The step is still far larger than float
            // spacing at these sizes, so it survives the narrowing.
            const double inward = b.lower ? 0.0001 : -0.0001;
            QCOMPARE(core::GradeSchemeCount(r, float(bound + inward)), b.inside);
            QCOMPARE(core::GradeSchemeCount(r, float(bound - inward)), b.outside);
            shownBounds << shown(b.root) + QStringLiteral("² = ") + shown(bound);
        }
        // 11.76 lies just below 11.7649 and so misses grade A, while 60 is above 48.4416 but below
        // 68.89.
        expect(QStringLiteral("with r = 200 the density 191.08 lies between 130 and 310: grade A. With r = 25 "
                              "(s = 5) grade A runs from %1 to %2, so the density 11.76 gets grade %3; grade B "
                              "runs from %4 to %5, so the density 60 gets grade %6 as well.")
                   .arg(shownBounds[0], shownBounds[1], core::gradeLetter(core::GradeSchemeCount(r, 11.76f)),
                        shownBounds[2], shownBounds[3], core::gradeLetter(core::GradeSchemeCount(r, 60))));
        // The rule is matched as fixed text; its factors are exercised by the reference 200 rows
        // of schemeGrade, at 130, 310, 100 and 400.
        expect(QStringLiteral("A when 0.65 r ≤ d ≤ 1.55 r; else B when 0.5 r ≤ d ≤ 2 r; else C."));
    }
};

// The class with Q_OBJECT is defined in this source file, so its generated moc code has to be
// included here, after the definition.
QTEST_MAIN(TestHelpFormulas)
#include "test_help_formulas.moc"

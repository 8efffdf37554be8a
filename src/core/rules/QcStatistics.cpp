#include "core/rules/QcStatistics.h"

#include "platform/errors/AppError.h"
#include "platform/text/Text.h"

#include <cmath>
#include <limits>

namespace core {

namespace {

// The ESD formula, unrounded: every ESD is this of a density or mean.
double esdOf(double density) {
    return std::sqrt(density + 0.04 * density * density);
}

// Whole numbers go into the query text in plain decimal (a test slide as -4).
QString decimal(qint32 v) {
    return text::general(static_cast<double>(v));
}

// PVs and the PV limit are single-precision values, while the query compares decimals. The limit is
// written in its short form (2.5, 3, 2.55) when a PV equal to it is not above that decimal; a limit
// such as 2.2, held just above 2.2, is written as a short decimal between it and the next single up
// (2.2000002), so a PV equal to the limit is kept, as when a single count is judged.
QString pvLimitText(float limit) {
    const double exact = limit;
    const double nextUp = std::nextafter(limit, std::numeric_limits<float>::infinity());
    const QString shortForm = text::general(limit);
    const double written = text::val(shortForm);
    if (written >= exact && written < nextUp)
        return shortForm;
    // Well inside the gap, so that reading the decimal back cannot land on either end.
    const double margin = (nextUp - exact) / 4;
    const double middle = exact + 2 * margin;
    for (int decimals = 0; decimals <= 45; ++decimals) {
        const double candidate = text::roundTo(middle, decimals);
        if (candidate >= exact + margin && candidate <= nextUp - margin)
            return text::general(candidate);
    }
    return text::general(middle);
}

// The exclusion of one count of each recount pair that the lab reference values leave out.
QString labRecountExclusion(const RuleSettings& settings) {
    switch (settings.labRecountMode) {
    case 1:
        return QStringLiteral(" AND (status IS NULL or STATUS<>2)");
    case 2:
        return QStringLiteral(" AND (status IS NULL or STATUS<>1)");
    case 3:
        if (settings.recountPvLimit > 0)
            return QStringLiteral(" AND (pv<=") + pvLimitText(settings.recountPvLimit) +
                   QStringLiteral(" or pv IS NULL)");
        return {};
    default:
        return {};
    }
}

const QVariant* suitabilityLimit(int densityClass, const RuleSettings& settings) {
    switch (densityClass) {
    case 0:
        return &settings.lowSuitLimit;
    case 1:
        return &settings.mediumSuitLimit;
    case 2:
        return &settings.highSuitLimit;
    default:
        return nullptr;
    }
}

} // namespace

qint32 NewestCountsLimit(const RuleSettings& settings, qint32 toSet, qint32 topN) {
    if (toSet > 0)
        return settings.countsPerSet;
    return topN != 0 ? topN : settings.initialCounts;
}

bool KeptForSetValues(const RuleSettings& settings, const QVariant& status, const QVariant& pv) {
    // As the query's exclusion compares them: the whole Status value, and the PV from above only (a
    // PV equal to the limit in single precision stays, see pvLimitText).
    switch (settings.labRecountMode) {
    case 1:
        return text::isNull(status) || text::cLng(status) != 2;
    case 2:
        return text::isNull(status) || text::cLng(status) != 1;
    case 3:
        return settings.recountPvLimit <= 0 || text::isNull(pv) || text::cSng(pv) <= settings.recountPvLimit;
    default:
        return true;
    }
}

QString BuildCountQuery(const RuleSettings& settings, qint32 slideNo, qint32 fromSet, qint32 toSet,
                        const QString& fields, qint32 topN) {
    const qint32 rowLimit = NewestCountsLimit(settings, toSet, topN);
    QString sql = QStringLiteral("Select ") + fields + QStringLiteral(" from countdata where slideno=") +
                  decimal(slideNo);
    const bool setRange = fromSet >= 0;
    if (setRange)
        sql += QStringLiteral(" and setno>=") + decimal(fromSet);
    sql += QStringLiteral(" and setno<=") + decimal(toSet);
    sql += labRecountExclusion(settings);
    sql += QStringLiteral(" order by countno desc");
    if (!setRange && rowLimit > 0)
        sql += QStringLiteral(" LIMIT ") + decimal(rowLimit);
    return sql;
}

float roundToSingle(double value, int decimals) {
    return static_cast<float>(text::roundTo(value, decimals));
}

float EsdFormula(float mean) {
    return roundToSingle(esdOf(mean), 2);
}

float CalcEsd(float mean) {
    const float esd = EsdFormula(mean);
    // A low mean still gets an ESD of 2: the count of so few fibres says little more.
    if (esd < 2 && text::cInt(static_cast<double>(mean)) <= 2)
        return 2;
    return esd;
}

QString TrendEsdText(const QString& density) {
    return text::format(esdOf(text::val(density)), QStringLiteral("0.00"));
}

float CalcCv(float sd, float mean) {
    if (mean == 0)
        return 0;
    const float percent = sd * 100.0f;
    const float ratio = percent / mean;
    return text::roundSingle(ratio, 1);
}

bool IsSuitableCv(float cv, int densityClass, const RuleSettings& settings) {
    const QVariant* limit = suitabilityLimit(densityClass, settings);
    if (!limit)
        return false;
    const double limitValue = limit->isValid() ? limit->toDouble() : 0.0;
    // Judged on the value the user sees: a cv shown as 12.2 is not below a limit of 12.2.
    const double shown = text::val(text::formatSingle(cv, QStringLiteral("0.0")));
    return shown < limitValue;
}

namespace {

SlideStatistics storedCountFigures(const QList<double>& densities) {
    // Each step is formed in double precision and rounded to a single, which gives exactly the
    // single-precision operation.
    float sum = 0;
    for (double d : densities)
        sum = static_cast<float>(sum + d);
    const qsizetype n = densities.size();
    SlideStatistics st;
    st.mean = roundToSingle(static_cast<double>(sum) / static_cast<double>(n), 2);
    float squares = 0;
    for (double d : densities) {
        const float deviation = static_cast<float>(d - st.mean);
        squares = squares + deviation * deviation;
    }
    if (n > 1) {
        const float variance = squares / static_cast<float>(n - 1);
        st.sd = roundToSingle(std::sqrt(static_cast<double>(variance)), 2);
    }
    return st;
}

SlideStatistics setWindowFigures(const QList<double>& densities) {
    float sum = 0;
    for (double d : densities)
        sum = static_cast<float>(sum + d);
    const qsizetype n = densities.size();
    SlideStatistics st;
    const float quotient = sum / static_cast<float>(n);
    st.mean = text::roundSingle(quotient, 2);
    if (n > 1) {
        float squares = 0;
        for (double d : densities) {
            const double deviation = d - st.mean;
            squares = static_cast<float>(squares + deviation * deviation);
        }
        const float variance = squares / static_cast<float>(n - 1);
        st.sd = roundToSingle(std::sqrt(static_cast<double>(variance)), 2);
    }
    return st;
}

} // namespace

SlideStatistics StatisticsOfDensities(const QList<double>& densities, SetArithmetic arithmetic) {
    if (densities.isEmpty())
        throw err::AppError(err::Overflow);
    SlideStatistics st =
        arithmetic == SetArithmetic::SetWindow ? setWindowFigures(densities) : storedCountFigures(densities);
    st.esd = CalcEsd(st.mean);
    st.cv = CalcCv(st.sd, st.mean);
    return st;
}

qint16 ReferenceSetNo(qint16 setNo, const RuleSettings& settings) {
    if (setNo == 0)
        return 0;
    return settings.useLatestLRV ? setNo : qint16(1);
}

float EsdVariation(float esd, float firstEsd) {
    const float difference = std::fabs(firstEsd - esd);
    if (firstEsd == 0) {
        // 0 / 0 has no value at all and overflows; anything else over 0 is a division by zero.
        if (difference == 0)
            throw err::AppError(err::Overflow);
        throw err::AppError(err::DivisionByZero);
    }
    const float ratio = difference / firstEsd;
    return text::roundSingle(ratio * 100.0f, 2);
}

} // namespace core

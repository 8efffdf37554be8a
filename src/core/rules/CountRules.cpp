/*
 * Turns densities, statuses and PVs into the figures a count is judged by. Densities and PVs pass
 * through two-decimal texts, so later steps work on the rounded number and not on the raw
 * quotient. Arithmetic on a Null, a zero divisor or a density too large ends in an AppError, while
 * a PV read for a window becomes an empty optional, so that a walk can pass over the row. A
 * PvPercentWindow keeps running totals: its start and limits are set first, add and take then feed
 * it, and percent reads the result.
 */
#include "core/rules/CountRules.h"

#include "platform/errors/AppError.h"
#include "platform/text/Text.h"

#include <cmath>
#include <limits>

namespace core {

namespace {

const QString TwoDecimals = QStringLiteral("0.00");
const QString SignedTwoDecimals = QStringLiteral("+0.00;-0.00");

// A value that reads as a number: a stored number, or a text such as "+0.98".
std::optional<double> numberOf(const QVariant& value) {
    if (text::isNull(value))
        return std::nullopt;
    if (value.typeId() == QMetaType::QString) {
        const QString s = value.toString();
        // Tested before val, which reads just the leading number and would turn a text that is no
        // number into a PV.
        if (!text::isNumeric(s))
            return std::nullopt;
        return text::val(s);
    }
    bool ok = false;
    const double v = value.toDouble(&ok);
    return ok ? std::optional<double>(v) : std::nullopt;
}

double twoDecimals(const QVariant& value) {
    return text::val(TwoDecimalText(value));
}

std::optional<QDate> dateOf(const QVariant& value) {
    if (text::isNull(value))
        return std::nullopt;
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime().date();
    const QDate d = value.toDate();
    return d.isValid() ? std::optional<QDate>(d) : std::nullopt;
}

} // namespace

int StatusBits(const QVariant& status) {
    return text::isNull(status) ? 0 : text::cInt(status);
}

qint16 MarkRecounted(const QVariant& status) {
    // A status of 6 becomes 7 and then 5: the trainee bit survives.
    return static_cast<qint16>((StatusBits(status) | StatusRecounted) & ~StatusRecount);
}

QString TwoDecimalText(const QVariant& value) {
    if (text::isNull(value))
        throw err::AppError(err::InvalidUseOfNull);
    // A Single must not be widened first: 2.675 held as a Single is about 2.67499995, which would
    // give 2.67 as a Double but gives 2.68 here.
    if (value.typeId() == QMetaType::Float)
        return text::formatSingle(value.toFloat(), TwoDecimals);
    return text::format(text::cDbl(value), TwoDecimals);
}

QString CountDensityText(double fibres, double fields, double area) {
    if (fields == 0 || area == 0)
        throw err::AppError(err::DivisionByZero);
    const double density = fibres / fields / area;
    // Written as a negated comparison so that NaN, which fails every comparison, is refused along
    // with infinity.
    if (!(std::abs(density) <= std::numeric_limits<float>::max()))
        throw err::AppError(err::Overflow); // too large for the Single the density is stored in
    return text::format(density, TwoDecimals);
}

QString CalcPerformanceValue(const QVariant& density, const QVariant& n, const QVariant& esd) {
    const double d = twoDecimals(density);
    const double mean = twoDecimals(n);
    // All three values are converted before the zero test, so a Null ESD throws error 94 and not
    // 11. With 20.00, 25.00 and 4.00 the result is "-1.25".
    return PerformanceValueOf(d, mean, twoDecimals(esd));
}

QString PerformanceValueOf(double density, double n, double esd) {
    if (esd == 0)
        throw err::AppError(err::DivisionByZero);
    return text::format((density - n) / esd, SignedTwoDecimals);
}

bool IsRollingMeanEligible(const QVariant& status, int counterRecountMode) {
    const int bits = StatusBits(status);
    if (counterRecountMode == 1 && (bits & StatusRecount))
        return false;
    if (counterRecountMode == 2 && (bits & StatusRecounted))
        return false;
    return true;
}

std::optional<double> RollingMeanPv(const QVariant& status, const QVariant& pv, int counterRecountMode) {
    if (!IsRollingMeanEligible(status, counterRecountMode))
        return std::nullopt;
    return numberOf(pv);
}

RollingMean6 RollingMean6Of(double ownPv, std::span<const double> earlier) {
    constexpr size_t EarlierCounts = 5;
    if (earlier.size() < EarlierCounts)
        return {};
    // Absolute values keep opposite signs from cancelling: -1.2 with 0.5, -0.3, 1, 0 and 2 gives
    // "5.00" and a mean of "0.83".
    double total = std::fabs(ownPv);
    for (const double pv : earlier.first(EarlierCounts))
        total += std::fabs(pv);
    RollingMean6 r;
    r.total6 = text::format(total, TwoDecimals);
    r.mean6 = text::format(text::val(r.total6) / 6, TwoDecimals);
    return r;
}

QDate PvPercentWindowStart(const QDate& date) {
    // The year is taken from the shifted date, so 15 January leads to 1 October of the year
    // before.
    const QDate back = date.addMonths(-3);
    return QDate(back.year(), back.month(), 1);
}

std::optional<QDate> PvPercentWindow::dateOf(const QVariant& value) {
    // The namespace is spelled out because the plain name would find this member again and recurse
    // without end.
    return core::dateOf(value);
}

std::optional<double> PvPercentWindow::pvOf(const QVariant& value) {
    return numberOf(value);
}

void PvPercentWindow::add(double pv) {
    ++counted;
    // Narrowed to the precision of the limits; a PV outside them still counts in the divisor.
    if (limits.inside(static_cast<float>(pv)))
        ++inside;
}

bool PvPercentWindow::take(bool sameCounter, const std::optional<QDate>& date,
                           const std::optional<double>& pv) {
    // A row dated on the first day itself stays in the window.
    if (start && date && *date < *start)
        return false;
    if (!sameCounter)
        return false;
    if (pv)
        add(*pv);
    return true;
}

float PvPercentWindow::percent() const {
    // Also covers an empty window, where counted is 0 and the division would fail. Otherwise 2 of
    // 3 gives 66.7.
    if (inside == 0)
        return 0.0f;
    return static_cast<float>(text::roundTo(static_cast<double>(inside) * 100.0 / counted, 1));
}

bool IsLabReferenceCount(bool trainee, int status, const QVariant& pv, const RuleSettings& settings) {
    if (trainee)
        return false;
    if ((status & StatusRecount) && settings.labRecountMode == 1)
        return false;
    if (settings.labRecountMode == 3 && settings.recountPvLimit > 0) {
        const std::optional<double> value = numberOf(pv);
        // A PV that is not numeric cannot exceed the limit, so its count keeps its place.
        if (value && std::fabs(static_cast<float>(*value)) > settings.recountPvLimit)
            return false;
    }
    return true;
}

bool CompletesSlideSet(qint32 nextCount, const RuleSettings& settings) {
    return nextCount >= settings.recountPeriod;
}

} // namespace core

#include "core/rules/RecountLimits.h"

#include "platform/errors/AppError.h"
#include "platform/text/Text.h"

#include <cmath>
#include <limits>

namespace core {

namespace {

struct Quadratic {
    double a;
    double c;
};
constexpr Quadratic LowerQuadratic{0.745, 6.39};
constexpr Quadratic UpperQuadratic{0.866, 3.36};

// Counts above this are limited by the roots in closed form.
constexpr float ScanLimit = 800.0f;

constexpr float LowerStep = -0.01f;
constexpr float LowerEnd = 0.1f;
constexpr float LowerStartMagnitude = 1000000.0f;
constexpr float CoarseStep = 1.0f;
constexpr float FineStep = 0.01f;
constexpr float UpperEnd = 10000.0f;

// q(x) with the terms in double precision and the sum held in single precision, as the walk compares it.
float evaluate(const Quadratic& q, float n, float x) {
    const double xd = x;
    const double nd = n;
    const double linear = double(2.0f * n) + q.c;
    const double difference = q.a * (xd * xd) - linear * xd;
    return float(difference + nd * nd);
}

// Walks down from n in steps of 0.01 while |f| keeps falling; the last point before it stopped falling
// is the lower limit. A walk that passes 0.1 ends at the first point below it.
float scanLower(float n, float& last) {
    float previous = LowerStartMagnitude;
    float x = n;
    while (!(x < LowerEnd)) {
        const float magnitude = std::fabs(evaluate(LowerQuadratic, n, x));
        if (!(magnitude < previous))
            return last;
        previous = magnitude;
        last = x;
        x = x + LowerStep;
    }
    return x;
}

// Walks up from n in whole steps past the lowest point of g, then on in steps of 0.01 while |g| keeps
// falling. A tie at the very first fine step (the lowest point of g exactly between two whole steps)
// has no earlier fine point to fall back on, so the walk goes on.
float scanUpper(float n, float last) {
    float previous = 0;
    float x = n;
    while (!(x > UpperEnd)) {
        const float v = evaluate(UpperQuadratic, n, x);
        if (!(v < previous))
            break;
        previous = v;
        x = x + CoarseStep;
    }
    previous = std::fabs(previous);
    bool first = true;
    while (!(x > UpperEnd)) {
        const float magnitude = std::fabs(evaluate(UpperQuadratic, n, x));
        if (magnitude > previous || (magnitude == previous && !first))
            return last;
        first = false;
        previous = magnitude;
        last = x;
        x = x + FineStep;
    }
    return x;
}

// The two roots of q in double precision.
std::pair<double, double> roots(const Quadratic& q, float n) {
    const double nd = n;
    const double b = 2.0 * nd + q.c;
    const double root = std::sqrt(b * b - 4.0 * q.a * nd * nd);
    return {(b - root) / (2.0 * q.a), (b + root) / (2.0 * q.a)};
}

// A Single of the value; infinite beyond a Single's range.
float toSingle(double value) {
    constexpr float infinite = std::numeric_limits<float>::infinity();
    if (std::fabs(value) > double(std::numeric_limits<float>::max()))
        return value > 0 ? infinite : -infinite;
    return float(value);
}

// Two decimals, halves away from zero, judged on the limit's exact value: a walk that ends on the
// single-precision point 1001.764648... gives 1001.76, not the 1001.77 of its seven-digit form 1001.765.
float roundLimit(double limit) {
    return toSingle(text::roundTo(limit, 2));
}

} // namespace

ConfidenceLimits CalcConfidenceLimits(float n) {
    if (n == 0)
        return {0.0f, 3.8f};
    if (n > ScanLimit)
        return {roundLimit(roots(LowerQuadratic, n).first), roundLimit(roots(UpperQuadratic, n).second)};
    float last = 0;
    const float lower = scanLower(n, last);
    const float upper = scanUpper(n, last);
    return {roundLimit(lower), roundLimit(upper)};
}

RecountValues CalcRecountLimits(const QString& fibres1, const QString& fields1, const QString& fibres2,
                                const QString& fields2) {
    const float n = text::cSng(text::val(fibres1));
    const double recountFibres = text::val(fibres2);
    const qint16 originalFields = text::cInt(text::val(fields1));
    const qint16 recountFields = text::cInt(text::val(fields2));
    if (recountFields == 0)
        throw err::AppError(err::DivisionByZero);

    const ConfidenceLimits limits = CalcConfidenceLimits(n);
    RecountValues values;
    values.normFibres = toSingle(text::roundTo(originalFields * recountFibres / recountFields, 1));
    values.lowerCL = limits.lower;
    values.upperCL = limits.upper;
    return values;
}

RecountOverflow FindRecountOverflow(const RecountValues& values) {
    if (!text::isHeldBySingle(values.lowerCL) || !text::isHeldBySingle(values.upperCL))
        return RecountOverflow::OriginalFibres;
    if (!text::isHeldBySingle(values.normFibres))
        return RecountOverflow::RecountFibres;
    return RecountOverflow::None;
}

bool IsWithinLimits(const RecountValues& values) {
    return values.lowerCL <= values.normFibres && values.normFibres <= values.upperCL;
}

} // namespace core

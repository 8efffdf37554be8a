/*
 * Grades a density by testing it against two nested bands around the reference, the narrower for A
 * and the wider for B; what lies outside both is C. GradeSchemeCount picks how the bands are
 * built, and the grade then goes to gradeLetter or gradeResult for display.
 */
#include "core/rules/SchemeGrade.h"

#include "platform/errors/AppError.h"

#include <cmath>

namespace core {

namespace {

constexpr float RatioBandsAbove = 63.7f;

bool within(float value, float low, float high) {
    return low <= value && value <= high;
}

Grade gradeByRatio(float ref, float density) {
    const double r = ref;
    // The bounds are rounded to single precision before the comparison, as the density is. A
    // reference of 100 gives A from 65 to 155 and B from 50 to 200.
    const float lowA = float(r * 0.65);
    const float highA = float(r * 1.55);
    const float lowB = float(r * 0.5);
    const float highB = float(r * 2.0);
    if (within(density, lowA, highA))
        return Grade::A;
    if (within(density, lowB, lowA) || within(density, highA, highB))
        return Grade::B;
    return Grade::C;
}

// The square of a single-precision sum, taken in double precision and held in single precision.
float squared(double value) {
    return float(value * value);
}

Grade gradeBySquareRoot(float ref, float density) {
    if (ref < 0)
        throw err::AppError(err::InvalidProcedureCall);
    const float s = float(std::sqrt(double(ref)));
    // Without the floor at 0, squaring would turn a negative difference into a positive bound: a
    // reference of 1 gives 1 - 1.57 = -0.57, whose square 0.3249 would shut a density of 0 out of
    // A.
    const float a = std::max(float(double(s) - 1.57), 0.0f);
    const float b = std::max(float(double(s) - 2.34), 0.0f);
    const float lowA = squared(a);
    const float highA = squared(double(s) + 1.96);
    const float lowB = squared(b);
    const float highB = squared(double(s) + 3.3);
    if (within(density, lowA, highA))
        return Grade::A;
    if (within(density, lowB, lowA) || within(density, highA, highB))
        return Grade::B;
    return Grade::C;
}

} // namespace

bool IsGradedScheme(const QString& schemeName) {
    return schemeName == QLatin1String("RICE");
}

Grade GradeSchemeCount(float refDensity, float density) {
    if (refDensity > RatioBandsAbove)
        return gradeByRatio(refDensity, density);
    return gradeBySquareRoot(refDensity, density);
}

QString gradeLetter(Grade grade) {
    switch (grade) {
    case Grade::A:
        return QStringLiteral("A");
    case Grade::B:
        return QStringLiteral("B");
    case Grade::C:
        break;
    }
    return QStringLiteral("C");
}

LimitResult gradeResult(Grade grade) {
    switch (grade) {
    case Grade::A:
        return LimitResult::None;
    case Grade::B:
        return LimitResult::Warning;
    case Grade::C:
        break;
    }
    return LimitResult::Action;
}

} // namespace core

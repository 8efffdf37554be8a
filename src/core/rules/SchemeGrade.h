#pragma once

#include "core/rules/Limits.h"

#include <QString>

// The grade of a count on a slide of an external proficiency scheme: "A" (best), "B" or "C".
namespace core {

// The one scheme whose counts are graded instead of judged against the limits. Its name is matched
// exactly: letter case and surrounding spaces count.
bool IsGradedScheme(const QString& schemeName);

// Grades a density against the scheme's reference density (both in fibres/mm²). Above 63.7 the bands
// are ratios of the reference (A 0.65-1.55, B 0.5-2); at or below it they are squares around its
// square root. Bounds are inclusive and tested best grade first, so a density on a shared bound gets
// the better grade. A negative reference density throws err::AppError InvalidProcedureCall.
enum class Grade { A, B, C };
Grade GradeSchemeCount(float refDensity, float density);
// The grade's letter, "A", "B" or "C".
QString gradeLetter(Grade grade);
// What a grade says as a limit would: A nothing, B a warning, C action. The registers, the preview and
// the printed sheet colour a graded count by it as they colour a count judged against the limits.
LimitResult gradeResult(Grade grade);

} // namespace core

#pragma once

#include "core/rules/Limits.h"
#include "core/rules/SchemeGrade.h"

#include <QColor>

// The colours the windows show what a limit or a grade decides in: the registers' cells and the
// previews' labels.
namespace core {

// Light red (action) or yellow (warning) behind black text; none sets nothing (invalid colours).
QColor limitBackground(LimitResult result);
QColor limitForeground(LimitResult result);

} // namespace core

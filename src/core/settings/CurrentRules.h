#pragma once

#include "core/rules/CountRules.h"
#include "core/rules/Limits.h"
#include "core/rules/RuleSettings.h"

// What the rules take of the program's settings, as the program holds them now (read from kvx.ini and
// the data file): a window hands these to a rule when it runs one.
namespace core {

// The recount modes, set sizes and suitability limits (ECVALUE ... HS).
RuleSettings currentRuleSettings();
// The six limit values (g_UPVL ... g_MMWL).
LimitValues currentLimits();
// The PV warning limits as the four-month percentage compares them (g_LPVWL, g_UPVWL).
PvWarningLimits currentPvWarningLimits();

} // namespace core

/*
 * Takes snapshots of the settings globals in the forms the rules accept. Each call reads the
 * globals afresh, so a setting changed between two calls shows in the second.
 */
#include "core/settings/CurrentRules.h"

#include "core/globals.h"
#include "platform/text/Text.h"

namespace core {

RuleSettings currentRuleSettings() {
    RuleSettings s;
    s.counterRecountMode = g_CounterRecountMode;
    s.labRecountMode = g_LabRecountMode;
    s.recountPvLimit = g_RecountPvLimit;
    s.countsPerSet = g_CountsPerSet;
    s.initialCounts = g_InitialCounts;
    s.recountPeriod = g_RecountPeriod;
    s.useLatestLRV = g_UseLatestLRV;
    s.lowSuitLimit = g_LowSuitLimit;
    s.mediumSuitLimit = g_MediumSuitLimit;
    s.highSuitLimit = g_HighSuitLimit;
    return s;
}

LimitValues currentLimits() {
    // The values are matched by position: g_UPVWL stands before g_LPVWL here, but after it in
    // currentPvWarningLimits.
    return {g_UPVL, g_LPVL, g_UPVWL, g_LPVWL, g_MML, g_MMWL};
}

PvWarningLimits currentPvWarningLimits() {
    return {static_cast<float>(text::val(g_LPVWL)), static_cast<float>(text::val(g_UPVWL))};
}

} // namespace core

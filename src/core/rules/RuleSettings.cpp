/*
 * Copies the settings globals into a RuleSettings value at the moment of the call, so a global
 * changed later does not reach a copy that a rule already holds.
 */
#include "core/rules/RuleSettings.h"

#include "core/globals.h"

namespace core {

RuleSettings RuleSettings::fromGlobals() {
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

} // namespace core

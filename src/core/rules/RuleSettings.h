#pragma once

#include <QVariant>
#include <QtGlobal>

// The settings that the counting rules depend on, in one value. A window hands it the settings the
// program holds (core/settings/CurrentRules.h) when it runs a rule; the audit and the tests build their
// own. The rules read nothing else, so the
// same counts give the same answer wherever a rule runs.
namespace core {

struct RuleSettings {
    int counterRecountMode = 0; // ECVALUE: 1 recounts left out of rolling means, 2 originals, 3 none
    int labRecountMode = 0;     // ELVALUE: the same choice for the lab reference values
    float recountPvLimit = 0;   // EPVVALUE: under ELVALUE 3, counts whose |PV| is above it stay out
    qint32 countsPerSet = 0;    // COUNTSPERSET: counts a later set's values come from (0: all)
    qint32 initialCounts = 0;   // INITIALCOUNTS: counts of an initial set
    qint32 recountPeriod = 0;   // RECOUNTPERIOD: counts that complete a later set
    bool useLatestLRV = false;  // USELATESTLRV: the latest set supplies the reference values
    // Suitability limits LS, MS, HS of the low, medium and high density classes; an unset limit is
    // an invalid QVariant and counts as 0.
    QVariant lowSuitLimit;
    QVariant mediumSuitLimit;
    QVariant highSuitLimit;
};

} // namespace core

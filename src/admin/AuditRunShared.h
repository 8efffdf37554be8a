#pragma once

// What the audit's checks share beside AuditRun's own members; private to the audit's files.

#include "core/rules/CountRules.h"
#include "platform/text/Text.h"

#include <QString>
#include <QVariant>

namespace admin::audit {

inline constexpr int InvalidBit = core::StatusInvalid;

// The counts whose rolling means and PV percentages the audit checks: those in no set or in a set
// after the initial one, not marked invalid. A count without a Status has no bits set and belongs.
inline const QString PerformanceCounts =
    QStringLiteral("(SetNo IS NULL OR SetNo > 0) AND (Status IS NULL OR Status < 128)");

// How many counts the density check reads before it writes what they need.
inline constexpr int DensityChunk = 10000;

// A stored Single against a new value, with the tolerance taken in double precision.
inline bool withinTolerance(const QVariant& stored, float value, double tolerance) {
    if (text::isNull(stored))
        return false;
    const float old = text::cSng(stored);
    return old >= double(value) - tolerance && old <= double(value) + tolerance;
}

} // namespace admin::audit

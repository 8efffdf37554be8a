/*
 * Judges values against limits held as text, where an empty text switches its test off. Both PV
 * and rolling-mean entry points share one template, and the type they pass in decides the
 * precision of every comparison. The stored percentage has its own fixed threshold and needs no
 * settings.
 */
#include "core/rules/Limits.h"

#include "platform/text/Text.h"

namespace core {

namespace {
constexpr float PvPercentWarningBelow = 80.0f;
} // namespace

bool limitIsSet(const QString& limit) {
    return !limit.isEmpty();
}

namespace {
// The tests in the precision of the value judged: each limit's number is taken as the same type.
template <typename Number> bool above(const QString& limit, Number value) {
    // Without the first test an empty limit would read as 0 and flag every positive value. Casting
    // the limit matters too: 2.2 as a Single lies slightly above 2.2 as a Double, so an equal PV
    // would seem to exceed it.
    return limitIsSet(limit) && value > static_cast<Number>(text::val(limit));
}
template <typename Number> bool below(const QString& limit, Number value) {
    return limitIsSet(limit) && value < static_cast<Number>(text::val(limit));
}

template <typename Number> LimitResult classify(const LimitValues& limits, LimitKind kind, Number value) {
    if (kind == LimitKind::Mean6) {
        if (above(limits.mean, value))
            return LimitResult::Action;
        return above(limits.meanWarning, value) ? LimitResult::Warning : LimitResult::None;
    }
    // Action is tested before warning, since a value beyond both must get the graver result.
    if (above(limits.upperPv, value) || below(limits.lowerPv, value))
        return LimitResult::Action;
    if (above(limits.upperPvWarning, value) || below(limits.lowerPvWarning, value))
        return LimitResult::Warning;
    return LimitResult::None;
}
} // namespace

LimitResult ClassifyAgainstLimits(const LimitValues& limits, LimitKind kind, float value) {
    return classify(limits, kind, value);
}

LimitResult ClassifyTextAgainstLimits(const LimitValues& limits, LimitKind kind, const QString& value) {
    if (value.isEmpty())
        return LimitResult::None;
    return classify(limits, kind, text::val(value));
}

float judgedValue(const QVariant& stored) {
    if (text::isNull(stored))
        return 0.0f;
    if (stored.typeId() == QMetaType::QString && !text::isNumeric(stored.toString()))
        return 0.0f;
    return text::cSng(stored);
}

LimitResult ClassifyPvPercent(const QVariant& pvPercent) {
    // A missing percentage must leave here and not be read as 0, as judgedValue does, because 0
    // would be a warning.
    if (text::isNull(pvPercent))
        return LimitResult::None;
    if (pvPercent.typeId() == QMetaType::QString && !text::isNumeric(pvPercent.toString()))
        return LimitResult::None;
    return text::cDbl(pvPercent) < PvPercentWarningBelow ? LimitResult::Warning : LimitResult::None;
}

} // namespace core

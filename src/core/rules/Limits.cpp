#include "core/rules/Limits.h"

#include "core/globals.h"
#include "platform/text/Text.h"
#include "platform/ui/Palette.h"

namespace core {

namespace {
constexpr float PvPercentWarningBelow = 80.0f;
} // namespace

LimitValues LimitValues::fromGlobals() {
    return {g_UPVL, g_LPVL, g_UPVWL, g_LPVWL, g_MML, g_MMWL};
}

bool limitIsSet(const QString& limit) {
    return !limit.isEmpty();
}

float limitNumber(const QString& limit) {
    return static_cast<float>(text::val(limit));
}

namespace {
bool above(const QString& limit, float value) {
    return limitIsSet(limit) && value > limitNumber(limit);
}
bool below(const QString& limit, float value) {
    return limitIsSet(limit) && value < limitNumber(limit);
}
} // namespace

LimitResult ClassifyAgainstLimits(const LimitValues& limits, LimitKind kind, float value) {
    if (kind == LimitKind::Mean6) {
        if (above(limits.mean, value))
            return LimitResult::Action;
        return above(limits.meanWarning, value) ? LimitResult::Warning : LimitResult::None;
    }
    if (above(limits.upperPv, value) || below(limits.lowerPv, value))
        return LimitResult::Action;
    if (above(limits.upperPvWarning, value) || below(limits.lowerPvWarning, value))
        return LimitResult::Warning;
    return LimitResult::None;
}

float judgedValue(const QVariant& stored) {
    if (text::isNull(stored))
        return 0.0f;
    if (stored.typeId() == QMetaType::QString && !text::isNumeric(stored.toString()))
        return 0.0f;
    return text::cSng(stored);
}

LimitResult ClassifyPvPercent(const QVariant& pvPercent) {
    if (text::isNull(pvPercent))
        return LimitResult::None;
    if (pvPercent.typeId() == QMetaType::QString && !text::isNumeric(pvPercent.toString()))
        return LimitResult::None;
    return text::cDbl(pvPercent) < PvPercentWarningBelow ? LimitResult::Warning : LimitResult::None;
}

QColor limitBackground(LimitResult result) {
    switch (result) {
    case LimitResult::Action:
        return ui::qbColor(ui::LightRed);
    case LimitResult::Warning:
        return ui::qbColor(ui::Yellow);
    case LimitResult::None:
        break;
    }
    return {};
}

QColor limitForeground(LimitResult result) {
    return result == LimitResult::None ? QColor() : ui::qbColor(ui::Black);
}

} // namespace core

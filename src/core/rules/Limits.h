#pragma once

#include <QString>
#include <QVariant>

// The six limit values that judge a count's PV and its rolling mean of six, and the fixed rule of
// the four-month PV percentage. The registers, previews, record sheets and charts all judge through
// these functions; the windows colour what they decide (core/windows/LimitColours.h).
namespace core {

// A limit as the settings hold it: the empty text when it is not set.
struct LimitValues {
    QString upperPv;        // g_UPVL: upper PV action limit
    QString lowerPv;        // g_LPVL: lower PV action limit
    QString upperPvWarning; // g_UPVWL
    QString lowerPvWarning; // g_LPVWL
    QString mean;           // g_MML: rolling-mean action limit (upper only)
    QString meanWarning;    // g_MMWL
};

enum class LimitResult { None, Warning, Action };

// Whether a limit is set: its text is not empty. Its number is the text's leading number (0 when it
// has none).
bool limitIsSet(const QString& limit);

// What a value is judged as.
enum class LimitKind { Pv, Mean6 };

// A PV against the PV limits (upper action, lower action, upper warning, lower warning, the first that
// holds decides), or a rolling mean of six against the upper rolling-mean limits (action, then
// warning; there are no lower ones). Every test is strict (a value equal to a limit lies inside it)
// and made in single precision; an empty limit is not applied.
LimitResult ClassifyAgainstLimits(const LimitValues& limits, LimitKind kind, float value);
// The same rule for a value held as text, as the preview of a new count judges it: the value and each
// limit are compared as the double-precision numbers their texts read as; an empty value is not
// judged. The preview judges the texts a count not stored yet is worked out as, before the data file
// holds them as Singles.
LimitResult ClassifyTextAgainstLimits(const LimitValues& limits, LimitKind kind, const QString& value);
// A stored value as the grid judges it: Null or non-numeric reads 0.
float judgedValue(const QVariant& stored);
// The four-month PV percentage: a number below 80 is a warning; Null, 80 and above are not.
LimitResult ClassifyPvPercent(const QVariant& pvPercent);
} // namespace core

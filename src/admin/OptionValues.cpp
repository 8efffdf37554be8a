/*
 * Tests typed option texts and prepares them for the settings file, without keeping any state.
 * isChanged passes the new value through writtenValue first, so the comparison sees the same text
 * that would be stored.
 */
#include "admin/OptionValues.h"

#include "core/procedures/Procedures.h"
#include "core/settings/Settings.h"
#include "platform/files/Files.h"
#include "platform/text/Text.h"

#include <cmath>
#include <limits>

namespace admin::options {

QString plain(double value) {
    return text::general(value);
}

QString flag(bool on) {
    return on ? QStringLiteral("-1") : QStringLiteral("0");
}

bool isEmpty(const QString& entry) {
    return text::trim(entry).isEmpty();
}

bool isPromptPeriod(const QString& entry) {
    if (!text::isNumeric(entry))
        return false;
    const double value = text::val(entry);
    // The floor comparison turns away fractions before the range counts: 12.5 fails, 32767 passes
    // and 32768 does not.
    return value == std::floor(value) && value >= std::numeric_limits<qint16>::min() &&
           value <= std::numeric_limits<qint16>::max();
}

bool isSetSize(const QString& entry) {
    if (!text::isNumeric(entry))
        return false;
    const double value = text::val(entry);
    return value == std::floor(value) && value >= 1 && value <= std::numeric_limits<qint32>::max();
}

bool isPvBound(const QString& entry) {
    return isEmpty(entry) || (text::isNumeric(entry) && text::isHeldBySingle(text::val(entry)));
}

QString writtenValue(const QString& value, const QString& key) {
    if (key != QLatin1String("Path"))
        return value;
    return text::trim(value).isEmpty() ? QString() : files::withSeparator(value);
}

bool isChanged(const QString& value, const QString& current, const QString& key) {
    // Both sides are trimmed, so blanks around a value do not make it a change.
    return text::trim(writtenValue(value, key)) != text::trim(current);
}

} // namespace admin::options

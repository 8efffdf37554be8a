/*
 * Turns stored QVariant values into text: under a mask, in the general form, or as a list item.
 * Null is sorted out first, then the type id picks the branch. The rounding and date layouts are
 * left to the format, formatSingle, formatDate, shortDate and appendListNumber functions.
 * listNumber takes signed and floating numbers straight to bytes and builds on general for the
 * rest. No state is kept between calls.
 */
#include "Text.h"

namespace text {

namespace {

bool isTextType(int type) {
    return type == QMetaType::QString || type == QMetaType::QByteArray;
}

} // namespace

// In Qt 6 a variant holding an empty QString or an invalid QDate is not itself null, so such a
// value goes on to the type branches.
bool isNull(const QVariant& value) {
    return !value.isValid() || value.isNull();
}

bool isWholeNumberType(int typeId) {
    switch (typeId) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

// Text that reads as a number is formatted as that number ("12" with "0.0#" gives "12.0"); other
// text, and any text under "@" or no mask, is shown unchanged.
QString formatValue(const QVariant& value, const QString& mask) {
    if (isNull(value))
        return QString();
    const int type = value.typeId();
    // The named format of a date column: the short date, also of a date stored as text.
    if (mask.compare(ShortDateFormat, Qt::CaseInsensitive) == 0) {
        if (type == QMetaType::QDate || type == QMetaType::QDateTime)
            return shortDate(value.toDate());
        // Ten characters are the date part of ISO text, so "2021-03-05T10:30:00" gives
        // "05/03/2021" and the time is dropped.
        if (const QDate date = QDate::fromString(value.toString().left(10), Qt::ISODate); date.isValid())
            return shortDate(date);
        return general(value);
    }
    // Must not take the cDbl path: 1.005f widens to 1.00499999523..., which "0.00" would show as
    // "1.00" instead of "1.01".
    if (type == QMetaType::Float)
        return formatSingle(value.toFloat(), mask);
    if (type == QMetaType::QDate || type == QMetaType::QDateTime)
        return mask.isEmpty() ? general(value) : formatDate(value.toDate(), mask);
    if (isTextType(type)) {
        const QString t = value.toString();
        // isNumeric has to come first because cDbl throws error 13 on text that is not a number.
        const bool asNumber = !mask.isEmpty() && mask != QLatin1String("@") && isNumeric(t);
        return asNumber ? format(cDbl(value), mask) : t;
    }
    if (type == QMetaType::Bool || type == QMetaType::Double || isWholeNumberType(type))
        return format(cDbl(value), mask);
    return value.toString();
}

QString general(const QVariant& value) {
    if (isNull(value))
        return QString();
    const int type = value.typeId();
    switch (type) {
    case QMetaType::Float:
        return general(value.toFloat());
    case QMetaType::Double:
        return general(value.toDouble());
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::QDate:
        return shortDate(value.toDate());
    case QMetaType::QDateTime: {
        const QDateTime dt = value.toDateTime();
        // Midnight counts as no time at all, so 5 March 2021 00:00:00 prints as "05/03/2021"
        // alone.
        return dt.time() == QTime(0, 0) ? shortDate(dt.date()) : dateTime(dt);
    }
    case QMetaType::QTime:
        return time(value.toTime());
    default:
        break;
    }
    // Unsigned types go first: a ULongLong above 9223372036854775807 does not fit the toLongLong
    // used below.
    if (type == QMetaType::ULongLong || type == QMetaType::UInt || type == QMetaType::ULong)
        return QString::number(value.toULongLong());
    if (isWholeNumberType(type))
        return QString::number(value.toLongLong());
    return value.toString();
}

QString listNumber(const QVariant& value) {
    if (!isNull(value)) {
        QByteArray number;
        switch (value.typeId()) {
        case QMetaType::Float:
            appendListNumber(number, value.toFloat());
            return QString::fromLatin1(number);
        case QMetaType::Double:
            appendListNumber(number, value.toDouble());
            return QString::fromLatin1(number);
        // Unsigned types are not listed here and take the text path below, as a large ULongLong
        // would not fit a qint64.
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::Long:
        case QMetaType::Char:
        case QMetaType::SChar:
            appendListNumber(number, value.toLongLong());
            return QString::fromLatin1(number);
        default:
            break;
        }
    }
    // Null, unsigned, Boolean, date and text values arrive here. The sign is taken off before the
    // zero, so the text "-0.5" becomes "-.5 "; Null has no digits and gives two blanks.
    QString digits = general(value);
    const bool negative = digits.startsWith(QLatin1Char('-'));
    if (negative)
        digits.remove(0, 1);
    if (digits.startsWith(QLatin1String("0.")))
        digits.remove(0, 1);
    return (negative ? QStringLiteral("-") : QStringLiteral(" ")) + digits + QLatin1Char(' ');
}

} // namespace text

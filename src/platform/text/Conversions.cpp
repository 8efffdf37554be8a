#include "DecimalText.h"
#include "Text.h"
#include "platform/errors/AppError.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

namespace text {

namespace {

bool isDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}
bool isSign(QChar c) {
    return c == QLatin1Char('+') || c == QLatin1Char('-');
}

// Reads the number at the start of s (sign, digits, '.', digits, exponent) into plain ASCII text.
// Returns the count of characters read; 0 when s does not start with a number. An exponent counts only
// with at least one digit, so "1.5e" reads as 1.5.
qsizetype scanNumber(QStringView s, std::string& out) {
    qsizetype i = 0;
    if (i < s.size() && isSign(s[i]))
        out += char(s[i++].unicode());
    int digits = 0;
    for (; i < s.size() && isDigit(s[i]); ++i, ++digits)
        out += char(s[i].unicode());
    if (i < s.size() && s[i] == QLatin1Char('.')) {
        out += '.';
        for (++i; i < s.size() && isDigit(s[i]); ++i, ++digits)
            out += char(s[i].unicode());
    }
    if (digits == 0)
        return 0;
    if (i < s.size() && (s[i] == QLatin1Char('e') || s[i] == QLatin1Char('E'))) {
        qsizetype j = i + 1;
        if (j < s.size() && isSign(s[j]))
            ++j;
        if (j < s.size() && isDigit(s[j])) {
            out += 'e';
            if (j > i + 1)
                out += char(s[i + 1].unicode());
            for (; j < s.size() && isDigit(s[j]); ++j)
                out += char(s[j].unicode());
            i = j;
        }
    }
    return i;
}

double parseOrOverflow(const std::string& plain) {
    double out = 0;
    if (!detail::parsePlain(plain, out))
        throw err::AppError(err::Overflow);
    return out;
}

// Whether the whole text (spaces around allowed) spells a number, whether or not a Double can hold it;
// its plain text in `plain`.
bool spellsNumber(const QString& s, std::string& plain) {
    const QString t = trim(s);
    return !t.isEmpty() && scanNumber(QStringView(t), plain) == t.size();
}

// Days since 30/12/1899, the serial number a date has in arithmetic.
double dateSerial(const QDateTime& dt) {
    static const QDate base(1899, 12, 30);
    return double(base.daysTo(dt.date())) + dt.time().msecsSinceStartOfDay() / 86400000.0;
}

// A stored or typed value as a number: Null is error 94, text that is not a number error 13.
double toNumber(const QVariant& v) {
    if (isNull(v))
        throw err::AppError(err::InvalidUseOfNull);
    if (isWholeNumberType(v.typeId()))
        return v.toDouble();
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool() ? -1 : 0;
    case QMetaType::Float:
        return double(v.toFloat());
    case QMetaType::Double:
        return v.toDouble();
    case QMetaType::QDate:
        return dateSerial(v.toDate().startOfDay());
    case QMetaType::QDateTime:
        return dateSerial(v.toDateTime());
    case QMetaType::QString:
    case QMetaType::QByteArray: {
        std::string plain;
        if (spellsNumber(v.toString(), plain))
            return parseOrOverflow(plain);
        break;
    }
    default:
        break;
    }
    throw err::AppError(err::TypeMismatch);
}

// Rounds halves to the even neighbour (2.5 -> 2, 3.5 -> 4, -2.5 -> -2) and checks the range.
double wholeNumber(double value, double min, double max) {
    if (!std::isfinite(value))
        throw err::AppError(err::Overflow);
    const double below = std::floor(value);
    const double fraction = value - below;
    double whole = below;
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(below, 2.0) != 0))
        whole = below + 1;
    if (whole < min || whole > max)
        throw err::AppError(err::Overflow);
    return whole;
}

} // namespace

qint16 cInt(double value) {
    return qint16(wholeNumber(value, -32768, 32767));
}
qint32 cLng(double value) {
    return qint32(wholeNumber(value, -2147483648.0, 2147483647.0));
}
quint8 cByte(double value) {
    return quint8(wholeNumber(value, 0, 255));
}

qint16 cInt(const QVariant& value) {
    return cInt(toNumber(value));
}
qint32 cLng(const QVariant& value) {
    return cLng(toNumber(value));
}
double cDbl(const QVariant& value) {
    return toNumber(value);
}

float cSng(const QVariant& value) {
    const double d = toNumber(value);
    if (std::fabs(d) > FLT_MAX)
        throw err::AppError(err::Overflow);
    return float(d);
}

bool isHeldBySingle(double value) {
    const double size = std::fabs(value);
    return value == 0 || (size >= double(FLT_MIN) && size <= double(FLT_MAX));
}

bool cBool(const QVariant& value) {
    if (value.typeId() == QMetaType::QString && !isNull(value)) {
        const QString t = trim(value.toString());
        if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
            return true;
        if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
            return false;
    }
    return toNumber(value) != 0;
}

// Blanks, tabs and line feeds anywhere in the text are passed over ("1 000" reads as 1000); reading
// stops at the first other character that cannot continue the number. A number too large for a Double
// is error 6.
double val(const QString& s) {
    const auto isBlank = [](QChar c) {
        return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n');
    };
    QString packed;
    QStringView view(s);
    if (std::any_of(s.cbegin(), s.cend(), isBlank)) {
        packed.reserve(s.size());
        for (QChar c : s) {
            if (!isBlank(c))
                packed += c;
        }
        view = QStringView(packed);
    }
    std::string plain;
    if (scanNumber(view, plain) == 0)
        return 0;
    return parseOrOverflow(plain);
}

// An exponent ("1e3", "2.5E-2") is accepted. A number too large for a Double ("1e400") is not numeric,
// so every text that passes reads back through cDbl.
bool isNumeric(const QString& s) {
    std::string plain;
    double value = 0;
    return spellsNumber(s, plain) && detail::parsePlain(plain, value);
}

} // namespace text

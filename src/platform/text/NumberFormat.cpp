#include "DecimalText.h"
#include "Text.h"

#include <QHash>
#include <QList>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

// Number masks: up to three sections (positive;negative;zero) of '0' (digit shown always), '#' (digit
// shown when needed), '.', ',' (thousands groups), '%' (value times 100), quoted or \-escaped literals,
// and any other character as a literal.
namespace text {

using detail::Decimal;

namespace {

struct Section {
    QString prefix; // literals before the number
    QString suffix; // literals after it
    bool hasNumber = false;
    bool point = false;
    bool group = false;
    bool percent = false;
    int intMin = 0;
    int fracMin = 0;
    int fracMax = 0;
    bool empty = true;
};

QList<QString> splitSections(const QString& mask) {
    QList<QString> out{QString()};
    bool quoted = false;
    for (qsizetype i = 0; i < mask.size(); ++i) {
        const QChar c = mask[i];
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        if (c == QLatin1Char(';') && !quoted) {
            out.append(QString());
            continue;
        }
        out.last() += c;
        if (c == QLatin1Char('\\') && !quoted && i + 1 < mask.size())
            out.last() += mask[++i];
    }
    return out;
}

// Literals met between digit placeholders are kept beside the number: before the point in the
// prefix, after it in the suffix.
void placeLiteral(Section& s, QString& pending, bool afterPoint) {
    if (pending.isEmpty())
        return;
    if (!s.hasNumber || !afterPoint)
        s.prefix += pending;
    else
        s.suffix += pending;
    pending.clear();
}

void addPlaceholder(Section& s, QChar c, bool afterPoint) {
    if (afterPoint) {
        ++s.fracMax;
        if (c == QLatin1Char('0'))
            s.fracMin = s.fracMax;
    } else if (c == QLatin1Char('0')) {
        ++s.intMin;
    }
    s.hasNumber = true;
}

Section parseSection(const QString& text) {
    Section s;
    s.empty = text.isEmpty();
    QString pending;
    bool afterPoint = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('"')) {
            const qsizetype end = text.indexOf(QLatin1Char('"'), i + 1);
            pending += text.mid(i + 1, (end < 0 ? text.size() : end) - i - 1);
            i = end < 0 ? text.size() : end;
        } else if (c == QLatin1Char('\\') && i + 1 < text.size()) {
            pending += text[++i];
        } else if (c == QLatin1Char('0') || c == QLatin1Char('#')) {
            placeLiteral(s, pending, afterPoint);
            addPlaceholder(s, c, afterPoint);
        } else if (c == QLatin1Char('.') && !afterPoint) {
            placeLiteral(s, pending, afterPoint);
            afterPoint = s.point = s.hasNumber = true;
        } else if (c == QLatin1Char(',') && s.hasNumber && !afterPoint) {
            s.group = true;
        } else {
            s.percent = s.percent || c == QLatin1Char('%');
            pending += c;
        }
    }
    s.suffix += pending;
    return s;
}

// A mask parsed into its sections. Only the first three sections count.
struct Mask {
    Section sections[3];
    bool ownNegative = false; // a second section that is not empty
    bool ownZero = false;     // a third section that is not empty
};

Mask parseMask(const QString& text) {
    Mask mask;
    const QList<QString> texts = splitSections(text);
    const int count = int(std::min<qsizetype>(texts.size(), 3));
    for (int i = 0; i < count; ++i)
        mask.sections[i] = parseSection(texts[i]);
    mask.ownNegative = count > 1 && !mask.sections[1].empty;
    mask.ownZero = count > 2 && !mask.sections[2].empty;
    return mask;
}

// The program formats with a handful of masks, so each is parsed once per thread. Masks a user types
// are kept too; the cache starts afresh when it holds too many.
const Mask& parsedMask(const QString& text) {
    constexpr qsizetype MaxMasks = 64;
    thread_local QHash<QString, Mask> cache;
    if (const auto it = cache.constFind(text); it != cache.constEnd())
        return *it;
    if (cache.size() >= MaxMasks)
        cache.clear();
    return *cache.insert(text, parseMask(text));
}

Decimal roundedFor(const Section& s, Decimal d) {
    if (s.percent && !d.isZero())
        d.pointPos += 2;
    d.roundToDecimals(s.fracMax);
    return d;
}

// Writes the number of a section straight into one string: sign, prefix, whole digits padded to the
// section's '0' places and grouped in thousands, the point, the decimals (trailing zeros beyond the
// '0' places dropped) and the suffix.
QString render(const Section& s, const Decimal& d, bool minus) {
    const int signLength = minus ? 1 : 0;
    if (!s.hasNumber) {
        QString out;
        out.reserve(signLength + s.prefix.size() + s.suffix.size());
        if (minus)
            out += QLatin1Char('-');
        out += s.prefix;
        out += s.suffix;
        return out;
    }
    const int wholeDigits = std::max(d.pointPos, s.intMin);
    const int padding = wholeDigits - std::max(d.pointPos, 0);
    const int commas = s.group && wholeDigits > 0 ? (wholeDigits - 1) / 3 : 0;
    int decimals = s.fracMax;
    while (decimals > s.fracMin && d.digitAt(d.pointPos + decimals - 1) == '0')
        --decimals;
    const qsizetype length =
        signLength + s.prefix.size() + wholeDigits + commas + (s.point ? 1 : 0) + decimals + s.suffix.size();
    QString out(length, Qt::Uninitialized);
    QChar* p = out.data();
    if (minus)
        *p++ = QLatin1Char('-');
    p = std::copy(s.prefix.cbegin(), s.prefix.cend(), p);
    for (int i = 0; i < wholeDigits; ++i) {
        if (commas > 0 && i > 0 && (wholeDigits - i) % 3 == 0)
            *p++ = QLatin1Char(',');
        *p++ = QLatin1Char(i < padding ? '0' : d.digitAt(i - padding));
    }
    if (s.point)
        *p++ = QLatin1Char('.');
    for (int i = 0; i < decimals; ++i)
        *p++ = QLatin1Char(d.digitAt(d.pointPos + i));
    std::copy(s.suffix.cbegin(), s.suffix.cend(), p);
    return out;
}

QString formatDecimal(const Decimal& d, const QString& text) {
    const Mask& mask = parsedMask(text);
    const Section& positive = mask.sections[0];
    const Section& chosen = d.negative && mask.ownNegative ? mask.sections[1] : positive;
    const Decimal rounded = roundedFor(chosen, d);
    if (!rounded.isZero())
        return render(chosen, rounded, d.negative && !mask.ownNegative);
    // A value that rounds to zero shows as zero, never as "-0.00".
    return render(mask.ownZero ? mask.sections[2] : positive, Decimal(), false);
}

bool isGeneralMask(const QString& mask) {
    return mask.isEmpty() || mask == QLatin1String("@");
}

} // namespace

QString format(double value, const QString& mask) {
    if (!std::isfinite(value))
        return detail::nonFiniteText(value);
    if (isGeneralMask(mask))
        return general(value);
    return formatDecimal(detail::toDecimal(value, 15), mask);
}

QString formatSingle(float value, const QString& mask) {
    if (!std::isfinite(value))
        return detail::nonFiniteText(value);
    if (isGeneralMask(mask))
        return general(value);
    return formatDecimal(detail::toDecimal(value, 7), mask);
}

QString general(double value) {
    if (!std::isfinite(value))
        return detail::nonFiniteText(value);
    return detail::generalText(detail::toDecimal(value, 15), 15);
}

QString general(double value, int significant) {
    if (!std::isfinite(value))
        return detail::nonFiniteText(value);
    significant = std::clamp(significant, 1, 15);
    return detail::generalText(detail::toDecimal(value, significant), significant);
}

QString general(float value) {
    if (!std::isfinite(value))
        return detail::nonFiniteText(value);
    return detail::generalText(detail::toDecimal(value, 7), 7);
}

namespace {

// " 57 ", "-1.5 ", " .25 " from the general form's characters: the sign's place, the digits without a
// zero before the point, a blank.
void appendListForm(QByteArray& out, const char* general, int count) {
    const bool negative = count > 0 && general[0] == '-';
    if (negative) {
        ++general;
        --count;
    }
    if (count >= 2 && general[0] == '0' && general[1] == '.') {
        ++general;
        --count;
    }
    const qsizetype at = out.size();
    out.resize(at + count + 2);
    char* p = out.data() + at;
    *p++ = negative ? '-' : ' ';
    p = std::copy(general, general + count, p);
    *p = ' ';
}

void appendListNumber(QByteArray& out, double value, int significant) {
    if (!std::isfinite(value)) {
        const char* text = detail::nonFiniteChars(value);
        appendListForm(out, text, int(std::strlen(text)));
        return;
    }
    char buf[detail::GeneralChars];
    appendListForm(out, buf, detail::generalChars(detail::toDecimal(value, significant), significant, buf));
}

} // namespace

void appendListNumber(QByteArray& out, double value) {
    appendListNumber(out, value, 15);
}

void appendListNumber(QByteArray& out, float value) {
    appendListNumber(out, double(value), 7);
}

void appendListNumber(QByteArray& out, qint64 value) {
    char buf[24];
    appendListForm(out, buf, int(std::to_chars(buf, buf + sizeof buf, value).ptr - buf));
}

double roundTo(double value, int decimals) {
    if (!std::isfinite(value))
        return value;
    Decimal d = detail::toDecimal(value, 15);
    d.roundToDecimals(decimals);
    double out = 0;
    return d.readBack(out) ? out : value;
}

float roundSingle(float value, int decimals) {
    if (!std::isfinite(value))
        return value;
    Decimal d = detail::toDecimal(value, 7);
    d.roundToDecimals(decimals);
    double out = 0;
    return d.readBack(out) ? static_cast<float>(out) : value;
}

} // namespace text

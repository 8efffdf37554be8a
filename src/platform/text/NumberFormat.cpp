#include "DecimalText.h"
#include "Text.h"

#include <QList>
#include <cmath>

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

Decimal roundedFor(const Section& s, Decimal d) {
    if (s.percent && !d.isZero())
        d.pointPos += 2;
    d.roundToDecimals(s.fracMax);
    return d;
}

QString groupThousands(const QString& digits) {
    QString out;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += QLatin1Char(',');
        out += digits[i];
    }
    return out;
}

QString render(const Section& s, const Decimal& d, bool minus) {
    const QString sign = minus ? QStringLiteral("-") : QString();
    if (!s.hasNumber)
        return sign + s.prefix + s.suffix;
    QString whole = QString::fromLatin1(d.integerDigits()).rightJustified(s.intMin, QLatin1Char('0'));
    if (s.group)
        whole = groupThousands(whole);
    QString frac = QString::fromLatin1(d.fractionDigits(s.fracMax));
    while (frac.size() > s.fracMin && frac.endsWith(QLatin1Char('0')))
        frac.chop(1);
    return sign + s.prefix + whole + (s.point ? QLatin1Char('.') + frac : QString()) + s.suffix;
}

QString formatDecimal(const Decimal& d, const QString& mask) {
    const QList<QString> texts = splitSections(mask);
    QList<Section> sections;
    for (const QString& t : texts)
        sections.append(parseSection(t));
    const Section& positive = sections[0];
    const bool ownNegative = sections.size() > 1 && !sections[1].empty;
    const Section& chosen = d.negative && ownNegative ? sections[1] : positive;
    const Decimal rounded = roundedFor(chosen, d);
    if (!rounded.isZero())
        return render(chosen, rounded, d.negative && !ownNegative);
    // A value that rounds to zero shows as zero, never as "-0.00".
    const bool ownZero = sections.size() > 2 && !sections[2].empty;
    return render(ownZero ? sections[2] : positive, Decimal(), false);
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

QString general(float value) {
    if (!std::isfinite(value))
        return detail::nonFiniteText(value);
    return detail::generalText(detail::toDecimal(value, 7), 7);
}

double roundTo(double value, int decimals) {
    if (!std::isfinite(value))
        return value;
    Decimal d = detail::toDecimal(value, 15);
    d.roundToDecimals(decimals);
    double out = 0;
    detail::parsePlain(d.plain(), out);
    return out;
}

float roundSingle(float value, int decimals) {
    if (!std::isfinite(value))
        return value;
    Decimal d = detail::toDecimal(value, 7);
    d.roundToDecimals(decimals);
    double out = 0;
    detail::parsePlain(d.plain(), out);
    return static_cast<float>(out);
}

} // namespace text

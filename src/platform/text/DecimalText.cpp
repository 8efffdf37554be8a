#include "DecimalText.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

namespace text::detail {

namespace {

// The digits of |value| correctly rounded to `significant` digits (an exact tie goes to the even
// digit here; decimalOf mends that).
Decimal scientificDigits(double value, int significant) {
    Decimal d;
    d.negative = value < 0;
    if (value == 0)
        return d;
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific,
                                   significant - 1);
    const std::string s(buf, res.ptr);
    const auto e = s.find('e');
    for (std::size_t i = 0; i < e; ++i) {
        if (s[i] != '.')
            d.digits += s[i];
    }
    d.pointPos = std::stoi(s.substr(e + 1)) + 1;
    while (!d.digits.empty() && d.digits.back() == '0')
        d.digits.pop_back();
    return d;
}

// True when |value| x 10^decimals lies exactly halfway between two whole numbers, that is when
// |value| x 10^decimals x 2 is an odd whole number. Decided on the binary value itself (m x 2^e).
bool isExactHalf(double value, int decimals) {
    int exp2 = 0;
    const double fraction = std::frexp(std::fabs(value), &exp2);
    auto m = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
    int e = exp2 - 53;
    if (m == 0)
        return false;
    while ((m & 1) == 0) {
        m >>= 1;
        ++e;
    }
    // |value| x 10^decimals x 2 = m x 5^decimals x 2^(e + decimals + 1), with m odd.
    if (e + decimals + 1 != 0)
        return false;
    for (int i = 0; i < -decimals; ++i) {
        if (m % 5 != 0)
            return false;
        m /= 5;
    }
    return true;
}

// The decimal form at `significant` digits. A value exactly halfway between two such forms
// (3.0078125f at 7 digits, 12345.625f) goes away from zero, as every rounding of the program does.
Decimal decimalOf(double value, int significant) {
    const Decimal longer = scientificDigits(value, significant + 1);
    const int decimals = significant - longer.pointPos;
    if (longer.digits.size() == std::size_t(significant + 1) && longer.digits.back() == '5' &&
        isExactHalf(value, decimals)) {
        Decimal d = longer;
        d.roundToDecimals(decimals);
        return d;
    }
    return scientificDigits(value, significant);
}

// Order of magnitude of plain number text, used only to tell an overflow from an underflow.
long magnitudeOf(const std::string& s) {
    long lead = 0; // digits before the point, after leading zeros
    long zerosAfterPoint = 0;
    bool seenNonZero = false;
    bool afterPoint = false;
    std::size_t i = 0;
    for (; i < s.size() && s[i] != 'e' && s[i] != 'E'; ++i) {
        const char c = s[i];
        if (c == '.') {
            afterPoint = true;
        } else if (c >= '0' && c <= '9') {
            if (c != '0')
                seenNonZero = true;
            if (!afterPoint && seenNonZero)
                ++lead;
            else if (afterPoint && !seenNonZero)
                ++zerosAfterPoint;
        }
    }
    long exponent = 0;
    if (i < s.size())
        std::from_chars(s.data() + i + 1 + (s[i + 1] == '+'), s.data() + s.size(), exponent);
    return (lead > 0 ? lead : -zerosAfterPoint) + exponent;
}

} // namespace

Decimal toDecimal(double value, int significant) {
    return decimalOf(value, significant);
}
Decimal toDecimal(float value, int significant) {
    return decimalOf(double(value), significant);
}

void Decimal::roundToDecimals(int decimals) {
    const long keep = long(pointPos) + decimals;
    if (keep >= long(digits.size()))
        return;
    if (keep < 0) {
        digits.clear();
        return;
    }
    const bool up = digits[keep] >= '5';
    digits.resize(keep);
    if (up) {
        long i = keep - 1;
        while (i >= 0 && digits[i] == '9')
            digits[i--] = '0';
        if (i < 0) {
            digits.insert(digits.begin(), '1');
            ++pointPos;
        } else {
            ++digits[i];
        }
    }
    while (!digits.empty() && digits.back() == '0')
        digits.pop_back();
}

std::string Decimal::integerDigits() const {
    std::string out;
    for (int i = 0; i < pointPos; ++i)
        out += i < int(digits.size()) ? digits[i] : '0';
    return out;
}

std::string Decimal::fractionDigits(int count) const {
    std::string out;
    for (int i = 0; i < count; ++i) {
        const int idx = pointPos + i;
        out += idx >= 0 && idx < int(digits.size()) ? digits[idx] : '0';
    }
    return out;
}

std::string Decimal::plain() const {
    if (isZero())
        return "0";
    return (negative ? "-0." : "0.") + digits + "e" + std::to_string(pointPos);
}

QString generalText(const Decimal& d, int significant) {
    if (d.isZero())
        return QStringLiteral("0");
    QString out = d.negative ? QStringLiteral("-") : QString();
    const int exponent = d.pointPos - 1;
    if (exponent >= significant || exponent < -15) {
        out += QChar(d.digits[0]);
        if (d.digits.size() > 1)
            out += QLatin1Char('.') + QString::fromLatin1(d.digits.substr(1));
        const QString e = QString::fromLatin1(std::to_string(std::abs(exponent)));
        return out + (exponent < 0 ? QStringLiteral("E-") : QStringLiteral("E+")) +
               e.rightJustified(2, QLatin1Char('0'));
    }
    const std::string whole = d.integerDigits();
    out += whole.empty() ? QStringLiteral("0") : QString::fromLatin1(whole);
    const int decimals = int(d.digits.size()) - d.pointPos;
    if (decimals > 0)
        out += QLatin1Char('.') + QString::fromLatin1(d.fractionDigits(decimals));
    return out;
}

QString nonFiniteText(double value) {
    if (std::isnan(value))
        return QStringLiteral("NaN");
    return value < 0 ? QStringLiteral("-Inf") : QStringLiteral("Inf");
}

bool parsePlain(const std::string& s, double& out) {
    const std::size_t start = !s.empty() && s[0] == '+' ? 1 : 0;
    const auto res = std::from_chars(s.data() + start, s.data() + s.size(), out);
    if (res.ec == std::errc::result_out_of_range) {
        if (magnitudeOf(s) > 0)
            return false;
        out = s[start] == '-' ? -0.0 : 0.0;
        return true;
    }
    return res.ec == std::errc();
}

} // namespace text::detail

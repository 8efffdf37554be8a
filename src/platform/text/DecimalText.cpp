#include "DecimalText.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <system_error>

namespace text::detail {

namespace {

// The digits of |value| correctly rounded to `significant` digits (an exact tie goes to the even
// digit here; decimalOf mends that). Read from the scientific text in place: "d.ddde+XX".
Decimal scientificDigits(double value, int significant) {
    Decimal d;
    d.negative = value < 0;
    if (value == 0)
        return d;
    char buf[64];
    const char* const end =
        std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, significant - 1)
            .ptr;
    const char* p = buf;
    for (; *p != 'e'; ++p) {
        if (*p != '.')
            d.digits[d.count++] = *p;
    }
    ++p;
    const bool negativeExponent = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    int exponent = 0;
    for (; p != end; ++p)
        exponent = exponent * 10 + (*p - '0');
    d.pointPos = (negativeExponent ? -exponent : exponent) + 1;
    while (d.count > 0 && d.digits[d.count - 1] == '0')
        --d.count;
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
//
// The form is read one digit longer and that digit rounded away. The longer form lies within half a unit
// of its last place of the value, so when that last digit is not 5 the value is on the same side of
// the half as the longer form, and rounding the longer form gives what rounding the value gives (also
// when the rounding carries, 9.9996 -> 10.000, or when the value lies just below a power of ten the
// longer form reached). Only a last digit 5 needs the value itself: an exact half goes away from zero,
// anything else is read again at `significant` digits.
Decimal decimalOf(double value, int significant) {
    Decimal d = scientificDigits(value, significant + 1);
    const int decimals = significant - d.pointPos;
    if (d.count == significant + 1 && d.digits[significant] == '5' && !isExactHalf(value, decimals))
        return scientificDigits(value, significant);
    d.roundToDecimals(decimals);
    return d;
}

// Order of magnitude of plain number text, used only to tell an overflow from an underflow.
long magnitudeOf(std::string_view s) {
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
    if (keep >= long(count))
        return;
    if (keep < 0) {
        count = 0;
        return;
    }
    const bool up = digits[keep] >= '5';
    count = int(keep);
    if (up) {
        int i = count - 1;
        while (i >= 0 && digits[i] == '9')
            digits[i--] = '0';
        if (i < 0) {
            // Every kept digit was a 9: the form becomes 1 in the next place up.
            digits[0] = '1';
            count = 1;
            ++pointPos;
        } else {
            ++digits[i];
        }
    }
    while (count > 0 && digits[count - 1] == '0')
        --count;
}

bool Decimal::readBack(double& out) const {
    if (isZero()) {
        out = 0;
        return true;
    }
    // "-0.<digits>e<pointPos>"
    char buf[MaxDigits + 32];
    char* p = buf;
    if (negative)
        *p++ = '-';
    *p++ = '0';
    *p++ = '.';
    for (int i = 0; i < count; ++i)
        *p++ = digits[i];
    *p++ = 'e';
    p = std::to_chars(p, buf + sizeof buf, pointPos).ptr;
    return parsePlain(std::string_view(buf, std::size_t(p - buf)), out);
}

int generalChars(const Decimal& d, int significant, char* out) {
    if (d.isZero()) {
        *out = '0';
        return 1;
    }
    // At most a sign, "0.", 15 zeros after the point and 17 digits; or a sign, 17 digits, '.' and an
    // exponent of up to three digits.
    char* p = out;
    if (d.negative)
        *p++ = '-';
    const int exponent = d.pointPos - 1;
    if (exponent >= significant || exponent < -15) {
        *p++ = d.digits[0];
        if (d.count > 1) {
            *p++ = '.';
            for (int i = 1; i < d.count; ++i)
                *p++ = d.digits[i];
        }
        *p++ = 'E';
        *p++ = exponent < 0 ? '-' : '+';
        const int magnitude = std::abs(exponent);
        if (magnitude < 10)
            *p++ = '0';
        p = std::to_chars(p, out + GeneralChars, magnitude).ptr;
        return int(p - out);
    }
    if (d.pointPos <= 0)
        *p++ = '0';
    for (int i = 0; i < d.pointPos; ++i)
        *p++ = d.digitAt(i);
    if (d.count > d.pointPos) {
        *p++ = '.';
        for (int i = d.pointPos; i < d.count; ++i)
            *p++ = d.digitAt(i);
    }
    return int(p - out);
}

QString generalText(const Decimal& d, int significant) {
    char buf[GeneralChars];
    return QString::fromLatin1(buf, generalChars(d, significant, buf));
}

const char* nonFiniteChars(double value) {
    if (std::isnan(value))
        return "NaN";
    return value < 0 ? "-Inf" : "Inf";
}

QString nonFiniteText(double value) {
    return QString::fromLatin1(nonFiniteChars(value));
}

bool parsePlain(std::string_view s, double& out) {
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

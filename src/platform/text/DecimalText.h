#pragma once

#include <QString>
#include <string>

// The decimal form of a binary number at a fixed count of significant digits. Masks round this form
// (not the binary value), so 2.125 and 1.005f round the way the user reads them.
namespace text::detail {

struct Decimal {
    bool negative = false;
    std::string digits; // significant digits without trailing zeros; empty for zero
    int pointPos = 0;   // value = 0.<digits> x 10^pointPos

    bool isZero() const { return digits.empty(); }
    // Rounds to the given count of decimals, halves away from zero.
    void roundToDecimals(int decimals);
    // Digits before the point ("" for a value below 1) and after it (count given).
    std::string integerDigits() const;
    std::string fractionDigits(int count) const;
    // Plain ASCII text the C++ parser reads back ("-0.0125", "0").
    std::string plain() const;
};

// Decimal form of a finite value at the given count of significant digits (15 for a Double, 7 for a Single).
Decimal toDecimal(double value, int significant);
Decimal toDecimal(float value, int significant);

// The general form: no trailing zeros, no exponent unless the value is far outside the program's ranges.
QString generalText(const Decimal& d, int significant);

// Text for a value that has no decimal form (NaN, infinities).
QString nonFiniteText(double value);

// Reads plain ASCII number text (sign, digits, point, exponent) as a double; false when out of range.
bool parsePlain(const std::string& s, double& out);

} // namespace text::detail

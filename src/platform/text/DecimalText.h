#pragma once

#include <QString>
#include <string_view>

// The decimal form of a binary number at a fixed count of significant digits. Masks round this form
// (not the binary value), so 2.125 and 1.005f round the way the user reads them.
namespace text::detail {

struct Decimal {
    // Room for the longest form: 17 significant digits and a carry into a new leading digit.
    static constexpr int MaxDigits = 18;

    bool negative = false;
    int count = 0;    // significant digits kept, without trailing zeros; 0 for zero
    int pointPos = 0; // value = 0.<digits> x 10^pointPos
    char digits[MaxDigits] = {};

    bool isZero() const { return count == 0; }
    // Rounds to the given count of decimals, halves away from zero.
    void roundToDecimals(int decimals);
    // The digit at place i, counted from the first significant digit; '0' beyond the kept digits. The
    // digits before the point are places 0 .. pointPos-1, decimal k (from 1) is place pointPos+k-1.
    char digitAt(int i) const { return i >= 0 && i < count ? digits[i] : '0'; }
    // The value of this form read back as a Double (an underflow gives zero); false when it lies beyond
    // a Double's range.
    bool readBack(double& out) const;
};

// Decimal form of a finite value at the given count of significant digits (15 for a Double, 7 for a
// Single; at most 17).
Decimal toDecimal(double value, int significant);
Decimal toDecimal(float value, int significant);

// The general form: no trailing zeros, no exponent unless the value is far outside the program's ranges.
QString generalText(const Decimal& d, int significant);
// The same characters written to out, which has room for GeneralChars; returns their count.
constexpr int GeneralChars = 64;
int generalChars(const Decimal& d, int significant, char* out);

// Text for a value that has no decimal form (NaN, infinities).
QString nonFiniteText(double value);
const char* nonFiniteChars(double value);

// Reads plain ASCII number text (sign, digits, point, exponent) as a double; false when out of range.
bool parsePlain(std::string_view s, double& out);

} // namespace text::detail

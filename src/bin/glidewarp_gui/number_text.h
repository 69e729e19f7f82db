#pragma once
// Numbers as the Sensitivity Matcher shows them, and the shortest decimal digits of a double
// that both the matcher and the settings-file writer build their texts from.
#include <cstdint>
#include <string>

// The shortest digits that read back as the same double: |value| = 0.DIGITS × 10^point.
struct ShortestDigits {
    bool negative = false;
    std::string digits;  // no leading or trailing zeros
    int point = 0;
};
// `value` must be finite and not zero.
ShortestDigits shortest_digits(double value);

// The digits with the point placed and no exponent ("1250", "0.00015", "-2.5"); a whole
// number gets ".0" when `point_zero` is set.
std::string plain_decimal(const ShortestDigits& d, bool point_zero);

// The shortest text that reads back as the same value, never in scientific notation and
// without a fraction when whole: 1234, 2.5, 0.0000001, 100000000000000000000, -0, inf, -inf, NaN.
std::string display_number(double value);

// Four decimals: 2.0000, 0.8000, inf, NaN.
std::string fixed4(double value);

// To the nearest whole number, halves away from zero.
double round_half_away(double value);

// The counts of one full turn from the mouse's DPI and the game's centimetres per turn:
// round(dpi × cm / 2.54), 0 for NaN, the nearest 64-bit limit beyond the range.
int64_t dpi_baseline(double dpi, double cm_per_360);

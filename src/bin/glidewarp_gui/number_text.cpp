/*
 * Turns doubles into the matcher's texts. shortest_digits splits the shortest round-trip
 * scientific form from to_chars into a sign, a digit string and a point position. plain_decimal
 * then places the point with no exponent. display_number and fixed4 handle non-finite values, and
 * display_number also handles zero, before formatting. dpi_baseline rounds a count and clamps it
 * into int64_t.
 */
#include "number_text.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace {

std::string non_finite_text(double value) {
    if (std::isnan(value)) return "NaN";
    return value < 0 ? "-inf" : "inf";
}

}  // namespace

ShortestDigits shortest_digits(double value) {
    // Shortest round-trip scientific form, such as "-1.25e+03".
    char buf[64];
    // With no precision given, to_chars writes the shortest digits that read back as the same
    // double, and 64 chars hold any double in scientific form.
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const std::string_view text(buf, static_cast<size_t>(res.ptr - buf));
    ShortestDigits d;
    size_t i = 0;
    if (text[i] == '-') {
        d.negative = true;
        ++i;
    }
    const size_t e = text.find('e');
    // Copies the mantissa digits and skips the point, so "-1.25e+03" gives "125".
    for (; i < e; ++i) {
        if (text[i] != '.') d.digits += text[i];
    }
    while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
    std::string_view exponent = text.substr(e + 1);
    if (exponent.starts_with('+')) exponent.remove_prefix(1);
    std::from_chars(exponent.data(), exponent.data() + exponent.size(), d.point);
    // The exponent counts from a d.ddd form; adding one moves to the 0.DIGITS form, so "1.25e+03"
    // gives point 4, meaning 0.125 × 10^4.
    ++d.point;
    return d;
}

std::string plain_decimal(const ShortestDigits& d, bool point_zero) {
    std::string out = d.negative ? "-" : "";
    const int n = static_cast<int>(d.digits.size());
    // Worked cases: digits "15" with point -3 gives "0.00015"; "125" with point 2 gives "12.5";
    // "125" with point 4 gives "1250".
    if (d.point <= 0) {
        out += "0.";
        out.append(static_cast<size_t>(-d.point), '0');
        out += d.digits;
    } else if (d.point < n) {
        out += d.digits.substr(0, static_cast<size_t>(d.point));
        out += '.';
        out += d.digits.substr(static_cast<size_t>(d.point));
    } else {
        out += d.digits;
        out.append(static_cast<size_t>(d.point - n), '0');
        if (point_zero) out += ".0";
    }
    return out;
}

std::string display_number(double value) {
    if (!std::isfinite(value)) return non_finite_text(value);
    // Zero is handled here because shortest_digits requires a nonzero value; signbit keeps
    // negative zero apart as "-0".
    if (value == 0) return std::signbit(value) ? "-0" : "0";
    return plain_decimal(shortest_digits(value), false);
}

std::string fixed4(double value) {
    if (!std::isfinite(value)) return non_finite_text(value);
    char buf[400];  // the largest double has 309 digits before the point
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 4);
    return std::string(buf, res.ptr);
}

double round_half_away(double value) { return std::round(value); }

int64_t dpi_baseline(double dpi, double cm_per_360) {
    // For example, 800 dpi at 30.48 cm per turn gives 800 × 30.48 / 2.54 = 9600 counts.
    const double r = round_half_away(dpi * cm_per_360 / 2.54);
    if (std::isnan(r)) return 0;
    // 2^63 is exact as a double; every double below it converts without overflow.
    if (r >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
    if (r < -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(r);
}

/*
 * Pins the number-to-text and rounding helpers: display_number's shortest plain decimal form,
 * fixed4's four-decimal form, round_half_away, and dpi_baseline's conversion to counts. Each test
 * checks exact input and output pairs, including signed zero, infinity, NaN and the extremes of
 * double and int64_t.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "number_text.h"

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Unlike json_double, whole values drop any fraction and no magnitude switches to exponent form,
// so 1e20 and 1.5e21 spell out every digit. -0.0 keeps its sign, and NaN prints as NaN whatever
// its sign bit.
TEST(NumberText, DisplayIsShortestNeverScientificAndWholeWithoutFraction) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {1234.0, "1234"},
        {2.5, "2.5"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1e-7, "0.0000001"},
        {-1.5e-10, "-0.00000000015"},
        {1e20, "100000000000000000000"},
        {1.5e21, "1500000000000000000000"},
        {9449.0, "9449"},
        {-400.0, "-400"},
        {0.0, "0"},
        {-0.0, "-0"},
        {inf, "inf"},
        {-inf, "-inf"},
        {nan, "NaN"},
        {-nan, "NaN"},
    };
    for (const Case& c : cases) EXPECT_EQ(display_number(c.value), c.text);
    // The smallest subnormal needs 323 zeros after the point, so the output has no length cap.
    EXPECT_EQ(display_number(5e-324), "0." + std::string(323, '0') + "5");
}

// Values round to four places, so 1.23456 becomes 1.2346. -0.00004 rounds to zero but keeps its
// minus sign.
TEST(NumberText, FourDecimals) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {2.0, "2.0000"},      {1.25, "1.2500"}, {0.8, "0.8000"},      {2.5, "2.5000"},
        {1.23456, "1.2346"},  {0.00004, "0.0000"}, {-0.00004, "-0.0000"}, {1e20, "100000000000000000000.0000"},
        {inf, "inf"},         {-inf, "-inf"},   {nan, "NaN"},
    };
    for (const Case& c : cases) EXPECT_EQ(fixed4(c.value), c.text);
    // The largest double has 309 integer digits; the point and four zeros bring the length to 314.
    EXPECT_EQ(fixed4(std::numeric_limits<double>::max()).size(), 309u + 5u);
}

// Halves go away from zero in both directions, so 2.5 gives 3 where round-half-to-even would give
// 2.
TEST(NumberText, RoundsHalvesAwayFromZero) {
    EXPECT_EQ(round_half_away(0.5), 1.0);
    EXPECT_EQ(round_half_away(-0.5), -1.0);
    EXPECT_EQ(round_half_away(2.5), 3.0);
    EXPECT_EQ(round_half_away(-2.5), -3.0);
    EXPECT_EQ(round_half_away(1.4999), 1.0);
}

// Counts are dpi times cm divided by 2.54, rounded: 800 × 30 / 2.54 = 9448.8 gives 9449, and 32000
// × 120 / 2.54 ≈ 1511811.02 gives 1511811. Results beyond int64_t saturate at its limits. A NaN
// product, including infinity times 0, gives 0.
TEST(NumberText, DpiBaselineSaturatesAndTakesNotANumberAsZero) {
    struct Case {
        double dpi, cm;
        int64_t counts;
    };
    const Case cases[] = {
        {800, 30, 9449},
        {1600, 2.54, 1600},
        {0, 0, 0},
        {32000, 120, 1511811},
        {-800, 30, -9449},
        {nan, 30, 0},
        {inf, 0, 0},
        {1e300, 1e10, std::numeric_limits<int64_t>::max()},
        {inf, 1, std::numeric_limits<int64_t>::max()},
        {-1e300, 1e10, std::numeric_limits<int64_t>::min()},
    };
    for (const Case& c : cases) EXPECT_EQ(dpi_baseline(c.dpi, c.cm), c.counts) << c.dpi << " " << c.cm;
}

}  // namespace

/*
 * Tests integer division with two rounding modes, saturating sums, and a decimal number read from
 * text. Decimals compare by amount rather than by spelling, are held at the edges of their range
 * instead of overflowing, and become whole numbers under a rounding mode the caller names.
 * Conversion to a 64-bit integer yields no value when the result does not fit.
 */
#include "model/Decimal.hpp"

#include <gtest/gtest.h>

#include "ModelValues.hpp"
#include "model/MoneyMath.hpp"

namespace quib {
namespace {

using modeltest::d;

TEST(MoneyMath, RoundsHalvesToEvenOrAwayAndSaturates) {
    struct Case {
        std::int64_t numerator;
        std::int64_t denominator;
        std::int64_t halfEven;
        std::int64_t halfAway;
    };
    // The modes can differ only at an exact half: 25/10 is 2.5, which gives 2 to even and 3 away
    // from zero, while 15/10 gives 2 both ways because 2 is the even neighbour.
    const Case cases[] = {
        {5, 10, 0, 1},     {15, 10, 2, 2}, {25, 10, 2, 3}, {-5, 10, 0, -1}, {-15, 10, -2, -2},
        {-25, 10, -2, -3}, {26, 10, 3, 3}, {24, 10, 2, 2}, {7, 1, 7, 7},    {0, 3, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(money::divideHalfEven(c.numerator, c.denominator), c.halfEven) << c.numerator;
        EXPECT_EQ(money::divideHalfAway(c.numerator, c.denominator), c.halfAway) << c.numerator;
    }
    EXPECT_EQ(money::saturatingAdd(money::int64Max, 1), money::int64Max);
    EXPECT_EQ(money::saturatingAdd(money::int64Min, -1), money::int64Min);
    EXPECT_EQ(money::saturatingSubtract(money::int64Min, 1), money::int64Min);
    EXPECT_EQ(money::saturatingSubtract(5, 7), -2);
}

TEST(Decimal, ReadsAndWritesPlainText) {
    struct Case {
        std::string_view in;
        std::string_view out;
    };
    const Case cases[] = {
        {"0", "0"},       {"-0", "0"},      {"1.50", "1.5"},
        {".5", "0.5"},    {"5.", "5"},      {"-12.345", "-12.345"},
        {"1200", "1200"}, {"0.05", "0.05"}, {"000123.4000", "123.4"},
    };
    for (const auto& c : cases) EXPECT_EQ(d(c.in).text(), c.out) << c.in;
    // Only a leading minus is taken as a sign, and at least one digit is required, though it may
    // stand on either side of the point.
    for (std::string_view bad : {"", "-", ".", "+1", "1e5", "1.2.3", " 1", "1,5"}) {
        EXPECT_FALSE(Decimal::fromText(bad)) << bad;
    }
}

TEST(Decimal, ComparesByAmount) {
    EXPECT_EQ(d("1.50"), d("1.5"));
    EXPECT_EQ(Decimal(1200), d("1200.000"));
    EXPECT_LT(d("-2"), d("-1.5"));
    EXPECT_LT(d("0.001"), d("0.01"));
    EXPECT_GT(d("100"), d("99.999"));
    EXPECT_LT(d("-100"), d("0"));
}

TEST(Decimal, HoldsValuesBeyondItsRangeAtTheEdges) {
    const std::string huge = "9" + std::string(200, '0');
    EXPECT_EQ(d(huge), Decimal::largestFinite());
    EXPECT_EQ(d("-" + huge), Decimal::largestFinite().negated());
    // A nonzero value too small to hold becomes the smallest one of its sign, not zero; only
    // digits that are all zero give zero.
    const std::string tiny = "0." + std::string(200, '0') + "1";
    EXPECT_EQ(d(tiny), Decimal::smallestPositive());
    EXPECT_EQ(d("-" + tiny), Decimal::smallestPositive().negated());
    EXPECT_EQ(d("0." + std::string(200, '0')), Decimal());
    // Beyond 38 digits the rest is rounded, not refused.
    EXPECT_EQ(d("1234567890123456789012345678901234567891").text(),
              "1234567890123456789012345678901234567900");
}

TEST(Decimal, RoundsToWholeNumbersAndInt64) {
    using R = Decimal::Rounding;
    EXPECT_EQ(d("2.5").toInt64(R::halfEven), 2);
    EXPECT_EQ(d("2.5").toInt64(R::halfAwayFromZero), 3);
    EXPECT_EQ(d("-1.5").toInt64(R::halfAwayFromZero), -2);
    EXPECT_EQ(d("1234.5").rounded(0, R::halfAwayFromZero), Decimal(1235));
    // 12.345 lies exactly between 12.34 and 12.35, and the even last digit wins.
    EXPECT_EQ(d("12.345").rounded(2, R::halfEven), d("12.34"));
    EXPECT_EQ(d("9223372036854775807").toInt64(R::halfEven), money::int64Max);
    EXPECT_EQ(d("-9223372036854775808").toInt64(R::halfEven), money::int64Min);
    EXPECT_FALSE(d("9223372036854775808").toInt64(R::halfEven));
    EXPECT_FALSE(Decimal::largestFinite().toInt64(R::halfEven));
    EXPECT_FALSE(Decimal::fromParts(9 * money::powerOfTen(37) + 1, 1).toInt64(R::halfEven));
    // The second argument is a power of ten: 922337203685477580 times 10 is 9223372036854775800,
    // seven below the largest int64, so scaling up this close to the limit must still succeed.
    EXPECT_EQ(Decimal::fromParts(922337203685477580, 1).toInt64(R::halfEven), money::int64Max - 7);
    EXPECT_EQ(d("0.4").toInt64(R::halfAwayFromZero), 0);
    EXPECT_EQ(Decimal(5).scaledByPowerOfTen(-3), d("0.005"));
    EXPECT_EQ(d("1.5").multipliedBy(3600), Decimal(5400));
}

}  // namespace
}  // namespace quib

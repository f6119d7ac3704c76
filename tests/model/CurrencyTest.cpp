/*
 * Checks currency codes, the conversion between 64-bit minor units and decimal amounts, and the
 * money texts made from them in a locale. The number of minor digits comes from the currency data
 * and drives the scale, the rounding and the decimals shown. Codes that cannot be formatted as
 * money fall back to a plain number followed by the code.
 */
#include "model/Currency.hpp"

#include <algorithm>

#include <gtest/gtest.h>

#include "ModelValues.hpp"
#include "model/FormatterCache.hpp"
#include "model/MoneyMath.hpp"

namespace quib {
namespace {

using modeltest::d;

TEST(Currency, UpperCasesTypedCodesButKeepsStoredOnes) {
    EXPECT_EQ(Currency("eur").code(), "EUR");
    EXPECT_EQ(Currency("eur"), Currency::eur());
    // Stored codes are kept letter for letter and equality compares them as they stand, so a
    // stored "eur" is not equal to EUR.
    EXPECT_EQ(Currency::stored("eur").code(), "eur");
    EXPECT_NE(Currency::stored("eur"), Currency::eur());
    EXPECT_EQ(Currency::usd().code(), "USD");
    EXPECT_EQ(Currency::gbp().code(), "GBP");
}

TEST(Currency, MinorUnitDigitsComeFromTheCurrencyData) {
    struct Case {
        std::string_view code;
        int digits;
        std::string_view scale;
    };
    // The scale is ten to the power of the digits: 3 digits give 1000, and 0 digits give 1, so yen
    // amounts are their own minor units.
    const Case cases[] = {
        {"USD", 2, "100"},  {"EUR", 2, "100"},  {"JPY", 0, "1"},
        {"KWD", 3, "1000"}, {"BHD", 3, "1000"}, {"CHF", 2, "100"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Currency(c.code).minorUnitDigits(), c.digits) << c.code;
        EXPECT_EQ(Currency(c.code).minorUnitScale(), d(c.scale)) << c.code;
    }
}

TEST(Currency, LooksUpDigitsOnceAndThenReadsTheCache) {
    std::map<std::string, int, std::less<>> cache;
    EXPECT_EQ(Currency::lookUpMinorDigits(cache, "JPY"), 0);
    ASSERT_EQ(cache.count("JPY"), 1U);
    // A second lookup answers from the cache, whatever the currency data says.
    cache["JPY"] = 7;
    // The planted 7 cannot come from the currency data, so getting it back proves the cache was
    // read.
    EXPECT_EQ(Currency::lookUpMinorDigits(cache, "JPY"), 7);
}

TEST(Currency, ConvertsBetweenMinorUnitsAndAmounts) {
    const Currency usd = Currency::usd();
    const Currency jpy("JPY");
    EXPECT_EQ(jpy.toMajor(1234), Decimal(1234));
    EXPECT_EQ(jpy.toMinor(Decimal(1234)), 1234);
    EXPECT_EQ(usd.toMajor(12345), d("123.45"));
    EXPECT_EQ(usd.toMajor(-5), d("-0.05"));
    // Halves round away from zero: 12.345 is 1234.5 cents and gives 1235, and -0.005 is -0.5 cents
    // and gives -1.
    EXPECT_EQ(usd.toMinorExact(d("12.345")), 1235);
    EXPECT_EQ(usd.toMinorExact(d("-0.005")), -1);
    EXPECT_EQ(usd.toMinorExact(d("0.004")), 0);
    EXPECT_EQ(usd.wholeUnits(150), Decimal(2));
    EXPECT_EQ(usd.wholeUnits(-150), Decimal(-2));
    EXPECT_EQ(usd.wholeUnits(249), Decimal(2));
}

TEST(Currency, SaturatesAmountsBeyondInt64) {
    const Currency usd = Currency::usd();
    // 10^17 dollars are 10^19 cents, too many for 64 bits. The exact conversion gives nothing,
    // while the other one stops at the nearest limit.
    EXPECT_FALSE(usd.toMinorExact(d("100000000000000000")));
    EXPECT_EQ(usd.toMinor(d("100000000000000000")), money::int64Max);
    EXPECT_EQ(usd.toMinor(d("-100000000000000000")), money::int64Min);
    EXPECT_EQ(usd.toMinor(d("92233720368547758.07")), money::int64Max);
    // This amount is exactly the largest 64-bit count of cents, so it still converts. The limit
    // coming out of toMinor therefore does not show whether an amount was cut; only toMinorExact
    // tells.
    EXPECT_EQ(usd.toMinorExact(d("92233720368547758.07")), money::int64Max);
    EXPECT_EQ(usd.toMinor(Decimal::largestFinite()), money::int64Max);
}

TEST(Currency, KnowsIsoCodes) {
    EXPECT_TRUE(Currency("usd").isValidISOCode());
    EXPECT_TRUE(Currency("DEM").isValidISOCode());  // historic codes count
    EXPECT_FALSE(Currency("QQQ").isValidISOCode());
    EXPECT_FALSE(Currency("").isValidISOCode());
    const auto& common = Currency::common();
    EXPECT_NE(std::find(common.begin(), common.end(), "EUR"), common.end());
    EXPECT_EQ(std::find(common.begin(), common.end(), "DEM"), common.end());
}

TEST(Currency, FormatsMoneyInALocale) {
    EXPECT_EQ(Currency::usd().formatMinor(123450, "en_US"), "$1,234.50");
    EXPECT_EQ(Currency::usd().formatMinor(-5, "en_US"), "-$0.05");
    EXPECT_EQ(Currency::eur().formatMinor(123450, "de_DE"), "1.234,50\u00A0\u20AC");
    EXPECT_EQ(Currency("JPY").formatMinor(1234, "en_US"), "\u00A51,234");
    EXPECT_EQ(Currency::usd().formatMinorWhole(123450, "en_US"), "$1,235");
    // -1.50 rounds away from zero to -2, the same rule as for whole units above.
    EXPECT_EQ(Currency::usd().formatMinorWhole(-150, "en_US"), "-$2");
}

// Whole-unit formatters are kept per code and locale: asked in turn, each text is that
// pair's own, and asking a pair again makes no new formatter.
TEST(Currency, WholeUnitsKeepEachCodeAndLocaleApart) {
    // The codes and locales cross over at the same amount, so a formatter kept by code alone or by
    // locale alone would give a wrong symbol or separator. The yen amount is not divided, since
    // yen have no minor units.
    const struct {
        Currency currency;
        std::int64_t minor;
        const char* locale;
        const char* text;
    } cases[] = {
        {Currency::usd(), 123450, "en_US", "$1,235"},
        {Currency::eur(), 123450, "de_DE", "1.235\u00A0\u20AC"},
        {Currency::usd(), 123450, "de_DE", "1.235\u00A0$"},
        {Currency::eur(), 123450, "en_US", "\u20AC1,235"},
        {Currency("JPY"), 123450, "en_US", "\u00A5123,450"},
        {Currency::usd(), -150, "en_US", "-$2"},
        {Currency::eur(), 149, "de_DE", "1\u00A0\u20AC"},
        {Currency("ABCD"), 150, "en_US", "2 ABCD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.currency.formatMinorWhole(c.minor, c.locale), c.text)
            << c.currency.code() << " " << c.locale;
    }
    // Taken after the first round has made the formatters it needs, so the second round must leave
    // the count as it is.
    const std::size_t count = FormatterCache::wholeCurrencyFormatterCount();
    for (const auto& c : cases) {
        EXPECT_EQ(c.currency.formatMinorWhole(c.minor, c.locale), c.text)
            << c.currency.code() << " " << c.locale << " again";
    }
    EXPECT_EQ(FormatterCache::wholeCurrencyFormatterCount(), count);
}

TEST(Currency, CompactMoneyDropsTheDecimalsOfWholeAmountsOnly) {
    // 120.00 loses its decimals, while 120.50 keeps both and does not become 120.5. The code that
    // cannot be formatted shows its plain decimal text, 120.5.
    const struct {
        Currency currency;
        std::int64_t minor;
        const char* locale;
        const char* text;
    } cases[] = {
        {Currency::eur(), 12000, "en_US", "\u20AC120"},
        {Currency::eur(), 12050, "en_US", "\u20AC120.50"},
        {Currency::eur(), 8000, "en_GB", "\u20AC80"},
        {Currency::usd(), -12000, "en_US", "-$120"},
        {Currency::usd(), -12005, "en_US", "-$120.05"},
        {Currency::eur(), 12000, "de_DE", "120\u00A0\u20AC"},
        {Currency("JPY"), 1234, "en_US", "\u00A51,234"},
        {Currency("ABCD"), 12050, "en_US", "120.5 ABCD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.currency.formatMinorCompact(c.minor, c.locale), c.text) << c.minor;
    }
}

TEST(Currency, FallsBackToPlainTextWhenACodeCannotBeFormatted) {
    EXPECT_EQ(Currency("ABCD").formatMinor(12345, "en_US"), "123.45 ABCD");
    // An empty code still gets the space before it, so the text ends in a blank.
    EXPECT_EQ(Currency("").format(d("-3.5"), "en_US"), "-3.5 ");
    EXPECT_EQ(Currency("ABCD").formatMinorWhole(150, "en_US"), "2 ABCD");
}

}  // namespace
}  // namespace quib

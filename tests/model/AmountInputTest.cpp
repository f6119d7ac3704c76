/*
 * Checks the way from text typed into an amount field to a decimal and back to the text shown for
 * a stored amount. Parsing follows the locale's separators and digits, and the other checks build
 * on it: naming a problem, reading back a shown amount, and telling an edit from an untouched
 * field. Values out of range are clamped or reported, depending on the call.
 */
#include "model/AmountInput.hpp"

#include <gtest/gtest.h>

#include "ModelValues.hpp"
#include "model/Currency.hpp"

namespace quib {
namespace {

using modeltest::d;

struct ParseCase {
    std::string_view locale;
    std::string_view text;
    std::optional<std::string_view> value;  // none: not a number
};

TEST(AmountInput, ParsesTypedAmountsInTheLocalesConventions) {
    // Group separators must sit where the locale puts them: "12,34" fails in en_US while
    // "12,34,567.5" passes in en_IN, where "100,000" fails. German "1.5" fails because the point
    // is its group separator. Empty text reads as zero, but a lone sign or point is no number.
    // Spaces, tabs and no-break spaces around the number are trimmed; a newline is not.
    const ParseCase cases[] = {
        {"en_US", "1,234.50", "1234.5"},
        {"en_US", "1,234,567", "1234567"},
        {"en_US", "12,34", std::nullopt},
        {"en_US", ",123", std::nullopt},
        {"en_US", "1.2.3", std::nullopt},
        {"en_US", "", "0"},
        {"en_US", "  12 ", "12"},
        {"en_US", "\t12\u00A0", "12"},
        {"en_US", "+5", "5"},
        {"en_US", "\u22123", "-3"},
        {"en_US", "-0.5", "-0.5"},
        {"en_US", "-", std::nullopt},
        {"en_US", "+", std::nullopt},
        {"en_US", ".5", "0.5"},
        {"en_US", "5.", "5"},
        {"en_US", ".", std::nullopt},
        {"en_US", "1,234.5,6", std::nullopt},
        {"en_US", "12a", std::nullopt},
        {"en_US", "--5", std::nullopt},
        {"en_US", "5-", std::nullopt},
        {"en_US", "1 234", std::nullopt},
        {"en_US", "12\n", std::nullopt},
        {"de_DE", "1.234,5", "1234.5"},
        {"de_DE", "1,5", "1.5"},
        {"de_DE", "1.5", std::nullopt},
        {"fr_FR", "1 234,5", "1234.5"},
        {"fr_FR", "1\u202F234,5", "1234.5"},
        {"fr_FR", "1\u00A0234,5", "1234.5"},
        {"en_IN", "1,00,000", "100000"},
        {"en_IN", "12,34,567.5", "1234567.5"},
        {"en_IN", "100,000", std::nullopt},
        {"ar_EG", "\u0661\u0662\u0663", "123"},
        {"ar_EG", "123", "123"},
        {"en_US", "\u0661\u0662\u0663", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto parsed = AmountInput::parse(c.text, c.locale);
        if (c.value) {
            ASSERT_TRUE(parsed) << c.locale << " '" << c.text << "'";
            EXPECT_EQ(*parsed, d(*c.value)) << c.locale << " '" << c.text << "'";
        } else {
            // The message reads through the parsed value, which is fine for an empty one because
            // the streamed part runs only when the expectation fails.
            EXPECT_FALSE(parsed) << c.locale << " '" << c.text << "' read " << parsed->text();
        }
    }
}

TEST(AmountInput, ClampsNumbersTheDecimalCannotHold) {
    const std::string huge = "9" + std::string(300, '0');
    EXPECT_EQ(AmountInput::parse(huge, "en_US"), Decimal::largestFinite());
    EXPECT_EQ(AmountInput::parse("-" + huge, "en_US"), Decimal::largestFinite().negated());
    // The 7 stands at the 301st decimal place, too small to hold. It becomes the smallest positive
    // value and not zero, so a nonzero amount stays nonzero; the all-zero text below does give
    // zero.
    EXPECT_EQ(AmountInput::parse("0." + std::string(300, '0') + "7", "en_US"),
              Decimal::smallestPositive());
    EXPECT_EQ(AmountInput::parse("0." + std::string(300, '0'), "en_US"), Decimal());
}

TEST(AmountInput, RemovesMinusSigns) {
    // Both the hyphen and the minus sign U+2212 go, wherever they stand. Other characters, such as
    // the space and the euro sign, stay.
    EXPECT_EQ(AmountInput::refusingMinus("-1-2\u22123 €"), "123 €");
    EXPECT_EQ(AmountInput::refusingMinus("12.5"), "12.5");
}

TEST(AmountInput, TurnsHoursIntoWholeSeconds) {
    struct Case {
        std::string_view hours;
        std::int64_t seconds;
    };
    // Seconds round to the nearest: 0.0001 h is 0.36 s and gives 0, while 0.0001389 h is 0.50004 s
    // and gives 1. Negative hours count as 0.
    const Case cases[] = {
        {"1.5", 5400},    {"0.0001", 0}, {"-2", 0}, {"0.000139", 1},  // 0.5004 s
        {"0.0001389", 1}, {"2", 7200},   {"0", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(AmountInput::seconds(d(c.hours)), c.seconds) << c.hours;
    EXPECT_EQ(AmountInput::seconds(Decimal::largestFinite()), money::int64Max);
}

TEST(AmountInput, NamesTheProblemOfATypedAmount) {
    const Currency usd = Currency::usd();
    // The caller supplies the limit. Here an amount fits if its cents fit into 64 bits.
    const auto fitsMinor = [&](const Decimal& value) {
        return usd.toMinorExact(value).has_value();
    };
    EXPECT_EQ(AmountInput::problem("12x", fitsMinor, "en_US"), AmountFieldProblem::notANumber);
    // The text is a good number, but 10^17 dollars are 10^19 cents, above the 64-bit limit of
    // about 9.22 * 10^18.
    EXPECT_EQ(AmountInput::problem("100000000000000000", fitsMinor, "en_US"),
              AmountFieldProblem::tooLarge);
    EXPECT_EQ(AmountInput::problem("1,234.56", fitsMinor, "en_US"), std::nullopt);
    EXPECT_EQ(message(AmountFieldProblem::notANumber), "That is not a number.");
    EXPECT_EQ(message(AmountFieldProblem::tooLarge), "That amount is too large.");
}

TEST(AmountInput, ShowsStoredAmountsSoTheyReadBackTheSame) {
    // The fewest and the most decimals: money shows exactly two, hours none to two, so 2 hours
    // show as "2".
    const FractionDigits money{2, 2};
    const FractionDigits hours{0, 2};
    EXPECT_EQ(AmountInput::format(d("1234.5"), money, "en_US"), "1,234.50");
    EXPECT_EQ(AmountInput::format(d("1234.5"), money, "de_DE"), "1.234,50");
    EXPECT_EQ(AmountInput::format(d("1.5"), hours, "en_US"), "1.5");
    EXPECT_EQ(AmountInput::format(d("2"), hours, "en_US"), "2");
    EXPECT_EQ(AmountInput::format(d("0.125"), money, "en_US"), "0.12");  // half to even
    // A zero amount shows as an empty field, which parsing reads as zero again.
    EXPECT_EQ(AmountInput::shown(Decimal(), money, "en_US"), "");
    EXPECT_EQ(AmountInput::shown(d("3"), money, "en_US"), "3.00");
    for (std::string_view locale : {"en_US", "de_DE", "fr_FR", "en_IN"}) {
        // The value has no more than two decimals, so formatting rounds nothing away and must read
        // back exactly. It is long enough to need group separators in each locale.
        const Decimal value = d("1234567.89");
        EXPECT_EQ(AmountInput::parse(AmountInput::format(value, money, locale), locale), value)
            << locale;
    }
}

TEST(AmountInput, TellsAnEditFromTheShownValue) {
    const FractionDigits money{2, 2};
    const Decimal stored = d("1.5");
    EXPECT_EQ(AmountInput::edited("1.50", stored, money, "en_US"), std::nullopt);
    // "1.5" is not the text shown, "1.50", but it is the same number and so no edit.
    EXPECT_EQ(AmountInput::edited("1.5", stored, money, "en_US"), std::nullopt);
    EXPECT_EQ(AmountInput::edited("1.75", stored, money, "en_US"), d("1.75"));
    EXPECT_EQ(AmountInput::edited("abc", stored, money, "en_US"), std::nullopt);
    EXPECT_EQ(AmountInput::edited("", Decimal(), money, "en_US"), std::nullopt);
    // Clearing the field is an edit to zero. That differs from the empty result, which means the
    // stored value stays, as for "abc" above.
    EXPECT_EQ(AmountInput::edited("", stored, money, "en_US"), Decimal());
}

}  // namespace
}  // namespace quib

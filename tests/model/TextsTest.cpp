/*
 * Checks the small text helpers of the model: cached date and currency formatters, time stamps
 * that shorten on the current day, the rule for a haptic tick, and the cleaning of text for one
 * line. The formatter cache is shared by the whole process, so its tests compare counts before and
 * after instead of expecting fixed totals. Locale and zone are passed in, which keeps the expected
 * texts independent of the machine's settings.
 */
#include <gtest/gtest.h>

#include <optional>

#include "ModelValues.hpp"
#include "model/FormatterCache.hpp"
#include "model/HapticTick.hpp"
#include "model/OneLineText.hpp"
#include "model/TimeStamp.hpp"

namespace quib {
namespace {

using modeltest::at;

TEST(FormatterCache, DatesInTheCalendarsOwnZone) {
    Instant instant = at("2024-03-05 12:30:00.000");
    auto pattern = FormatterCache::DatePattern::format("HH:mm");
    // The zone is part of the cache key, so Berlin and Tokyo add one formatter each. The expected
    // rise of 2 needs both to be new: an earlier use of this pattern with these zones and this
    // locale in the same process would make it smaller.
    std::size_t before = FormatterCache::dateFormatterCount();
    EXPECT_EQ(FormatterCache::string(instant, pattern, Calendar("Europe/Berlin"), "en_GB"),
              "13:30");
    EXPECT_EQ(FormatterCache::string(instant, pattern, Calendar("Asia/Tokyo"), "en_GB"), "21:30");
    EXPECT_EQ(FormatterCache::dateFormatterCount(), before + 2);
    // The same key again makes no new formatter.
    EXPECT_EQ(FormatterCache::string(instant, pattern, Calendar("Europe/Berlin"), "en_GB"),
              "13:30");
    EXPECT_EQ(FormatterCache::dateFormatterCount(), before + 2);
    EXPECT_EQ(FormatterCache::string(instant, FormatterCache::DatePattern::format("d MMM yyyy"),
                                     Calendar(), "en_GB"),
              "5 Mar 2024");
    EXPECT_EQ(FormatterCache::string(instant, FormatterCache::DatePattern::shortTime(), Calendar(),
                                     "en_GB"),
              "12:30");
}

TEST(FormatterCache, SkeletonsLeaveOrderAndPunctuationToTheLocale) {
    // 23:30 UTC on Monday is already Tuesday in Tokyo.
    Instant instant = at("2025-11-10 23:30:00.000");
    // A skeleton names just the fields wanted, and the locale adds order, spaces and commas. Used
    // as a literal pattern further down, the same letters run together as "Mon10Nov".
    auto weekday = FormatterCache::DatePattern::skeleton("EEEdMMM");
    EXPECT_EQ(FormatterCache::string(instant, weekday, Calendar("Asia/Tokyo"), "en_GB"),
              "Tue, 11 Nov");
    EXPECT_EQ(FormatterCache::string(instant, FormatterCache::DatePattern::skeleton("EEEdMMMy"),
                                     Calendar(), "en_GB"),
              "Mon, 10 Nov 2025");
    // A skeleton and a pattern of the same text are different formatters.
    EXPECT_EQ(FormatterCache::string(instant, FormatterCache::DatePattern::format("EEEdMMM"),
                                     Calendar(), "en_GB"),
              "Mon10Nov");
}

TEST(FormatterCache, CurrencyAmountsFromExactDecimals) {
    // The currency sets the number of decimals: 1234.5 gets a second digit in euros, while yen
    // shows none.
    EXPECT_EQ(FormatterCache::string(*Decimal::fromText("1234.5"), "EUR", "en_US"), "€1,234.50");
    EXPECT_EQ(FormatterCache::string(*Decimal::fromText("1234.5"), "USD", "en_US"), "$1,234.50");
    EXPECT_EQ(FormatterCache::string(*Decimal::fromText("1500"), "JPY", "en_US"), "¥1,500");
    // Digits beyond a double's precision survive.
    EXPECT_EQ(FormatterCache::string(*Decimal::fromText("12345678901234567.25"), "USD", "en_US"),
              "$12,345,678,901,234,567.25");
    // A currency code has three letters; a text that is not one gives no result rather than a
    // guess.
    EXPECT_EQ(FormatterCache::string(*Decimal::fromText("1"), "EURO", "en_US"), std::nullopt);
    // The first check above already made the formatter for EUR in en_US, so another amount must
    // not add one.
    std::size_t count = FormatterCache::currencyFormatterCount();
    FormatterCache::string(*Decimal::fromText("2"), "EUR", "en_US");
    EXPECT_EQ(FormatterCache::currencyFormatterCount(), count);
}

TEST(TimeStamp, ClockTodayAndOnOtherDays) {
    Calendar berlin("Europe/Berlin");
    Instant now = at("2024-03-05 12:00:00.000");  // 13:00 in Berlin
    EXPECT_EQ(TimeStamp::clock(at("2024-03-05 08:15:00.000"), now, berlin), "09:15");
    // A minute before midnight yesterday, less than a day ago: the long form.
    EXPECT_EQ(TimeStamp::clock(at("2024-03-04 22:59:00.000"), now, berlin), "4 Mar 2024 at 23:59");
    // 23:00 UTC is midnight in Berlin, so this instant already belongs to today, one minute after
    // the one above. The local day decides, not the hours elapsed.
    EXPECT_EQ(TimeStamp::clock(at("2024-03-04 23:00:00.000"), now, berlin), "00:00");
}

TEST(TimeStamp, TextFollowsTheLocale) {
    Calendar utc;
    Instant now = at("2024-03-05 12:00:00.000");
    // This time is two hours after now and still gets the short form, since it falls on the same
    // day.
    EXPECT_EQ(TimeStamp::text(at("2024-03-05 14:05:00.000"), now, utc, "en_GB"), "14:05");
    std::string us = TimeStamp::text(at("2024-03-05 14:05:00.000"), now, utc, "en_US");
    // The check looks for the digits alone, because the text around them comes from ICU's locale
    // data.
    EXPECT_NE(us.find("2:05"), std::string::npos) << us;
    std::string earlier = TimeStamp::text(at("2024-03-01 14:05:00.000"), now, utc, "en_GB");
    EXPECT_NE(earlier.find("1 Mar 2024"), std::string::npos) << earlier;
    EXPECT_NE(earlier.find("14:05"), std::string::npos) << earlier;
}

TEST(HapticTick, TicksOnANewDifferentValue) {
    using O = std::optional<int>;
    // A tick needs a new value that is present and differs from the old one. Going from nothing to
    // 3 ticks; losing the value does not.
    EXPECT_FALSE(HapticTick::ticks(O{}, O{}));
    EXPECT_TRUE(HapticTick::ticks(O{}, O{3}));
    EXPECT_FALSE(HapticTick::ticks(O{3}, O{3}));
    EXPECT_FALSE(HapticTick::ticks(O{3}, O{}));
    EXPECT_TRUE(HapticTick::ticks(O{3}, O{4}));
}

// The last two fields are two levels of cleaning: flattened replaces control characters and line
// separators with spaces, and shown also drops invisible format characters.
struct LineCase {
    std::string text;
    std::optional<char32_t> first;
    std::string flattened;
    std::string shown;
};

class OneLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(OneLine, Rules) {
    const auto& c = GetParam();
    EXPECT_EQ(OneLineText::firstControlCharacter(c.text), c.first);
    EXPECT_EQ(OneLineText::flattened(c.text), c.flattened);
    EXPECT_EQ(OneLineText::shown(c.text), c.shown);
}

// Three emoji held together by zero-width joiners. Flattening keeps the joiners; the shown form
// drops them and leaves three separate emoji.
const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";

// A carriage return with its line feed becomes one space, but two line feeds become two. Nothing
// is trimmed, so spaces at the ends stay, as do no-break spaces and combining accents. U+2028
// counts as a first control character just like a tab does.
INSTANTIATE_TEST_SUITE_P(
    OneLineText, OneLine,
    ::testing::Values(LineCase{"", std::nullopt, "", ""}, LineCase{"a\tb", U'\t', "a b", "a b"},
                      LineCase{"a\r\nb", U'\r', "a b", "a b"},
                      LineCase{"a\n\nb", U'\n', "a  b", "a  b"}, LineCase{"\n", U'\n', " ", " "},
                      LineCase{"a\u2028b\u2029c\u0085d", 0x2028, "a b c d", "a b c d"},
                      LineCase{"a\u200Bb\uFEFF", std::nullopt, "a\u200Bb\uFEFF", "ab"},
                      LineCase{family, std::nullopt, family, "\U0001F468\U0001F469\U0001F467"},
                      LineCase{" a\u00A0e\u0301 ", std::nullopt, " a\u00A0e\u0301 ",
                               " a\u00A0e\u0301 "},
                      LineCase{"\u00ADsoft\x7f", 0x7F, "\u00ADsoft ", "soft "}));

}  // namespace
}  // namespace quib

/*
 * Checks how typed period words and --from/--to days turn into a period, a label and a half-open
 * range of instants. The helpers build a PeriodOptions as the parser would leave it, and resolve()
 * passes it to resolvePeriod with one fixed clock, one calendar and this week as the fallback
 * setting, so each expected day can be worked out by hand. Refusals are caught with failure() and
 * compared by kind and full sentence, which makes the wording part of what is tested.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "cli/frame/CLIError.hpp"
#include "cli/input/InputFailure.hpp"
#include "cli/input/PeriodOptions.hpp"

namespace quib::cli {
namespace {

// Weeks start on Monday; periodNow is Tuesday 2026-03-10.
const Calendar days("Europe/London", 2, 4);
const Instant periodNow = *parseInternetDateTime("2026-03-10T12:00:00Z");

// Expects the text to parse but carries on when it does not, since a fatal assertion can't be used
// in a function that returns a value. The options then hold no period, and resolving them would
// give the fallback setting.
PeriodOptions word(const char* typed) {
    PeriodOptions options;
    options.period = PeriodArgument::parse(typed);
    EXPECT_TRUE(options.period.has_value()) << typed;
    return options;
}

PeriodOptions dayRange(std::optional<std::string> from, std::optional<std::string> to) {
    PeriodOptions options;
    options.from = std::move(from);
    options.to = std::move(to);
    return options;
}

ResolvedPeriod resolve(const PeriodOptions& options) {
    return resolvePeriod(options, periodNow, days, ReportPeriod::thisWeek());
}

using testing::failure;

// Dereferences the parse result unchecked, so pass a literal that is a real day.
DayKey day(const char* text) {
    return *DayKey::parse(text);
}

TEST(ResolvePeriod, UsesTheSettingWithoutArguments) {
    const ResolvedPeriod resolved = resolve(PeriodOptions{});
    EXPECT_EQ(resolved.period, ReportPeriod::thisWeek());
    EXPECT_EQ(resolved.label, "This Week");
    EXPECT_EQ(resolved.range, ReportPeriod::thisWeek().range(days, periodNow));
    // A second setting shows that the label follows the fallback passed in and is not fixed to
    // this week.
    EXPECT_EQ(resolvePeriod(PeriodOptions{}, periodNow, days, ReportPeriod::lastMonth()).label,
              "Last Month");
}

TEST(ResolvePeriod, StepsPeriodWords) {
    struct Case {
        const char* typed;
        ReportPeriod period;
        const char* label;
    };
    // With Monday weeks, 2026-03-10 lies in the week of 9 March. One step back is 2 to 8 March,
    // which has the preset name Last Week; two steps back is 23 February to 1 March, which has no
    // preset and so becomes a custom period labelled by its days.
    const Case cases[] = {
        {"week-1", ReportPeriod::lastWeek(), "Last Week"},
        {"week-2", ReportPeriod::custom(day("2026-02-23"), day("2026-03-01")),
         "2026-02-23 to 2026-03-01"},
        {"today-1", ReportPeriod::yesterday(), "Yesterday"},
        {"yesterday+1", ReportPeriod::today(), "Today"},
        {"today+1", ReportPeriod::custom(day("2026-03-11"), day("2026-03-11")),
         "2026-03-11 to 2026-03-11"},
        {"LAST-WEEK", ReportPeriod::lastWeek(), "Last Week"},
        {"month", ReportPeriod::thisMonth(), "This Month"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const ResolvedPeriod resolved = resolve(word(c.typed));
        EXPECT_EQ(resolved.period, c.period);
        EXPECT_EQ(resolved.label, c.label);
        EXPECT_EQ(resolved.range, c.period.range(days, periodNow));
    }
    // 3000 days back is 2017-12-22, a large step that still lands inside the reportable days.
    EXPECT_NO_THROW(resolve(word("today-3000")));
}

TEST(ResolvePeriod, RefusesStepsOutsideTheReportableDays) {
    struct Case {
        const char* typed;
        const char* quoted;
    };
    // The steps overshoot both ends: 3000000 days is over 8200 years, past 9999, and 20000 months
    // is over 1666 years, before 1000. The message quotes the word in lower case, however it was
    // typed.
    for (const Case& c :
         {Case{"today+3300001", "today+3300001"}, Case{"week-3300001", "week-3300001"},
          Case{"month-20000", "month-20000"}, Case{"Last-Week-3300001", "last-week-3300001"},
          Case{"today+3000000", "today+3000000"}}) {
        SCOPED_TRACE(c.typed);
        // Parsing happens inside the body too, so an error thrown by either the parser or
        // resolvePeriod is the one compared.
        const std::optional<CLIError> error = failure([&] { resolve(word(c.typed)); });
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->kind(), CLIError::Case::usage);
        EXPECT_EQ(error->message(),
                  "\"" + std::string(c.quoted) +
                      "\" lands outside the days Quib can report, 1000-01-01 to 9999-12-31.");
    }
}

TEST(ResolvePeriod, ReadsFromAndToDays) {
    // A lone --from runs through today. The upper bound is the midnight after the last day, so 10
    // March is counted whole; London is on GMT in early March, which puts both midnights at
    // 00:00Z.
    const ResolvedPeriod alone = resolve(dayRange("2026-03-01", std::nullopt));
    EXPECT_EQ(alone.period, ReportPeriod::custom(day("2026-03-01"), day("2026-03-10")));
    EXPECT_EQ(alone.label, "2026-03-01 to 2026-03-10");
    EXPECT_EQ(alone.range.lower, *parseInternetDateTime("2026-03-01T00:00:00Z"));
    EXPECT_EQ(alone.range.upper, *parseInternetDateTime("2026-03-11T00:00:00Z"));

    const ResolvedPeriod one = resolve(dayRange("2026-03-10", "2026-03-10"));
    EXPECT_EQ(one.label, "2026-03-10 to 2026-03-10");
    // Days after today are accepted when both ends are given; a lone --from after today is refused
    // in the next test.
    EXPECT_EQ(resolve(dayRange("2026-03-12", "2026-03-20")).label, "2026-03-12 to 2026-03-20");
}

TEST(ResolvePeriod, RefusesDaysThatDoNotFit) {
    struct Case {
        PeriodOptions options;
        std::string sentence;
    };
    // A period word together with either end of a day range is refused, so both pairings are
    // built.
    PeriodOptions weekAndFrom = word("week");
    weekAndFrom.from = "2026-03-01";
    PeriodOptions weekAndTo = word("week");
    weekAndTo.to = "2026-03-01";
    // A well-formed day outside the reportable years and a text that is no day at all get
    // different sentences. The range is checked for each end: 0999-12-31 fails as --from,
    // 0226-03-01 as --to.
    const Case cases[] = {
        {dayRange("2026-03-12", std::nullopt),
         "--from 2026-03-12 is after today (2026-03-10); alone it runs through today, so give "
         "--to as well."},
        {dayRange("2026-03-05", "2026-03-01"), "--from must not be after --to."},
        {dayRange(std::nullopt, "2026-03-01"), "--to needs --from."},
        {weekAndFrom, "Give either a period name or --from/--to, not both."},
        {weekAndTo, "Give either a period name or --from/--to, not both."},
        {dayRange("0999-12-31", std::nullopt),
         "\"0999-12-31\" lands outside the days Quib can report, 1000-01-01 to 9999-12-31."},
        {dayRange("2026-03-01", "0226-03-01"),
         "\"0226-03-01\" lands outside the days Quib can report, 1000-01-01 to 9999-12-31."},
        {dayRange("2026-03-01", "March"), "\"March\" is not a day; use YYYY-MM-DD."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sentence);
        const std::optional<CLIError> error = failure([&] { resolve(c.options); });
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->kind(), CLIError::Case::usage);
        EXPECT_EQ(error->message(), c.sentence);
    }
}

TEST(PeriodLabel, NamesPresetsAndOrdersDays) {
    EXPECT_EQ(periodLabel(ReportPeriod::today()), "Today");
    EXPECT_EQ(periodLabel(ReportPeriod::lastMonth()), "Last Month");
    // A custom period given backwards is labelled with the earlier day first, whereas the same
    // order typed as --from and --to is refused.
    EXPECT_EQ(periodLabel(ReportPeriod::custom(day("2026-03-10"), day("2026-03-01"))),
              "2026-03-01 to 2026-03-10");
}

}  // namespace
}  // namespace quib::cli

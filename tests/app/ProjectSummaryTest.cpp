/*
 * Checks the one-line billing summary, the help sentence and the warning flag that a project's
 * billing settings and tracked time produce. Two small builders make the project and its totals,
 * and a table of cases sends each pair through the three functions under one fixed instant and
 * calendar, so the current month does not depend on when the tests run. A second test keeps the
 * totals empty and varies the currency and the locale instead. Texts are compared whole, so a
 * change of wording, spacing or rounding shows up here.
 */
#include "app/ProjectSummary.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/ServicesFixture.hpp"

namespace quib::testing {
namespace {

struct SummaryCase {
    std::string name;
    Project project;
    TrackedSeconds tracked;
    std::string summary;
    std::string help;
    bool warning;
};

// Money is in the currency's minor units and prepaid time in seconds: a rate of 8500 in USD reads
// $85.00, and ten prepaid hours are passed as 10 * 3600.
Project billed(BillingType type, std::int64_t rate, std::int64_t amount = 0,
               std::optional<CapReset> reset = std::nullopt, std::int64_t prepaid = 0) {
    Project project;
    project.name = "Site";
    project.billingType = type;
    project.rateMinor = rate;
    project.amountMinor = amount;
    project.capReset = reset;
    project.prepaidSeconds = prepaid;
    return project;
}

// Takes hours and gives seconds. A negative billed figure means "the same as tracked", which
// leaves 0 free to mean that nothing is billed: (2, 0, 0.5) gives 7200 s tracked and 1800 s billed
// over the lifetime.
TrackedSeconds hoursTracked(double lifetime, double month = 0, double billedLifetime = -1,
                            double billedMonth = -1) {
    return {lifetime * 3600, month * 3600, (billedLifetime < 0 ? lifetime : billedLifetime) * 3600,
            (billedMonth < 0 ? month : billedMonth) * 3600};
}

TEST(ProjectSummaryTest, SummaryHelpAndWarningByBillingType) {
    // The capped rows show which total counts. With a monthly reset, 2h × $100.00 = $200.00 stands
    // against the cap and the 9 lifetime hours are ignored; without a reset, 6 lifetime hours
    // worth $600.00 have reached $500.00. A reached cap gives no warning, while 12h against 10
    // prepaid hours does. With no prepaid hours, 30m of 0h stays without one.
    const std::vector<SummaryCase> cases{
        {"hourly without a rate", billed(BillingType::hourly, 0), hoursTracked(1),
         "Hourly · no rate yet", "Every tracked hour bills at $0.00. So far: 1h 00m = $0.00.",
         false},
        {"hourly", billed(BillingType::hourly, 8500), hoursTracked(1.5), "$85.00/hr",
         "Every tracked hour bills at $85.00. So far: 1h 30m = $127.50.", false},
        {"capped monthly, under the cap",
         billed(BillingType::cappedHourly, 10000, 50000, CapReset::monthly), hoursTracked(9, 2),
         "$100.00/hr · cap $500.00/month",
         "This month: 2h 00m × $100.00 = $200.00 of the $500.00 cap. Past the cap, time keeps "
         "tracking and billable value stops until the cap resets.",
         false},
        {"capped for life, reached",
         billed(BillingType::cappedHourly, 10000, 50000, CapReset::never), hoursTracked(6, 1),
         "$100.00/hr · cap $500.00",
         "So far: 6h 00m tracked. The $500.00 cap is reached. Past the cap, time keeps tracking "
         "and billable value stops.",
         false},
        {"capped without a rate: the tail alone", billed(BillingType::cappedHourly, 0, 50000),
         hoursTracked(3), "$0.00/hr · cap $500.00",
         "Past the cap, time keeps tracking and billable value stops.", false},
        {"capped monthly without a cap",
         billed(BillingType::cappedHourly, 10000, 0, CapReset::monthly), hoursTracked(3, 3),
         "$100.00/hr · cap $0.00/month",
         "Past the cap, time keeps tracking and billable value stops until the cap resets.", false},
        {"retainer", billed(BillingType::monthlyRetainer, 0, 200000), hoursTracked(40),
         "Retainer · $2,000.00/month",
         "$2,000.00 a month, spread across its days, however much time is tracked. Time is still "
         "recorded for reports.",
         false},
        {"fixed fee", billed(BillingType::fixedFee, 0, 150000), hoursTracked(40),
         "Fixed fee · $1,500.00",
         "$1,500.00 once, counted on the day work first starts. Time is still recorded for "
         "reports.",
         false},
        {"prepaid, used up", billed(BillingType::prepaidHours, 8500, 0, std::nullopt, 10 * 3600),
         hoursTracked(12), "10h used · 2h 00m over at $85/hr",
         "The prepaid hours are used up. Time past 10h bills at $85.00 an hour.", true},
        {"prepaid, hours left", billed(BillingType::prepaidHours, 8550, 0, std::nullopt, 10 * 3600),
         hoursTracked(4), "Prepaid · 4h 00m of 10h", "Past 10h, time bills at $85.50 an hour.",
         false},
        {"prepaid of no hours: the billed lifetime against 0h",
         billed(BillingType::prepaidHours, 8500), hoursTracked(2, 0, 0.5), "Prepaid · 30m of 0h",
         "Past 0h, time bills at $85.00 an hour.", false},
        {"non-billable, whatever it holds",
         billed(BillingType::nonBillable, 8500, 50000, CapReset::monthly, 3600), hoursTracked(30),
         "Non-billable", "Time is tracked and reported, never billed.", false},
    };
    const Calendar utc = Calendar::utc();
    const Instant now = at("2025-03-12 11:00:00.000");
    for (const SummaryCase& c : cases) {
        // The expectations below do not stop the loop, so a failure needs the row's name to be
        // told apart from the others.
        SCOPED_TRACE(c.name);
        const Currency usd("USD");
        EXPECT_EQ(ProjectSummary::text(c.project, usd, c.tracked, "en_US", utc, now), c.summary);
        EXPECT_EQ(BillingHelp::text(c.project, usd, c.tracked, "en_US", utc, now), c.help);
        EXPECT_EQ(ProjectSummary::isWarning(c.project, c.tracked, utc, now), c.warning);
    }
}

TEST(ProjectSummaryTest, MoneyInTheProjectsCurrencyAndLocale) {
    const Calendar utc = Calendar::utc();
    const Instant now = at("2025-03-12 11:00:00.000");
    // The yen has no minor unit, so 8500 is ¥8,500 and not ¥85.00.
    const Project yen = billed(BillingType::hourly, 8500);
    EXPECT_EQ(ProjectSummary::text(yen, Currency("JPY"), {}, "en_US", utc, now), "¥8,500/hr");
    // The locale shapes the amount alone: 150050 becomes 1.500,50 with a no-break space before the
    // sign, and the words around it stay English.
    const Project euro = billed(BillingType::fixedFee, 0, 150050);
    EXPECT_EQ(ProjectSummary::text(euro, Currency("EUR"), {}, "de_DE", utc, now),
              "Fixed fee · 1.500,50\u00A0€");
    // A code of no known currency still reads, in the formatter's own way.
    const Project odd = billed(BillingType::monthlyRetainer, 0, 12050);
    // 12050 still gets two decimals, and the code itself stands where a symbol would.
    EXPECT_EQ(ProjectSummary::text(odd, Currency("QQQ"), {}, "en_US", utc, now),
              "Retainer · QQQ\u00A0120.50/month");
}

}  // namespace
}  // namespace quib::testing

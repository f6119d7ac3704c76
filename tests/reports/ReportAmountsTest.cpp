/*
 * Checks how amounts in minor units become the heading, cells and totals of a report. The currency
 * is either derived from a report or handed in. With one currency the heading names it and cells
 * show plain money; without one the heading stays bare and each amount has to name its own
 * currency, once.
 */
#include "reports/ReportAmounts.hpp"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "reports/Report.hpp"

namespace quib::testing {
namespace {

// Leaves billedSeconds unset, which is the state that shows a dash in the billed column.
ReportEntry entry(const std::string& code, BillingType type = BillingType::hourly,
                  std::int64_t amountMinor = 0) {
    ReportEntry e;
    e.id = Uuid::random();
    e.billingType = type;
    e.currency = Currency::stored(code);
    e.amountMinor = amountMinor;
    return e;
}

// The totals are passed in, not summed from the entries, so a case can give totals that disagree
// with them.
Report reportWith(std::vector<ReportEntry> entries, std::vector<CurrencyTotal> currencies = {}) {
    Report report;
    report.entries = std::move(entries);
    report.currencies = std::move(currencies);
    return report;
}

TEST(ReportAmounts, OneCurrencyIsNamedInTheHeadingOnly) {
    const Report report = reportWith({entry("EUR", BillingType::hourly, 1250),
                                      entry("EUR", BillingType::cappedHourly, 99)},
                                     {{Currency("EUR"), 1349}});
    const ReportAmounts amounts(report, "en_US");
    ASSERT_EQ(amounts.currency, Currency("EUR"));
    EXPECT_FALSE(amounts.isMixed());
    EXPECT_EQ(amounts.heading(), "Amount (EUR)");
    EXPECT_EQ(amounts.cell(report.entries[0]), "€12.50");
    EXPECT_EQ(amounts.totals(report), std::vector<std::string>{"€13.49"});
}

TEST(ReportAmounts, MixedAmountsNameTheirCurrencyOnce) {
    const Report report = reportWith({entry("EUR", BillingType::hourly, 1250),
                                      entry("CHF", BillingType::hourly, 800)});
    const ReportAmounts amounts(report, "en_US");
    EXPECT_TRUE(amounts.isMixed());
    EXPECT_EQ(amounts.heading(), "Amount");
    EXPECT_EQ(amounts.cell(report.entries[0]), "€12.50 EUR");
    // The formatter already writes this code: nothing is added.
    const std::string chf = amounts.cell(report.entries[1]);
    EXPECT_NE(chf.find("CHF"), std::string::npos) << chf;
    // The first and the last position being equal means the code occurs exactly once.
    EXPECT_EQ(chf.find("CHF"), chf.rfind("CHF")) << chf;
    EXPECT_EQ(amounts.text(800, Currency("CHF")), Currency("CHF").formatMinor(800, "en_US"));
}

TEST(ReportAmounts, CurrencyOfTheReport) {
    struct Case {
        const char* what;
        std::vector<ReportEntry> entries;
        std::vector<CurrencyTotal> totals;
        // No value means that no single currency is expected. The text in what is printed on
        // failure and identifies the row.
        std::optional<std::string> code;
    };
    // Currencies of billable entries and of totals are looked at together, and exactly one has to
    // remain. Non-billable entries decide only in the rows that have nothing else.
    const std::vector<Case> cases{
        {"no entries", {}, {}, std::nullopt},
        {"billable entries of one currency", {entry("USD"), entry("USD")}, {}, "USD"},
        {"a non-billable entry in another currency does not count",
         {entry("EUR"), entry("USD", BillingType::nonBillable)}, {}, "EUR"},
        {"a total in another currency mixes the report",
         {entry("EUR")}, {{Currency("USD"), 100}}, std::nullopt},
        {"a total alone decides", {}, {{Currency("GBP"), 100}}, "GBP"},
        {"no billable entries: all entries of one currency",
         {entry("EUR", BillingType::nonBillable), entry("EUR", BillingType::nonBillable)},
         {}, "EUR"},
        {"no billable entries: entries of two currencies",
         {entry("EUR", BillingType::nonBillable), entry("USD", BillingType::nonBillable)},
         {}, std::nullopt},
        {"a code stored in lower case is upper-cased and the same currency",
         {entry("eur"), entry("EUR")}, {}, "EUR"},
    };
    for (const Case& c : cases) {
        // The report is a temporary that ends with this statement, so amounts must hold its
        // currency by value for the checks below.
        const ReportAmounts amounts(reportWith(c.entries, c.totals), "en_US");
        if (c.code) {
            ASSERT_TRUE(amounts.currency.has_value()) << c.what;
            EXPECT_EQ(amounts.currency->code(), *c.code) << c.what;
            EXPECT_EQ(amounts.heading(), "Amount (" + *c.code + ")") << c.what;
        } else {
            // Mixed stands for having no single currency, so it also holds for a report without
            // entries.
            EXPECT_TRUE(amounts.isMixed()) << c.what;
            EXPECT_EQ(amounts.heading(), "Amount") << c.what;
        }
    }
}

TEST(ReportAmounts, CellsShowTheDashWhereThereIsNothing) {
    const ReportAmounts amounts(Currency("USD"), "en_US");
    EXPECT_EQ(ReportAmounts::dash, "\u2014");
    // The billing type decides, not the amount: a non-billable 500 is a dash, while a fixed fee of
    // 0 is still written as money.
    EXPECT_EQ(amounts.cell(entry("USD", BillingType::nonBillable, 500)), "\u2014");
    EXPECT_EQ(amounts.cell(entry("USD", BillingType::fixedFee, 0)), "$0.00");

    ReportEntry billed = entry("USD");
    EXPECT_EQ(ReportAmounts::billedCell(billed), "\u2014");
    // 3720 seconds are 62 minutes. Minutes get two digits after an hour, and the hour is left out
    // when it is zero, as with 600 seconds below.
    billed.billedSeconds = 3720;
    EXPECT_EQ(ReportAmounts::billedCell(billed), "1h 02m");
    billed.billedSeconds = 600;
    EXPECT_EQ(ReportAmounts::billedCell(billed), "10m");
    EXPECT_EQ(ReportAmounts::billedHeading, "Billed");
}

TEST(ReportAmounts, TotalsKeepTheirOrder) {
    const ReportAmounts mixed(std::nullopt, "en_US");
    // The type is spelled out because totals() also takes a Report, and bare braces could mean
    // either.
    EXPECT_TRUE(mixed.totals(std::vector<CurrencyTotal>{}).empty());
    // The same two totals in both orders show that nothing is sorted by code or by amount.
    EXPECT_EQ(mixed.totals({{Currency("USD"), 100}, {Currency("EUR"), 250}}),
              (std::vector<std::string>{"$1.00 USD", "€2.50 EUR"}));
    EXPECT_EQ(mixed.totals({{Currency("EUR"), 250}, {Currency("USD"), 100}}),
              (std::vector<std::string>{"€2.50 EUR", "$1.00 USD"}));
}

TEST(ReportAmounts, MoneyIsExactInEveryMinorUnit) {
    const ReportAmounts amounts(Currency("JPY"), "en_US");
    EXPECT_EQ(amounts.text(1235, Currency("JPY")), "¥1,235");  // no minor digits: divides by 1
    // The dinar has three minor digits, so 1235 is divided by 1000. A no-break space follows the
    // code.
    EXPECT_EQ(amounts.text(1235, Currency("KWD")), "KWD\u00a01.235");
    // Past what a double holds exactly, the last cent still shows.
    EXPECT_EQ(amounts.text(900719925474099123, Currency("USD")),
              "$9,007,199,254,740,991.23");
    EXPECT_EQ(amounts.text(-1999, Currency("USD")), "-$19.99");
}

TEST(ReportAmounts, EqualAndHashedOverBothFields) {
    const ReportAmounts a(Currency("EUR"), "en_US");
    const ReportAmounts b(Currency("eur"), "en_US");
    const ReportAmounts c(Currency("EUR"), "de_DE");
    const ReportAmounts d(std::nullopt, "en_US");
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_NE(a, d);
    // The first two are equal and must hash alike to merge. The other locale and the missing
    // currency each stay separate, which leaves three.
    const std::unordered_set<ReportAmounts> set{a, b, c, d};
    EXPECT_EQ(set.size(), 3u);
}

}  // namespace
}  // namespace quib::testing

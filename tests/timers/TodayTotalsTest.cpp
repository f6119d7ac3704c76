/*
 * Builds small sets of companies and projects in memory, passes them to TodayTotals::billable, and
 * compares the returned list with an expected one, order included. The fixture stores companies in
 * insertion order and answers the callbacks from maps, so a test adds its data first and asks for
 * totals last. One test runs a table of cases in which billing is judged from the projects; the
 * other passes an extra predicate that decides it per company.
 */
#include "timers/TodayTotals.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace quib {
namespace {

// Companies and projects keyed by name, with today's seconds and earnings per project.
class Today {
public:
    // The returned reference points into the vector, so a later call that makes it grow can leave
    // it dangling. Insertion order matters, because the expected lists depend on it when companies
    // are equally active.
    Company& company(const std::string& name, const std::string& currency) {
        Company made;
        made.id = Uuid::random();
        made.name = name;
        made.currencyCode = currency;
        companies.push_back(made);
        return companies.back();
    }
    // Projects attach by company name, not by id, so the name must match the one given to
    // company() or totals() will not find them.
    void project(const std::string& company, BillingType billing, double seconds,
                 std::int64_t earnings) {
        Project made;
        made.id = Uuid::random();
        // The size is read before the push, so the first project of "Big" is named "Big 0" and the
        // second "Big 1".
        made.name = company + " " + std::to_string(projectsOf[company].size());
        made.billingType = billing;
        projectsOf[company].push_back(made);
        secondsOf[made.id] = seconds;
        earningsOf[made.id] = earnings;
    }
    std::vector<CurrencyTotal> totals() {
        // Looking up a company without projects inserts an empty list, while at() throws for a
        // project whose seconds or earnings were never recorded.
        return TodayTotals::billable(
            companies, [&](const Company& c) { return projectsOf[c.name]; },
            [&](const Project& p) { return secondsOf.at(p.id); },
            [&](const Project& p) { return earningsOf.at(p.id); });
    }

    std::vector<Company> companies;
    std::map<std::string, std::vector<Project>> projectsOf;
    std::map<Uuid, double> secondsOf;
    std::map<Uuid, std::int64_t> earningsOf;
};

CurrencyTotal total(const char* code, std::int64_t amount) {
    return CurrencyTotal{Currency(code), amount};
}

TEST(TodayTotals, OneTotalPerCurrencyTodaysFirst) {
    struct Case {
        // Printed when the comparison fails, to tell which row of the table broke.
        std::string what;
        std::function<void(Today&)> make;
        std::vector<CurrencyTotal> expected;
    };
    constexpr std::int64_t top = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t bottom = std::numeric_limits<std::int64_t>::min();
    const std::vector<Case> cases = {
        {"no billable company gives nothing",
         [](Today& t) {
             t.company("Pro bono", "EUR");
             t.project("Pro bono", BillingType::nonBillable, 3600, 900);
         },
         {}},
        {"codes in any case are one currency",
         [](Today& t) {
             t.company("A", "usd");
             t.project("A", BillingType::hourly, 3600, 5000);
             t.company("B", "USD");
             // No time is recorded here, yet the 250 still joins the 5000 under USD, giving 5250.
             t.project("B", BillingType::fixedFee, 0, 250);
         },
         {total("USD", 5250)}},
        {"a company whose projects are all non-billable adds no total, even when they earn",
         [](Today& t) {
             t.company("Free", "GBP");
             t.project("Free", BillingType::nonBillable, 600, 100);
             t.company("Paid", "EUR");
             t.project("Paid", BillingType::hourly, 600, 1500);
         },
         {total("EUR", 1500)}},
        {"a company with work today comes before an earlier idle one",
         [](Today& t) {
             t.company("Idle", "USD");
             t.project("Idle", BillingType::hourly, 0, 0);
             t.company("Busy", "EUR");
             // The 1800 seconds make this company active, so EUR moves ahead of USD although it
             // was added second. The idle USD still appears, with a zero.
             t.project("Busy", BillingType::hourly, 1800, 4500);
         },
         {total("EUR", 4500), total("USD", 0)}},
        {"money without time, even a negative amount, is activity",
         [](Today& t) {
             t.company("Idle", "USD");
             t.project("Idle", BillingType::hourly, 0, 0);
             t.company("Refund", "CHF");
             t.project("Refund", BillingType::fixedFee, 0, -300);
         },
         {total("CHF", -300), total("USD", 0)}},
        {"a non-billable project's time makes no company active, but its money is counted",
         [](Today& t) {
             t.company("First", "USD");
             t.project("First", BillingType::hourly, 0, 0);
             t.company("Mixed", "EUR");
             // Neither the 7200 seconds nor the 800 earned here lifts EUR above USD, so insertion
             // order stands.
             t.project("Mixed", BillingType::nonBillable, 7200, 800);
             t.project("Mixed", BillingType::hourly, 0, 0);
         },
         {total("USD", 0), total("EUR", 800)}},
        {"sums hold at the 64-bit bounds",
         [=](Today& t) {
             t.company("Big", "EUR");
             t.project("Big", BillingType::hourly, 1, top);
             // Adding 5 to the maximum must stay at the maximum rather than wrap, and the 10 from
             // the second EUR company must leave it there too. The USD rows check the same at the
             // minimum with -1.
             t.project("Big", BillingType::hourly, 1, 5);
             t.company("Bigger", "EUR");
             t.project("Bigger", BillingType::hourly, 1, 10);
             t.company("Debt", "USD");
             t.project("Debt", BillingType::hourly, 1, bottom);
             t.project("Debt", BillingType::hourly, 1, -1);
         },
         {total("EUR", top), total("USD", bottom)}},
    };
    for (const Case& c : cases) {
        // A new fixture for each case keeps companies and sums from carrying over into the next.
        Today today;
        c.make(today);
        EXPECT_EQ(today.totals(), c.expected) << c.what;
    }
}

// A caller holding only the projects that can have time or money today says apart which
// companies bill: an idle company whose billable projects are not held still shows its
// currency, and one that does not bill shows none though a held project earns.
TEST(TodayTotals, TheCallerMaySayWhichCompaniesBill) {
    Today today;
    // No project is added, so only the predicate can bring USD into the result, with a total of 0.
    today.company("Idle", "USD");
    today.company("Busy", "EUR");
    today.project("Busy", BillingType::hourly, 1800, 4500);
    today.company("Free", "GBP");
    today.project("Free", BillingType::hourly, 600, 100);
    const std::vector<CurrencyTotal> totals = TodayTotals::billable(
        today.companies, [&](const Company& c) { return today.projectsOf[c.name]; },
        [&](const Project& p) { return today.secondsOf.at(p.id); },
        [&](const Project& p) { return today.earningsOf.at(p.id); },
        [](const Company& c) { return c.name != "Free"; });
    EXPECT_EQ(totals, (std::vector<CurrencyTotal>{total("EUR", 4500), total("USD", 0)}));
}

}  // namespace
}  // namespace quib

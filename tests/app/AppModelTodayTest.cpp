/*
 * Checks the seconds and the money the model reports for the current day. Most tests build
 * companies, projects, to-dos and entries in memory, collect them in one snapshot, hand it over
 * with put() and then compare figures worked out by hand. Figures are asked for per project, to-do
 * or company, or as a total, some of them against either of two clocks, so a running entry can
 * give two answers. The last test takes the other route: it seeds sample data into the database
 * and lets the model load it. Seconds are whole-second sums, and money is in minor units such as
 * cents.
 */
#include <gtest/gtest.h>

#include "app/AppModelFixture.hpp"
#include "model/Earnings.hpp"
#include "model/FormatterCache.hpp"
#include "services/SampleData.hpp"

namespace quib::testing {
namespace {

using Clock = AppModel::Clock;

// Today's figures over lists put into the model by hand, in the days of 2025-03-10 (UTC),
// the app clock at 11:04 and the popover's four minutes earlier.
class AppModelTodayTest : public AppModelTest {
protected:
    // The snapshot a test fills in. Tests that alter it afterwards call put() again before they
    // ask for new figures.
    AppSnapshot lists;

    // LANG is fixed so that money texts such as "$60.00" do not depend on the machine running the
    // test. The clock is moved after make() and before refresh(), which is what sets the two
    // clocks apart: the app clock takes the new time and the popover's keeps the earlier one. The
    // snapshot then starts empty but for one company and one project.
    void SetUp() override {
        AppModelTest::SetUp();
        auto given = arguments();
        given.environment = {{"LANG", "en_US.UTF-8"}};
        make(given);
        clock = at("2025-03-10 11:04:00.000");
        model->refresh();
        lists = AppSnapshot{};
        lists.companies = {acme};
        lists.projects = {site};
    }
    void put() { model->apply(lists); }
    // Without an end the entry is running, and its length depends on the clock asked for. The
    // to-do is given apart from the project, so a test can book a to-do's time under a project it
    // does not belong to.
    TimeEntry entry(const Project& project, const std::string& start,
                    std::optional<std::string> end, std::optional<Uuid> todo = std::nullopt) {
        return newEntry(project, at(start), end ? std::optional<Instant>(at(*end)) : std::nullopt,
                        todo, hereKey, std::nullopt);
    }
    // What the amount means depends on the billing type: the cap of a capped project, the price of
    // a fixed fee, the monthly sum of a retainer. Nothing is written to the database, so the
    // project counts only once it is in the lists.
    Project priced(const Company& company, BillingType type, std::int64_t rate,
                   std::int64_t amount = 0) {
        Project p = newProject(company, "Priced", type, rate);
        p.amountMinor = amount;
        return p;
    }
};

// Follows one set of entries through the project, to-do, company and total figures, to show where
// they agree and where a moved entry makes them differ.
TEST_F(AppModelTodayTest, SecondsOfCompaniesProjectsAndToDos) {
    // Before the first put() the day has no entries, and the sums are zero.
    EXPECT_EQ(model->todayTotalSeconds(), 0);
    EXPECT_EQ(model->todaySeconds(acme, Clock::popover), 0);

    const Project other = newProject(acme, "Other", BillingType::hourly, 0);
    const PlanItem task = newTodo(site, "Task", "2025-03-10");
    lists.projects = {site, other};
    lists.items = {task};
    // The last entry carries the to-do of one project but is booked under the other, as after a
    // move. The first crosses midnight, and only its part from 00:00 to 00:45 belongs to the day.
    lists.todayEntries = {
        entry(site, "2025-03-09 23:30:00.000", "2025-03-10 00:45:00.000"),  // 2,700 s today
        entry(site, "2025-03-10 10:54:00.000", std::nullopt, task.id),      // running
        entry(other, "2025-03-10 08:00:00.000", "2025-03-10 08:10:00.000", task.id),
    };
    put();
    // The running entry lasts from 10:54 to 11:04, 600 s by the app clock.
    EXPECT_EQ(model->todaySeconds(site, Clock::app), 2700 + 600);
    // By the popover's clock, 11:00, the same entry has lasted 360 s.
    EXPECT_EQ(model->todaySeconds(site, Clock::popover), 2700 + 360);
    // The to-do counts its entry under the former project; the project only its own.
    EXPECT_EQ(model->todaySeconds(task, Clock::app), 600 + 600);
    EXPECT_EQ(model->todaySeconds(other, Clock::app), 600);
    // The company adds up its projects, 3,300 s and 600 s, so the entry with the moved to-do is
    // counted once.
    EXPECT_EQ(model->todaySeconds(acme, Clock::app), 2700 + 600 + 600);
    EXPECT_EQ(model->todayTotalSeconds(), 2700 + 600 + 600);
    EXPECT_EQ(model->todayTotalSeconds(Clock::popover), 2700 + 360 + 600);
}

// There is no put() after either change of zone, so the figure has to be worked out from the
// entries under the zone in force when it is asked for. A sum stored when the lists were applied
// would still say 2,700 s.
TEST_F(AppModelTodayTest, TheDayFollowsTheDaysZoneAtOnce) {
    lists.todayEntries = {entry(site, "2025-03-09 23:30:00.000", "2025-03-10 00:45:00.000")};
    put();
    EXPECT_EQ(model->todaySeconds(site, Clock::app), 2700);
    // 10 March begins at 23:00 UTC in Berlin: the whole entry lies in it.
    model->defaults().setDayTimeZone(std::string("Europe/Berlin"));
    EXPECT_EQ(model->todaySeconds(site, Clock::app), 4500);
    model->defaults().setDayTimeZone(std::nullopt);
    EXPECT_EQ(model->todaySeconds(site, Clock::app), 2700);
}

// Covers an entry that begins in the future, two that overlap, and one whose project is missing
// from the lists.
TEST_F(AppModelTodayTest, EdgesOfTheCount) {
    const Project unlisted = newProject(acme, "Unlisted", BillingType::hourly, 0);
    lists.todayEntries = {
        entry(site, "2025-03-10 11:30:00.000", std::nullopt),  // starts after the clock
        entry(site, "2025-03-10 09:00:00.000", "2025-03-10 09:30:00.000"),
        entry(site, "2025-03-10 09:15:00.000", "2025-03-10 09:45:00.000"),
        entry(unlisted, "2025-03-10 07:00:00.000", "2025-03-10 08:00:00.000"),
    };
    put();
    // The two half hours give 1,800 s each, although together they span only 45 minutes. The entry
    // from 11:30 adds zero and not a negative length.
    EXPECT_EQ(model->todaySeconds(site, Clock::app), 3600);  // overlaps are not merged
    // Asked for directly, a project needs only its entries and not a place in the lists. The
    // company and the total leave it out: with it both would be 7,200 s.
    EXPECT_EQ(model->todaySeconds(unlisted, Clock::app), 3600);
    EXPECT_EQ(model->todaySeconds(acme, Clock::app), 3600);  // not among the listed projects
    EXPECT_EQ(model->todayTotalSeconds(), 3600);
}

// Agent work travels in lists of its own, so the user's figures leave it out unless the setting
// adds it to the total.
TEST_F(AppModelTodayTest, AgentTimeCountsInTheTotalOnlyWhenAsked) {
    const Company agent = newCompany("Agent", "USD", std::string("claude"), 0);
    const Project repo = newProject(agent, "api", BillingType::nonBillable, 0);
    TimeEntry session = entry(repo, "2025-03-10 10:00:00.000", "2025-03-10 10:20:00.000");
    session.agentSession = "s1";
    lists.agentCompanies = {agent};
    lists.agentProjects = {repo};
    lists.agentEntries = {session};
    lists.todayEntries = {entry(site, "2025-03-10 09:00:00.000", "2025-03-10 09:10:00.000")};
    put();
    EXPECT_EQ(model->agentTodaySeconds(), 1200);
    EXPECT_EQ(model->todayTotalSeconds(), 600);
    model->defaults().setCountsAgentTime(true);
    // The user's 600 s and the agent's 1,200 s. The setting takes effect without a new put(), and
    // the company's own figure below stays at 600 s.
    EXPECT_EQ(model->todayTotalSeconds(), 1800);
    EXPECT_EQ(model->todaySeconds(acme, Clock::app), 600);
}

// A day's money depends on what came before it, so each project gets a history: all its seconds
// before the day, those of the same month, and its first start. The histories are keyed by project
// id.
TEST_F(AppModelTodayTest, MoneyOfProjectsByBilling) {
    const Project hourly = priced(acme, BillingType::hourly, 6000);
    Project capped = priced(acme, BillingType::cappedHourly, 10000, 100000);
    Project resetting = capped;
    // The copy needs an id of its own, or it would share both entries and history with the capped
    // project.
    resetting.id = Uuid::random();
    resetting.capReset = CapReset::monthly;
    Project prepaid = priced(acme, BillingType::prepaidHours, 6000);
    prepaid.prepaidSeconds = 36000;
    const Project fee = priced(acme, BillingType::fixedFee, 0, 50000);
    const Project laterFee = priced(acme, BillingType::fixedFee, 0, 50000);
    lists.projects = {hourly, capped, resetting, prepaid, fee, laterFee};
    lists.todayEntries = {
        entry(hourly, "2025-03-10 08:00:00.000", "2025-03-10 09:30:00.000"),  // 5,400 s
        entry(capped, "2025-03-10 08:00:00.000", "2025-03-10 09:00:00.000"),
        entry(resetting, "2025-03-10 08:00:00.000", "2025-03-10 09:00:00.000"),
        entry(prepaid, "2025-03-10 08:00:00.000", "2025-03-10 10:00:00.000"),  // 7,200 s
        entry(fee, "2025-03-10 08:00:00.000", "2025-03-10 09:00:00.000"),
        entry(laterFee, "2025-03-10 08:00:00.000", "2025-03-10 09:00:00.000"),
    };
    // The hourly project has much earlier time, which must not change the price of today's hour
    // and a half: 1.5 × 6,000 = 9,000.
    lists.histories[hourly.id] = ProjectHistory{50000, 50000, std::nullopt};
    // 9.5 hours of 10,000 an hour before today: 95,000 of the cap of 100,000.
    lists.histories[capped.id] = ProjectHistory{34200, 34200, std::nullopt};
    // Last month's time all before this month: the monthly cap starts afresh.
    lists.histories[resetting.id] = ProjectHistory{37800, 0, std::nullopt};
    // Of the 36,000 prepaid seconds 32,400 are used, which leaves 3,600. Today's 7,200 s use those
    // up first, and the other 3,600 s are billed at 6,000 an hour.
    lists.histories[prepaid.id] = ProjectHistory{32400, 0, std::nullopt};
    // A fixed fee is earned whole on the day of the project's first start. This one began today;
    // the next began the day before and so earns nothing today.
    lists.histories[fee.id] = ProjectHistory{0, 0, at("2025-03-10 08:00:00.000")};
    lists.histories[laterFee.id] = ProjectHistory{3600, 0, at("2025-03-09 08:00:00.000")};
    put();
    EXPECT_EQ(model->todayEarningsMinor(hourly, Clock::app), 9000);
    // One more hour would bring 95,000 to 105,000, so only the 5,000 up to the cap is earned.
    EXPECT_EQ(model->todayEarningsMinor(capped, Clock::app), 5000);
    // All its earlier time, 10.5 hours, would be past the cap, but the month's own is zero, so the
    // full hour is paid.
    EXPECT_EQ(model->todayEarningsMinor(resetting, Clock::app), 10000);
    EXPECT_EQ(model->todayEarningsMinor(prepaid, Clock::app), 6000);  // 3,600 s billed
    EXPECT_EQ(model->todayEarningsMinor(fee, Clock::app), 50000);
    EXPECT_EQ(model->todayEarningsMinor(laterFee, Clock::app), 0);
    EXPECT_EQ(model->todayEarningsMinor(acme, Clock::app), 9000 + 5000 + 10000 + 6000 + 50000);

    // The cap reached: nothing more this month without a reset.
    lists.histories[capped.id] = ProjectHistory{37800, 37800, std::nullopt};
    put();
    EXPECT_EQ(model->todayEarningsMinor(capped, Clock::app), 0);
}

// Under a cap an entry is worth only what it adds after the entries before it, so the order in
// which entries are priced decides which to-do gets the money.
TEST_F(AppModelTodayTest, ToDosShareTheirProjectsMoneyAtTheMargin) {
    const Project capped = priced(acme, BillingType::cappedHourly, 6000, 10000);
    const Project retainer = priced(acme, BillingType::monthlyRetainer, 0, 31000);
    PlanItem first = newTodo(capped, "First", "2025-03-10");
    PlanItem second = newTodo(capped, "Second", "2025-03-10");
    const PlanItem idle = newTodo(site, "Idle", "2025-03-10");
    const PlanItem kept = newTodo(retainer, "Kept", "2025-03-10");
    lists.projects = {site, capped, retainer};
    lists.items = {first, second, idle, kept};
    // The entries are listed out of order on purpose: the expected shares hold only if they are
    // priced by start time and not by their place in the list.
    lists.todayEntries = {
        entry(capped, "2025-03-10 10:00:00.000", "2025-03-10 11:00:00.000", second.id),
        entry(capped, "2025-03-10 09:00:00.000", "2025-03-10 10:00:00.000", first.id),
        entry(capped, "2025-03-10 08:00:00.000", "2025-03-10 08:10:00.000"),  // no to-do
        entry(retainer, "2025-03-10 08:00:00.000", "2025-03-10 09:00:00.000", kept.id),
    };
    put();
    // 1,000 go to the entry without a to-do, 6,000 to the first, what is left to the second.
    EXPECT_EQ(model->todayEarningsMinor(first, Clock::app), 6000);
    EXPECT_EQ(model->todayEarningsMinor(second, Clock::app), 3000);
    EXPECT_EQ(model->todayEarningsMinor(capped, Clock::app), 10000);
    // A to-do without entries has earned a known zero, though no text is shown for it. The
    // retainer's to-do has no amount at all, since a monthly sum is not earned entry by entry.
    EXPECT_EQ(model->todayEarningsMinor(idle, Clock::app), 0);
    EXPECT_FALSE(model->earningsText(idle, Clock::app));
    EXPECT_FALSE(model->todayEarningsMinor(kept, Clock::app));
    EXPECT_FALSE(model->earningsText(kept, Clock::app));
    EXPECT_EQ(model->earningsText(first, Clock::app), "$60.00");

    // Equal starts: the id whose text sorts first reaches the cap first.
    TimeEntry low = entry(capped, "2025-03-10 09:00:00.000", "2025-03-10 11:00:00.000", first.id);
    TimeEntry high = entry(capped, "2025-03-10 09:00:00.000", "2025-03-10 11:00:00.000", second.id);
    // Fixed ids make the order of the tie certain. The later id is put first in the list, so list
    // order would give the opposite result.
    low.id = *Uuid::parse("00000000-0000-4000-8000-000000000001");
    high.id = *Uuid::parse("FFFFFFFF-0000-4000-8000-000000000001");
    lists.todayEntries = {high, low};
    put();
    EXPECT_EQ(model->todayEarningsMinor(first, Clock::app), 10000);
    EXPECT_EQ(model->todayEarningsMinor(second, Clock::app), 0);
}

// The to-do belongs to a project billed in euros, but its hour was booked under one billed in
// dollars.
TEST_F(AppModelTodayTest, ATodosMoneyFollowsItsEntriesButTakesItsCompanysCurrency) {
    const Company euros = newCompany("Euros", "eur", std::nullopt, 1);
    const Project abroad = priced(euros, BillingType::hourly, 6000);
    const Project home = priced(acme, BillingType::hourly, 6000);
    const PlanItem moved = newTodo(abroad, "Moved", "2025-03-10");
    lists.companies = {acme, euros};
    lists.projects = {home, abroad};
    lists.items = {moved};
    lists.todayEntries = {
        entry(home, "2025-03-10 08:00:00.000", "2025-03-10 09:00:00.000", moved.id)};
    put();
    EXPECT_EQ(model->todayEarningsMinor(moved, Clock::app), 6000);
    // The amount comes from the entry's project, while the sign comes from the company of the
    // to-do's present project. No exchange takes place: 6,000 stays 6,000. The dollar company
    // counts the same hour as its own.
    EXPECT_EQ(model->earningsText(moved, Clock::app), "€60.00");
    EXPECT_EQ(model->earningsText(acme, Clock::app), "$60.00");
    EXPECT_FALSE(model->earningsText(euros, Clock::app));  // nothing earned
}

// Two companies share the euro, one uses the dollar, and one in pounds has only non-billable work.
TEST_F(AppModelTodayTest, TotalsPerCurrencyAndTheShortText) {
    const Company euroFirst = newCompany("E1", "EUR", std::nullopt, 0);
    const Company euroLater = newCompany("E2", "EUR", std::nullopt, 2);
    const Company none = newCompany("None", "GBP", std::nullopt, 3);
    const Project e1 = priced(euroFirst, BillingType::hourly, 6000);
    const Project e2 = priced(euroLater, BillingType::hourly, 6000);
    const Project free = priced(none, BillingType::nonBillable, 0);
    const Project dollars = priced(acme, BillingType::hourly, 6000);
    lists.companies = {euroFirst, acme, euroLater, none};
    lists.projects = {e1, dollars, e2, free};
    lists.todayEntries = {entry(dollars, "2025-03-10 08:00:00.000", "2025-03-10 09:30:00.000"),
                          entry(free, "2025-03-10 08:00:00.000", "2025-03-10 09:30:00.000")};
    put();
    const std::vector<CurrencyTotal> totals = model->todayBillableTotals(Clock::app);
    // The two euro companies make one total. It stays in the list at zero because they have
    // billable projects, while pounds are left out despite today's entry. Dollars come first
    // although a euro company heads the list of companies.
    ASSERT_EQ(totals.size(), 2u);
    EXPECT_EQ(totals[0].currency.code(), "USD");
    EXPECT_EQ(totals[0].amountMinor, 9000);
    EXPECT_EQ(totals[1].currency.code(), "EUR");
    EXPECT_EQ(totals[1].amountMinor, 0);
    EXPECT_EQ(model->todayBillableTexts(), (std::vector<std::string>{"$90.00", "€0.00"}));
    // The short text shows only the first total, without decimals, in the locale it is given.
    EXPECT_EQ(model->todayMoneyShortText("en_US"), "$90");
    EXPECT_FALSE(model->earningsText(none, Clock::app));

    // Switching billing off hides the texts but not the figure beneath them, which is still 9,000
    // at the end.
    model->defaults().setBillingEnabled(false);
    EXPECT_FALSE(model->earningsText(acme, Clock::app));
    EXPECT_TRUE(model->todayBillableTexts().empty());
    EXPECT_FALSE(model->todayMoneyShortText("en_US"));
    EXPECT_EQ(model->todayEarningsMinor(acme, Clock::app), 9000);
}

// 49 cents round to zero, and a zero gives no short text. 50 cents round up to one dollar, where
// rounding halves to even would give zero.
TEST_F(AppModelTodayTest, TheShortTextRoundsHalvesAwayFromZero) {
    const Project fee = priced(acme, BillingType::fixedFee, 0, 49);
    lists.projects = {fee};
    lists.todayEntries = {entry(fee, "2025-03-10 08:00:00.000", "2025-03-10 09:00:00.000")};
    lists.histories[fee.id] = ProjectHistory{0, 0, at("2025-03-10 08:00:00.000")};
    put();
    EXPECT_FALSE(model->todayMoneyShortText("en_US"));
    // The copy keeps the id, so the entry and the history already in the lists still belong to it.
    Project fifty = fee;
    fifty.amountMinor = 50;
    lists.projects = {fifty};
    put();
    EXPECT_EQ(model->todayMoneyShortText("en_US"), "$1");
}

// The first assertion makes sure that the formatter really has no answer for this code, as
// otherwise the fallback would not be reached. The plain decimal drops the trailing zero: 1,250
// becomes 12.5. A proper code in small letters is still formatted as usual.
TEST_F(AppModelTodayTest, AMoneyTextWithoutAFormatterIsThePlainDecimalAndTheCode) {
    const Currency odd("EU");
    ASSERT_FALSE(FormatterCache::string(odd.toMajor(1250), odd.code(), model->locale()));
    ASSERT_EQ(odd.minorUnitDigits(), 2);
    EXPECT_EQ(model->moneyText(1250, odd), "12.5 EU");
    EXPECT_EQ(model->moneyText(1250, Currency("eur")), "€12.50");
}

}  // namespace
}  // namespace quib::testing

namespace quib::testing {
namespace {

// The sample data seeded at 15:00 on 2025-03-10 (UTC), figured by hand: Website 64 minutes
// from 10:00 at 110.00 an hour, Checkout 22 minutes from 12:00 at 110.00 under its cap, the
// Maintenance retainer's share of 10 March (600.00 a month), and 41 unbilled minutes of Admin.
class AppModelSampleTest : public AppModelTest {
protected:
    void SetUp() override {}  // the sample needs an empty database
};

// The data is seeded before make(), so the model is built over a filled database.
TEST_F(AppModelSampleTest, TodaysFiguresOfTheSampleData) {
    clock = at("2025-03-10 15:00:00.000");
    ASSERT_TRUE(SampleData::seedIfEmpty(*app, clock, utc, std::nullopt));
    auto given = arguments();
    given.environment = {{"LANG", "en_US.UTF-8"}};
    make(given);
    // Throws on a missing name because a fatal assertion cannot be used in a lambda that returns a
    // value.
    const auto named = [&](std::string_view name) {
        for (const Company& c : model->companies()) {
            if (c.name == name) return c;
        }
        throw std::runtime_error("no company " + std::string(name));
    };
    const Company paperMoon = named(SampleData::paperMoon);
    const Company personal = named(SampleData::personal);
    const Company owl = named(SampleData::owlAndAnchor);
    // The retainer adds no seconds here: the company's 86 minutes are Website's 64 and Checkout's
    // 22.
    EXPECT_EQ(model->todaySeconds(paperMoon, AppModel::Clock::app), 64 * 60 + 22 * 60);
    EXPECT_EQ(model->todaySeconds(personal, AppModel::Clock::app), 41 * 60);
    EXPECT_EQ(model->todaySeconds(owl, AppModel::Clock::app), 0);
    EXPECT_EQ(model->todayTotalSeconds(), (64 + 22 + 41) * 60);

    // Priced by the hour after each project's earlier time: H(p + s) - H(p), which may round
    // a unit away from H(s) alone. Checkout's cap of 3,000.00 is far off.
    std::int64_t website = 0;
    std::int64_t checkout = 0;
    for (const Project& p : model->projects(paperMoon)) {
        // Uses the same earlier seconds as the model, so the expected price is rounded from the
        // same starting point.
        const double prior = model->history(p).priorSeconds;
        const auto priced = [&](double seconds) {
            return Earnings::hourlyMinor(p.rateMinor, prior + seconds) -
                   Earnings::hourlyMinor(p.rateMinor, prior);
        };
        if (p.name == SampleData::website) website = priced(3840);
        if (p.name == SampleData::checkout) {
            checkout = priced(1320);
            // Plain hourly pricing is a valid expectation only while the cap is not reached, so
            // this is checked first.
            ASSERT_LE(Earnings::hourlyMinor(p.rateMinor, prior + 1320), p.amountMinor);
        }
    }
    EXPECT_EQ(website, 11734);  // 11,733.3 for the 64 minutes alone: the earlier time rounds up
    EXPECT_EQ(checkout, 4033);
    // And the retainer's share of 10 March: round(60,000 × 10/31) - round(60,000 × 9/31).
    EXPECT_EQ(model->todayEarningsMinor(paperMoon, AppModel::Clock::app), 11734 + 4033 + 1936);
    EXPECT_EQ(model->earningsText(paperMoon, AppModel::Clock::app), "$177.03");
    EXPECT_FALSE(model->earningsText(personal, AppModel::Clock::app));
    EXPECT_FALSE(model->earningsText(owl, AppModel::Clock::app));
    EXPECT_EQ(model->todayBillableTexts(), (std::vector<std::string>{"$177.03", "€0.00"}));
    EXPECT_EQ(model->todayMoneyShortText("en_US"), "$177");
    for (const PlanItem& todo : model->items()) {
        if (todo.title == SampleData::websiteToDo) {
            // The to-do gets the same 11,734 as worked out above for its project, rounding
            // included.
            EXPECT_EQ(model->earningsText(todo, AppModel::Clock::app), "$117.34");
        } else if (todo.title == SampleData::adminToDo) {
            // Unbilled work gives a to-do its time but no money text.
            EXPECT_FALSE(model->earningsText(todo, AppModel::Clock::app));
            EXPECT_EQ(model->todaySeconds(todo, AppModel::Clock::app), 41 * 60);
        }
    }
    EXPECT_FALSE(model->unlistedRunningText());
    EXPECT_FALSE(model->offlineLine());
}

}  // namespace
}  // namespace quib::testing

// `status` against `report today` on one day: the same time and the same money per company and
// per currency, to the minor unit, with an archived project and an archived company that have
// time today, a cap and a prepaid bank partly used before, a running timer, and each billing
// increment; and a monthly retainer archived during the day, with time today and without.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "cli/commands/timer/TimerCommandsFixture.hpp"

namespace quib::cli::testing {
namespace {

class StatusAgainstReportTest : public TimerCommandTest {
protected:
    void SetUp() override {
        TimerCommandTest::SetUp();
        Project web = priced("Web", BillingType::hourly, 6000);
        Project old = priced("Old", BillingType::hourly, 5000);
        Project cap = priced("Cap", BillingType::cappedHourly, 9000);
        cap.amountMinor = 10000;
        cap.capReset = CapReset::never;
        Project bank = priced("Bank", BillingType::prepaidHours, 8000);
        bank.prepaidSeconds = 3600;
        globex = acme;
        globex.id = Uuid::random();
        globex.name = "Globex";
        globex.currencyCode = "EUR";
        globex.sortOrder = 1;
        Project support = priced("Support", BillingType::hourly, 4000);
        support.companyId = globex.id;
        support.currencyCode = "EUR";
        seed(globex, web, old, cap, bank, support);

        // Before today: 90.00 of the cap's 100.00, and 50 minutes of the bank's hour.
        on(cap, "09:00", "10:00", "2024-04-20");
        on(bank, "09:00", "09:50", "2024-04-22");
        on(support, "07:00", "07:20");
        on(old, "08:00", "08:30");
        on(web, "09:00", "09:10");
        on(web, "09:20", "09:25");
        on(cap, "09:30", "09:37");
        on(bank, "09:40", "09:55");
        TimeEntry running;
        running.id = Uuid::random();
        running.projectId = web.id;
        running.startedAt = running.createdAt = running.updatedAt = clockAt("10:00");
        seed(running);
        ok({"project", "archive", "Old"});
        ok({"company", "archive", "Globex"});
    }

    Project priced(const std::string& name, BillingType type, std::int64_t rateMinor) const {
        Project made = project(name);
        made.billingType = type;
        made.rateMinor = rateMinor;
        return made;
    }
    void on(const Project& project, const std::string& from, const std::string& to,
            const std::string& day = "2024-05-01") const {
        TimeEntry made;
        made.id = Uuid::random();
        made.projectId = project.id;
        made.startedAt = clockAt(from, day);
        made.endedAt = clockAt(to, day);
        made.createdAt = made.updatedAt = *made.endedAt;
        seed(made);
    }

    static std::map<std::string, std::int64_t> byCurrency(const Json& amounts) {
        std::map<std::string, std::int64_t> minor;
        for (const Json& amount : amounts) {
            minor[amount.at("currency").get<std::string>()] = amount.at("amountMinor");
        }
        return minor;
    }
    // Per company id: its whole seconds and its money in minor units.
    static std::map<std::string, std::pair<std::int64_t, std::int64_t>> byCompany(
        const Json& companies) {
        std::map<std::string, std::pair<std::int64_t, std::int64_t>> figures;
        for (const Json& company : companies) {
            figures[company.at("id").get<std::string>()] = {company.at("seconds"),
                                                            company.at("earned").at("amountMinor")};
        }
        return figures;
    }

    Company globex;
};

TEST_F(StatusAgainstReportTest, TodaysTimeAndMoneyAreTheReportsUnderEveryIncrement) {
    for (const std::string increment : {"off", "1", "6", "15", "60"}) {
        ok({"config", "set", "billing.increment", increment});
        const Json status = okJson({"status"});
        const Json report = okJson({"report", "today"});

        const auto totals = byCurrency(report.at("totals"));
        ASSERT_EQ(totals.size(), 2u) << increment;
        EXPECT_GT(totals.at("USD"), 0) << increment;
        EXPECT_GT(totals.at("EUR"), 0) << increment;
        EXPECT_EQ(byCurrency(status.at("billableToday")), totals) << increment;
        EXPECT_EQ(byCompany(status.at("companies")), byCompany(report.at("companies")))
            << increment;
        EXPECT_EQ(status.at("todaySeconds"), report.at("totalSeconds")) << increment;
    }
}

// The day as a user reads it: the archived company has its row, and the day's totals hold
// the archived project's half hour and every entry billed in quarter hours (the cap's seven
// minutes take what is left of it, 10.00; the bank's quarter hour lies past it, as its 50
// minutes before bill as an hour).
TEST_F(StatusAgainstReportTest, TheTextCountsArchivedTimeAndBillsInIncrements) {
    ok({"config", "set", "billing.increment", "15"});
    const std::string text = ok({"status", "--style", "plain"});
    const std::string day = text.substr(text.find("Today (2024-05-01)"));
    EXPECT_EQ(day,
              "Today (2024-05-01)      Time      Earned    Timer\n"
              "------------------  --------  ----------  -------\n"
              "Acme                01:37:00  115.00 USD  running\n"
              "Globex              00:20:00   20.00 EUR\n"
              "\n"
              "Tracked today   01:57:00\n"
              "Billable today  115.00 USD · 20.00 EUR\n");
}

// A monthly retainer of 3,100.00 USD earns 100.00 on each day of May. Archived during the
// day, on its own or with its company, it still earns that day, time or none, in `status` as
// in `report today`.
class ArchivedRetainerTodayTest : public TimerCommandTest {
protected:
    void SetUp() override {
        TimerCommandTest::SetUp();
        retainer = project("Ret");
        retainer.billingType = BillingType::monthlyRetainer;
        retainer.amountMinor = 310000;
        seed(retainer);
    }

    // The day's money as `status --json` and `report today --json` give it at `hhmm`.
    struct Day {
        std::map<std::string, std::int64_t> billable;
        std::map<std::string, std::int64_t> retainers;
        std::map<std::string, std::int64_t> reported;
    };
    static std::map<std::string, std::int64_t> byCurrency(const Json& amounts) {
        std::map<std::string, std::int64_t> minor;
        for (const Json& amount : amounts) {
            minor[amount.at("currency").get<std::string>()] = amount.at("amountMinor");
        }
        return minor;
    }
    Day dayAt(const std::string& hhmm, const std::string& day = "2024-05-01") {
        now = clockAt(hhmm, day);
        const Json status = okJson({"status"});
        const Json report = okJson({"report", "today"});
        return {byCurrency(status.at("billableToday")),
                status.contains("retainerToday") ? byCurrency(status.at("retainerToday"))
                                                 : std::map<std::string, std::int64_t>{},
                byCurrency(report.at("totals"))};
    }

    // At 13:00 the day's share is counted; the retainer (or its company) is archived at 14:00;
    // at 15:00 `status` still counts it as `report today` does, and the next day neither does.
    void archivedAtTwo(bool worked, bool wholeCompany) {
        const std::map<std::string, std::int64_t> share{{"USD", 10000}};
        if (worked) {
            TimeEntry hour;
            hour.id = Uuid::random();
            hour.projectId = retainer.id;
            hour.startedAt = clockAt("09:00");
            hour.endedAt = clockAt("10:00");
            hour.createdAt = hour.updatedAt = *hour.endedAt;
            seed(hour);
        }
        const Day before = dayAt("13:00");
        EXPECT_EQ(before.retainers, share);
        EXPECT_EQ(before.billable, share);
        EXPECT_EQ(before.reported, share);

        now = clockAt("14:00");
        ok(wholeCompany ? std::vector<std::string>{"company", "archive", "Acme"}
                        : std::vector<std::string>{"project", "archive", "Ret"});
        const Day after = dayAt("15:00");
        EXPECT_EQ(after.reported, share);
        EXPECT_EQ(after.billable, share);
        EXPECT_EQ(after.retainers, share);

        // The next day it earns nothing, in either (a billable company lists its currency in
        // `status` even at nothing).
        const Day next = dayAt("10:00", "2024-05-02");
        EXPECT_TRUE(next.retainers.empty());
        EXPECT_EQ(usd(next.billable), 0);
        EXPECT_EQ(usd(next.reported), 0);
    }
    static std::int64_t usd(const std::map<std::string, std::int64_t>& amounts) {
        const auto found = amounts.find("USD");
        return found == amounts.end() ? 0 : found->second;
    }

    Project retainer;
};

TEST_F(ArchivedRetainerTodayTest, ArchivedWithoutTimeToday) {
    archivedAtTwo(false, false);
}

TEST_F(ArchivedRetainerTodayTest, ArchivedWithAnHourToday) {
    archivedAtTwo(true, false);
}

TEST_F(ArchivedRetainerTodayTest, ItsCompanyArchivedWithoutTimeToday) {
    archivedAtTwo(false, true);
}

}  // namespace
}  // namespace quib::cli::testing

// `entry list` gives, byte for byte, the outputs kept in expected/: its tables and JSON over
// the sample data and over a fixture of capped, prepaid, retainer and fixed-fee projects
// across London's clock change, a month's end and a cap period's end. The files were taken
// from the tool before its list stopped building a whole report; they change only when the
// list is meant to change.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/SamenessFixture.hpp"
#include "cli/commands/entry/BillingTypesFixture.hpp"

namespace quib::cli::testing {
namespace {

const std::filesystem::path expectedFolder =
    std::filesystem::path(__FILE__).parent_path() / "expected";

using ListCase = SamenessCase;

template <class Base>
class Sameness : public SamenessTest<Base> {
protected:
    Sameness() : SamenessTest<Base>(expectedFolder) {}
};

// An empty data folder for the sample data, on a UTC calendar.
class SampleListSamenessTest : public Sameness<CommandTest> {};

class EntryListSamenessTest : public Sameness<BillingTypesTest> {};

TEST_F(SampleListSamenessTest, TheSampleDataListsAsBefore) {
    ASSERT_EQ(ok({"seed-sample-data"}), "Seeded sample data.\n");
    expectSame({
        {"sample-today", {"entry", "list", "today"}},
        {"sample-yesterday-ids", {"entry", "list", "yesterday", "--ids"}},
        {"sample-week", {"entry", "list", "week"}},
        {"sample-week-json", {"entry", "list", "week", "--json"}},
        {"sample-last-week-boxed", {"entry", "list", "last-week", "--style", "boxed"}},
        {"sample-month", {"entry", "list", "month"}},
        {"sample-month-json", {"entry", "list", "month", "--json"}},
        {"sample-last-month", {"entry", "list", "last-month", "--ids"}},
        {"sample-year", {"entry", "list", "--from", "2023-05-01", "--to", "2024-05-01"}},
        {"sample-year-json",
         {"entry", "list", "--from", "2023-05-01", "--to", "2024-05-01", "--json"}},
        {"sample-agent-time", {"entry", "list", "last-month", "--agent-time"}},
        {"sample-agent-time-json", {"entry", "list", "last-month", "--agent-time", "--json"}},
        {"sample-no-agent-time", {"entry", "list", "last-month", "--no-agent-time"}},
        {"sample-agent-company", {"entry", "list", "last-month", "-c", "Claude", "--json"}},
        {"sample-company", {"entry", "list", "last-month", "-c", "Paper Moon Co."}},
        {"sample-two-companies",
         {"entry", "list", "last-week", "-c", "Owl & Anchor", "-c", "Kleine Fabrik"}},
        {"sample-project", {"entry", "list", "last-month", "-p", "Website", "--ids"}},
        {"sample-unknown-company", {"entry", "list", "month", "-c", "Acme"}},
        {"sample-default", {"entry"}},
    });
}

// Money of every billing type around the ends of periods, in two currencies, with a
// running timer, an entry recorded in another zone, a to-do, a copy and agent time.
TEST_F(EntryListSamenessTest, BillingTypesAcrossAClockChangeAndAMonthEndListAsBefore) {
    seedBillingTypes();

    const std::vector<std::string> march{"--from", "2024-03-01", "--to", "2024-03-31"};
    const std::vector<std::string> monthEnd{"--from", "2024-03-30", "--to", "2024-04-01"};
    const auto with = [](std::vector<std::string> front, const std::vector<std::string>& back) {
        front.insert(front.end(), back.begin(), back.end());
        return front;
    };
    const std::vector<ListCase> lists{
        {"billing-clock-change-day",
         {"entry", "list", "--from", "2024-03-31", "--to", "2024-03-31"}},
        {"billing-clock-change-day-json",
         {"entry", "list", "--from", "2024-03-31", "--to", "2024-03-31", "--json"}},
        {"billing-today", {"entry", "list", "today"}},
        {"billing-yesterday-json", {"entry", "list", "yesterday", "--json"}},
        {"billing-week", {"entry", "list", "week", "--ids"}},
        {"billing-march", with({"entry", "list"}, march)},
        {"billing-march-json", with({"entry", "list", "--json"}, march)},
        {"billing-month-end", with({"entry", "list"}, monthEnd)},
        {"billing-month-end-json", with({"entry", "list", "--json"}, monthEnd)},
        {"billing-month", {"entry", "list", "month", "--style", "boxed"}},
        {"billing-year", {"entry", "list", "--from", "2024-01-01", "--to", "2024-04-03"}},
        {"billing-year-json",
         {"entry", "list", "--from", "2024-01-01", "--to", "2024-04-03", "--json"}},
        {"billing-agent-time", with({"entry", "list", "--agent-time"}, monthEnd)},
        {"billing-agent-project", {"entry", "list", "month", "-p", "quib", "--json"}},
        {"billing-company", with({"entry", "list", "-c", "Globex"}, monthEnd)},
        {"billing-project", {"entry", "list", "month", "-p", "Capped"}},
        {"billing-todo", {"entry", "list", "month", "--todo", "Fix login bug", "--json"}},
        {"billing-empty", {"entry", "list", "--from", "2024-02-01", "--to", "2024-02-02"}},
    };
    expectSame(lists);

    // Billed time in quarters of an hour, then no money at all.
    ASSERT_EQ(run({"config", "set", "billing.increment", "15"}).exitCode, 0);
    expectSame({
        {"billing-increment", with({"entry", "list"}, monthEnd)},
        {"billing-increment-json", with({"entry", "list", "--json"}, monthEnd)},
    });
    ASSERT_EQ(run({"config", "set", "billing.enabled", "off"}).exitCode, 0);
    expectSame({
        {"billing-off", with({"entry", "list"}, monthEnd)},
        {"billing-off-json", with({"entry", "list", "--json"}, monthEnd)},
    });
}

TEST_F(EntryListSamenessTest, ANarrowTerminalShrinksTheTextColumnsAsBefore) {
    now = utc("2024-04-03", "12:00");
    entryOn(general, utc("2024-04-02", "09:00"), utc("2024-04-02", "10:00"));
    entryOn(website, utc("2024-04-02", "10:00"), utc("2024-04-02", "11:00"));
    terminalColumns = 70;
    expectSame({
        {"narrow-boxed", {"entry", "list", "week", "--style", "boxed", "--ids"}},
        {"narrow-auto", {"entry", "list", "week"}},
    });
}

}  // namespace
}  // namespace quib::cli::testing

// `entry list` through `run`: the entries of a period as the reports price them, the table's
// columns by what the list holds and the settings say, and the --project and --todo filters.
#include <gtest/gtest.h>

#include "cli/commands/entry/EntryCommandsFixture.hpp"
#include "services/QuestionMacs.hpp"

namespace quib::cli::testing {
namespace {

class EntryListTest : public EntryCommandTest {
protected:
    // Looks for a part of the line, so padding around a cell doesn't matter; it can't tell which
    // column the text stands in.
    static bool has(const std::string& line, const std::string& part) {
        return line.find(part) != std::string::npos;
    }
};

// The total adds 1:30:00, 0:00:30 and the running hour from 11:00 to noon, which gives 02:30:30.
// The oldest entry earns 135.00 USD for an hour and a half, so 90 an hour, and thirty seconds earn
// 0.75. The running entry adds its time to the total but no money.
TEST_F(EntryListTest, ListsNewestFirstWithRunningEndsAndSecondsWhenOneIsUnderAMinute) {
    entryOn(general, utc("2024-03-04", "09:00"), utc("2024-03-04", "10:30"));
    entryOn(general, utc("2024-03-04", "10:45"), utc("2024-03-04", "10:45:30"));
    entry(login, utc("2024-03-04", "11:00"));
    const auto table = lines({"entry", "list", "today"});
    // Stops the test when lines are missing, because the fixed indexes below would read past the
    // end.
    ASSERT_GE(table.size(), 7u);
    EXPECT_TRUE(has(table[0], "Start")) << table[0];
    EXPECT_TRUE(has(table[0], "Company / Project / To-do")) << table[0];
    EXPECT_TRUE(has(table[2], "2024-03-04 11:00:00") && has(table[2], "running") &&
                has(table[2], "01:00:00") && has(table[2], "Fix login bug"))
        << table[2];
    EXPECT_TRUE(has(table[3], "2024-03-04 10:45:00") && has(table[3], "10:45:30") &&
                has(table[3], "00:00:30"))
        << table[3];
    EXPECT_TRUE(has(table[4], "2024-03-04 09:00:00") && has(table[4], "10:30:00") &&
                has(table[4], "135.00 USD"))
        << table[4];
    EXPECT_TRUE(has(table.back(), "3 entries") && has(table.back(), "02:30:30") &&
                has(table.back(), "135.75 USD"))
        << table.back();

    // Without the short entry, minutes are enough; the group with no verb lists as well.
    const auto week = lines({"entries", "week", "--ids"});
    EXPECT_TRUE(has(week[0], "Id")) << week[0];
    // Both calls see the same data and the same clock, so their texts have to match exactly.
    EXPECT_EQ(ok({"entry"}), ok({"entry", "list"}));
    // An empty period gives a sentence as text but an empty array as JSON, which a script can
    // parse without a special case.
    EXPECT_EQ(ok({"entry", "yesterday"}), "No entries (Yesterday).\n");
    EXPECT_EQ(okJson({"entry", "list", "yesterday"}), Json::array());
}

// On 4 March Berlin is an hour ahead of London while Lisbon shares its clock, so only the Berlin
// entry gets a suffix. The time stays on the calendar's clock: 08:00 UTC prints as 08:00 with
// (Berlin), not as 09:00.
TEST_F(EntryListTest, TheRecordedZoneShowsOnlyWhereItsClockDiffers) {
    TimeEntry berlin = entryOn(general, utc("2024-03-04", "08:00"), utc("2024-03-04", "08:30"));
    TimeEntry london = entryOn(general, utc("2024-03-04", "09:00"), utc("2024-03-04", "09:30"));
    {
        auto app = writable();
        // Both updates share one write and one entryEdit scope, and the block ends before the list
        // runs, so the command reads the finished rows.
        app->write([&] {
            ActionScope::scope(app->writer(), ActionKind::entryEdit, [&] {
                app->writer().execute("UPDATE time_entry SET startZone = ? WHERE id = ?",
                                      {ColumnValue(std::string("Europe/Berlin")),
                                       columnValue(berlin.id)});
                app->writer().execute("UPDATE time_entry SET startZone = ? WHERE id = ?",
                                      {ColumnValue(std::string("Europe/Lisbon")),
                                       columnValue(london.id)});
            });
        });
    }
    const auto table = lines({"entry", "list", "today"});
    // The two blanks after the minutes show that the cell ends there, without a zone.
    EXPECT_TRUE(has(table[2], "2024-03-04 09:00  ") && !has(table[2], "(")) << table[2];
    EXPECT_TRUE(has(table[3], "2024-03-04 08:00 (Berlin)")) << table[3];
}

TEST_F(EntryListTest, BilledAndEarnedFollowTheBillingSettingsAndTotalPerCurrency) {
    const Company globex = [&] {
        Company made = acme;
        // A copy of Acme needs an id of its own, or it would stand for the same company.
        made.id = Uuid::random();
        made.name = "Globex";
        made.currencyCode = "EUR";
        made.sortOrder = 1;
        return made;
    }();
    Project support = project("Support");
    support.companyId = globex.id;
    support.currencyCode = "EUR";
    support.billingType = BillingType::hourly;
    support.rateMinor = 4000;
    seed(globex, support);
    entryOn(general, utc("2024-03-04", "08:00"), utc("2024-03-04", "09:00"));
    entryOn(support, utc("2024-03-04", "09:00"), utc("2024-03-04", "11:00"));
    entryOn(general, utc("2024-03-04", "11:00"), utc("2024-03-04", "11:07"));

    auto table = lines({"entry", "list", "today"});
    EXPECT_FALSE(has(table[0], "Billed"));
    EXPECT_TRUE(has(table[0], "Earned"));
    EXPECT_TRUE(has(table.back(), "100.50 USD \u00B7 80.00 EUR")) << table.back();

    ok({"config", "set", "billing.increment", "15"});
    table = lines({"entry", "list", "today"});
    EXPECT_TRUE(has(table[0], "Billed"));
    EXPECT_TRUE(has(table[2], "00:15:00")) << table[2];
    EXPECT_TRUE(has(table.back(), "03:15:00")) << table.back();

    // The increment is still 15 here, so this shows that turning billing off hides Billed as well
    // as Earned.
    ok({"config", "set", "billing.enabled", "off"});
    table = lines({"entry", "list", "today"});
    EXPECT_FALSE(has(table[0], "Billed") || has(table[0], "Earned")) << table[0];
}

// The first entry lasts two hours, but only the hour after midnight falls within today. Its row
// keeps the full start and end while its length counts 01:00:00.
TEST_F(EntryListTest, AnEntryReachingBackBeforeThePeriodIsPartial) {
    entryOn(general, utc("2024-03-03", "23:00"), utc("2024-03-04", "01:00"));
    entryOn(general, utc("2024-03-04", "09:00"), utc("2024-03-04", "10:00"));
    const auto table = lines({"entry", "list", "today"});
    EXPECT_TRUE(has(table[0], "Status"));
    EXPECT_TRUE(has(table[3], "2024-03-03 23:00") && has(table[3], "2024-03-04 01:00") &&
                has(table[3], "01:00:00") && has(table[3], "partial"))
        << table[3];
    EXPECT_TRUE(has(table.back(), "1 partial")) << table.back();
    const Json json = okJson({"entry", "list", "today"});
    // The JSON is newest first too, so index 1 is the cut entry. A whole entry leaves the key out
    // instead of giving false, and a reader has to take its absence as whole.
    EXPECT_EQ(json[1].at("partial"), true);
    EXPECT_FALSE(json[0].contains("partial"));
}

TEST_F(EntryListTest, ATitleTwoTodosShareListsBothAndSaysSo) {
    PlanItem designA = todo("Design", std::nullopt, "2024-03-04");
    PlanItem designB = todo("Design", std::nullopt, "2024-03-01");
    // Puts the two like titles in different projects, so that `-p General` below finds two
    // entries: this to-do's and the plain one at 11:00.
    designB.projectId = general.id;
    seed(designA, designB);
    entry(designA, utc("2024-03-04", "09:00"), utc("2024-03-04", "10:00"));
    entry(designB, utc("2024-03-04", "10:00"), utc("2024-03-04", "10:30"));
    entryOn(general, utc("2024-03-04", "11:00"), utc("2024-03-04", "11:30"));

    // The notice goes to standard error and the exit code stays 0, which leaves standard output as
    // JSON that still parses.
    const CLIResult both = run({"entry", "list", "today", "--todo", "Design", "--json"});
    EXPECT_EQ(both.exitCode, 0);
    EXPECT_EQ(parseJson(both.standardOutput).size(), 2u);
    // Comparing with 0 asks that the message open the stream, not just appear somewhere in it.
    EXPECT_EQ(both.standardError.find("2 to-dos are titled \"Design\"; listing them all. For "
                                      "one, give its id:\n  Design \u00B7 Acme \u00B7 "),
              0u)
        << both.standardError;
    EXPECT_NE(both.standardError.find("id " + designB.id.text()), std::string::npos);

    const Json one = okJson({"entry", "list", "today", "--todo", designB.id.text()});
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].at("todoId"), designB.id.text());
    EXPECT_EQ(okJson({"entry", "list", "today", "-p", "General"}).size(), 2u);
    // A project that doesn't exist is an error with code 2, not an empty list.
    EXPECT_EQ(run({"entry", "list", "today", "-p", "Nothing"}).exitCode, 2);
}

// Agent time is left out by default, but naming the agent's project asks for it, so the entry
// appears with or without `--agent-time`. Together with `--no-agent-time` the two requests
// contradict each other, and the command ends with code 1 and nothing on standard output.
TEST_F(EntryListTest, AnAgentsProjectListsItsTimeWhateverTheSetting) {
    Company agentCompany = acme;
    agentCompany.id = Uuid::random();
    agentCompany.name = "Agent";
    agentCompany.agent = "claude";
    agentCompany.sortOrder = 5;
    Project repository = project("quib");
    repository.companyId = agentCompany.id;
    seed(agentCompany, repository);
    entryOn(repository, utc("2024-03-04", "09:00"), utc("2024-03-04", "10:00"));

    EXPECT_EQ(okJson({"entry", "list", "today"}).size(), 0u);
    EXPECT_EQ(okJson({"entry", "list", "today", "-p", "quib"}).size(), 1u);
    EXPECT_EQ(okJson({"entry", "list", "today", "-p", "quib", "--agent-time"}).size(), 1u);
    EXPECT_EQ(run({"entry", "list", "today", "-p", "quib", "--no-agent-time"}),
              (CLIResult{1, "",
                         failure("--no-agent-time leaves out the agent's time, which --project "
                                 "asks for; drop one of the two.")}));
}

}  // namespace
}  // namespace quib::cli::testing

namespace quib::cli::testing {
namespace {

// The question arises because two Macs change the same field before either has seen the other's
// edit: one ends the entry at 10:15, the other at 10:20. The second entry is edited by neither and
// has to stay unmarked.
TEST_F(EntryListTest, AnEntryAnOpenQuestionTouchesReadsDecideAndNamesTheQuestion) {
    const TimeEntry asked =
        entryOn(general, utc("2024-03-04", "09:00"), utc("2024-03-04", "10:00"));
    const TimeEntry calm = entryOn(general, utc("2024-03-04", "10:30"), utc("2024-03-04", "11:00"));
    // Another Mac receives the entry, and each ends it apart.
    {
        std::shared_ptr<AppDatabase> app = writable();
        quib::testing::QuestionMac here{app, app->deviceKey().value_or("memory")};
        quib::testing::QuestionMac other{"BBBBBBBB-0000-4000-8000-0000000000B2"};
        // The other Mac needs the entry first; without it, its UPDATE would match no row.
        quib::testing::ship(here, other);
        const std::string sql = "UPDATE time_entry SET endedAt = ? WHERE id = ?";
        here.exec(ActionKind::entryEdit, utc("2024-03-04", "11:30"), sql,
                  {columnValue(utc("2024-03-04", "10:15")), columnValue(asked.id)});
        other.exec(ActionKind::entryEdit, utc("2024-03-04", "11:31"), sql,
                   {columnValue(utc("2024-03-04", "10:20")), columnValue(asked.id)});
        // The two ends meet only once the edits are exchanged. The count of one confirms the setup
        // before the list is judged.
        quib::testing::swap(here, other);
        ASSERT_EQ(app->writer().scalarInteger("SELECT COUNT(*) FROM log_confusion"), 1);
    }
    const Uuid question = [&] {
        auto app = openDatabase();
        return app->writer().queryRow("SELECT id FROM log_confusion")->uuid("id");
    }();
    const auto table = lines({"entry", "list", "today"});
    // Starts as false so that a missing row fails the test too, not only a row without the mark.
    bool decide = false;
    for (const std::string& line : table) {
        if (has(line, "2024-03-04 09:00")) decide = has(line, "General (decide)");
        if (has(line, "2024-03-04 10:30")) EXPECT_FALSE(has(line, "(decide)")) << line;
    }
    EXPECT_TRUE(decide) << ok({"entry", "list", "today"});
    const Json json = okJson({"entry", "list", "today"});
    ASSERT_EQ(json.size(), 2u);
    for (const Json& entry : json) {
        if (entry["id"] == asked.id.text()) {
            EXPECT_EQ(entry["questions"], Json::array({question.text()}));
        } else {
            EXPECT_EQ(entry["id"], calm.id.text());
            EXPECT_FALSE(entry.contains("questions"));
        }
    }
}

}  // namespace
}  // namespace quib::cli::testing

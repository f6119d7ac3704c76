// `entry add` and `add-entry` through `run`: the span typed as people write it, its refusals in
// the order they are checked, clock changes and zones, and what the reply says.
#include <gtest/gtest.h>

#include "cli/commands/entry/EntryCommandsFixture.hpp"

namespace quib::cli::testing {
namespace {

using EntryAddTest = EntryCommandTest;

// Each test types a whole command through `run`, `ok` or `okJson` and compares the exit code or
// the exact text that comes back, then often reads the stored entries and the action log to see
// what was written. The fixture stops the clock at noon on 2024-03-04 in London, so a bare time
// means that day and a time after 12:00 is in the future. Tests of refusals take `actionCount`
// before the run and compare it afterwards, which shows that a refused command left no trace.
// Within a test the commands share one data folder, so an entry added early can overlap a later
// one and change its reply.
TEST_F(EntryAddTest, AddsTheTypedSpanAndSaysWhatItAdded) {
    const std::size_t before = actionCount();
    EXPECT_EQ(run({"entry", "add", "-p", "General", "--start", "09:00", "--end", "10:30"}),
              (CLIResult{0, "Added: Acme \u00B7 General 2024-03-04 09:00 to 10:30 (01:30:00)\n",
                         ""}));
    // `before` has to be read ahead of the run: all actions logged after it must be of this kind
    // and share one group, so a write made under a second group fails here.
    expectOneGroup(before, "entry.add");
    const TimeEntry added = entries().back();
    EXPECT_EQ(added.startedAt, utc("2024-03-04", "09:00"));
    EXPECT_EQ(added.endedAt, utc("2024-03-04", "10:30"));
    EXPECT_EQ(added.startZone, "Europe/London");

    // The old name runs the same body and stays out of the tool's help.
    EXPECT_EQ(run({"add-entry", "-p", "General", "--start", "10:30", "--duration", "15m"}),
              (CLIResult{0, "Added: Acme \u00B7 General 2024-03-04 10:30 to 10:45 (00:15:00)\n",
                         ""}));
    EXPECT_EQ(ok({"--help"}).find("add-entry"), std::string::npos);
}

TEST_F(EntryAddTest, TheJsonRecordIsPricedAsAReportPricesIt) {
    // The spaces around the note are deliberate: the record must come back with them trimmed.
    const Json added = okJson({"entry", "add", "-p", "General", "--start", "09:00", "--end",
                               "10:30", "-n", "  Review  "});
    // The span is 5400 seconds, an hour and a half, at 9000 minor units an hour: 1.5 x 9000 =
    // 13500, shown as 135.00.
    EXPECT_EQ(added.at("earned"),
              (Json{{"amount", "135.00"}, {"amountMinor", 13500}, {"currency", "USD"}}));
    EXPECT_EQ(added.at("billingType"), "hourly");
    EXPECT_EQ(added.at("seconds"), 5400);
    EXPECT_EQ(added.at("note"), "Review");
    EXPECT_EQ(added.at("startZone"), "Europe/London");
    // With nothing to overlap, the key is left out of the record rather than written as an empty
    // list.
    EXPECT_FALSE(added.contains("overlaps"));
}

TEST_F(EntryAddTest, ABareEndBeforeTheStartLandsOnTheNextDay) {
    // 06:30 on the 3rd would fall before 22:00, so the end moves to the 4th and the span is 8h
    // 30m. It still ends before the fixture's noon; otherwise it would be refused as future. The
    // reply repeats the date only when the days differ.
    EXPECT_EQ(ok({"entry", "add", "-p", "General", "--start", "2024-03-03 22:00", "--end",
                  "06:30"}),
              "Added: Acme \u00B7 General 2024-03-03 22:00 to 2024-03-04 06:30 (08:30:00)\n");
    // With an end and a duration the start is counted backwards: 11:00 less 45 minutes is 10:15.
    EXPECT_EQ(ok({"entry", "add", "-p", "General", "--end", "11:00", "--duration", "45m"}),
              "Added: Acme \u00B7 General 2024-03-04 10:15 to 11:00 (00:45:00)\n");
}

TEST_F(EntryAddTest, RefusesEachBadSpanWithItsSentenceAndWritesNothing) {
    struct Case {
        std::vector<std::string> times;
        std::string message;
    };
    // The message shows seconds only when a typed time has them, as in the span that is ten
    // seconds too long. An end typed with its date is not moved to the next day, so 08:00 after a
    // 09:00 start is refused. Neither is a bare end in the start's own minute: 09:00 against
    // 09:00:30 is before the start, not almost a day later.
    const std::vector<Case> cases = {
        {{"--start", "2024-03-03 09:00", "--end", "2024-03-04 10:30"},
         "2024-03-03 09:00 to 2024-03-04 10:30 is 25h 30m long, over 24 hours; give "
         "--allow-over-24h if that is meant."},
        {{"--start", "2024-03-03 09:00", "--end", "2024-03-04 09:00:10"},
         "2024-03-03 09:00:00 to 2024-03-04 09:00:10 is 24h 00m 10s long, over 24 hours; give "
         "--allow-over-24h if that is meant."},
        {{"--start", "10:00", "--end", "11:00", "--duration", "1h"},
         "Give --duration with one of --start or --end, not both."},
        {{"--duration", "1h"}, "--duration needs --start or --end to count from."},
        {{"--start", "10:00"}, "Give --start and --end, or one of them with --duration."},
        {{"--end", "10:00"}, "Give --start and --end, or one of them with --duration."},
        // The typed start is checked before anything about the end.
        {{"--start", "13:00", "--end", "12:30"}, "Start is in the future."},
        {{"--start", "2024-03-04 09:00", "--end", "2024-03-04 08:00"},
         "End is before the start."},
        {{"--start", "09:00", "--end", "09:00"}, "End is the same as the start."},
        {{"--start", "09:00", "--end", "12:30"}, "End is in the future."},
        {{"--start", "09:00:30", "--end", "09:00"}, "End is before the start."},
    };
    const std::size_t before = actionCount();
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"entry", "add", "-p", "General"};
        arguments.insert(arguments.end(), c.times.begin(), c.times.end());
        EXPECT_EQ(run(arguments), (CLIResult{1, "", failure(c.message)})) << c.message;
    }
    // One count around the whole loop is enough, because a write by any of the cases would raise
    // it.
    EXPECT_EQ(actionCount(), before);
    EXPECT_TRUE(entries().empty());

    // Exactly 24 hours passes without the option, so the limit refuses only what is longer. The
    // length is printed as 24:00:00 and does not wrap to zero.
    EXPECT_EQ(ok({"entry", "add", "-p", "General", "--start", "2024-03-03 09:00", "--end",
                  "2024-03-04 09:00"}),
              "Added: Acme \u00B7 General 2024-03-03 09:00 to 2024-03-04 09:00 (24:00:00)\n");
    EXPECT_EQ(ok({"entry", "add", "-p", "General", "--start", "2024-03-01 09:00", "--end",
                  "2024-03-02 10:30", "--allow-over-24h"}),
              "Added: Acme \u00B7 General 2024-03-01 09:00 to 2024-03-02 10:30 (25:30:00)\n");
}

TEST_F(EntryAddTest, ATimeOutsideTheReportableDaysIsRefusedAndNothingIsWritten) {
    const std::string outside = " outside the days Quib can report, 1000-01-01 to 9999-12-31.";
    struct Case {
        std::vector<std::string> times;
        std::string message;
    };
    // The huge duration comes with --allow-over-24h so that the length limit cannot be what
    // refuses it; the range of days must. An empty message marks a case that has to succeed.
    const std::vector<Case> cases = {
        {{"--start", "0226-12-29 09:00", "--end", "10:00"}, "\"0226-12-29 09:00\" lands" + outside},
        {{"--start", "2024-03-04 09:00", "--end", "0999-12-31T10:00:00Z"},
         "\"0999-12-31T10:00:00Z\" lands" + outside},
        {{"--end", "2024-03-04 10:00", "--duration", "99999999h", "--allow-over-24h"},
         "--duration \"99999999h\" puts the start" + outside},
        // Written apart from its option, a day offset of too many digits still reaches the
        // date's own sentence, and "lands outside" only when it does.
        {{"--start", "-999999d 09:00", "--end", "10:00"}, "\"-999999d 09:00\" lands" + outside},
        {{"--start", "-99999d 09:00", "--end", "10:00"},
         "\"-99999d 09:00\" goes back more than 9999 days; give a day that far back as "
         "YYYY-MM-DD."},
        {{"--start", "1000-01-01 00:30", "--duration", "1h"}, ""},  // the first day serves
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"entry", "add", "-p", "General"};
        arguments.insert(arguments.end(), c.times.begin(), c.times.end());
        // The count is taken anew for each case, since the case that succeeds logs actions of its
        // own.
        const std::size_t before = actionCount();
        const CLIResult result = run(arguments);
        if (c.message.empty()) {
            EXPECT_EQ(result.exitCode, 0) << result.standardError;
            continue;
        }
        EXPECT_EQ(result, (CLIResult{1, "", failure(c.message)})) << c.times.back();
        EXPECT_EQ(actionCount(), before);
    }
    // The single entry is the one from the accepted first day.
    EXPECT_EQ(entries().size(), 1u);
}

TEST_F(EntryAddTest, AnEditMayNotMoveAnEntryOutsideTheReportableDays) {
    const TimeEntry stored = entryOn(general, utc("2024-03-04", "09:00"), utc("2024-03-04", "10:00"));
    const std::string id = stored.id.text();
    const std::string outside = " outside the days Quib can report, 1000-01-01 to 9999-12-31.";
    EXPECT_EQ(run({"entry", "edit", id, "--start", "0226-03-04 09:00"}),
              (CLIResult{1, "", failure("\"0226-03-04 09:00\" lands" + outside)}));
    EXPECT_EQ(run({"entry", "edit", id, "--end", "2024-03-04 10:00", "--duration", "99999999h",
                   "--allow-over-24h"}),
              (CLIResult{1, "", failure("--duration \"99999999h\" puts the start" + outside)}));
    // A duration alone keeps the stored start, so here it is the end that leaves the range. With
    // --end given, as above, the start is the side that moves.
    EXPECT_EQ(run({"entry", "edit", id, "--duration", "99999999h", "--allow-over-24h"}),
              (CLIResult{1, "", failure("--duration \"99999999h\" puts the end" + outside)}));
    // Comparing the whole record catches a refused edit that changed any of its compared fields.
    EXPECT_EQ(entries().front(), stored);
}

TEST_F(EntryAddTest, ATimeTheClocksSkipIsRefusedAndOneTheyRepeatIsTheLater) {
    // The dates below lie after the fixture's noon in March and would be refused as future, so the
    // clock moves past both changes.
    now = utc("2024-11-01", "12:00");
    EXPECT_EQ(run({"entry", "add", "-p", "General", "--start", "2024-03-31 00:30", "--end",
                   "01:30"}),
              (CLIResult{1, "",
                         failure("01:30 does not exist on 2024-03-31 in Europe/London: the "
                                 "clocks went forward from 01:00 to 02:00.")}));

    // 00:30 is still summer time, 23:30 UTC the day before, and the later 01:30 is 01:30 UTC. That
    // makes two hours, although the clock times printed are one hour apart.
    const CLIResult repeated = run(
        {"entry", "add", "-p", "General", "--start", "2024-10-27 00:30", "--end", "01:30"});
    EXPECT_EQ(repeated.exitCode, 0);
    EXPECT_EQ(repeated.standardOutput,
              "Added: Acme \u00B7 General 2024-10-27 00:30 to 01:30 (02:00:00)\n");
    // 01:30 GMT, the second time the clocks showed it.
    EXPECT_EQ(entries().back().endedAt, utc("2024-10-27", "01:30"));
    EXPECT_EQ(repeated.standardError.find("01:30 "), 0u)
        << repeated.standardError;
    // Equal first and last positions rule out a second copy of the note.
    EXPECT_EQ(repeated.standardError.find("comes twice"),
              repeated.standardError.rfind("comes twice"));

    // The note goes to standard error under --json as well.
    const CLIResult json = run({"entry", "add", "-p", "General", "--start", "2024-10-27 00:40",
                                "--end", "01:30", "--json"});
    EXPECT_EQ(json.exitCode, 0);
    EXPECT_EQ(parseJson(json.standardOutput).at("project"), "General");
    EXPECT_NE(json.standardError.find("comes twice"), std::string::npos);
}

TEST_F(EntryAddTest, AZoneReadsTheTypedTimesThereAndIsRecorded) {
    // Karachi is five hours ahead of UTC, so 09:00 there is 04:00 in London, and the reply uses
    // London's clock. The zone is typed in lower case but stored in its proper spelling.
    EXPECT_EQ(ok({"entry", "add", "-p", "General", "--start", "09:00", "--end", "10:00",
                  "--zone", "asia/karachi"}),
              "Added: Acme \u00B7 General 2024-03-04 04:00 to 05:00 (01:00:00)\n");
    const TimeEntry added = entries().back();
    EXPECT_EQ(added.startedAt, utc("2024-03-04", "04:00"));
    EXPECT_EQ(added.startZone, "Asia/Karachi");
}

TEST_F(EntryAddTest, ATodoByPartOfItsTitleAndTheOverlapItCountsTwice) {
    // This entry shares 09:30 to 10:00 with the one added next, which gives the 30 minutes counted
    // twice.
    entry(login, utc("2024-03-04", "09:00"), utc("2024-03-04", "10:00"));
    const CLIResult result = run({"entry", "add", "-p", "Website", "--todo", "login", "--start",
                                  "09:30", "--end", "10:30"});
    EXPECT_EQ(result, (CLIResult{0,
                                 "Added: Acme \u00B7 Website \u00B7 Fix login bug 2024-03-04 "
                                 "09:30 to 10:30 (01:00:00)\nOverlaps 09:30\u201310:00 on Fix "
                                 "login bug \u00B7 30m counted twice\n",
                                 ""}));
    EXPECT_EQ(entries().back().planItemId, login.id);

    const Json json = okJson({"entry", "add", "-p", "Website", "--todo", "Fix login bug",
                              "--start", "11:00", "--end", "11:30"});
    EXPECT_FALSE(json.contains("overlaps"));
    // 09:45 to 09:55 lies inside both 09:00 to 10:00 and 09:30 to 10:30, so two overlaps are
    // listed, and the first is the full ten minutes, 600 seconds.
    const Json overlapping = okJson({"entry", "add", "-p", "Website", "--todo", "login",
                                     "--start", "09:45", "--end", "09:55"});
    ASSERT_EQ(overlapping.at("overlaps").size(), 2u);
    EXPECT_EQ(overlapping.at("overlaps")[0].at("seconds"), 600);
}

TEST_F(EntryAddTest, LookupFailuresPassThrough) {
    // A name that finds nothing exits with 2, for a to-do as for a project, while leaving out the
    // project altogether exits with 1.
    EXPECT_EQ(run({"entry", "add", "-p", "General", "--todo", "nothing like it", "--start",
                   "09:00", "--end", "10:00"})
                  .exitCode,
              2);
    EXPECT_EQ(run({"entry", "add", "-p", "Nowhere", "--start", "09:00", "--end", "10:00"})
                  .exitCode,
              2);
    EXPECT_EQ(run({"entry", "add", "--start", "09:00", "--end", "10:00"}).exitCode, 1);
    EXPECT_TRUE(entries().empty());
}

}  // namespace
}  // namespace quib::cli::testing

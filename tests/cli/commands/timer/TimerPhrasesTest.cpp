// The timer commands' sentence pieces: ids told from titles, names made safe to paste, lists
// joined, times shown by day, and the words about another Mac's timers.
#include "cli/commands/timer/TimerPhrases.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/frame/Routing.hpp"
#include "cli/lookup/LookupFixture.hpp"
#include "model/Calendar.hpp"

namespace quib::cli {
namespace {

using testing::at;

// The UTC calendar keeps the clock times in the expected texts equal to those in the stored
// instants, whatever zone the test machine is in.
CLIContext contextAt(Instant now) {
    return CLIContext(AppDatabase::inMemory(), false, now, Calendar("UTC"), std::nullopt,
                      std::nullopt, std::nullopt, Branding());
}

// What counts is the hex digits left after trimming and dropping hyphens, and at least one must be
// a letter. So "dead-beef" passes with eight, "abc-def" fails with six, and "12345678" fails for
// want of a letter.
TEST(TimerPhrases, LooksLikeIdTellsIdsFromTitles) {
    const struct {
        std::string typed;
        bool id;
    } cases[] = {
        {"deadbeef", true},
        {"1234567a", true},
        {"DEADBEEF", true},
        {"  dead-beef\n", true},  // trimmed, hyphens ignored
        {"3f2a9c1b-0000-4000-8000-000000000001", true},
        {"3F2A9C1B-0000-4000-8000-000000000001", true},
        {"12345678", false},  // digits alone stay a title
        {"abc-def", false},   // 6 digits once the hyphen is gone
        {"1234567", false},
        {"abcdefg1", false},  // g is no hex digit
        {"Fix login", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(looksLikeId(c.typed), c.id) << c.typed;
}

// With true, quotes are added only where the name needs them; with false, they are always added.
// Inside double quotes a shell still acts on the dollar sign, backtick, double quote and
// backslash, so those four also get a backslash, while characters such as & or * need the quotes
// alone.
TEST(TimerPhrases, ShellQuotedLeavesPlainNamesAndMakesTheRestInert) {
    const struct {
        std::string name;
        std::string whenNeeded;
    } cases[] = {
        {"Website", "Website"},
        {"Big Client", "\"Big Client\""},
        {"Tom's", "\"Tom's\""},
        {"R&D", "\"R&D\""},
        {"a;b", "\"a;b\""},
        {"Cost*", "\"Cost*\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"$(rm -rf ~)", "\"\\$(rm -rf ~)\""},
        {"x`id`", "\"x\\`id\\`\""},
        {"back\\slash", "\"back\\\\slash\""},
        {"(a)", "\"(a)\""},
        {"a|b", "\"a|b\""},
        {"a>b", "\"a>b\""},
        {"two\nlines", "\"two\nlines\""},
    };
    for (const auto& c : cases) EXPECT_EQ(shellQuoted(c.name, true), c.whenNeeded) << c.name;
    EXPECT_EQ(shellQuoted("Website", false), "\"Website\"");
    // The same escaping as the routing's own quoting.
    EXPECT_EQ(shellQuoted("$(x)", false), Routing::doubleQuoted("$(x)"));
}

// What a shell makes of the quoted word: the name back, and nothing run.
TEST(TimerPhrases, ShellQuotedNamesComeBackWhole) {
    // The third name puts a backslash right before a quote, so each must get its own escape, and
    // adds a variable that would expand if its dollar sign stayed bare.
    for (const std::string& name :
         std::vector<std::string>{"$(touch pwned)", "`touch pwned`", "a\\\"b$HOME", "Tom's"}) {
        // printf '%s' adds no newline, so the output can be compared with the name exactly.
        const std::string command = "printf '%s' " + shellQuoted(name, true);
        // Changing to /tmp first means that a name which did get run would leave its file there
        // and not in the working directory.
        FILE* pipe = popen(("cd /tmp && " + command).c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string out;
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
        pclose(pipe);
        EXPECT_EQ(out, name);
    }
}

TEST(TimerPhrases, JoinsWithAndAndKeepsFirstNames) {
    EXPECT_EQ(joinedWithAnd({}), "");
    EXPECT_EQ(joinedWithAnd({"a"}), "a");
    EXPECT_EQ(joinedWithAnd({"a", "b"}), "a and b");
    EXPECT_EQ(joinedWithAnd({"a", "b", "c"}), "a, b and c");

    using Names = std::vector<std::optional<std::string>>;
    // The first appearance decides the order, and a missing name counts as a name of its own: five
    // inputs shrink to three, with one nullopt kept in second place.
    EXPECT_EQ(distinctNames({"b", std::nullopt, "a", "b", std::nullopt}),
              (Names{"b", std::nullopt, "a"}));

    // No words at all give nullopt, while one empty word gives an empty title, so a caller can
    // tell "nothing typed" from "typed but blank".
    EXPECT_EQ(titleOf({}), std::nullopt);
    EXPECT_EQ(titleOf({""}), "");
    EXPECT_EQ(titleOf({"Fix", "login", "bug"}), "Fix login bug");
    EXPECT_EQ(titleOf({"two  spaces"}), "two  spaces");
}

TEST(TimerPhrases, WhenTextShowsTheDayOnlyForOtherDays) {
    const CLIContext context = contextAt(at("2024-05-01 12:30:00.000"));
    // Seconds are cut off, not rounded: 09:12:40 shows as 09:12.
    EXPECT_EQ(whenText(at("2024-05-01 09:12:40.000"), context), "09:12");
    EXPECT_EQ(whenText(at("2024-04-30 18:30:00.000"), context), "2024-04-30 18:30");
}

// One time stands for all the timers: the latest end, 14:05 here and not 13:10, wherever it is in
// the list. The count is of entries as passed, so giving early twice makes three.
TEST(TimerPhrases, RecoveryLineNamesTheLatestEnd) {
    const CLIContext context = contextAt(at("2024-05-01 15:00:00.000"));
    TimeEntry early;
    early.endedAt = at("2024-05-01 13:10:00.000");
    TimeEntry late;
    late.endedAt = at("2024-05-01 14:05:00.000");
    EXPECT_EQ(recoveryLine({early, late}, context),
              "Quib is not running and did not quit cleanly. 2 timers will stop at 14:05, the "
              "last time it was running, at the next command that writes or when Quib opens.");
    EXPECT_EQ(recoveryLine({late, early}, context), recoveryLine({early, late}, context));
    const std::string one = recoveryLine({early}, context);
    EXPECT_NE(one.find("1 timer will stop at 13:10"), std::string::npos) << one;
    EXPECT_NE(recoveryLine({early, late, early}, context).find("3 timers will stop at 14:05"),
              std::string::npos);
}

// The id and machine key are fixed so that the records from runs() can be checked against
// literals. Passing nullopt as the name gives a Mac that is not known by name.
RemoteRun devbox(Instant start, std::optional<Instant> lastChange,
                 std::optional<std::string> name = "devbox") {
    RemoteRun run;
    run.entry.id = *Uuid::parse("AAAAAAAA-0000-4000-8000-000000000001");
    run.entry.startedAt = start;
    run.machineKey = "DDDDDDDD-0000-4000-8000-000000000004";
    run.machineName = std::move(name);
    run.lastChange = lastChange;
    return run;
}

TEST(TimerPhrases, ElsewhereWordsNameTheRunTheLastChangeAndTheTimeOfKnowing) {
    const CLIContext context = contextAt(at("2024-05-01 12:30:00.000"));
    const Instant start = at("2024-05-01 09:12:00.000");
    // The second argument is the time of knowing, shown as "as of"; nullopt leaves it out. The
    // third says whether the row sync is in use, which hides the last change.
    const ElsewhereWords plain(context, std::nullopt, false);
    EXPECT_EQ(plain.describe(devbox(start, std::nullopt)), "devbox (started 09:12)");

    const ElsewhereWords offline(context, at("2024-05-01 12:04:00.000"), false);
    EXPECT_EQ(offline.describe(devbox(start, at("2024-05-01 11:40:00.000"))),
              "devbox (started 09:12, devbox's last change 11:40, as of 12:04)");
    EXPECT_EQ(offline.describe(devbox(at("2024-03-01 18:30:00.000"), std::nullopt, std::nullopt)),
              "another Mac (started 2024-03-01 18:30, as of 12:04)");

    // The last change shows from a minute after the start on, and never under the row sync.
    EXPECT_EQ(plain.describe(devbox(start, start + std::chrono::seconds(59))),
              "devbox (started 09:12)");
    EXPECT_EQ(plain.describe(devbox(start, start + std::chrono::seconds(60))),
              "devbox (started 09:12, devbox's last change 09:13)");
    const ElsewhereWords rowSync(context, std::nullopt, true);
    // Ten minutes after the start is well past the one-minute limit, so only the row sync flag can
    // be what drops the last change here.
    EXPECT_EQ(rowSync.describe(devbox(start, start + std::chrono::seconds(600))),
              "devbox (started 09:12)");

    // The {} is an explicit nullopt, not the default argument, so the middle run has no name and
    // reads "another Mac".
    EXPECT_EQ(plain.describeAll({devbox(start, std::nullopt), devbox(start, std::nullopt, {}),
                                 devbox(start, std::nullopt, "mini")}),
              "devbox (started 09:12), another Mac (started 09:12) and mini (started 09:12)");

    // The records follow the same limit as the sentences: 59 seconds after the start is dropped
    // and 60 is kept. A missing name stays empty here; "another Mac" is put in only for the text.
    const std::vector<ElsewhereRun> records =
        offline.runs({devbox(start, start + std::chrono::seconds(59)),
                      devbox(start, start + std::chrono::seconds(60), {})});
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].entryId, "AAAAAAAA-0000-4000-8000-000000000001");
    EXPECT_EQ(records[0].machineKey, "DDDDDDDD-0000-4000-8000-000000000004");
    EXPECT_EQ(records[0].machine, "devbox");
    EXPECT_EQ(records[0].startedAt, start);
    EXPECT_EQ(records[0].lastChange, std::nullopt);
    EXPECT_EQ(records[0].asOf, at("2024-05-01 12:04:00.000"));
    EXPECT_EQ(records[1].machine, std::nullopt);
    EXPECT_EQ(records[1].lastChange, start + std::chrono::seconds(60));
    EXPECT_EQ(rowSync.runs({devbox(start, start + std::chrono::seconds(60))})[0].lastChange,
              std::nullopt);
}

// The second time is the entry's end. While the entry is open the context's now, 11:40, stands in
// for it; once endedAt is set to 10:30, that is shown whatever the clock says.
TEST(TimerPhrases, RemoteEntryTextUsesNowForAnOpenEnd) {
    const CLIContext context = contextAt(at("2024-05-01 11:40:00.000"));
    RemoteRun run = devbox(at("2024-05-01 09:12:00.000"), std::nullopt);
    EXPECT_EQ(remoteEntryText(run, context), "devbox's entry from 09:12 at 11:40");
    run.entry.endedAt = at("2024-05-01 10:30:00.000");
    run.machineName.reset();
    EXPECT_EQ(remoteEntryText(run, context), "another Mac's entry from 09:12 at 10:30");
}

}  // namespace
}  // namespace quib::cli

// `entry edit`, `duplicate`, `split` and `delete` through `run`, and the id every one of them
// takes: what each changes, what it refuses, and in which order it checks.
#include <gtest/gtest.h>

#include "cli/commands/entry/EntryCommandsFixture.hpp"
#include "cli/lookup/EntryIdLookup.hpp"

namespace quib::cli::testing {
namespace {

using EntryIdTest = EntryCommandTest;
using EntryEditTest = EntryCommandTest;
using EntryCopyTest = EntryCommandTest;
using EntryDeleteTest = EntryCommandTest;

// The tests seed entries with known ids, change them through `run`, and then read back the rows,
// the reply and the action log. Most commands name an entry by a prefix of its id, so the lookup
// tests come first and the edit, copy and delete tests rely on it. Several tests run a chain of
// commands on one entry, where each expected span follows from the command before, so their order
// matters. The clock stands at noon on 2024-03-04 in London, which decides what counts as the
// future.
const std::string firstId = "3F2A9C1B-1111-4000-8000-000000000001";
// Both ids begin with 3F2A9C1B and part at the ninth character, so eight characters are ambiguous
// when both are stored and nine are enough.
const std::string secondId = "3F2A9C1B-2222-4000-8000-000000000002";

TEST_F(EntryIdTest, FindsAnEntryByAnyFormOfItsIdAndSaysWhyNot) {
    entryOn(general, utc("2024-03-04", "09:00"), utc("2024-03-04", "10:00"), idOf(firstId));
    // Case, surrounding spaces and the place of the dashes must not matter: each text here has to
    // find the same entry, from eight characters up to the whole id.
    for (const std::string& typed : std::vector<std::string>{" 3f2a9c1b ", "3F2A-9C1B", "3F2A9C1B-", firstId,
                                    "3f2a9c1b11114000800000000000000"}) {
        EXPECT_EQ(run({"entry", "edit", typed, "-n", "found"}).exitCode, 0) << typed;
    }
    EXPECT_EQ(stored(idOf(firstId)).note, "found");

    struct Case {
        std::string typed;
        CLIResult result;
    };
    // Exit code 1 is for a text that cannot be an id, being too short or holding a letter such as
    // G. Exit code 2 is for a well-formed text that matches no entry, even one that starts like
    // the stored id. The message repeats the typed text, without its outer spaces in the case of
    // 00000000.
    const std::vector<Case> cases = {
        {"3F2A9C1", {1, "",
                     failure("\"3F2A9C1\" is too short for an entry id; give at least 8 "
                             "characters of one, as `quib-cli entry list --ids` prints them.")}},
        {"3F2A9C1G", {1, "",
                      failure("\"3F2A9C1G\" is not an entry id; `quib-cli entry list --ids` "
                              "prints them.")}},
        {" 00000000 ", {2, "", failure("No entry has the id 00000000.")}},
        {"3F2A9C1B111140008000000000000000100", {2, "",
          failure("No entry has the id 3F2A9C1B111140008000000000000000100.")}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run({"entry", "edit", c.typed, "-n", "x"}), c.result) << c.typed;
    }
    // A text of dashes alone reaches the command after "--".
    EXPECT_EQ(run({"entry", "edit", "-n", "x", "--", "----"}),
              (CLIResult{1, "",
                         failure("\"----\" is not an entry id; `quib-cli entry list --ids` "
                                 "prints them.")}));
}

TEST_F(EntryIdTest, ASharedPrefixIsAmbiguousWithBothIdsAndATextIdIsFound) {
    entryOn(general, utc("2024-03-04", "09:00"), utc("2024-03-04", "10:00"), idOf(firstId));
    entryOn(general, utc("2024-03-04", "10:00"), utc("2024-03-04", "11:00"), idOf(secondId));
    const CLIResult shared = run({"entry", "edit", "3f2a9c1b", "-n", "x"});
    EXPECT_EQ(shared.exitCode, 1);
    // A position of 0 means the error opens with this sentence; the ids to choose from come after
    // it and are looked for separately.
    EXPECT_EQ(shared.standardError.find(
                  "error: \"3f2a9c1b\" starts the ids of 2 entries; give more of the id."),
              0u)
        << shared.standardError;
    EXPECT_NE(shared.standardError.find("entry \u00B7 id " + firstId), std::string::npos);
    EXPECT_NE(shared.standardError.find("entry \u00B7 id " + secondId), std::string::npos);
    // The ninth character, 2, is the first that differs, so it settles which entry is meant.
    EXPECT_EQ(run({"entry", "edit", "3f2a9c1b2", "-n", "second"}).exitCode, 0);
    EXPECT_EQ(stored(idOf(secondId)).note, "second");

    // A row an older version wrote with a text id is found by its prefix as well.
    const std::string textId = "7d10e4a2-0000-4000-8000-00000000000a";
    {
        auto app = writable();
        app->write([&] {
            ActionScope::scope(app->writer(), ActionKind::entryEdit, [&] {
                // The new id is bound as a string and the old one through its Uuid, so the row is
                // found in its usual form and left holding lower-case text. It also takes the
                // entry out of the 3F2A9C1B prefix, which is why only `firstId` is found under it
                // below.
                app->writer().execute("UPDATE time_entry SET id = ? WHERE id = ?",
                                      {ColumnValue(textId), columnValue(idOf(secondId))});
            });
        });
    }
    auto db = openDatabase();
    // The prefix is given in upper case and the row holds lower case, so the match on text ids
    // must ignore case too.
    EXPECT_EQ(entryIdsWithPrefix(db->writer(), "7D10E4A2"),
              std::vector<Uuid>{*Uuid::parse(textId)});
    EXPECT_EQ(entryIdsWithPrefix(db->writer(), "3F2A9C1B"), std::vector<Uuid>{idOf(firstId)});
    EXPECT_TRUE(entryIdsWithPrefix(db->writer(), "7D10E4A3").empty());
}

TEST_F(EntryEditTest, AnEntryStoredWithATextIdIsEditedAndDeletedInPlace) {
    const std::string textId = "7d10e4a2-0000-4000-8000-00000000000a";
    entryOn(general, utc("2024-03-04", "09:00"), utc("2024-03-04", "10:00"), idOf(secondId));
    {
        auto app = writable();
        app->write([&] {
            ActionScope::scope(app->writer(), ActionKind::entryEdit, [&] {
                app->writer().execute("UPDATE time_entry SET id = ? WHERE id = ?",
                                      {ColumnValue(textId), columnValue(idOf(secondId))});
            });
        });
    }
    // This reads the raw column, because `stored` looks an entry up by its Uuid and would not show
    // in which form the id is kept.
    const auto storedId = [&] {
        auto db = openDatabase();
        return db->writer().scalar("SELECT id FROM time_entry");
    };

    // Counted after the update above, so that what the setup logged is not taken for the edit's
    // own actions.
    std::size_t before = actionCount();
    const CLIResult edited = run({"entry", "edit", "7D10E4A2", "--end", "10:30", "-n", "kept"});
    EXPECT_EQ(edited.exitCode, 0) << edited.standardError;
    EXPECT_EQ(edited.standardOutput,
              "Updated: Acme \u00B7 General 2024-03-04 09:00 to 10:30 (01:30:00)\n");
    expectOneGroup(before, "entry.edit");
    EXPECT_EQ(stored(idOf(textId)).note, "kept");
    // The edit must leave the id as the text it was, and not rewrite it in the usual form.
    EXPECT_EQ(storedId(), DatabaseValue(textId));

    // Counted again, since the edit's actions are of another kind and would fail the check on the
    // delete.
    before = actionCount();
    EXPECT_EQ(run({"entry", "delete", "7d10e4a2", "-y"}),
              (CLIResult{0, "Deleted: Acme \u00B7 General 2024-03-04 09:00 to 10:30 (01:30:00)\n",
                         ""}));
    expectOneGroup(before, "entry.delete");
    EXPECT_TRUE(entries().empty());
}

TEST_F(EntryEditTest, RefusesWhatNamesNoChangeBeforeLookingForTheEntry) {
    // No entry is stored in this test, so a lookup would answer that no entry has the id and exit
    // with 2. Getting these sentences with 1 shows that the options are checked first.
    EXPECT_EQ(run({"entry", "edit", "3F2A9C1B", "--company", "Acme"}),
              (CLIResult{1, "", failure("--company narrows --project; give --project too.")}));
    EXPECT_EQ(run({"entry", "edit", "3F2A9C1B", "--todo", "x", "--no-todo"}),
              (CLIResult{1, "", failure("Give either --todo or --no-todo, not both.")}));
    // These two options only permit something and change nothing by themselves, so either one
    // alone counts as no change.
    for (const char* alone : {"--any-mac", "--allow-over-24h"}) {
        EXPECT_EQ(run({"entry", "edit", "3F2A9C1B", alone}),
                  (CLIResult{1, "",
                             failure("Give at least one of --project, --todo, --no-todo, "
                                     "--start, --end, --duration, --note or --zone.")}));
    }
}

TEST_F(EntryEditTest, MovesTheEndTheStartAndTheNote) {
    const TimeEntry entry = entryOn(general, utc("2024-03-04", "09:00"),
                                    utc("2024-03-04", "10:30"), idOf(firstId));
    std::size_t before = actionCount();
    EXPECT_EQ(run({"entry", "edit", "3F2A9C1B", "--end", "11:00"}),
              (CLIResult{0, "Updated: Acme \u00B7 General 2024-03-04 09:00 to 11:00 (02:00:00)\n",
                         ""}));
    expectOneGroup(before, "entry.edit");

    // A start two days earlier takes the end along.
    EXPECT_EQ(ok({"entry", "edit", "3F2A9C1B", "--start", "2024-03-02 08:00"}),
              "Updated: Acme \u00B7 General 2024-03-02 08:00 to 11:00 (03:00:00)\n");
    EXPECT_EQ(stored(entry.id).endedAt, utc("2024-03-02", "11:00"));

    ok({"entry", "edit", "3F2A9C1B", "-n", "Review"});
    EXPECT_EQ(stored(entry.id).note, "Review");
    // An empty note removes the stored one, leaving no value rather than an empty text.
    ok({"entry", "edit", "3F2A9C1B", "-n", ""});
    EXPECT_EQ(stored(entry.id).note, std::nullopt);

    // A duration alone counts from the stored start: 08:00 and 45 minutes give 08:45.
    EXPECT_EQ(ok({"entry", "edit", "3F2A9C1B", "--duration", "45m"}),
              "Updated: Acme \u00B7 General 2024-03-02 08:00 to 08:45 (00:45:00)\n");
    EXPECT_EQ(run({"entry", "edit", "3F2A9C1B", "--start", "08:00", "--end", "09:00",
                   "--duration", "1h"}),
              (CLIResult{1, "",
                         failure("Give --duration with one of --start or --end, not both.")}));
}

TEST_F(EntryEditTest, ATypedMinuteKeepsTheStoredSeconds) {
    // The odd seconds are the point: a minute typed as the entry shows it must not cut them off.
    // 09:12:37 to 11:30:45 is 02:18:08, the length the unchanged reply still gives.
    const TimeEntry entry = entryOn(general, utc("2024-03-04", "09:12:37"),
                                    utc("2024-03-04", "11:30:45"), idOf(firstId));
    const std::size_t before = actionCount();
    EXPECT_EQ(run({"entry", "edit", "3F2A9C1B", "--start", "09:12", "--end", "11:30"}),
              (CLIResult{0,
                         "Unchanged: Acme \u00B7 General 2024-03-04 09:12 to 11:30 (02:18:08)\n",
                         ""}));
    EXPECT_EQ(okJson({"entry", "edit", "3F2A9C1B", "--start", "09:12"}).at("unchanged"), true);
    // An edit that comes to nothing logs no action, in plain form or as JSON.
    EXPECT_EQ(actionCount(), before);

    // Seconds typed out are taken as they are, so 11:30:00 does replace 11:30:45.
    ok({"entry", "edit", "3F2A9C1B", "--end", "11:30:00"});
    EXPECT_EQ(stored(entry.id).endedAt, utc("2024-03-04", "11:30"));
    // A minute other than the stored one starts at its zero second; the old seconds are not
    // carried over.
    ok({"entry", "edit", "3F2A9C1B", "--end", "11:31"});
    EXPECT_EQ(stored(entry.id).endedAt, utc("2024-03-04", "11:31"));
}

TEST_F(EntryEditTest, AnotherMacsRunningEntryNeedsAnyMac) {
    const TimeEntry running = devboxTimer(utc("2024-03-04", "09:12"));
    const std::string id = running.id.text();
    const CLIResult refused = run({"entry", "edit", id, "-n", "x"});
    EXPECT_EQ(refused.exitCode, 1);
    // The message is checked by its beginning and its end, leaving out the part in brackets
    // between them.
    EXPECT_EQ(refused.standardError.find("error: Running on devbox: Acme \u00B7 Website \u00B7 "
                                         "Fix login bug ("),
              0u)
        << refused.standardError;
    EXPECT_NE(refused.standardError.find(
                  "); stop it there first. Give --any-mac to reach it anyway.\n"),
              std::string::npos);
    EXPECT_EQ(run({"entry", "edit", id, "-n", "x", "--any-mac"}).exitCode, 0);
    EXPECT_EQ(stored(running.id).note, "x");

    // A finished entry of another Mac changes freely.
    const TimeEntry finished = entryOn(general, utc("2024-03-04", "08:00"),
                                       utc("2024-03-04", "08:30"), std::nullopt, devboxKey);
    EXPECT_EQ(run({"entry", "edit", finished.id.text(), "-n", "y"}).exitCode, 0);
}

TEST_F(EntryEditTest, ARunningEntryOnAnArchivedProjectIsToldToGiveAnEnd) {
    // The entry carries this data folder's own device key, so the check for another Mac's timer
    // does not get in the way of the one on archived projects.
    const TimeEntry running = entryOn(website, utc("2024-03-04", "11:00"), std::nullopt,
                                      std::nullopt, writable()->deviceKey());
    Project archived = website;
    // The project is archived after its timer began, which gives a running entry on a project that
    // no longer accepts one.
    archived.isArchived = true;
    archived.archivedAt = utc("2024-03-04", "11:30");
    {
        auto app = writable();
        app->write([&] {
            ActionScope::scope(app->writer(), ActionKind::projectEdit,
                               [&] { updateRecord(app->writer(), archived); });
        });
    }
    // A change of note would leave the timer running, so it is refused, though it does not touch
    // the project.
    EXPECT_EQ(run({"entry", "edit", running.id.text(), "-n", "x"}),
              (CLIResult{1, "",
                         failure("Website is archived, so a timer cannot be left running on it. "
                                 "Give --end to stop it.")}));
    // Giving an end stops the timer in the same edit, and a finished entry may stay on an archived
    // project.
    EXPECT_EQ(run({"entry", "edit", running.id.text(), "--end", "11:45"}).exitCode, 0);
}

TEST_F(EntryCopyTest, DuplicatesAfterTheEntryAndRefusesWhatCannotBeCopied) {
    entryOn(general, utc("2024-03-04", "09:00"), utc("2024-03-04", "09:30"), idOf(firstId));
    const std::size_t before = actionCount();
    // The copy starts where the entry ends and keeps its length: 09:00 to 09:30 becomes 09:30 to
    // 10:00.
    EXPECT_EQ(run({"entry", "duplicate", "3F2A9C1B"}),
              (CLIResult{0,
                         "Duplicated: Acme \u00B7 General 2024-03-04 09:30 to 10:00 (00:30:00)\n",
                         ""}));
    expectOneGroup(before, "entry.duplicate");

    // A copy of this hour would run from 11:50 to 12:50, past the fixture's noon.
    entryOn(general, utc("2024-03-04", "10:50"), utc("2024-03-04", "11:50"), idOf(secondId));
    EXPECT_EQ(run({"entry", "duplicate", "3F2A9C1B2"}),
              (CLIResult{1, "", failure("The copy would end in the future.")}));
    // A running entry has no end for a copy to start from, so it must be stopped first.
    const TimeEntry running = entryOn(general, utc("2024-03-04", "11:55"), std::nullopt);
    EXPECT_EQ(run({"entry", "duplicate", running.id.text()}),
              (CLIResult{1, "", failure("Stop this entry's timer first.")}));
}

TEST_F(EntryCopyTest, SplitsAtTheMidpointOrAtATypedTime) {
    const TimeEntry entry = entryOn(general, utc("2024-03-04", "09:00"),
                                    utc("2024-03-04", "10:00"), idOf(firstId));
    const std::size_t before = actionCount();
    EXPECT_EQ(run({"entry", "split", "3F2A9C1B"}),
              (CLIResult{0,
                         "Split: Acme \u00B7 General 2024-03-04 09:00 to 09:30 (00:30:00)\n"
                         "       Acme \u00B7 General 2024-03-04 09:30 to 10:00 (00:30:00)\n",
                         ""}));
    expectOneGroup(before, "entry.split");

    // The entry now ends at 09:30 after the first split, so 09:10 falls inside it. The earlier
    // part keeps the entry's id and the later part gets a new one.
    const Json parts = okJson({"entry", "split", "3F2A9C1B", "--at", "09:10"});
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].at("id"), entry.id.text());
    EXPECT_EQ(parts[0].at("endedAt"), "2024-03-04T09:10:00Z");
    EXPECT_EQ(parts[1].at("startedAt"), "2024-03-04T09:10:00Z");
    EXPECT_NE(parts[1].at("id"), entry.id.text());

    // After two splits the entry is only 09:00 to 09:10, so 09:30 lies outside it.
    EXPECT_EQ(run({"entry", "split", "3F2A9C1B", "--at", "09:30"}),
              (CLIResult{1, "",
                         failure("The split must fall inside the entry, at least a second from "
                                 "each end.")}));
    // One second leaves no point that is at least a second from both ends, so even the midpoint
    // has to be refused.
    const TimeEntry brief = entryOn(general, utc("2024-03-04", "11:00:00"),
                                    utc("2024-03-04", "11:00:01"));
    EXPECT_EQ(run({"entry", "split", brief.id.text()}),
              (CLIResult{1, "", failure("That entry is too short to split.")}));
}

TEST_F(EntryDeleteTest, AsksOnceForSeveralAndDeletesThemTogether) {
    const TimeEntry a = entryOn(general, utc("2024-03-04", "08:00"), utc("2024-03-04", "09:30"));
    const TimeEntry b = entryOn(general, utc("2024-03-04", "10:00"), utc("2024-03-04", "10:30"));
    const TimeEntry c = entryOn(general, utc("2024-03-04", "11:00"), utc("2024-03-04", "11:15"));
    std::vector<std::string> question;
    // Answers no and keeps each question, so the test can count how often it was asked.
    confirm = [&](const std::string& put) {
        question.push_back(put);
        return false;
    };
    EXPECT_EQ(run({"entry", "delete", a.id.text(), b.id.text(), c.id.text()}),
              (CLIResult{1, "", failure("Nothing was deleted.")}));
    ASSERT_EQ(question.size(), 1u);
    // The total is 1h 30m, 30m and 15m, 02:15:00 together.
    EXPECT_EQ(question[0].find("Delete 3 entries (02:15:00)?"), 0u) << question[0];
    // Without a function to ask, the command takes it that there is no terminal, and it must
    // refuse rather than delete.
    confirm = nullptr;
    EXPECT_EQ(run({"entry", "delete", a.id.text()}),
              (CLIResult{1, "",
                         failure("Nothing was deleted: stdin is not a terminal, so there is no "
                                 "one to ask. Add --yes (-y) to delete without being asked.")}));
    // One unknown id stops the whole command: the entry named before it stays, even with -y.
    EXPECT_EQ(run({"entry", "delete", a.id.text(), "00000000", "-y"}).exitCode, 2);
    EXPECT_EQ(entries().size(), 3u);

    const std::size_t before = actionCount();
    // The first id is given twice but is deleted and reported once, and both deletions are logged
    // as one group.
    EXPECT_EQ(run({"entry", "delete", a.id.text(), b.id.text(), a.id.text(), "-y"}),
              (CLIResult{0,
                         "Deleted: Acme \u00B7 General 2024-03-04 08:00 to 09:30 (01:30:00)\n"
                         "Deleted: Acme \u00B7 General 2024-03-04 10:00 to 10:30 (00:30:00)\n",
                         ""}));
    expectOneGroup(before, "entry.delete");
    ASSERT_EQ(entries().size(), 1u);
    EXPECT_EQ(entries().front().id, c.id);

    // The JSON reply is a list even for a single entry.
    const Json deleted = okJson({"entry", "delete", c.id.text(), "-y"});
    ASSERT_EQ(deleted.size(), 1u);
    EXPECT_EQ(deleted[0].at("id"), c.id.text());
}

TEST_F(EntryDeleteTest, OneEntryIsAskedAboutByItsLineAndAnotherMacsTimerNeedsAnyMac) {
    const TimeEntry running = devboxTimer(utc("2024-03-04", "09:12"));
    std::vector<std::string> question;
    confirm = [&](const std::string& put) {
        question.push_back(put);
        return true;
    };
    // The refusal comes before the question: `confirm` would have said yes, yet it was never
    // called.
    const CLIResult refused = run({"entry", "delete", running.id.text()});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.standardError.find("error: Running on devbox: "), 0u);
    EXPECT_TRUE(question.empty());

    // Without -y the option only lifts the refusal, so the question is still asked, and this time
    // the yes deletes the entry.
    EXPECT_EQ(run({"entry", "delete", running.id.text(), "--any-mac"}).exitCode, 0);
    ASSERT_EQ(question.size(), 1u);
    EXPECT_EQ(question[0].find("Delete Acme \u00B7 Website \u00B7 Fix login bug 2024-03-04 09:12 to now ("),
              0u)
        << question[0];
    EXPECT_TRUE(entries().empty());
}

}  // namespace
}  // namespace quib::cli::testing

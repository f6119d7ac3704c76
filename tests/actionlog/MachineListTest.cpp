// The machine value, names typed for machines, the machine list and finding, renaming and
// forgetting a machine, on a data folder opened as the tool opens it.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "actionlog/ActionLog.hpp"
#include "actionlog/ActionScope.hpp"
#include "actionlog/AppDatabase.hpp"
#include "actionlog/LoggedAction.hpp"
#include "actionlog/MachineService.hpp"
#include "actionlog/OpenFixture.hpp"
#include "database/QueryPlans.hpp"
#include "database/RecordAccess.hpp"
#include "database/Statement.hpp"
#include "model/AgentStretch.hpp"
#include "model/TimeEntry.hpp"

namespace quib {
namespace {

using testing::DataFolder;
using MachineError = MachineService::MachineError;

// For literals in the stored form, such as 2026-02-01 00:00:00.000. The parse result is
// dereferenced unchecked, so the text must be valid.
Instant stored(const std::string& text) {
    return *parseStoredInstant(text);
}

// A, B and C share their first eight characters and differ in the last one, while D starts
// differently. Matching by the start of a key and the short form in display names both depend on
// this.
const std::string macA = "0A1B2C3D-0000-4000-8000-00000000000A";
const std::string macB = "0A1B2C3D-0000-4000-8000-00000000000B";
const std::string macC = "0A1B2C3D-0000-4000-8000-00000000000C";
const std::string macD = "5E6F7A8B-0000-4000-8000-00000000000D";
// Its first group is all zeros, the mark by which such keys are kept out of the machine list.
const std::string snapshotKey = "00000000-0000-4000-8000-000000000001";

// Builds a value without a database. lastSeen and earlierKeys stay empty, and a forgotten machine
// gets a fixed time, as the tests that use this need only its presence.
Machine machineNamed(std::string key, std::optional<std::string> name, bool forgotten = false,
                     bool here = false) {
    Machine machine;
    machine.key = std::move(key);
    machine.name = std::move(name);
    machine.here = here;
    if (forgotten) machine.forgottenAt = stored("2026-02-01 00:00:00.000");
    return machine;
}

TEST(MachineValue, DisplayNamesPlaceholdersAndTheForgottenSuffix) {
    // A missing name and an empty one give the same placeholder, built from the first eight
    // characters of the key. The forgotten suffix is added after either a name or a placeholder.
    EXPECT_EQ(machineNamed(macA, std::nullopt).displayName(), "Unnamed (0A1B2C3D)");
    EXPECT_EQ(machineNamed(macA, "").displayName(), "Unnamed (0A1B2C3D)");
    EXPECT_EQ(machineNamed(macA, "", true).displayName(), "Unnamed (0A1B2C3D) (forgotten)");
    EXPECT_EQ(machineNamed(macA, "Old Mac", true).displayName(), "Old Mac (forgotten)");
    EXPECT_TRUE(machineNamed(macA, "Old Mac", true).forgotten());
}

TEST(MachineValue, AwayFromThirtyDaysOnForOtherMacsThatAreNotForgotten) {
    const Instant now = stored("2026-03-01 00:00:00.000");
    struct Case {
        std::int64_t secondsAgo;
        bool here, forgotten, seen, away;
    };
    // Thirty days are 30 * 86,400 = 2,592,000 seconds, and the limit itself already counts as
    // away, while one second less does not. This Mac and forgotten machines are not away however
    // long ago they were seen.
    const Case cases[] = {{2'592'000, false, false, true, true},
                          {2'591'999, false, false, true, false},
                          {9'000'000, true, false, true, false},
                          {9'000'000, false, true, true, false},
                          {0, false, false, false, false}};
    for (const Case& c : cases) {
        Machine machine = machineNamed(macB, "B", c.forgotten, c.here);
        // The last case skips this, so lastSeen stays empty: a machine without a known time is not
        // reported as away.
        if (c.seen) machine.lastSeen = now - std::chrono::seconds(c.secondsAgo);
        EXPECT_EQ(machine.isAway(now), c.away) << c.secondsAgo << " " << c.here << c.forgotten;
    }
}

TEST(MachineValue, ListOrderThisMacFirstForgottenLastThenNameAndKey) {
    // The input is out of order on purpose. Zed would sort last by name but is this Mac, and Alpha
    // would sort first but is forgotten. The keys of A, b and c descend, so sorting by key before
    // name would reverse them.
    std::vector<Machine> machines = {machineNamed(macC, "mac"),
                                     machineNamed(macB, "Mac"),
                                     machineNamed(macA, "Zed", false, true),
                                     machineNamed(macD, "Alpha", true),
                                     machineNamed("0A1B2C3D-0000-4000-8000-0000000000E0", "b"),
                                     machineNamed("0A1B2C3D-0000-4000-8000-0000000000F0", "A"),
                                     machineNamed("0A1B2C3D-0000-4000-8000-0000000000D0", "c")};
    std::sort(machines.begin(), machines.end(), Machine::sortsBefore);
    std::vector<std::string> order;
    // A key has 36 characters, so substr(34) is its last two, enough to tell these machines apart.
    for (const Machine& m : machines) order.push_back(m.displayName() + "/" + m.key.substr(34));
    // Names compare without regard to letter case. By byte value Mac would come before b and c.
    EXPECT_EQ(order, (std::vector<std::string>{"Zed/0A", "A/F0", "b/E0", "c/D0", "Mac/0B", "mac/0C",
                                               "Alpha (forgotten)/0D"}));
}

// The steps count how many successors lie ahead of a key, so the key with the most steps is the
// oldest: in A to B to C, A has 2, B has 1 and C has 0.
TEST(MachineValue, EarlierKeysOrderBySuccessorSteps) {
    const std::map<std::string, std::string> chain = {{macA, macB}, {macB, macC}};
    EXPECT_EQ(MachineService::successorSteps(macA, chain), 2);
    EXPECT_EQ(MachineService::successorSteps(macB, chain), 1);
    EXPECT_EQ(MachineService::successorSteps(macC, chain), 0);
    EXPECT_TRUE(MachineService::olderKeyFirst(macA, macB, chain));
    EXPECT_FALSE(MachineService::olderKeyFirst(macB, macA, chain));

    // Links that form a circle must not hang the walk. It stops before coming back to a key it has
    // visited, which gives both keys one step, and the tie is settled by the key itself.
    const std::map<std::string, std::string> loop = {{macA, macB}, {macB, macA}};
    EXPECT_EQ(MachineService::successorSteps(macA, loop), 1);
    EXPECT_EQ(MachineService::successorSteps(macB, loop), 1);
    EXPECT_TRUE(MachineService::olderKeyFirst(macA, macB, loop));
    // A key never comes before itself. Sorting needs this, since std::sort requires a strict
    // ordering.
    EXPECT_FALSE(MachineService::olderKeyFirst(macA, macA, loop));
}

// The limit counts characters as a reader sees them, not bytes or code points. Sixty é take 120
// bytes in UTF-8, and sixty flags take 120 code points and 480 bytes, yet both are accepted.
TEST(MachineNameInput, OneTrimmedLineOfAtMostSixtyCharacters) {
    std::string sixtyOfSeveralBytes;
    std::string sixtyFlags;
    for (int i = 0; i < 60; ++i) {
        sixtyOfSeveralBytes += "\u00E9";
        sixtyFlags += "\U0001F1E9\U0001F1EA";  // one flag: two regional indicators
    }
    // Each case fills either name or error, and the loop below relies on that when it dereferences
    // one of them.
    struct Case {
        std::string typed;
        std::optional<std::string> name;
        std::optional<MachineError::Case> error;
    };
    // Line breaks inside the text each become one space, so \r\n leaves two, and U+2028 counts as
    // a line break. Tabs inside stay as they are. At the ends all such characters are trimmed,
    // wide and non-breaking spaces included, and text made of nothing else is an empty name.
    const Case cases[] = {
        {"  Desk\nMac  ", "Desk Mac", {}},
        {"Desk\r\nMac", "Desk  Mac", {}},
        {"\n\n\n", {}, MachineError::Case::emptyName},
        {"     ", {}, MachineError::Case::emptyName},
        {std::string(60, 'x'), std::string(60, 'x'), {}},
        {std::string(61, 'x'), {}, MachineError::Case::nameTooLong},
        {sixtyOfSeveralBytes, sixtyOfSeveralBytes, {}},
        {sixtyFlags, sixtyFlags, {}},
        {sixtyFlags + "x", {}, MachineError::Case::nameTooLong},
        {"\tDesk\tMac\t", "Desk\tMac", {}},
        {"\u2003Desk Mac\u2003\u3000", "Desk Mac", {}},
        {"\u00A0Desk\u2028Mac\u0085", "Desk Mac", {}},
    };
    for (const Case& c : cases) {
        if (c.name) {
            // Two entry points follow the same rules: the service function throws the reason, and
            // normalizedMachineName returns an empty optional instead.
            EXPECT_EQ(MachineService::normalizedName(c.typed), *c.name) << c.typed;
            EXPECT_EQ(normalizedMachineName(c.typed), c.name) << c.typed;
            continue;
        }
        try {
            (void)MachineService::normalizedName(c.typed);
            // Reached when nothing was thrown, so an accepted bad name fails the test instead of
            // passing unnoticed.
            ADD_FAILURE() << "accepted " << c.typed;
        } catch (const MachineError& error) {
            EXPECT_EQ(error.kind(), *c.error) << c.typed;
        }
        EXPECT_EQ(normalizedMachineName(c.typed), std::nullopt) << c.typed;
    }
    EXPECT_STREQ(MachineError::emptyName().what(), "A machine needs a name");
    EXPECT_STREQ(MachineError::nameTooLong().what(), "A machine's name is at most 60 characters");
    EXPECT_STREQ(MachineError::forgettingHere().what(),
                 "This is the machine Quib is running on; it cannot be forgotten here");
    // The typed text is quoted as it came, with its spaces, although matching trims it.
    EXPECT_STREQ(MachineError::notFound(" x ").what(), "No machine matches \" x \"");
    EXPECT_STREQ(MachineError::ambiguous("d", {"A 1", "B 2"}).what(),
                 "\"d\" matches more than one machine: A 1, B 2");
}

TEST(MachineMatch, KeysBeforeNamesBeforeTheStartOfAKey) {
    Machine desk = machineNamed(macA, "Desk Mac");
    // Its name is the key of macB in small letters, so the same typed text fits one machine by
    // name and another by key.
    Machine other = machineNamed(macD, "0a1b2c3d-0000-4000-8000-00000000000b");
    Machine rejoined = machineNamed(macB, "Air");
    // Typing the earlier key macC must find this machine, and the result carries its present key,
    // macB.
    rejoined.earlierKeys = {macC};
    const std::vector<Machine> machines = {desk, other, rejoined};
    struct Case {
        std::string typed;
        std::optional<std::string> key;
        std::optional<MachineError::Case> error;
    };
    // A start of a key needs at least four characters: 5E6 finds nothing, 5e6f finds macD. 0a1b
    // begins both macA and macB, which is ambiguous. Blank text finds nothing, rather than
    // counting as the start of every key.
    const Case cases[] = {
        {" \n desk mac \t", macA, {}},
        {"0a1b2c3d-0000-4000-8000-00000000000b", macB, {}},  // a key beats a name
        {"0a1b2c3d-0000-4000-8000-00000000000c", macB, {}},  // an earlier key
        {"5E6", {}, MachineError::Case::notFound},
        {"5e6f", macD, {}},
        {"0a1b", {}, MachineError::Case::ambiguous},
        {"", {}, MachineError::Case::notFound},
        {"   ", {}, MachineError::Case::notFound},
        {"nothing like it", {}, MachineError::Case::notFound},
    };
    for (const Case& c : cases) {
        try {
            const Machine found = MachineService::match(c.typed, machines);
            // Covers a wrongly accepted text as well: an error case has an empty key, which does
            // not equal any found key. The catch branch works the same way with the expected
            // error.
            EXPECT_EQ(c.key, found.key) << c.typed;
        } catch (const MachineError& error) {
            EXPECT_EQ(c.error, error.kind()) << c.typed;
            EXPECT_EQ(error.text(), c.typed);
        }
    }
    const std::vector<Machine> twins = {machineNamed(macA, "Desk Mac"),
                                        machineNamed(macD, "Desk Mac")};
    try {
        (void)MachineService::match("desk mac", twins);
        ADD_FAILURE() << "two machines of one name";
    } catch (const MachineError& error) {
        // Equal names alone would not help the user choose, so each candidate adds the first eight
        // characters of its key.
        EXPECT_EQ(error.candidates(),
                  (std::vector<std::string>{"Desk Mac 0A1B2C3D", "Desk Mac 5E6F7A8B"}));
    }
}

// Opens a real database in a folder of its own and fills it with traces of other machines: device
// rows, logged actions, sequence marks and time entries. The tests then read the list through
// rows() and change it through MachineService.
class MachineListTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto options = folder.options();
        options.strict = false;  // rows of other Macs are put in place with plain statements
        app = AppDatabase::onDisk(options);
        // This Mac's key as it was when opened. It is not refreshed, and the rejoin test depends
        // on passing the old key.
        here = *app->deviceKey();
    }
    Database& db() { return app->writer(); }

    // Replaces an existing row of the same key as a whole, so optional values that are left out
    // become NULL rather than keeping what was there.
    void device(const std::string& key, const std::string& name,
                std::optional<std::string> forgottenAt = std::nullopt,
                std::optional<std::string> successor = std::nullopt,
                std::optional<std::string> statedBy = std::nullopt) {
        const Uuid id = *Uuid::parse(key);
        app->write([&] {
            // The scope gives the triggers a kind for this write. It is logged as an action of
            // this Mac, not of the machine that the row describes.
            ActionScope::scope(db(), ActionKind::machineAnnounce, [&] {
                db().execute(
                    "INSERT OR REPLACE INTO device(id, name, forgottenAt, successor, statedBy, "
                    "createdAt, updatedAt) VALUES (?, ?, ?, ?, ?, '2026-01-01 00:00:00.000', "
                    "'2026-01-01 00:00:00.000')",
                    {testing::blobOf(id), name,
                     forgottenAt ? DatabaseValue(*forgottenAt) : DatabaseValue(std::monostate{}),
                     successor ? DatabaseValue(*successor) : DatabaseValue(std::monostate{}),
                     statedBy ? DatabaseValue(*statedBy) : DatabaseValue(std::monostate{})});
            });
        });
    }
    // Stands in for an action received from another machine, with its time in milliseconds. The
    // target is random and belongs to no entry, because the list looks at machine and time.
    void actionAt(const std::string& machine, std::int64_t seq, const std::string& wall) {
        app->write([&] {
            db().execute(
                "INSERT INTO action(machine, seq, atWall, atCount, kind, tbl, target, op, fields) "
                "VALUES (?, ?, ?, 0, 'entry.edit', 'time_entry', randomblob(16), 'update', '{}')",
                {machine, seq, stored(wall).time_since_epoch().count()});
        });
    }
    // Gives a machine a last number and a last time without an action row, so a test can have a
    // machine that is known from log_seq alone.
    void sequenceMark(const std::string& machine, std::int64_t seq, const std::string& wall) {
        app->write([&] {
            db().execute("INSERT INTO log_seq(machine, lastSeq, lastWall) VALUES (?, ?, ?)",
                         {machine, seq, stored(wall).time_since_epoch().count()});
        });
    }
    // An entry of `key` on a project of its own, running unless it has an end.
    Uuid entryOf(const std::string& key, const std::string& start,
                 std::optional<std::string> end = std::nullopt,
                 std::optional<std::string> stretches = std::nullopt) {
        // Created by the first entry and shared by the later ones of the same test, because every
        // entry needs a project to refer to.
        if (!project) {
            app->write([&] {
                ActionScope::scope(db(), ActionKind::entryStart, [&] {
                    const Uuid company = testing::insertCompany(db());
                    project = Uuid::random();
                    db().execute(
                        "INSERT INTO project(id, companyId, name, billingType, createdAt, "
                        "updatedAt) VALUES (?, ?, 'Site', 'hourly', '2025-01-01 00:00:00.000', "
                        "'2025-01-01 00:00:00.000')",
                        {testing::blobOf(*project), testing::blobOf(company)});
                });
            });
        }
        const Uuid id = Uuid::random();
        app->write([&] {
            ActionScope::scope(db(), ActionKind::entryStart, [&] {
                // The key is stored as given, so tests can put the same machine in with small
                // letters. The start also serves as createdAt and updatedAt.
                db().execute(
                    "INSERT INTO time_entry(id, projectId, startedAt, endedAt, createdAt, "
                    "updatedAt, deviceKey, stretches) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                    {testing::blobOf(id), testing::blobOf(*project), start,
                     end ? DatabaseValue(*end) : DatabaseValue(std::monostate{}), start, start, key,
                     stretches ? DatabaseValue(*stretches) : DatabaseValue(std::monostate{})});
            });
        });
        return id;
    }
    // By default forgotten machines without recorded time are left out; with all set they are
    // listed too.
    std::vector<Machine> rows(bool all = false) {
        return app->read([&] { return MachineService::machineRows(db(), here, all); });
    }
    std::vector<std::string> keys(const std::vector<Machine>& machines) {
        std::vector<std::string> found;
        for (const Machine& m : machines) found.push_back(m.key);
        return found;
    }
    // Points into the vector passed in, so the result must not outlive it. It is null when the key
    // is not listed, and callers that dereference it directly expect the machine to be there.
    const Machine* find(const std::vector<Machine>& machines, const std::string& key) {
        for (const Machine& m : machines) {
            if (m.key == key) return &m;
        }
        return nullptr;
    }
    TimeEntry entry(const Uuid& id) {
        return *app->read([&] { return fetchRecord<TimeEntry>(db(), columnValue(id)); });
    }

    // Members are destroyed in reverse order, so app lets go of the database before the folder
    // object is destroyed. Keep folder declared ahead of app.
    DataFolder folder;
    std::shared_ptr<AppDatabase> app;
    std::string here;
    std::optional<Uuid> project;
};

TEST_F(MachineListTest, ThisMacAloneIsNamedAfterTheComputer) {
    // Nothing written yet: no device row, no action.
    const std::vector<Machine> machines = rows();
    ASSERT_EQ(machines.size(), 1u);
    EXPECT_TRUE(machines[0].here);
    EXPECT_EQ(machines[0].key, here);
    // There is no device row to take a name from, yet this Mac is listed under the computer's name
    // rather than the placeholder.
    EXPECT_EQ(machines[0].name, "Test Mac");
    // Being listed does not count as being seen: without any activity the time stays empty.
    EXPECT_EQ(machines[0].lastSeen, std::nullopt);
    EXPECT_TRUE(
        app->read([&] { return MachineService::machineRows(db(), std::nullopt, true); }).empty());
}

TEST_F(MachineListTest, LogActivityEntryTimesLetterCasesAndSnapshots) {
    actionAt(macA, 1, "2026-03-02 09:00:00.000");
    // The same machine as macA in small letters. Both spellings must fold into one row that takes
    // the later time, 10:00.
    actionAt("0a1b2c3d-0000-4000-8000-00000000000a", 1, "2026-03-02 10:00:00.000");
    entryOf(macA, "2026-03-02 10:30:00.000", "2026-03-02 11:00:00.000");
    entryOf(macB, "2026-03-02 08:00:00.000", "2026-03-02 08:30:00.000");
    // Still running, so its start at 12:00 counts. It is later than the 08:30 end of the other
    // entry of macB.
    entryOf("0a1b2c3d-0000-4000-8000-00000000000b", "2026-03-02 12:00:00.000");
    sequenceMark(macC, 4, "2026-03-02 07:00:00.000");
    actionAt(snapshotKey, 1, "2026-03-02 13:00:00.000");
    sequenceMark(snapshotKey, 1, "2026-03-02 13:00:00.000");
    // Neither this text nor the snapshot key may produce a row, though both carry the latest time
    // in the log.
    actionAt("not a key", 1, "2026-03-02 13:00:00.000");

    const std::vector<Machine> machines = rows();
    EXPECT_EQ(keys(machines), (std::vector<std::string>{here, macA, macB, macC}));
    // The entry of macA ends at 11:00, but logged activity takes precedence and entry times do not
    // compete with it. They count for macB, which has no logged action.
    EXPECT_EQ(find(machines, macA)->lastSeen, stored("2026-03-02 10:00:00.000"));
    EXPECT_EQ(find(machines, macA)->displayName(), "Unnamed (0A1B2C3D)");
    EXPECT_EQ(find(machines, macB)->lastSeen, stored("2026-03-02 12:00:00.000"));
    EXPECT_EQ(find(machines, macC)->lastSeen, stored("2026-03-02 07:00:00.000"));

    // The same machines and times as the statements that group every action and entry.
    std::map<std::string, Instant> grouped;
    // Works out the expected times the slow way, by grouping whole tables, so the list's own reads
    // are checked against an independent result.
    app->read([&] {
        Statement walls = db().prepare(
            "SELECT machine, MAX(atWall) AS lastWall FROM (\n"
            "    SELECT machine, atWall FROM action\n"
            "    UNION ALL SELECT machine, lastWall FROM log_seq WHERE lastWall IS NOT NULL)\n"
            "GROUP BY machine");
        while (walls.step()) {
            // Brings both letter cases to one spelling and yields nothing for text that is not a
            // key.
            auto key = MachineService::key(std::get<std::string>(walls.value(0)));
            if (!key || key->starts_with("00000000-")) continue;
            const Instant at{Milliseconds{std::get<std::int64_t>(walls.value(1))}};
            // SQL groups by the exact text, so two spellings arrive as separate rows and the later
            // time has to be picked here.
            if (!grouped.count(*key) || grouped[*key] < at) grouped[*key] = at;
        }
        Statement times = db().prepare(
            "SELECT deviceKey, MAX(COALESCE(endedAt, startedAt)) AS lastTime FROM time_entry\n"
            "WHERE deviceKey IS NOT NULL GROUP BY deviceKey");
        std::map<std::string, Instant> entryTimes;
        while (times.step()) {
            auto key = MachineService::key(std::get<std::string>(times.value(0)));
            const Instant at = stored(std::get<std::string>(times.value(1)));
            if (key && (!entryTimes.count(*key) || entryTimes[*key] < at)) entryTimes[*key] = at;
        }
        // try_emplace leaves existing keys alone, which keeps the rule that an entry time is used
        // just for machines the log has no time for.
        for (const auto& [key, at] : entryTimes) grouped.try_emplace(key, at);
    });
    for (const Machine& machine : machines) {
        if (machine.here) continue;
        // at() throws if a listed machine has no time in the grouped result, so an extra machine
        // also fails the test.
        EXPECT_EQ(machine.lastSeen, grouped.at(machine.key)) << machine.key;
    }
}

// Guards the cost of the list: the work must depend on the number of machines, not on how many
// entries they have.
TEST_F(MachineListTest, TheListReadsAsMuchForManyEntriesAsForFew) {
    const auto steps = [&] {
        testing::StepCounter counter(db());
        // Three machines before and after the bulk insert: this Mac, macA and macB. A change in
        // their number would make the step counts incomparable.
        EXPECT_EQ(rows().size(), 3u);
        return counter.steps();
    };
    // macA has an action as well as entries and macB has entries alone, so both ways of finding a
    // time are part of the measurement.
    entryOf(macA, "2026-03-01 09:00:00.000", "2026-03-01 10:00:00.000");
    entryOf("0a1b2c3d-0000-4000-8000-00000000000b", "2026-03-01 09:00:00.000");
    actionAt(macA, 1, "2026-03-01 08:00:00.000");
    (void)steps();  // the first read prepares its statements
    const long long few = steps();
    // Odd rounds go to macA and even ones to macB, over the days 2 to 8 March.
    for (int i = 0; i < 300; ++i) {
        entryOf(i % 2 ? macA : macB, "2026-03-0" + std::to_string(2 + i % 7) + " 09:00:00.000",
                "2026-03-0" + std::to_string(2 + i % 7) + " 10:00:00.000");
    }
    EXPECT_GT(few, 0);
    EXPECT_EQ(steps(), few);
    // Round 6 is even and falls on 2 + 6 = 8 March, so the latest end for macB is 10:00 that day.
    // This shows the cheap read still finds the newest entry.
    EXPECT_EQ(find(rows(), macB)->lastSeen, stored("2026-03-08 10:00:00.000"));
}

TEST_F(MachineListTest, ForgottenMachinesNeedRecordedTimeAndStatedRowsNeverShow) {
    // The rows cover four cases: forgotten without time, forgotten with time, stated by another
    // machine, and replaced by a successor.
    device(macA, "Gone", "2026-02-01 00:00:00.000");
    device(macB, "Gone with time", "2026-02-01 00:00:00.000");
    entryOf(macB, "2026-01-05 09:00:00.000", "2026-01-05 10:00:00.000");
    // The last argument marks the row as stated by this Mac. Such a row stays off the list even
    // when all machines are asked for.
    device(macC, "Stated", std::nullopt, std::nullopt, here);
    device(macD, "Old", "2026-02-01 00:00:00.000", std::string(macA));  // moved on to A

    // macA is forgotten and has no entry, so the short list drops it; macB has one and stays.
    EXPECT_EQ(keys(rows()), (std::vector<std::string>{here, macB}));
    const std::vector<Machine> every = rows(true);
    EXPECT_EQ(keys(every), (std::vector<std::string>{here, macA, macB}));
    // macD gets no row of its own. Its successor macA stands for it and keeps its key.
    EXPECT_EQ(find(every, macA)->earlierKeys, (std::vector<std::string>{macD}));

    // A time entry under an earlier key lists the forgotten machine.
    entryOf(macD, "2026-01-06 09:00:00.000", "2026-01-06 10:00:00.000");
    EXPECT_EQ(keys(rows()), (std::vector<std::string>{here, macA, macB}));
}

TEST_F(MachineListTest, SuccessorLinksOutsideTheChainFoldIntoTheirEnd) {
    // A leads to B and B to C. macC has no device row and no activity of its own, yet as the end
    // of the links it is the machine that gets listed.
    device(macA, "First", std::nullopt, std::string(macB));
    device(macB, "", std::nullopt, std::string(macC));
    actionAt(macA, 3, "2026-03-01 09:00:00.000");
    actionAt(macB, 3, "2026-03-01 10:00:00.000");
    const std::vector<Machine> machines = rows();
    EXPECT_EQ(keys(machines), (std::vector<std::string>{here, macC}));
    // Oldest first: macA is two steps from the end and macB one.
    EXPECT_EQ(machines[1].earlierKeys, (std::vector<std::string>{macA, macB}));
    // macC has no row and the name of macB is empty, so the name comes from the oldest key.
    EXPECT_EQ(machines[1].name, "First");
    // The latest time among all the keys of the machine, here that of macB.
    EXPECT_EQ(machines[1].lastSeen, stored("2026-03-01 10:00:00.000"));
}

TEST_F(MachineListTest, AfterARejoinThisMacIsOneMachineWithItsEarlierKey) {
    const std::string newKey = "7C7C7C7C-0000-4000-8000-000000000001";
    device(here, "Desk", "2026-02-01 00:00:00.000");
    actionAt(here, 900, "2026-03-01 09:00:00.000");
    app->write([&] {
        // Records that this Mac goes on under a new key. The list has to follow this link, because
        // rows() still passes the old one.
        db().execute("INSERT INTO log_rejoined(old, new, ownTo) VALUES (?, ?, 100)",
                     {here, newKey});
    });
    device(newKey, "");
    const std::vector<Machine> machines = rows();
    ASSERT_EQ(machines.size(), 1u);
    EXPECT_EQ(machines[0].key, newKey);
    EXPECT_TRUE(machines[0].here);
    EXPECT_EQ(machines[0].earlierKeys, (std::vector<std::string>{here}));
    EXPECT_EQ(machines[0].name, "Desk");  // its own row's name is empty
    // The old key's row was marked forgotten, but the state comes from the row of the present key,
    // which has no such mark.
    EXPECT_FALSE(machines[0].forgotten());
    // The latest of both keys: this Mac's own writes above came after the old key's action.
    const std::optional<Instant> ownLatest =
        app->read([&] { return MachineService::latestWall(db(), here); });
    EXPECT_EQ(machines[0].lastSeen, ownLatest);
    EXPECT_GE(*machines[0].lastSeen, stored("2026-03-01 09:00:00.000"));
}

TEST_F(MachineListTest, RenameWritesOnlyADifferentName) {
    // Makes macA known through an entry alone, so the rename below has to create its device row.
    entryOf(macA, "2026-01-05 09:00:00.000", "2026-01-05 10:00:00.000");
    const MachineService service(*app);
    const Instant now = stored("2026-03-02 17:41:00.000");
    const std::size_t before = app->read([&] { return ActionLog::actions(db(), {}, {}).size(); });

    // The typed name goes through the same clean-up as any other: trimmed, with the line break
    // turned into a space.
    const Machine renamed = service.rename(macA, "  Desk\nMac ", now);
    EXPECT_EQ(renamed.name, "Desk Mac");
    const std::optional<Device> row =
        app->read([&] { return fetchDevice(db(), *Uuid::parse(macA)); });
    ASSERT_TRUE(row);
    EXPECT_EQ(row->createdAt, stored("2026-01-05 09:00:00.000"));  // its first entry
    // The time comes from the caller, not from the clock, which is what allows an exact
    // comparison.
    EXPECT_EQ(row->updatedAt, now);
    std::vector<LoggedAction> written = app->read([&] { return ActionLog::actions(db(), {}, {}); });
    std::set<std::string> kinds;
    // Starts at the earlier count to leave out the kinds of the preparing writes.
    for (std::size_t i = before; i < written.size(); ++i) kinds.insert(written[i].kind);
    EXPECT_TRUE(kinds.count("machine.rename")) << written.size();

    const std::size_t after = written.size();
    // Finds the machine by its new name in another letter case. The name is already the stored
    // one, so the log must not grow.
    EXPECT_EQ(service.rename("desk mac", "Desk Mac", now).name, "Desk Mac");
    EXPECT_EQ(app->read([&] { return ActionLog::actions(db(), {}, {}).size(); }), after);

    try {
        (void)service.rename(macA, "\n", now);
        ADD_FAILURE() << "an empty name";
    } catch (const MachineError& error) {
        EXPECT_EQ(error.kind(), MachineError::Case::emptyName);
    }
}

// A running entry ends at the machine's last known time, but not before its own start and not
// after the moment of forgetting.
TEST_F(MachineListTest, ForgetEndsRunningEntriesAtTheLastThingTheMachineDid) {
    const Instant now = stored("2026-03-02 12:00:00.000");
    actionAt(macA, 7, "2026-03-02 10:00:00.000");
    // The mark has the higher number and the action the later time. Sequence and time are thus
    // taken separately: 9 from here, 10:00 from the action.
    sequenceMark(macA, 9, "2026-03-02 09:00:00.000");
    AgentStretch waiting;
    waiting.kind = AgentStretch::Kind::waiting;
    // The stretch has a start and no end, so it has to be closed along with its entry.
    waiting.start = stored("2026-03-02 09:00:00.000");
    const Uuid before =
        entryOf(macA, "2026-03-02 08:00:00.000", std::nullopt, AgentStretch::encode({waiting}));
    // Starts an hour after the last logged time of macA, and its key is in small letters, so it
    // also checks that such entries are found.
    const Uuid after = entryOf("0a1b2c3d-0000-4000-8000-00000000000a", "2026-03-02 11:00:00.000");
    const Uuid ended = entryOf(macA, "2026-03-02 06:00:00.000", "2026-03-02 07:00:00.000");
    // Another machine, never seen, and one seen later than now.
    const Uuid unseen = entryOf(macB, "2026-03-02 08:30:00.000");
    actionAt(macC, 2, "2026-03-02 15:00:00.000");
    const Uuid late = entryOf(macC, "2026-03-02 11:30:00.000");

    const MachineService service(*app);
    const MachineService::Forgotten forgotten = service.forget(macA, now);
    // Two of the three entries were running. The ended one is not reported and keeps its 07:00
    // end.
    ASSERT_EQ(forgotten.stopped.size(), 2u);
    EXPECT_EQ(forgotten.stopped[0].id, before);
    EXPECT_EQ(forgotten.stopped[1].id, after);
    EXPECT_EQ(entry(before).endedAt, stored("2026-03-02 10:00:00.000"));
    EXPECT_EQ(entry(after).endedAt, stored("2026-03-02 11:00:00.000"));  // its start
    EXPECT_EQ(entry(ended).endedAt, stored("2026-03-02 07:00:00.000"));
    EXPECT_EQ(entry(before).updatedAt, now);
    const std::vector<AgentStretch> fitted = AgentStretch::of(entry(before));
    ASSERT_EQ(fitted.size(), 1u);
    // Closed at the entry's new end, so the stretch does not reach beyond it.
    EXPECT_EQ(fitted[0].end, stored("2026-03-02 10:00:00.000"));
    EXPECT_TRUE(forgotten.machine.forgotten());
    EXPECT_EQ(forgotten.machine.forgottenAt, now);
    const std::optional<Device> row =
        app->read([&] { return fetchDevice(db(), *Uuid::parse(macA)); });
    ASSERT_TRUE(row);
    EXPECT_EQ(row->forgottenSeq, 9);

    // One background change group of the forget, its entries stopped as "entry.stop".
    std::vector<LoggedAction> written = app->read([&] { return ActionLog::actions(db(), {}, {}); });
    int stops = 0;
    bool forgetSeen = false;
    for (const LoggedAction& action : written) {
        if (action.kind == "machine.forget") forgetSeen = true;
        if (action.kind == "entry.stop") ++stops;
    }
    EXPECT_TRUE(forgetSeen);
    EXPECT_EQ(stops, 2);

    // Forgotten already: nothing more is written.
    const std::size_t count = written.size();
    // A second call is harmless: it returns without stopped entries and leaves the log at the same
    // length.
    const MachineService::Forgotten again = service.forget(macA, now);
    EXPECT_TRUE(again.stopped.empty());
    EXPECT_EQ(app->read([&] { return ActionLog::actions(db(), {}, {}).size(); }), count);

    // Never seen: ends at its start, no actions held: sequence 0; seen after now: ends now.
    EXPECT_EQ(service.forget(macB, now).stopped.size(), 1u);
    EXPECT_EQ(entry(unseen).endedAt, stored("2026-03-02 08:30:00.000"));
    EXPECT_EQ(app->read([&] { return fetchDevice(db(), *Uuid::parse(macB)); })->forgottenSeq, 0);
    (void)service.forget(macC, now);
    // The last logged time of macC is 15:00, later than now at 12:00, so the end is held back to
    // now.
    EXPECT_EQ(entry(late).endedAt, now);

    try {
        (void)service.forget(here, now);
        ADD_FAILURE() << "forgot this Mac";
    } catch (const MachineError& error) {
        // The machine in use is refused with its own error kind, which a caller can tell apart
        // from a machine that was not found.
        EXPECT_EQ(error.kind(), MachineError::Case::forgettingHere);
    }
}

}  // namespace
}  // namespace quib

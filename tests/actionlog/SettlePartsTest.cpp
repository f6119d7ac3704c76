/*
 * Checks that a log cut into linked parts settles to the same outcome as one run over all of it.
 * Generated logs compare the two ways as a whole, while small hand-written logs pin which actions
 * must share a part. linkedParts answers with one part number per action, in the order of the log
 * it is given. Further tests compare clocks worked out from the whole log, or from outlines of its
 * actions, with the run's own, and cover logs that open with a snapshot.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <tuple>

#include "SettleLogs.hpp"
#include "actionlog/Settle.hpp"
#include "actionlog/SettleParts.hpp"

namespace quib::Settle {
namespace {

using namespace quib::testing;

// Entries hang under projects, as in a database.
Schema entriesUnderProjects() {
    Schema schema;
    // This link is what lets linkedParts read projectId as naming a parent; a field the schema
    // does not list, such as deviceKey in a case below, does not join records that way.
    schema.cascade["time_entry"] = {{"projectId", "project"}};
    return schema;
}

// The generated logs with their baselines made plain changes: a baseline settles against
// the whole log, and these logs are to fall into parts.
std::vector<LoggedAction> withoutBaselines(std::vector<LoggedAction> log) {
    // The log is taken by value, so the caller's own copy keeps its baselines. These are the two
    // baseline kinds that generateLog writes.
    for (LoggedAction& action : log) {
        if (action.kind == "entry.baseline") action.kind = "entry.add";
        if (action.kind == "project.baseline") action.kind = "project.edit";
    }
    return log;
}

std::vector<LogShape> partShapes() {
    std::vector<LogShape> all;
    for (std::uint64_t seed = 1; seed <= 12; ++seed) {
        // Seed 7, for instance, gives 3 machines, 15 records and a stale share of 0.2. Seeds 5 and
        // 10 have a share of 0, so their writers always catch up first, and seeds 4, 8 and 12
        // change two records per group.
        all.push_back({.seed = seed,
                       .machines = 2 + static_cast<int>(seed % 3),
                       .groups = 200,
                       .records = 8 + static_cast<int>(seed % 9),
                       .stale = 0.1 * static_cast<double>(seed % 5),
                       .perGroup = seed % 4 == 0 ? 2 : 1,
                       .varied = true});
    }
    return all;
}

std::size_t partCount(const std::vector<std::size_t>& parts) {
    // Part numbers run from 0 without gaps, so the highest plus one is the count: {0, 0, 1} gives
    // 2. An empty list has no highest element and must be answered first.
    return parts.empty() ? 0 : *std::max_element(parts.begin(), parts.end()) + 1;
}

// Machine and seq tell apart actions with equal clocks, so two lists of the same actions sort into
// the same sequence however they were shuffled.
bool byLogOrder(const LoggedAction& a, const LoggedAction& b) {
    return std::tie(a.atWall, a.atCount, a.machine, a.seq) <
           std::tie(b.atWall, b.atCount, b.machine, b.seq);
}

TEST(SettlePartsTest, ALogSettledInPartsSettlesAsOneRunAndLosesNoAction) {
    const Schema schema = entriesUnderProjects();
    std::size_t split = 0;
    std::size_t asked = 0;
    for (const LogShape& shape : partShapes()) {
        const std::vector<LoggedAction> log = withoutBaselines(generateLog(shape));
        if (partCount(linkedParts(log, schema)) > 1) ++split;
        std::vector<LoggedAction> shuffled = log;
        std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937_64(shape.seed));
        // settleInParts takes its log by reference and may reorder it, so the order handed over is
        // kept here for the comparisons below.
        const std::vector<LoggedAction> came = shuffled;
        // The run over the whole log, in its generated order, is the yardstick. The parted one
        // starts from a shuffled log, so the outcome may not depend on the order of arrival
        // either.
        const Outcome expected = settle(log, schema);
        const Outcome outcome = settleInParts(shuffled, schema, nullptr, 1);
        EXPECT_EQ(outcome, expected) << "seed " << shape.seed;
        // Two outcomes without questions would agree too easily; the count lets the end of the
        // test make sure that some were raised.
        asked += expected.questions.size();
        std::vector<LoggedAction> back = shuffled;
        std::vector<LoggedAction> all = came;
        // Sorting both sides shows that no action was lost, doubled or altered, without asking for
        // an order. A log that stays in one part need not come back as it came.
        std::sort(back.begin(), back.end(), byLogOrder);
        std::sort(all.begin(), all.end(), byLogOrder);
        EXPECT_EQ(back, all) << "seed " << shape.seed;
        if (partCount(linkedParts(log, schema)) > 1) {
            EXPECT_EQ(shuffled, came) << "several parts hand the actions back as they came";
        }
    }
    // The logs are made so that most fall apart and raise questions.
    EXPECT_GT(split, partShapes().size() / 2);
    EXPECT_GT(asked, 0u);
}

TEST(SettlePartsTest, ClocksGivenByTheWholeLogSettleAsTheRunsOwn) {
    const Schema schema = entriesUnderProjects();
    for (const LogShape& shape : partShapes()) {
        // The baselines may stay in here, since nothing is cut into parts.
        std::vector<LoggedAction> log = generateLog(shape);
        auto clocks = std::make_shared<const Clocks>(runClocks(log));
        EXPECT_EQ(settle(log, schema, clocks), settle(log, schema)) << "seed " << shape.seed;
    }
}

TEST(SettlePartsTest, ClocksOfOutlinesAreTheClocksOfTheActions) {
    for (const LogShape& shape : partShapes()) {
        std::vector<LoggedAction> log = generateLog(shape);
        // Out of log order: the outlines are put in settling order as the actions are.
        std::shuffle(log.begin(), log.end(), std::mt19937_64(shape.seed));
        std::vector<ClockSource> outlines;
        for (const LoggedAction& action : log) {
            // An outline points into the log's own actions, so the shuffle has to come first and
            // the log must stay unchanged while the outlines are in use. Moving the actions
            // afterwards would leave the pointers on other actions' text.
            outlines.push_back({action.atWall, action.atCount, &action.machine, action.seq,
                                &action.seen});
        }
        const Clocks expected = runClocks(log);
        const Clocks outlined = runClocks(outlines);
        EXPECT_EQ(outlined.names, expected.names) << "seed " << shape.seed;
        EXPECT_EQ(outlined.cells, expected.cells) << "seed " << shape.seed;
        // The next line reads the first action, so the test must stop here if the log is empty.
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(outlined.find(log.front().id()), expected.find(log.front().id()));
    }
}

// An insert whose wall time follows its seq, so one machine's actions stay in order, while seq 1
// of two machines falls at the same moment.
LoggedAction partAction(std::string machine, std::int64_t seq, std::string table, const Uuid& target,
                    std::string fields, std::optional<std::string> group = std::nullopt,
                    std::string kind = "entry.add") {
    LoggedAction made;
    made.machine = std::move(machine);
    made.seq = seq;
    made.atWall = 1'700'000'000'000 + seq;
    made.kind = std::move(kind);
    made.group = std::move(group);
    made.table = std::move(table);
    made.target = target;
    made.op = "insert";
    made.fields = std::move(fields);
    return made;
}

// Distinct for each n, which fills the first byte. Ids with a small n hold no letters, so the
// tests about upper and lower case need one like 0xab.
Uuid partId(std::uint8_t n) {
    Uuid::Bytes bytes{};
    bytes[0] = n;
    bytes[6] = 0x40;
    bytes[8] = 0x80;
    return Uuid(bytes);
}

// The hex form without dashes: for partId(1) it is X'01000000000040008000000000000000'.
std::string partLiteral(const Uuid& of) {
    std::string out = "X'";
    for (char c : of.text()) {
        if (c != '-') out.push_back(c);
    }
    return out + "'";
}

TEST(SettlePartsTest, WhatLinksRecordsKeepsThemInOnePart) {
    const Schema schema = entriesUnderProjects();
    const std::string a = "A0000000-0000-4000-8000-000000000000";
    const std::string b = "b0000000-0000-4000-8000-000000000000";
    struct Case {
        const char* name;
        std::vector<LoggedAction> log;
        // A case with three actions can therefore place an unrelated one in the middle without
        // affecting the check.
        bool together;  // the first and the last action
    };
    const std::vector<Case> cases = {
        {"two records apart",
         {partAction(a, 1, "project", partId(1), "{}"), partAction(a, 2, "project", partId(2), "{}")},
         false},
        {"an entry under its project",
         {partAction(a, 1, "project", partId(1), "{}"),
          partAction(b, 1, "time_entry", partId(2), "{\"projectId\":\"" + partLiteral(partId(1)) + "\"}")},
         true},
        {"a parent named in the quoted form",
         {partAction(a, 1, "project", partId(1), "{}"),
          partAction(b, 1, "time_entry", partId(2), "{\"projectId\":\"'" + partId(1).lowerText() + "'\"}")},
         true},
        {"a field that is no parent link",
         {partAction(a, 1, "project", partId(1), "{}"),
          partAction(b, 1, "time_entry", partId(2), "{\"deviceKey\":\"" + partLiteral(partId(1)) + "\"}")},
         false},
        {"one change group of one machine, its key in either case",
         {partAction(a, 1, "project", partId(1), "{}", "g"),
          partAction("a0000000-0000-4000-8000-000000000000", 2, "project", partId(2), "{}", "g")},
         true},
        {"the same group name from two machines",
         {partAction(a, 1, "project", partId(1), "{}", "g"), partAction(b, 1, "project", partId(2), "{}", "g")},
         false},
        {"a group named by an id, its machine's key in either case",
         {partAction(a, 1, "project", partId(1), "{}", partId(0xab).text()),
          partAction("a0000000-0000-4000-8000-000000000000", 2, "project", partId(2), "{}",
                     partId(0xab).text())},
         true},
        {"the same id as group name from two machines",
         {partAction(a, 1, "project", partId(1), "{}", partId(0xab).text()),
          partAction(b, 1, "project", partId(2), "{}", partId(0xab).text())},
         false},
        {"one id as group name spelt two ways",
         {partAction(a, 1, "project", partId(1), "{}", partId(0xab).text()),
          partAction(a, 2, "project", partId(2), "{}", partId(0xab).lowerText())},
         false},
        {"a group named by an id spelt in lower case",
         {partAction(a, 1, "project", partId(1), "{}", partId(0xab).lowerText()),
          partAction(a, 2, "project", partId(2), "{}", partId(0xab).lowerText())},
         true},
        {"a decision and its record",
         {partAction(a, 1, "project", partId(1), "{}"),
          partAction(b, 1, "decision", partId(3),
                 "{\"tbl\":\"'project'\",\"record\":\"" + partLiteral(partId(1)) + "\"}", std::nullopt,
                 "decision.create")},
         true},
        {"an overlap decision and the other entry",
         {partAction(a, 1, "time_entry", partId(1), "{}"),
          partAction(b, 1, "decision", partId(3), "{\"unit\":\"'overlap:" + partId(1).text() + "'\"}",
                 std::nullopt, "decision.create")},
         true},
        {"a link copy and its source",
         {partAction(a, 1, "time_entry", partId(1), "{}"),
          partAction(b, 1, "time_entry", partId(2), "{\"copiedFromId\":\"" + partLiteral(partId(1)) + "\"}")},
         true},
        {"a chain through a middle record",
         {partAction(a, 1, "time_entry", partId(2), "{\"projectId\":\"" + partLiteral(partId(1)) + "\"}"),
          partAction(a, 2, "project", partId(9), "{}"),
          partAction(b, 1, "time_entry", partId(3), "{\"projectId\":\"" + partLiteral(partId(1)) + "\"}")},
         true},
        {"a parent named through an escaped key",
         {partAction(a, 1, "project", partId(1), "{}"),
          partAction(b, 1, "time_entry", partId(2),
                     "{\"project\\u0049d\":\"" + partLiteral(partId(1)) + "\"}")},
         true},
        {"a parent named with spaces around the colon",
         {partAction(a, 1, "project", partId(1), "{}"),
          partAction(b, 1, "time_entry", partId(2),
                     "{ \"projectId\" : \"" + partLiteral(partId(1)) + "\" }")},
         true},
    };
    for (const Case& c : cases) {
        const std::vector<std::size_t> parts = linkedParts(c.log, schema);
        // One number per action is required before the first and last are compared, because front
        // and back need a list that is not empty.
        ASSERT_EQ(parts.size(), c.log.size()) << c.name;
        EXPECT_EQ(parts.front() == parts.back(), c.together) << c.name;
    }
}

// Linked sets are taken in the order of their first action and are never cut. A part goes on
// taking sets until it holds at least the given number of actions, so the number is a threshold
// and not an upper limit.
TEST(SettlePartsTest, SmallLinkedSetsAreTakenTogetherUntilAPartIsFull) {
    const Schema schema = entriesUnderProjects();
    const std::string a = "A0000000-0000-4000-8000-000000000000";
    // Sets of 1, 2, 1 and 3 actions; the entry of the second set comes last.
    const std::vector<LoggedAction> log = {
        partAction(a, 1, "project", partId(1), "{}"),
        partAction(a, 2, "project", partId(2), "{}"),
        partAction(a, 3, "project", partId(3), "{}"),
        partAction(a, 4, "project", partId(4), "{}", "g"),
        partAction(a, 5, "project", partId(5), "{}", "g"),
        partAction(a, 6, "project", partId(6), "{}", "g"),
        partAction(a, 7, "time_entry", partId(0xab), "{\"projectId\":\"" + partLiteral(partId(2)) + "\"}"),
    };
    // At 1 each set fills a part by itself. The entry at the end goes back to part 1, where its
    // project is.
    EXPECT_EQ(linkedParts(log, schema, 1),
              (std::vector<std::size_t>{0, 1, 2, 3, 3, 3, 1}));
    // At 3 the first two sets make 1 + 2 = 3 actions and fill part 0. The third set leaves part 1
    // at 1, so it also takes the set of three and ends with 4.
    EXPECT_EQ(linkedParts(log, schema, 3),
              (std::vector<std::size_t>{0, 0, 1, 1, 1, 1, 0}));
    EXPECT_EQ(linkedParts(log, schema, 100), std::vector<std::size_t>(log.size(), 0));
}

TEST(SettlePartsTest, ASnapshotOrAnUnknownTableKeepsTheLogWhole) {
    const Schema schema = entriesUnderProjects();
    const std::string a = "A0000000-0000-4000-8000-000000000000";
    for (const auto& [table, kind] : std::vector<std::pair<std::string, std::string>>{
             {"project", "project.baseline"},
             {"snapshot_head", "snapshot.head"},
             {"time_entry", "entry.snapshot"},
             {"not_a_table", "entry.add"}}) {
        // The two projects alone would be two parts, as the first case of the linking test shows,
        // so it is the third action that holds them together.
        const std::vector<LoggedAction> log = {
            partAction(a, 1, "project", partId(1), "{}"), partAction(a, 2, "project", partId(2), "{}"),
            partAction(a, 3, table, partId(5), "{}", std::nullopt, kind)};
        EXPECT_EQ(partCount(linkedParts(log, schema)), 1u) << kind;
    }
}

// Serves as machine key, as the end of the group name and, once parsed, as the target of the head,
// so it has to stay a well-formed id.
constexpr const char* snapshotKey = "00000000-0A00-4000-8000-018E25A8C000";

// `log` opened by a snapshot: its head, one restating insert of each record the log
// inserts (its first insert's fields, under the snapshot's kind), a pick restated for the
// first project, a delete of a record the log never made, all one change group before every
// other action, as a fold leaves its log.
std::vector<LoggedAction> openedBySnapshot(const std::vector<LoggedAction>& log) {
    // The log must not be empty. The snapshot is placed 1000 before the earliest wall time found.
    std::int64_t first = log.front().atWall;
    for (const LoggedAction& action : log) first = std::min(first, action.atWall);
    std::vector<LoggedAction> opened;
    auto put = [&](std::string table, const Uuid& target, std::string op, std::string kind,
                   std::string fields) {
        LoggedAction made;
        made.machine = snapshotKey;
        // The seq is taken from the length of opened, giving 1, 2, 3 and so on, so everything of
        // the snapshot must be put before the log itself is appended.
        made.seq = static_cast<std::int64_t>(opened.size()) + 1;
        made.atWall = first - 1000;
        made.atCount = -1;
        made.kind = std::move(kind);
        made.group = std::string("snapshot:") + snapshotKey;
        made.table = std::move(table);
        made.target = target;
        made.op = std::move(op);
        made.fields = std::move(fields);
        opened.push_back(std::move(made));
    };
    put("snapshot_head", *Uuid::parse(snapshotKey), "insert", "snapshot.head", "{}");
    std::set<Uuid> restated;
    std::optional<Uuid> firstProject;
    for (const LoggedAction& action : log) {
        // The set remembers which targets were inserted, so a record that was deleted and inserted
        // again is restated once, with the fields of its first insert. Decisions pass this line
        // too, but neither branch below restates them.
        if (action.op != "insert" || !restated.insert(action.target).second) continue;
        if (action.table == "project") {
            put("project", action.target, "insert", "project.snapshot", action.fields);
            if (!firstProject) firstProject = action.target;
        } else if (action.table == "time_entry") {
            put("time_entry", action.target, "insert", "entry.snapshot", action.fields);
        }
    }
    if (firstProject) {
        // The pick names seq 1 of the machine that wrote first, which in a generated log is the
        // log's first action.
        put("decision", partId(0xdc), "insert", "decision.snapshot",
            "{\"tbl\":\"'project'\",\"record\":\"" + partLiteral(*firstProject) +
                "\",\"unit\":\"'name'\",\"chosen\":\"'" + log.front().machine + ":1'\"}");
    }
    // Generated record ids start with a zero byte for the record counts used here, so an id
    // starting with 0xee belongs to none of them.
    put("time_entry", partId(0xee), "delete", "entry.snapshot", "{}");
    opened.insert(opened.end(), log.begin(), log.end());
    return opened;
}

// A snapshot that opens the log links nothing by its one change group: the log falls into
// the parts its records make, and settles in them as in one run.
TEST(SettlePartsTest, ALogOpenedByASnapshotSettlesInPartsAsOneRun) {
    const Schema schema = entriesUnderProjects();
    // The rule is off by default, as the first check in the loop shows: without it, the snapshot
    // keeps the same log in one part.
    const PartRules apart{.leadingSnapshotApart = true};
    std::size_t asked = 0;
    for (const LogShape& shape : partShapes()) {
        const std::vector<LoggedAction> log = openedBySnapshot(withoutBaselines(generateLog(shape)));
        EXPECT_EQ(partCount(linkedParts(log, schema)), 1u) << "seed " << shape.seed;
        EXPECT_GT(partCount(linkedParts(log, schema, 1, apart)), 1u) << "seed " << shape.seed;
        // The parted run gets its own copy, because it may reorder the log it is given and the
        // whole run must read the original order.
        std::vector<LoggedAction> parted = log;
        const Outcome expected = settle(log, schema);
        EXPECT_EQ(settleInParts(parted, schema, nullptr, 1, apart), expected) << "seed " << shape.seed;
        asked += expected.questions.size();
    }
    EXPECT_GT(asked, 0u);
}

// Only one snapshot, before everything else, stands apart.
TEST(SettlePartsTest, ASnapshotThatDoesNotLeadKeepsTheLogWhole) {
    const Schema schema = entriesUnderProjects();
    const PartRules apart{.leadingSnapshotApart = true};
    const std::vector<LoggedAction> opened =
        openedBySnapshot(withoutBaselines(generateLog(partShapes().front())));
    // The unchanged log has to fall apart first. Otherwise the single part expected of each
    // variant below would prove nothing about the one thing changed in it.
    ASSERT_GT(partCount(linkedParts(opened, schema, 1, apart)), 1u);

    std::vector<LoggedAction> late = opened;
    // Index 0 is the head and index 1 the first restated insert. The last action has the latest
    // wall time, so one more puts this member of the snapshot behind the whole log.
    late[1].atWall = late.back().atWall + 1;
    std::vector<LoggedAction> second = opened;
    // One member under another key is enough to make a second snapshot; its kind, group and time
    // stay as they were.
    second[1].machine = "00000000-0B00-4000-8000-018E25A8C000";
    std::vector<LoggedAction> baseline = opened;
    // The snapshot still leads here, but a baseline settles against the whole log and so allows no
    // parts.
    baseline.back().kind = "entry.baseline";
    std::vector<LoggedAction> foreign = opened;
    // The key and the place in time are still the snapshot's, so the kind of the action must be
    // looked at as well.
    foreign[1].kind = "project.edit";
    for (const auto& [name, log] : std::vector<std::pair<std::string, std::vector<LoggedAction>>>{
             {"a member after another action", late},
             {"a second snapshot", second},
             {"a baseline besides", baseline},
             {"an action of no snapshot kind under its key", foreign}}) {
        EXPECT_EQ(partCount(linkedParts(log, schema, 1, apart)), 1u) << name;
    }
}

}  // namespace
}  // namespace quib::Settle

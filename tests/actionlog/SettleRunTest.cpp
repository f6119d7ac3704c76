/*
 * Checks how a log becomes a Run and how knowledge between actions is worked out. items() sorts
 * the actions, reads each into an item and gathers records, change groups and child records, all
 * referred to by item index. Clocks holds a row per stamp with the highest seq known of each
 * machine, and finds rows by id. Causality joins the two to tell whether two actions were
 * concurrent. Seqs, ids and seen texts come from logs, so gaps, repeats, extreme numbers and
 * unreadable texts are covered too.
 */
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "SettleFixture.hpp"
#include "actionlog/Settle.hpp"

namespace quib::Settle {
namespace {

using namespace quib::testing;

const Uuid p2 = recordUuid(2);

std::vector<std::string> idsOf(const Run& run) {
    std::vector<std::string> ids;
    for (const Item& item : run.items) ids.push_back(item.id);
    return ids;
}

// C:1 comes first through its earlier time, although its machine sorts last. The other three share
// time 5, so A goes before B, and A's seq 2 before its 9 whatever the input order.
TEST(SettleRunTest, LogOrderBreaksTiesByMachineThenSeq) {
    std::vector<Act> acts = {
        {.machine = machineB, .seq = 1, .target = p1, .at = 5},
        {.machine = machineA, .seq = 9, .target = p1, .at = 5},
        {.machine = machineA, .seq = 2, .target = p1, .at = 5},
        {.machine = machineC, .seq = 1, .target = p1, .at = 1},
    };
    Settle::Run run = items(makeAll(acts), Schema{});
    EXPECT_EQ(idsOf(run), (std::vector<std::string>{machineC + ":1", machineA + ":2",
                                                    machineA + ":9", machineB + ":1"}));
}

TEST(SettleRunTest, ItemsReadTheirActions) {
    const std::string lowerA = "aaaaaaaa-0000-4000-8000-000000000001";
    std::vector<Act> acts = {
        {.machine = lowerA,
         .seq = 1,
         .target = p1,
         .op = "insert",
         .fields = R"({"id":"X''","rateMinor":"5","name":"'P'"})"},
        {.machine = machineA, .seq = 2, .table = "decision", .target = p2, .op = "insert"},
        {.machine = machineA, .seq = 3, .table = "device", .target = p2, .op = "insert"},
        {.machine = machineA,
         .seq = 4,
         .table = "snapshot_head",
         .target = p2,
         .kind = "snapshot.head"},
        {.machine = machineA,
         .seq = 5,
         .table = "time_entry",
         .target = p2,
         .kind = "entry.baseline"},
        {.machine = machineA,
         .seq = 6,
         .table = "time_entry",
         .target = p2,
         .fields = "[1]",
         .kind = "entry.stretch"},
        {.machine = machineA, .seq = 7, .table = "nonsense", .target = p2},
    };
    Settle::Run run = items(makeAll(acts), Schema{});
    ASSERT_EQ(run.items.size(), 7u);
    // The machine is brought to one spelling so that both spellings count as the same machine,
    // while the id keeps the text as written. Code that looks up an action by id has to use the
    // written form.
    EXPECT_EQ(run.items[0].machine, machineA);
    EXPECT_EQ(run.items[0].id, lowerA + ":1");
    // The id field belongs to no unit, so it drops out here.
    EXPECT_EQ(*run.items[0].units, (Units{{"money", {"rateMinor"}}, {"name", {"name"}}}));
    EXPECT_TRUE(run.items[0].settled);
    EXPECT_TRUE(run.items[1].isDecision);
    EXPECT_FALSE(run.items[1].settled);
    EXPECT_FALSE(run.items[2].settled);
    EXPECT_TRUE(run.items[3].isBase);
    EXPECT_FALSE(run.items[3].settled);
    EXPECT_TRUE(run.items[4].isBase);
    EXPECT_TRUE(run.items[5].background);
    // Fields that are not an object of strings are read as empty; the action still becomes an
    // item.
    EXPECT_TRUE(run.items[5].fields.empty());
    EXPECT_FALSE(run.items[6].settled);
    // Only the project and the time entry are listed; the decision, device, snapshot_head and
    // unknown tables add no record.
    EXPECT_EQ(run.records, (std::vector<Rec>{{"project", p1}, {"time_entry", p2}}));
    EXPECT_EQ(run.itemsOf({"time_entry", p2}), (std::vector<std::size_t>{4, 5}));
    // An action without a group text forms a group of its own, hence one group for each of the
    // seven.
    EXPECT_EQ(run.groups.size(), 7u);
}

TEST(SettleRunTest, ChangeGroupsAreOneMachinesGroupText) {
    std::vector<Act> acts = {
        {.machine = machineA, .seq = 2, .target = p1, .at = 1, .group = "g"},
        {.machine = machineB, .seq = 1, .target = p1, .at = 2, .group = "g"},
        {.machine = machineA, .seq = 1, .target = p1, .at = 3, .group = "g"},
        {.machine = machineA, .seq = 3, .target = p1, .at = 4},
        {.machine = machineA, .seq = 4, .target = p1, .at = 5},
    };
    Settle::Run run = items(makeAll(acts), Schema{});
    // Indexes follow log order, so A:2 is item 0 and A:1, logged at time 3, is item 2. Inside a
    // group the seq decides, which gives {2, 0}. B's "g" is a separate group, because the text
    // counts per machine. The groups themselves follow their earliest item, and groupOf is the way
    // back: item 2 is in group 0.
    EXPECT_EQ(run.groups, (std::vector<std::vector<std::size_t>>{{2, 0}, {1}, {3}, {4}}));
    EXPECT_EQ(run.groupOf, (std::vector<std::size_t>{0, 1, 0, 2, 3}));
}

TEST(SettleRunTest, CascadeColumnsMakeChildren) {
    // Filled in by hand so that one column cascades and the other only sets null, with both
    // pointing at the same id.
    Schema schema;
    schema.cascade["time_entry"] = {{"projectId", "project"}};
    schema.setNull["time_entry"] = {{"planItemId", "plan_item"}};
    std::vector<Act> acts = {
        {.machine = machineA,
         .seq = 1,
         .table = "time_entry",
         .target = p1,
         .op = "insert",
         .fields =
             "{\"projectId\":\"" + idLiteral(p2) + "\",\"planItemId\":\"" + idLiteral(p2) + "\"}"},
        {.machine = machineA,
         .seq = 2,
         .table = "time_entry",
         .target = recordUuid(3),
         .op = "insert",
         .fields = R"({"projectId":"NULL"})"},
    };
    Settle::Run run = items(makeAll(acts), schema);
    // The map goes from parent to children. The project is a key although no action in the log
    // touches it. The planItemId link makes no child because it is not a cascade, and a projectId
    // of NULL names no parent.
    EXPECT_EQ(run.children,
              (std::map<Rec, std::set<Rec>>{{{"project", p2}, {{"time_entry", p1}}}}));
    // The causal run reads no schema, so it makes no children.
    EXPECT_TRUE(Settle::run(makeAll(acts)).run.children.empty());
}

TEST(SettleClocksTest, RowsHoldTransitiveKnowledge) {
    // A:1 has seen B:1, which had seen C:1, so A:1's row gains C up to 1. D has no stamp of its
    // own but still gets a name and the value 4. A:2 lists nothing and takes over A:1's row, plus
    // A:1 itself.
    std::vector<Clocks::Stamp> stamps = {
        {"C:1", "C", 1, {}},
        {"B:1", "B", 1, {{"C", 1}}},
        {"A:1", "A", 1, {{"B", 1}, {"D", 4}}},
        {"A:2", "A", 2, {}},
    };
    Clocks clocks = Clocks::build(stamps);
    // Names are columns in order of first appearance, with a stamp's own machine before the ones
    // it has seen.
    EXPECT_EQ(clocks.names, (std::vector<std::string>{"C", "B", "A", "D"}));
    EXPECT_TRUE(clocks.clock(0).empty());
    EXPECT_EQ(clocks.clock(1), (std::map<std::string, std::int64_t>{{"C", 1}}));
    EXPECT_EQ(clocks.clock(2), (std::map<std::string, std::int64_t>{{"B", 1}, {"C", 1}, {"D", 4}}));
    EXPECT_EQ(clocks.clock(3),
              (std::map<std::string, std::int64_t>{{"A", 1}, {"B", 1}, {"C", 1}, {"D", 4}}));
    EXPECT_EQ(clocks.find("A:2"), 3u);
    EXPECT_EQ(clocks.find("a:2"), std::nullopt);
    EXPECT_EQ(clocks.find("A:3"), std::nullopt);
}

// The index by id holds less when a machine's seqs run 1, 2, 3 and its ids are written
// one way; gaps, repeats and a key written two ways must find the same rows.
TEST(SettleClocksTest, IdsAreFoundWhateverTheirMachinesSeqsAndSpellings) {
    const std::string upper = "0A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9";
    const std::string lower = "0a1b2c3d-4e5f-4061-8273-94a5b6c7d8e9";
    // B skips seqs and repeats 5, so B:5 must give the later row, 4. The last two stamps have ids
    // that do not follow from their machine and seq.
    Clocks clocks = Clocks::build({
        {"A:1", "A", 1, {}},
        {"A:2", "A", 2, {}},
        {"B:2", "B", 2, {}},
        {"B:5", "B", 5, {}},
        {"B:5", "B", 5, {}},
        {upper + ":1", upper, 1, {}},
        {lower + ":2", upper, 2, {}},
        {"odd", "A", 3, {}},
    });
    EXPECT_EQ(clocks.find("A:1"), 0u);
    EXPECT_EQ(clocks.find("A:2"), 1u);
    EXPECT_EQ(clocks.find("A:0"), std::nullopt);
    // The stamp with machine A and seq 3 has the id "odd", and only that text may find it.
    EXPECT_EQ(clocks.find("A:3"), std::nullopt);
    EXPECT_EQ(clocks.find("odd"), 7u);
    EXPECT_EQ(clocks.find("B:1"), std::nullopt);
    EXPECT_EQ(clocks.find("B:2"), 2u);
    EXPECT_EQ(clocks.find("B:5"), 4u);
    EXPECT_EQ(clocks.find(upper + ":1"), 5u);
    // Ids match as written: this machine's seq 1 was written in upper case and its seq 2 in lower
    // case.
    EXPECT_EQ(clocks.find(lower + ":1"), std::nullopt);
    EXPECT_EQ(clocks.find(lower + ":2"), 6u);
    EXPECT_EQ(clocks.find(upper + ":2"), std::nullopt);
}

// Stamps that name their id by its key and seq build the clocks the same stamps with the
// id texts "<key>:<seq>" build, and find the same rows by those ids.
TEST(SettleClocksTest, KeyedStampsBuildWhatTheirIdTextsBuild) {
    const std::string upper = "0A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9";
    const std::string lower = "0a1b2c3d-4e5f-4061-8273-94a5b6c7d8e9";
    const std::vector<std::pair<std::string, std::int64_t>> seenB{{"B", 5}};
    const std::vector<std::pair<std::string, std::int64_t>> seenUpper{{upper, 2}};
    struct Stamp {
        std::string key;  // as written
        std::string machine;
        std::int64_t seq;
        const std::vector<std::pair<std::string, std::int64_t>>* seen;
    };
    const std::vector<std::pair<std::string, std::int64_t>> none;
    // Covers a gap and a repeat for B, one machine under two key spellings, a key that contains a
    // colon itself, and seqs that are negative or at the limits of 64 bits.
    const std::vector<Stamp> stamps = {
        {"A", "A", 1, &none},         {"B", "B", 2, &none},          {"B", "B", 5, &none},
        {"A", "A", 2, &seenB},        {"B", "B", 5, &none},          {upper, upper, 1, &none},
        {lower, upper, 2, &none},     {"A:x", "A:x", 3, &seenUpper}, {"A", "A", INT64_MIN, &none},
        {"A", "A", INT64_MAX, &none}, {"C", "C", -4, &seenB},
    };
    std::vector<std::string> ids;
    // Filled completely in its own loop, so that the strings no longer move once views are made
    // from them.
    for (const Stamp& stamp : stamps) ids.push_back(stamp.key + ":" + std::to_string(stamp.seq));
    std::vector<Clocks::StampView> views;
    std::vector<Clocks::KeyedStampView> keyed;
    for (std::size_t i = 0; i < stamps.size(); ++i) {
        views.push_back({ids[i], stamps[i].machine, stamps[i].seq, *stamps[i].seen});
        keyed.push_back({stamps[i].key, stamps[i].machine, stamps[i].seq, *stamps[i].seen});
    }
    const Clocks expected = Clocks::build(std::span<const Clocks::StampView>(views));
    const Clocks built = Clocks::build(std::span<const Clocks::KeyedStampView>(keyed));
    EXPECT_EQ(built.names, expected.names);
    EXPECT_EQ(built.cells, expected.cells);
    // Besides the ids that exist, the list gets ids that fall into gaps or use the other spelling.
    // The clocks built from texts supply the expected answer, including a miss.
    std::vector<std::string> asked = ids;
    for (const std::string& other :
         std::vector<std::string>{"A:0", "A:3", "B:1", "B:3", upper + ":2", lower + ":1", "odd"})
        asked.push_back(other);
    for (const std::string& id : asked) EXPECT_EQ(built.find(id), expected.find(id)) << id;
    // The last of two equal ids stands.
    EXPECT_EQ(built.find("B:5"), 4u);
}

TEST(SettleClocksTest, HostileSequenceNumbersStayDefined) {
    std::vector<Clocks::Stamp> stamps = {
        {"A:min", "A", INT64_MIN, {{"B", INT64_MIN}}},
        {"A:max", "A", INT64_MAX, {{"B", INT64_MAX}}},
    };
    Clocks clocks = Clocks::build(stamps);
    // A row holds its own machine up to seq - 1, not up to the previous stamp's seq, so INT64_MAX
    // gives INT64_MAX - 1. For INT64_MIN the same subtraction would overflow, which is undefined
    // for signed integers.
    EXPECT_EQ(clocks.row(1)[0], INT64_MAX - 1);
    EXPECT_EQ(clocks.find("A:min"), 0u);
    // A later stamp with the same id replaces an earlier one.
    Clocks twice = Clocks::build({{"A:1", "A", 1, {}}, {"B:1", "B", 1, {}}, {"A:1", "A", 1, {}}});
    EXPECT_EQ(twice.find("A:1"), 2u);
    // Column 1 is B. The stamp's own entry is higher than the INT64_MIN carried over from the row
    // before it, and the higher one is kept.
    EXPECT_EQ(clocks.row(1)[1], INT64_MAX);
}

TEST(SettleCausalityTest, ClocksAndConcurrency) {
    std::vector<Act> acts = {
        {.machine = machineA, .seq = 1, .target = p1},
        {.machine = machineA, .seq = 2, .target = p1},
        {.machine = machineB, .seq = 5, .target = p1, .at = 500},
        {.machine = machineC, .seq = 1, .target = p1, .seen = seenOf(machineB, 5)},
        {.machine = machineA, .seq = 3, .target = p1, .seen = seenOf(machineC, 1)},
        {.machine = machineB, .seq = 6, .target = p1, .seen = "not json"},
    };
    Causality causality = Settle::run(makeAll(acts));
    const std::string a1 = machineA + ":1", a2 = machineA + ":2", a3 = machineA + ":3";
    const std::string b5 = machineB + ":5", c1 = machineC + ":1", b6 = machineB + ":6";
    // Seq 1 leaves 0 for its own machine, and nothing known is shown by leaving the machine out,
    // not by an entry of 0.
    EXPECT_EQ(causality.clock(a1), (std::map<std::string, std::int64_t>{}));
    EXPECT_EQ(causality.clock(a2), (std::map<std::string, std::int64_t>{{machineA, 1}}));
    EXPECT_FALSE(causality.concurrent(c1, b5));  // seen {B: 5}
    EXPECT_TRUE(causality.concurrent(a1, b5));
    // Through C:1, A:3 knows B:5 though its own seen names only C.
    EXPECT_FALSE(causality.concurrent(a3, b5));
    EXPECT_EQ(causality.clock(a3),
              (std::map<std::string, std::int64_t>{{machineA, 2}, {machineB, 5}, {machineC, 1}}));
    // An unreadable seen text counts as no entries; its own machine still counts.
    EXPECT_EQ(causality.clock(b6), (std::map<std::string, std::int64_t>{{machineB, 5}}));
    EXPECT_FALSE(causality.concurrent(a1, a1));
    // False does not prove that one action saw the other: it is also the answer for an id the run
    // does not hold. clock() keeps the cases apart, with std::nullopt for an unknown id and an
    // empty map for an action that knew nothing.
    EXPECT_FALSE(causality.concurrent(a1, "nobody:1"));
    EXPECT_EQ(causality.clock("nobody:1"), std::nullopt);
}

TEST(SettleCausalityTest, BaseItemsAreSeenByLaterOrdinaryItems) {
    std::vector<Act> acts = {
        {.machine = machineA, .seq = 1, .target = p1, .kind = "project.snapshot"},
        {.machine = machineB, .seq = 1, .target = p1},
        {.machine = machineC, .seq = 1, .target = p1, .kind = "project.baseline"},
        {.machine = machineC, .seq = 2, .target = p1, .kind = "project.baseline"},
    };
    // hasSeen(a, b) asks whether item a had seen item b, so swapping the arguments asks a
    // different question.
    Settle::Run run = items(makeAll(acts), Schema{});
    EXPECT_TRUE(run.hasSeen(1, 0));   // base before ordinary
    EXPECT_FALSE(run.hasSeen(2, 1));  // ordinary before base: only by clock
    EXPECT_FALSE(run.hasSeen(2, 0));  // two bases: by clock
    // Both are baselines of one machine, so its own seq order is enough.
    EXPECT_TRUE(run.hasSeen(3, 2));
}

TEST(SettleCausalityTest, GivenClocksReplaceTheRunsOwn) {
    std::vector<Act> acts = {
        {.machine = machineA, .seq = 1, .target = p1},
        {.machine = machineB, .seq = 1, .target = p1},
    };
    // The stamps use the same id texts as the actions, since that is how rows are found. They say
    // B had seen A:1, which the acts do not, so the two runs below must disagree.
    auto given = std::make_shared<Clocks>(Clocks::build({
        {machineA + ":1", machineA, 1, {}},
        {machineB + ":1", machineB, 1, {{machineA, 1}}},
    }));
    EXPECT_TRUE(Settle::run(makeAll(acts)).concurrent(machineA + ":1", machineB + ":1"));
    Causality withGiven = Settle::run(makeAll(acts), given);
    EXPECT_FALSE(withGiven.concurrent(machineA + ":1", machineB + ":1"));
    EXPECT_EQ(withGiven.clock(machineB + ":1"),
              (std::map<std::string, std::int64_t>{{machineA, 1}}));
}

}  // namespace
}  // namespace quib::Settle

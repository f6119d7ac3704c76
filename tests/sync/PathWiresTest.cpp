#include "sync/PathWires.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "actionlog/ActionLog.hpp"

namespace quib {
namespace {

using ActionSync::PathWires;
using ActionSync::Wire;

const std::string macA = "AAAAAAAA-0000-4000-8000-00000000000A";
const std::string macB = "BBBBBBBB-0000-4000-8000-00000000000B";
const std::string snap = "00000000-0000-4000-8000-000000000009";

Uuid target(std::int64_t n) {
    return *Uuid::parse("CCCCCCCC-0000-4000-8000-" +
                        std::string(12 - std::to_string(n).size(), '0') + std::to_string(n));
}

// Wires whose every member takes a value somewhere, so that a copy read back from the
// scratch file shows any member it lost.
Wire wire(const std::string& machine, std::int64_t seq,
          std::optional<ActionSync::SeenMap> seen = {}) {
    return Wire(Wire::Values{
        .machine = machine,
        .seq = seq,
        .atWall = 1'773'129'600'000 + seq,
        .atCount = seq % 3,
        .kind = "timeEntry.update",
        .group =
            seq % 2 == 0 ? std::optional<std::string>("g" + std::to_string(seq / 2)) : std::nullopt,
        .table = "time_entry",
        .target = target(seq),
        .op = "update",
        .fields = "{\"note\":\"'n" + std::to_string(seq) + "'\"}",
        .background = seq % 2 == 1,
        .seen = std::move(seen),
        .groupEnd = seq % 2 == 0 ? std::optional<bool>(true)
                    : seq == 3   ? std::optional<bool>(false)
                                 : std::nullopt,
        .origin = seq == 2 ? std::optional<std::string>(macB) : std::nullopt,
        .saw = seq == 3 ? std::optional<std::string>("{}") : std::nullopt,
    });
}

Wire head() {
    return Wire(Wire::Values{
        .machine = snap,
        .seq = 1,
        .kind = "snapshot.head",
        .table = "snapshot_head",
        .target = target(99),
        .op = "insert",
        .fields = encodeFieldsJSON({{"cut", "1773100800000"},
                                    {"maker", "'" + macA + "'"},
                                    {"covers", "'{\"cccccccc-0000-4000-8000-000000000003\":4}'"},
                                    {"walls", "'{}'"}}),
        .groupEnd = true,
    });
}

std::vector<std::vector<Wire>> parts() {
    return {
        {wire(macA, 1), wire(macA, 2, ActionSync::SeenMap{{macB, 5}})},
        {},
        {wire(macB, 7), head(), wire(macA, 3)},
    };
}

std::vector<Wire> joined(const std::vector<std::vector<Wire>>& lists) {
    std::vector<Wire> all;
    for (const auto& list : lists) all.insert(all.end(), list.begin(), list.end());
    return all;
}

std::vector<Wire> seenInOrder(const PathWires& wires) {
    std::vector<Wire> seen;
    wires.forEach([&](const Wire& wire) { seen.push_back(wire); });
    return seen;
}

// However many of them are kept in memory, the wires come back as they came and in that
// order, and what a join decides by is the same.
TEST(PathWiresTest, TheWiresComeBackInTheOrderTheyCameHeldOrWrittenOut) {
    const std::vector<Wire> all = joined(parts());
    struct Case {
        const char* name;
        std::size_t keptUpTo;
        bool writtenOut;
    };
    const std::vector<Case> cases = {
        {"all held", std::numeric_limits<std::size_t>::max(), false},
        {"written out at the third part", 3, true},
        {"written out at once", 0, true},
    };
    for (const Case& c : cases) {
        PathWires wires(c.keptUpTo);
        for (std::vector<Wire>& part : parts()) wires.add(std::move(part));
        EXPECT_EQ(wires.writtenOut(), c.writtenOut) << c.name;
        EXPECT_EQ(wires.size(), all.size()) << c.name;
        EXPECT_EQ(seenInOrder(wires), all) << c.name;
        EXPECT_EQ(wires.list(), all) << c.name;

        EXPECT_EQ(wires.machines(),
                  (std::set<std::string>{macA, macB, snap, "CCCCCCCC-0000-4000-8000-000000000003"}))
            << c.name;
        EXPECT_EQ(wires.reach(),
                  (std::map<std::string, std::int64_t>{{macA, 3}, {macB, 7}, {snap, 1}}))
            << c.name;
        EXPECT_EQ(wires.seenMachines(), std::set<std::string>{macB}) << c.name;
        EXPECT_TRUE(wires.snapshotsWhole()) << c.name;

        // Read whole, a list written out is held from then on.
        EXPECT_EQ(wires.whole(), all) << c.name;
        EXPECT_FALSE(wires.writtenOut()) << c.name;

        wires.release();
        EXPECT_TRUE(wires.released()) << c.name;
        EXPECT_TRUE(wires.empty()) << c.name;
        EXPECT_TRUE(seenInOrder(wires).empty()) << c.name;
        EXPECT_EQ(wires.reach().at(macB), 7) << c.name;

        PathWires again(joined(parts()), c.keptUpTo);
        EXPECT_EQ(std::move(again).takeList(), all) << c.name;
    }
}

// A path of many megabytes comes back whole from the scratch file: wires across its reads'
// bounds, one larger than a read, empty texts and several machines seen.
TEST(PathWiresTest, ALongPathWrittenOutComesBackWhole) {
    std::vector<Wire> all;
    for (std::int64_t seq = 1; seq <= 3000; ++seq) {
        Wire one = wire(seq % 2 == 0 ? macA : macB, seq,
                        ActionSync::SeenMap{{macA, seq}, {macB, seq + 1}, {snap, 2}});
        one.fields =
            "{\"note\":\"'" + std::string(static_cast<std::size_t>(700 + seq % 97), 'x') + "'\"}";
        if (seq == 1500) one.fields = std::string(1'500'000, 'y');
        if (seq == 2000) one.kind.clear();
        all.push_back(std::move(one));
    }
    PathWires wires(0);
    std::vector<Wire> first(all.begin(), all.begin() + 1000);
    std::vector<Wire> rest(all.begin() + 1000, all.end());
    wires.add(std::move(first));
    wires.add(std::move(rest));
    ASSERT_TRUE(wires.writtenOut());
    EXPECT_EQ(seenInOrder(wires), all);
    // Read twice, as the join and the receive each read it.
    EXPECT_EQ(wires.list(), all);
}

TEST(PathWiresTest, ABorrowedListIsReadInPlaceAndTakesNothingMore) {
    const std::vector<Wire> all = joined(parts());
    PathWires view = PathWires::borrowing(all);
    EXPECT_TRUE(view.borrowed());
    EXPECT_EQ(&view.whole(), &all);
    EXPECT_EQ(view.reach().at(macA), 3);
    EXPECT_THROW(view.add({wire(macB, 8)}), std::logic_error);
    view.release();
    EXPECT_EQ(all.size(), 5u);
    EXPECT_EQ(view.machines().size(), 4u);
}

// A receive that lets its view go, as one refused for a safety copy does, leaves the wires,
// held or written out, whole for the next attempt.
TEST(PathWiresTest, AViewOfAnothersWiresLetsOnlyItselfGo) {
    const std::vector<Wire> all = joined(parts());
    for (const std::size_t keptUpTo : {std::numeric_limits<std::size_t>::max(), std::size_t{0}}) {
        SCOPED_TRACE(keptUpTo);
        PathWires wires(keptUpTo);
        for (std::vector<Wire>& part : parts()) wires.add(std::move(part));
        for (int attempt = 0; attempt < 2; ++attempt) {
            PathWires view = PathWires::viewing(wires);
            EXPECT_EQ(view.size(), all.size());
            EXPECT_EQ(view.writtenOut(), wires.writtenOut());
            EXPECT_EQ(seenInOrder(view), all);
            EXPECT_EQ(view.reach().at(macB), 7);
            EXPECT_THROW(view.add({wire(macB, 8)}), std::logic_error);
            view.release();
            EXPECT_TRUE(seenInOrder(view).empty());
        }
        EXPECT_FALSE(wires.released());
        EXPECT_EQ(seenInOrder(wires), all);
    }
}

}  // namespace
}  // namespace quib

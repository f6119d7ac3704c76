#include "sync/PathSyncKeys.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "PathSyncFixture.hpp"

namespace quib::pathSyncKeysTest {
namespace {

using namespace quib::testing;
constexpr std::int64_t all = std::numeric_limits<std::int64_t>::max();

TEST(PathSyncKeysTest, KeysFollowTheChainTheStatedDevicesAndTheHeldSnapshot) {
    struct Case {
        const char* name;
        std::function<void(PassDatabase&)> setUp;
        std::string machine;
        std::set<std::string> chain;
        std::set<std::string> current;
        std::map<std::string, std::int64_t> own;
        std::optional<std::string> heldKey;
    };
    const std::vector<Case> cases = {
        {"a Mac that never rejoined",
         [](PassDatabase&) {},
         macA,
         {macA},
         {macA},
         {{macA, all}},
         std::nullopt},
        {"the key given in lower case reads as its upper case",
         [](PassDatabase&) {},
         "aaaaaaaa-0000-4000-8000-00000000000a",
         {macA},
         {macA},
         {{macA, all}},
         std::nullopt},
        {"a chain of two keys, the older one owned up to 120",
         [](PassDatabase& p) { p.rejoined(macA, macB, 120); },
         macB,
         {macA, macB},
         {macB},
         {{macA, 120}, {macB, all}},
         std::nullopt},
        // The older key's actions past where the rejoin kept it that came back from the
        // path: this Mac answers for them as far as the log holds them and the forget runs.
        {"an older key forgotten further on answers for what the log holds up to the forget",
         [](PassDatabase& p) {
             p.rejoined(macA, macB, 6);
             p.device(macA, std::nullopt, 17);
             p.actions(macA, 1, 12);
         },
         macB,
         {macA, macB},
         {macB},
         {{macA, 12}, {macB, all}},
         std::nullopt},
        {"never past the forget",
         [](PassDatabase& p) {
             p.rejoined(macA, macB, 6);
             p.device(macA, std::nullopt, 17);
             p.actions(macA, 1, 20);
         },
         macB,
         {macA, macB},
         {macB},
         {{macA, 17}, {macB, all}},
         std::nullopt},
        {"a forget at the kept seq or below, or none, leaves the rejoin's limit",
         [](PassDatabase& p) {
             p.rejoined(macA, macB, 6);
             p.device(macA, std::nullopt, 6);
             p.actions(macA, 1, 12);
             p.rejoined(macB, macC, 3);
             p.actions(macB, 1, 9);
         },
         macC,
         {macA, macB, macC},
         {macC},
         {{macA, 6}, {macB, 3}, {macC, all}},
         std::nullopt},
        // A forgotten Mac writes no more: what the log holds of it goes on to a path made
        // anew only if the Macs that hold it send it.
        {"a forgotten Mac off the chain is answered for up to its forget",
         [](PassDatabase& p) {
             p.device(macD, std::nullopt, 9);
             p.actions(macD, 1, 12);
         },
         macA,
         {macA},
         {macA},
         {{macA, all}, {macD, 9}},
         std::nullopt},
        // A rejoin that knew no end of its old key forgets it at the open end: the others
        // keep all of it, and the rejoined Mac, put back, may hold only its start.
        {"a key forgotten at the open end is answered for as far as the log holds it",
         [](PassDatabase& p) {
             p.device(macC, std::nullopt, all);
             p.actions(macC, 1, 3);
         },
         macA,
         {macA},
         {macA},
         {{macA, all}, {macC, all}},
         std::nullopt},
        {"a forget at 0, or of actions the log does not hold, names none",
         [](PassDatabase& p) {
             p.device(macB, std::nullopt, 0);
             p.actions(macB, 1, 3);
             p.device(macC, std::nullopt, all);
             p.device(macD, std::nullopt, 5);
         },
         macA,
         {macA},
         {macA},
         {{macA, all}},
         std::nullopt},
        {"a device stated by the older key counts as this Mac's but is not current",
         [](PassDatabase& p) {
             p.rejoined(macA, macB, 120);
             p.device(macC, std::string(macA));
         },
         macB,
         {macA, macB, macC},
         {macB},
         {{macA, 120}, {macB, all}, {macC, all}},
         std::nullopt},
        {"a device stated in lower case by the newest key is current",
         [](PassDatabase& p) {
             p.device(macC, std::string("aaaaaaaa-0000-4000-8000-00000000000a"));
         },
         macA,
         {macA, macC},
         {macA, macC},
         {{macA, all}, {macC, all}},
         std::nullopt},
        {"a snapshot another Mac made is not this Mac's",
         [](PassDatabase& p) { p.head(snapA, 100, macD); },
         macA,
         {macA},
         {macA},
         {{macA, all}},
         std::string(snapA)},
        // Its maker would have sent it to a path made anew; gone, it leaves that to the
        // Macs that hold it, or the keys it folded could not be read there from their start.
        {"a snapshot a forgotten Mac made is answered for whole",
         [](PassDatabase& p) {
             p.head(snapA, 100, macD);
             p.device(macD, std::nullopt, 9);
         },
         macA,
         {macA},
         {macA},
         {{macA, all}, {snapA, all}},
         std::string(snapA)},
        {"a snapshot made under an older key of the chain is this Mac's",
         [](PassDatabase& p) {
             p.rejoined(macA, macB, 120);
             p.head(snapA, 100, "aaaaaaaa-0000-4000-8000-00000000000a");
         },
         macB,
         {macA, macB},
         {macB},
         {{macA, 120}, {macB, all}, {snapA, all}},
         std::string(snapA)},
        {"only the snapshot with the greatest cut counts",
         [](PassDatabase& p) {
             p.head(snapA, 200, macD);
             p.head(snapB, 100, macA);
         },
         macA,
         {macA},
         {macA},
         {{macA, all}},
         std::string(snapA)},
    };
    for (const Case& c : cases) {
        PassDatabase p;
        c.setUp(p);
        const PathSync::Keys keys = PathSync::readKeys(p.db(), c.machine);
        EXPECT_EQ(keys.chain, c.chain) << c.name;
        EXPECT_EQ(keys.current, c.current) << c.name;
        EXPECT_EQ(keys.own, c.own) << c.name;
        EXPECT_EQ(keys.machine.keys.back(), canonicalMachineKey(c.machine)) << c.name;
        EXPECT_EQ(keys.held ? std::optional(keys.held->key) : std::nullopt, c.heldKey) << c.name;
    }
}

TEST(PathSyncKeysTest, ADatabaseErrorEndsTheRead) {
    PassDatabase p;
    p.db().execute("DROP TABLE snapshot_head");
    EXPECT_ANY_THROW(PathSync::readKeys(p.db(), macA));
}

}  // namespace
}  // namespace quib::pathSyncKeysTest

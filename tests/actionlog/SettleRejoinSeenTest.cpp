// What each reissued action had seen, against a plain reference that copies every action's
// own past and compares it id by id with the shared past, on seeded logs with concurrent
// edits, deletes, decisions, baselines and forgets.
#include <gtest/gtest.h>

#include <random>

#include "SettleLogs.hpp"
#include "actionlog/Settle.hpp"

namespace quib::Settle {
namespace {

using namespace quib::testing;

std::map<std::string, Fields> referenceSeen(const std::vector<LoggedAction>& actions,
                                            const std::set<std::string>& wanted,
                                            int& settledApart) {
    Run all = items(actions, Schema{});
    std::vector<LoggedAction> past = all.pastOf(wanted);
    std::set<std::string> pastIds;
    for (const LoggedAction& action : past) pastIds.insert(action.id());
    Run settledPast = items(std::move(past), Schema{});
    runPasses(settledPast);
    std::map<std::string, Fields> result;
    for (std::size_t i = 0; i < settledPast.items.size(); ++i) {
        const Item& item = settledPast.items[i];
        if (wanted.count(item.id) == 0) continue;
        std::optional<Fields> saw;
        if (item.action->saw) saw = fieldTexts(*item.action->saw);
        result[item.id] = saw ? *saw : settledPast.seenValues(i);
    }
    std::set<RecUnit> changed;
    for (const Item& item : all.items) {
        if (!item.settled || wanted.count(item.id) == 0) continue;
        if (item.action->op != "delete") {
            bool anyNew = false;
            for (const auto& entry : *item.units) {
                anyNew = changed.insert(RecUnit{item.rec, entry.first}).second || anyNew;
            }
            if (!anyNew) continue;
        }
        if (item.action->saw) continue;
        std::vector<LoggedAction> ownPast = all.pastOf({item.id});
        std::set<std::string> ownIds;
        for (const LoggedAction& action : ownPast) ownIds.insert(action.id());
        bool differs = false;
        for (const Item& other : all.items) {
            if (pastIds.count(other.id) == 0 || ownIds.count(other.id) != 0) continue;
            if (wanted.count(other.id) == 0 || other.isDecision) differs = true;
        }
        if (!differs) continue;
        ++settledApart;
        Run own = items(std::move(ownPast), Schema{});
        runPasses(own);
        for (std::size_t k = 0; k < own.items.size(); ++k) {
            if (own.items[k].id == item.id) result[item.id] = own.seenValues(k);
        }
    }
    return result;
}

// A seeded log with a forget now and then (device rows, which nothing settles) and a saw
// text on a few actions.
std::vector<LoggedAction> logOf(std::uint64_t seed) {
    std::vector<LoggedAction> log = generateLog({.seed = seed,
                                                 .machines = 2 + static_cast<int>(seed % 3),
                                                 .groups = 100,
                                                 .records = 4 + static_cast<int>(seed % 6),
                                                 .stale = 0.1 + 0.1 * static_cast<double>(seed % 4),
                                                 .varied = true});
    for (std::size_t i = 0; i < log.size(); ++i) {
        if (i % 17 == 9) {
            log[i].table = "device";
            log[i].kind = "machine.forget";
            log[i].op = "update";
            log[i].fields = R"({"forgottenSeq":"3"})";
        } else if (i % 23 == 5 && log[i].op == "update") {
            log[i].saw = R"({"note":"'seen'"})";
        }
    }
    return log;
}

TEST(SettleRejoinSeenTest, EachActionsOwnPastIsTestedAsTheReferenceDoes) {
    int settledApart = 0;
    for (std::uint64_t seed = 1; seed <= 8; ++seed) {
        const std::vector<LoggedAction> log = logOf(seed);
        std::mt19937_64 random(seed);
        // A rejoin reissues one machine's actions after some point; here also a random few
        // of every machine's, and all of them.
        const std::string& machine = log[log.size() / 3].machine;
        const std::int64_t after = log[log.size() / 3].seq;
        std::set<std::string> ownLater, some, every;
        for (const LoggedAction& action : log) {
            every.insert(action.id());
            if (action.machine == machine && action.seq > after) ownLater.insert(action.id());
            if (random() % 4 == 0) some.insert(action.id());
        }
        for (const std::set<std::string>* wanted : {&ownLater, &some, &every}) {
            EXPECT_EQ(rejoinSeen(log, Schema{}, *wanted), referenceSeen(log, *wanted, settledApart))
                << "seed " << seed;
        }
        EXPECT_EQ(rejoinSeen(log, Schema{}, std::nullopt), referenceSeen(log, every, settledApart))
            << "seed " << seed;
    }
    // Many actions are settled again over their own past: the comparison reaches that path.
    EXPECT_GT(settledApart, 100);
}

}  // namespace
}  // namespace quib::Settle

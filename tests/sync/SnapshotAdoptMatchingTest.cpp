#include "sync/ActionSyncAdoptMatching.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "AdoptFixture.hpp"
#include "actionlog/ActionKind.hpp"
#include "actionlog/ActionReplay.hpp"
#include "actionlog/ActionScope.hpp"
#include "model/DayKey.hpp"
#include "services/PlanItemService.hpp"
#include "sync/ActionSyncReceive.hpp"

namespace quib::adoptmatchingtest {
namespace {

using namespace adoptfixture;
using std::chrono::hours;

// The stored questions, each as one line of all it holds.
std::vector<std::string> questions(Mac& mac) {
    std::vector<std::string> lines;
    for (const Row& row : mac.db().query(
             "SELECT hex(id) || ' ' || kind || ' ' || tbl || ' ' || hex(record) || ' ' || unit || "
             "' ' || sides || ' ' || provisional || ' ' || COALESCE(closedBy, '-') AS line "
             "FROM log_confusion ORDER BY id")) {
        lines.push_back(row.text("line"));
    }
    return lines;
}

// The check as the receive runs it, over the snapshot's wires in order.
std::optional<ActionSync::MatchingPlan> check(Mac& mac, const Compaction::Snapshot& snapshot) {
    const ActionSync::SnapshotWires wires =
        [&](const std::function<bool(const ActionSync::Wire&)>& each) {
            for (const ActionSync::Wire& wire : snapshot.actions) {
                if (!each(wire)) return;
            }
        };
    return mac.app->read([&] {
        return ActionSync::matchingSnapshot(mac.db(), snapshot.head,
                                            static_cast<std::int64_t>(snapshot.actions.size()),
                                            wires, Compaction::latestHead(mac.db()));
    });
}

ActionSync::Receipt receive(Mac& mac, const Compaction::Snapshot& snapshot) {
    return mac.app->write([&] {
        return ActionSync::receiveBody(mac.db(), snapshot.actions, mac.now(), {}, true, {},
                                       std::nullopt, {});
    });
}

// What the merged log settles to is what the Mac holds: its rows are those of a replay of
// the log, and a rebuild from the log leaves its questions as they are.
void expectSettled(Mac& mac) {
    EXPECT_EQ(ActionReplay::differences(mac.db(), DataServices::dataSteps()),
              std::vector<std::string>{});
    const std::vector<std::string> asked = questions(mac);
    mac.app->write([&] {
        ActionSync::rebuildFromLog(mac.db());
        LinkCopies::refreshLinkCopies(mac.db());
    });
    EXPECT_EQ(questions(mac), asked);
}

// Writes on this Mac, unlogged, as rows the log does not explain.
void unlogged(Mac& mac, const std::vector<std::string>& statements,
              const std::vector<DatabaseValue>& values = {}) {
    mac.app->write([&] {
        ActionScope::quiet(mac.db(), QuietReason::replaying, [&] {
            for (const std::string& sql : statements) {
                mac.db().execute(sql, sql.find('?') == std::string::npos
                                          ? std::vector<DatabaseValue>{}
                                          : values);
            }
        });
    });
}

// A's companies, one with a project, a to-do and an entry, and B's company, exchanged both
// ways; both clocks days behind, before today's midnight, where A cuts. Far more records
// than any case's work since the cut touches.
constexpr int otherCompanies = 12;

struct World {
    Mac a{keyA}, b{keyB};
    Company acme = a.company("Acme");
    Project site = a.project(acme, "Site");
    PlanItem todo =
        PlanItemService(a.app).add("Frame", site.id, DayKey(a.now(), Calendar::utc()), a.now());
    TimeEntry early = a.entry(site, a.now() - hours(2), a.now() - hours(1));
    Company beta = b.company("Beta");

    World() {
        for (int i = 0; i < otherCompanies; ++i) a.company("Client " + std::to_string(i));
        deliver(a, b);
        deliver(b, a);
    }
};

struct Case {
    const char* name;
    std::function<void(World&)> beforeCut;  // before A builds its snapshot
    std::function<void(World&)> sinceCut;   // on B, after the cut, before the snapshot comes
    bool matches;
    std::function<void(World&)> then = nullptr;  // what this case's adoption must leave
};

void editEnd(Mac& mac, const TimeEntry& entry, std::chrono::minutes earlier) {
    mac.app->write([&] {
        ActionScope::scope(mac.db(), ActionKind::entryEdit, [&] {
            mac.db().execute("UPDATE time_entry SET endedAt = ? WHERE id = ?",
                             {columnValue(*entry.endedAt - earlier), columnValue(entry.id)});
        });
    });
}

// A and B move the end of A's entry without seeing each other, then exchange: a question on
// its time.
void endsApart(World& w) {
    editEnd(w.a, w.early, std::chrono::minutes(10));
    editEnd(w.b, w.early, std::chrono::minutes(20));
    deliver(w.a, w.b);
    deliver(w.b, w.a);
    ASSERT_EQ(w.b.count("SELECT COUNT(*) FROM log_confusion WHERE tbl = 'time_entry'"), 1);
}

TEST(MatchingSnapshot, OnlyASnapshotThisMacHoldsAlreadyIsTakenBySwitchingTheLogsPast) {
    const std::vector<Case> cases = {
        {"nothing since the cut", [](World&) {}, [](World&) {}, true},
        {"this Mac's own unsent work since the cut", [](World&) {},
         [](World& w) {
             w.b.entry(w.site, w.b.now() - hours(2), w.b.now() - hours(1));
             w.b.company("Gamma");
         },
         true},
        {"one row differs here", [](World&) {},
         [](World& w) {
             unlogged(w.b, {"UPDATE project SET name = 'Site here' WHERE id = ?"},
                      {columnValue(w.site.id)});
         },
         false},
        {"a row only the snapshot has", [](World&) {},
         [](World& w) {
             unlogged(w.b, {"DELETE FROM time_entry WHERE id = ?"}, {columnValue(w.early.id)});
         },
         false},
        {"a row only this Mac has", [](World&) {},
         [](World& w) {
             unlogged(w.b,
                      {"CREATE TEMP TABLE ghost AS SELECT * FROM company WHERE id = ?",
                       "UPDATE ghost SET id = randomblob(16), name = 'Ghost'",
                       "INSERT INTO company SELECT * FROM ghost", "DROP TABLE ghost"},
                      {columnValue(w.beta.id)});
         },
         false},
        // The numbers the head covers pass the log's check; the rows must tell.
        {"the other Mac's work before the cut this Mac never received",
         [](World& w) { w.a.company("Late"); }, [](World&) {}, false,
         [](World& w) {
             EXPECT_EQ(w.b.count("SELECT COUNT(*) FROM company WHERE name = 'Late'"), 1);
         }},
        {"another Mac's work the snapshot never had",
         [](World& w) {
             Mac c{keyC};
             c.company("Other");
             deliver(c, w.b);
         },
         [](World&) {}, false},
        {"a question on a record nothing since the cut touches", endsApart, [](World&) {}, true},
        {"a question on a record work since the cut touches", endsApart,
         [](World& w) { editEnd(w.b, w.early, std::chrono::minutes(15)); }, true},
        {"a project deleted since the cut, with the to-do and entry under it", [](World&) {},
         [](World& w) { ProjectService(w.b.app).remove(w.site.id, w.b.now()); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        c.beforeCut(w);
        const Compaction::Snapshot snapshot = snapshotOf(w.a, todayCut(), keyA);
        w.b.behind(0);
        c.sinceCut(w);
        const std::vector<std::string> before = ActionReplay::dump(w.b.db());

        const std::optional<ActionSync::MatchingPlan> plan = check(w.b, snapshot);
        EXPECT_EQ(plan.has_value(), c.matches);
        const ActionSync::Receipt receipt = receive(w.b, snapshot);

        EXPECT_TRUE(receipt.rebuilt);
        EXPECT_EQ(w.b.app->read([&] { return Compaction::latestHead(w.b.db()); }), snapshot.head);
        EXPECT_EQ(held(w.b), 0);
        EXPECT_EQ(
            w.b.count("SELECT COUNT(*) FROM action WHERE machine = '" + snapshot.head.key + "'"),
            static_cast<std::int64_t>(snapshot.actions.size()));
        EXPECT_EQ(w.b.count("SELECT COUNT(*) FROM action WHERE atWall < " +
                            std::to_string(snapshot.head.cut) + " AND machine <> '" +
                            snapshot.head.key + "'"),
                  0);
        if (c.matches) {
            // The rows stay as they were, but for the head row naming the log's snapshot.
            std::vector<std::string> after = ActionReplay::dump(w.b.db());
            std::erase_if(
                after, [](const std::string& line) { return line.starts_with("snapshot_head: "); });
            EXPECT_EQ(after, before);
            // Only what the work since the cut touched settled again.
            EXPECT_LT(receipt.replayed, otherCompanies);
        } else {
            // The whole adoption settles every record.
            EXPECT_GT(receipt.replayed, otherCompanies);
        }
        if (c.then) c.then(w);
        expectSettled(w.b);
    }
}

// The millisecond `ms` on this Mac's clock.
void clockAt(Mac& mac, std::int64_t ms) {
    const std::int64_t now = systemNow().time_since_epoch().count();
    mac.behind(static_cast<double>(now - ms) / static_cast<double>(dayMs));
}

// Day after day: B takes A's first snapshot, both work on, and B takes A's second in place
// of the first, each time switching the log's past alone.
TEST(MatchingSnapshot, ASecondSnapshotTakesThePlaceOfTheFirstInTheLog) {
    const std::int64_t firstCut = todayCut() - 2 * dayMs;
    const std::int64_t secondCut = todayCut() - dayMs;
    Mac a{keyA}, b{keyB};
    clockAt(a, firstCut - dayMs);
    clockAt(b, firstCut - dayMs);
    const Project site = a.project(a.company("Acme"), "Site");
    b.company("Beta");
    deliver(a, b);
    deliver(b, a);
    const Compaction::Snapshot first = snapshotOf(a, firstCut, keyA);
    foldGuarded(a, first);

    clockAt(b, firstCut + 3'600'000);
    b.entry(site, b.now() - hours(1), b.now());
    ASSERT_TRUE(check(b, first));
    receive(b, first);
    clockAt(a, firstCut + 2 * 3'600'000);
    a.entry(site, a.now() - hours(1), a.now());
    deliver(a, b);
    deliver(b, a);
    const Compaction::Snapshot second = snapshotOf(a, secondCut, keyA);
    foldGuarded(a, second);
    clockAt(b, secondCut + 3'600'000);
    b.company("Gamma");
    const std::vector<std::string> before = records(b);

    ASSERT_TRUE(check(b, second));
    const ActionSync::Receipt receipt = receive(b, second);

    EXPECT_TRUE(receipt.rebuilt);
    EXPECT_EQ(records(b), before);
    EXPECT_EQ(b.app->read([&] { return Compaction::latestHead(b.db()); }), second.head);
    EXPECT_EQ(b.count("SELECT COUNT(*) FROM action WHERE machine = '" + first.head.key + "'"), 0);
    EXPECT_EQ(b.count("SELECT COUNT(*) FROM snapshot_head"), 1);
    EXPECT_EQ(b.count("SELECT lastSeq FROM log_seq WHERE machine = '" + second.head.key + "'"),
              static_cast<std::int64_t>(second.actions.size()));
    expectSettled(b);
    deliver(b, a);
    EXPECT_EQ(records(a), records(b));
}

}  // namespace
}  // namespace quib::adoptmatchingtest

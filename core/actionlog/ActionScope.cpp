/*
 * Opens and closes the scopes inside which logged tables are written, keeping a scope's details as
 * rows in log_scope, log_tx and log_quiet and a per-connection count of open scopes and quiet
 * stretches in memory. The outermost run stamps a change group into log_tx, runs the body, then
 * does the derived work, marks the group's last action and checks its size, while a nested run
 * adds only its own log_scope row to the group already open. The rows follow the caller's
 * transaction but the count does not, so whoever raises it must lower it on errors too. A
 * replaceable process-wide clock supplies the time when the settings carry none.
 */
#include "actionlog/ActionScope.hpp"

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "actionlog/GroupEnd.hpp"
#include "actionlog/MachineIdentity.hpp"
#include "database/ConnectionRegistry.hpp"
#include "database/Database.hpp"
#include "database/Transaction.hpp"
#include "support/Json.hpp"
#include "support/Uuid.hpp"

namespace quib {

namespace {

// Allocated once and not destroyed, so connections closed while the process exits can still reach
// it.
ConnectionRegistry<std::int64_t>& scopeDepths() {
    static auto* registry = new ConnectionRegistry<std::int64_t>();
    return *registry;
}

ConnectionRegistry<std::shared_ptr<const GroupEndSteps>>& groupEndSteps() {
    static auto* registry = new ConnectionRegistry<std::shared_ptr<const GroupEndSteps>>();
    return *registry;
}

// A count of 1 becomes 0 and is handed back as no value, which openCount reads as 0. A missing
// count is taken as 1, so it cannot turn negative.
void lowerCount(Database& db) {
    scopeDepths().update(connectionId(db), [](std::optional<std::int64_t> count) {
        std::int64_t next = count.value_or(1) - 1;
        return next == 0 ? std::nullopt : std::optional<std::int64_t>(next);
    });
}

// Floor rounds toward the past for both signs: a skew of 0.0015 s adds 1 ms, and one of -0.0015 s
// takes away 2 ms, where a plain cast would take away 1.
Instant skewed(Instant t, double skewSeconds) {
    if (skewSeconds == 0) return t;
    auto shift =
        std::chrono::milliseconds(static_cast<std::int64_t>(std::floor(skewSeconds * 1000)));
    return t + shift;
}

// An empty map gives no value, which run stores as NULL in the kinds column.
std::optional<std::string> kindsText(const std::map<LoggedTable, ActionKind>& kinds) {
    if (kinds.empty()) return std::nullopt;
    Json object = Json::object();
    for (const auto& [table, kind] : kinds) {
        object[std::string(tableName(table))] = std::string(kindText(kind));
    }
    return writeJson(object);
}

// A test's virtual clock, checked without the lock first so that production pays one
// relaxed load per reading.
struct TestClockState {
    std::mutex lock;
    std::atomic<bool> active{false};
    std::function<Instant()> clock;
};

TestClockState& testClockState() {
    static TestClockState state;
    return state;
}

}  // namespace

Instant systemNow() {
    TestClockState& test = testClockState();
    if (test.active.load(std::memory_order_relaxed)) {
        std::function<Instant()> clock;
        {
            std::lock_guard<std::mutex> held(test.lock);
            // Copied under the lock and called after it is released, so a slow clock does not hold
            // up other threads. The copy can be empty if the test clock ended since the flag was
            // read; the system clock then answers.
            clock = test.clock;
        }
        if (clock) return clock();
    }
    return toInstant(std::chrono::system_clock::now());
}

TestClock::TestClock(std::function<Instant()> clock) {
    TestClockState& test = testClockState();
    std::lock_guard<std::mutex> held(test.lock);
    // The current clock has to be saved before it is overwritten. Nested clocks must end in
    // reverse order of creation, or a destructor puts back the wrong one.
    previous_ = std::move(test.clock);
    test.clock = std::move(clock);
    test.active.store(static_cast<bool>(test.clock), std::memory_order_relaxed);
}

TestClock::~TestClock() {
    TestClockState& test = testClockState();
    std::lock_guard<std::mutex> held(test.lock);
    test.clock = std::move(previous_);
    test.active.store(static_cast<bool>(test.clock), std::memory_order_relaxed);
}

std::string_view quietReasonText(QuietReason why) {
    return why == QuietReason::replaying ? "replaying" : "derived";
}

void ActionScope::setGroupEndSteps(Database& db, GroupEndSteps steps) {
    if (steps.empty()) {
        groupEndSteps().erase(connectionId(db));
    } else {
        groupEndSteps().set(connectionId(db),
                            std::make_shared<const GroupEndSteps>(std::move(steps)));
    }
}

void ActionScope::enterScope(Database& db) {
    scopeDepths().update(connectionId(db), [](std::optional<std::int64_t> count) {
        return std::optional<std::int64_t>(count.value_or(0) + 1);
    });
}

// Takes the depth found before the scope opened, so its own row is at depth + 1. Each step has its
// own try: one failure does not stop the next or replace the error run is rethrowing. Depth 0 also
// ends the group by clearing log_tx.
void ActionScope::exitScope(Database& db, std::int64_t depth) noexcept {
    try {
        lowerCount(db);
    } catch (...) {
    }
    try {
        db.execute("DELETE FROM log_scope WHERE depth = ?", {depth + 1});
    } catch (...) {
    }
    if (depth == 0) {
        try {
            db.execute("DELETE FROM log_tx");
        } catch (...) {
        }
    }
}

bool ActionScope::isInScope(Database& db) {
    return openCount(db) > 0;
}

std::int64_t ActionScope::openCount(Database& db) {
    return openCount(connectionId(db));
}

std::int64_t ActionScope::openCount(std::uint64_t connection) {
    return scopeDepths().get(connection).value_or(0);
}

bool ActionScope::beginQuiet(Database& db, QuietReason why) {
    std::string reason(quietReasonText(why));
    // Remembered so that, when stretches of one reason nest, the inner one leaves the row for the
    // outer one to delete.
    bool existedBefore =
        db.scalarInteger("SELECT EXISTS(SELECT 1 FROM log_quiet WHERE why = ?)", {reason}) != 0;
    if (!existedBefore) db.execute("INSERT INTO log_quiet(why) VALUES (?)", {reason});
    enterScope(db);
    return existedBefore;
}

void ActionScope::endQuiet(Database& db, bool existedBefore, QuietReason why) noexcept {
    try {
        lowerCount(db);
    } catch (...) {
    }
    if (!existedBefore) {
        try {
            db.execute("DELETE FROM log_quiet WHERE why = ?", {std::string(quietReasonText(why))});
        } catch (...) {
        }
    }
}

// With the newest action at (1000, 4), a time of 900 or 1000 gives (1000, 5) and a time of 1001
// gives (1001, 0). A clock set back therefore still yields a later stamp. An empty log starts at
// (t, 0).
HybridClock ActionScope::nextClock(Database& db, Instant t) {
    std::int64_t now = t.time_since_epoch().count();
    auto newest = db.queryRow(
        "SELECT atWall, atCount FROM action ORDER BY atWall DESC, atCount DESC LIMIT 1");
    if (!newest) return {now, 0};
    std::int64_t wall = newest->integer("atWall");
    std::int64_t count = newest->integer("atCount");
    if (wall >= now) {
        if (count == std::numeric_limits<std::int64_t>::max()) {
            throw std::overflow_error("the action log's clock counter is exhausted");
        }
        return {wall, count + 1};
    }
    return {now, 0};
}

namespace {

// Whether the open group recorded an action that derived rows can depend on.
bool derivesAnything(Database& db) {
    return db.scalarInteger(
               "SELECT EXISTS(SELECT 1 FROM action WHERE grp = (SELECT grp FROM "
               "log_tx) AND kind <> 'entry.stretch')") != 0;
}

}  // namespace

void ActionScope::run(Database& db, std::optional<ActionKind> kind, const ScopeSettings& settings,
                      const Internal& internal, const std::function<void()>& body) {
    if (!db.inTransaction()) {
        throw std::logic_error("an action scope was opened outside a transaction");
    }
    const ScopeClock clock = settings.clock ? settings.clock : ScopeClock(systemNow);
    // Depth comes from the table, not from openCount, because quiet stretches raise that count as
    // well.
    DatabaseValue depthValue = db.scalar("SELECT COALESCE(MAX(depth), 0) FROM log_scope");
    std::int64_t depth = 0;
    if (const auto* d = std::get_if<std::int64_t>(&depthValue)) depth = *d;
    double skew = MachineIdentity::clockSkewOf(db);

    std::vector<std::string> earlierKeys;
    if (depth == 0) {
        if (kind != ActionKind::machineAnnounce) {
            earlierKeys = MachineIdentity::announceMachine(db, skewed(clock(), skew));
        }
        // The time is read again and the newest action looked up after the announcement, so this
        // group sorts after anything the announcement logged.
        HybridClock stamp = nextClock(db, skewed(clock(), skew));
        db.execute(
            "INSERT INTO log_tx(atWall, atCount, grp, machine) VALUES (?, ?, ?, ?)",
            {stamp.atWall, stamp.atCount, Uuid::random().text(), MachineIdentity::machineOf(db)});
    }
    std::optional<std::string> kinds = kindsText(settings.kinds);
    DatabaseValue kindsValue = kinds ? DatabaseValue(*kinds) : DatabaseValue(std::monostate{});
    std::string kindString = kind ? std::string(kindText(*kind)) : std::string();
    std::string tableString = kind ? std::string(tableName(kindTable(*kind))) : std::string();
    db.execute("INSERT INTO log_scope(depth, kind, tbl, kinds, background) VALUES (?, ?, ?, ?, ?)",
               {depth + 1, kindString, tableString, kindsValue,
                std::int64_t{settings.background ? 1 : 0}});
    // Raised only once the rows are in: an error before this point leaves the count alone.
    enterScope(db);

    try {
        body();
        if (!earlierKeys.empty()) GroupEnd::followRunningEntries(db, earlierKeys);
    } catch (...) {
        // The caller's rollback would undo the rows but not the count in memory.
        exitScope(db, depth);
        throw;
    }
    if (depth > 0) {
        exitScope(db, depth);
        return;
    }
    try {
        // A group of nothing but stretch changes of running agent entries, or of no logged
        // change at all, leaves every derived row as it was; the agent's hooks write such
        // groups on nearly every event, so they skip the derived work. The steps handed
        // down from above (the link copies) write in the quiet "derived" stretch, so they
        // add nothing to the group's actions.
        if (derivesAnything(db)) {
            static const GroupEndSteps none;
            // This copy of the shared pointer keeps the steps alive while they run, even if
            // setGroupEndSteps replaces them meanwhile.
            auto steps = groupEndSteps().get(connectionId(db));
            const GroupEndSteps& handed = steps && *steps ? **steps : none;
            if (internal.onGroupEndFailure && !handed.empty()) {
                const GroupEndSteps contained = {[&](Database& conn) {
                    // One savepoint spans all the handed steps, so if the second fails the first
                    // is undone too. Errors that runDerivedWork raises outside them still fail the
                    // group.
                    Savepoint savepoint(conn);
                    try {
                        for (const GroupEndStep& step : handed) step(conn);
                        savepoint.release();
                    } catch (...) {
                        savepoint.rollback();
                        internal.onGroupEndFailure(std::current_exception());
                    }
                }};
                GroupEnd::runDerivedWork(db, kind, contained);
            } else {
                GroupEnd::runDerivedWork(db, kind, handed);
            }
        }
        if (db.schemaHasTable("log_seen")) {
            // Needs the log_tx row, so it must come before exitScope. A group without actions
            // gives a NULL rowid and updates nothing.
            db.execute(
                "UPDATE action SET groupEnd = 1 WHERE rowid = (\n    SELECT rowid FROM action "
                "WHERE grp = (SELECT grp FROM log_tx) ORDER BY seq DESC LIMIT 1)");
        }
        if (internal.checkSize) GroupEnd::checkGroupSize(db);
    } catch (...) {
        exitScope(db, 0);
        throw;
    }
    exitScope(db, 0);
}

}  // namespace quib

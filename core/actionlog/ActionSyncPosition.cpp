/*
 * Works out how far the action log reaches for each machine and which stretches of it a peer still
 * lacks. One walk over the log gives each machine's highest seq; that feeds both the position and
 * the runs, which are windows open below and closed above. Runs are counted first and read
 * afterwards, whole or in pages. The sending variants put a check on log_join before the same
 * work. Nothing here writes.
 */
#include "actionlog/ActionSyncPosition.hpp"

#include <algorithm>
#include <limits>
#include <utility>
#include <variant>

#include "actionlog/LoggedAction.hpp"
#include "database/Database.hpp"
#include "database/Statement.hpp"

namespace quib::ActionSync {

namespace {

struct MachineEnd {
    std::string machine;
    std::int64_t lastSeq = 0;
};

// Folds ASCII letters only, byte by byte, so the result doesn't depend on the locale and other
// bytes stay as they are.
std::string upperKey(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// Text and blob keys with the same bytes give the same string; any other stored type gives an
// empty one.
std::string keyText(const DatabaseValue& value) {
    if (const auto* text = std::get_if<std::string>(&value)) return *text;
    if (const auto* blob = std::get_if<Blob>(&value))
        return std::string(blob->begin(), blob->end());
    return {};
}

// Every machine of `action` with its highest seq, in the key's byte order. The walk goes
// down the primary key: the last key of the log, then each time the last key below the
// machine before, which is that machine's highest seq. One seek per machine, where a
// grouping or a DISTINCT would pass over every action. Both statements stay prepared on
// the connection for the next sync pass.
std::vector<MachineEnd> machineEnds(Database& db) {
    std::vector<MachineEnd> ends;
    DatabaseValue machine;
    auto take = [&](Statement& statement) {
        if (!statement.step()) return false;
        // Kept as the stored value rather than as text, so the next bind compares with the type
        // the column holds.
        machine = statement.value(0);
        const DatabaseValue seq = statement.value(1);
        const auto* number = std::get_if<std::int64_t>(&seq);
        ends.push_back({keyText(machine), number ? *number : 0});
        return true;
    };
    {
        Statement last =
            db.prepare("SELECT machine, seq FROM action ORDER BY machine DESC, seq DESC LIMIT 1");
        if (!take(last)) return ends;
    }
    Statement below = db.prepare(
        "SELECT machine, seq FROM action WHERE machine < ? ORDER BY machine DESC, seq DESC "
        "LIMIT 1");
    for (;;) {
        below.bind(1, machine);
        if (!take(below)) break;
        // A statement that has been stepped must be reset before its parameter can be bound again
        // for the next machine.
        below.reset();
    }
    // The walk went from the highest key down; callers get ascending order.
    std::reverse(ends.begin(), ends.end());
    return ends;
}

}  // namespace

// The log and log_seq are merged by the greater number: with actions up to 12 and a lastSeq of 20
// the machine stands at 20. A machine found only in log_seq is included too, and a lastSeq that
// isn't an integer is passed over.
Position position(Database& db) {
    Position result;
    for (MachineEnd& end : machineEnds(db)) result[std::move(end.machine)] = end.lastSeq;
    // One row per machine already: the machine is the table's key.
    Statement folded = db.prepare("SELECT machine, lastSeq FROM log_seq");
    while (folded.step()) {
        const DatabaseValue seq = folded.value(1);
        const auto* number = std::get_if<std::int64_t>(&seq);
        if (!number) continue;
        auto [it, inserted] = result.try_emplace(keyText(folded.value(0)), *number);
        if (!inserted) it->second = std::max(it->second, *number);
    }
    return result;
}

std::vector<OutgoingRun> outgoingRuns(Database& db, const Position& lacking,
                                      const std::optional<Position>& machines) {
    std::optional<std::map<std::string, std::int64_t>> caps;
    if (machines) {
        caps.emplace();
        for (const auto& [key, value] : *machines) {
            // Spellings that differ only in case share one cap, the highest: "ab" at 5 and "AB" at
            // 9 give 9. Starting from 0 keeps a cap from going negative.
            auto [it, inserted] = caps->try_emplace(upperKey(key), 0);
            it->second = std::max(it->second, value);
        }
    }
    std::vector<OutgoingRun> runs;
    for (const MachineEnd& end : machineEnds(db)) {
        std::int64_t upper = std::numeric_limits<std::int64_t>::max();
        if (caps) {
            auto cap = caps->find(upperKey(end.machine));
            // With `machines` given, one it doesn't name is left out altogether; without it every
            // machine goes, uncapped.
            if (cap == caps->end()) continue;
            upper = cap->second;
        }
        auto found = lacking.find(end.machine);
        const std::int64_t lower = found == lacking.end() ? 0 : found->second;
        // The peer holds all of this machine: no read at all.
        const std::int64_t upTo = std::min(upper, end.lastSeq);
        // With 40 held by the peer, a cap of 70 and a log ending at 55, the run is 41 to 55.
        if (lower >= upTo) continue;
        OutgoingRun run{end.machine, lower, upTo, 0};
        run.count = db.scalarInteger(
            "SELECT COUNT(*) FROM action WHERE machine = ? AND seq > ? AND seq <= ?",
            {run.machine, run.after, run.upTo});
        // Seqs may have gaps, so a window can turn out to hold no action.
        if (run.count > 0) runs.push_back(std::move(run));
    }
    return runs;
}

// Pages through a run when the caller passes the last seq it got as `above`: for a run after 40 up
// to 55, 48 reads from 49 on. An `above` under the run's own start can't widen it.
std::vector<Wire> readRun(Database& db, const OutgoingRun& run, std::int64_t above,
                          std::int64_t limit) {
    std::vector<Wire> wires;
    Statement statement = db.prepare(
        "SELECT * FROM action WHERE machine = ? AND seq > ? AND seq <= ? ORDER BY seq LIMIT ?");
    statement.bind(1, run.machine).bind(2, std::max(above, run.after)).bind(3, run.upTo);
    statement.bind(4, limit);
    while (statement.step()) wires.emplace_back(LoggedAction::fromRow(statement.row()));
    return wires;
}

// `seq` itself isn't counted: in a run after 40 up to 55, 50 counts the actions from 41 to 49.
std::int64_t countRunBelow(Database& db, const OutgoingRun& run, std::int64_t seq) {
    return db.scalarInteger(
        "SELECT COUNT(*) FROM action WHERE machine = ? AND seq > ? AND seq <= ? AND seq < ?",
        {run.machine, run.after, run.upTo, seq});
}

// Holds all the actions in memory at once, machine by machine in key order and by rising seq
// within each.
std::vector<Wire> outgoing(Database& db, const Position& lacking,
                           const std::optional<Position>& machines) {
    std::vector<Wire> wires;
    for (const OutgoingRun& run : outgoingRuns(db, lacking, machines)) {
        std::vector<Wire> read =
            readRun(db, run, run.after, std::numeric_limits<std::int64_t>::max());
        wires.insert(wires.end(), std::make_move_iterator(read.begin()),
                     std::make_move_iterator(read.end()));
    }
    return wires;
}

// An empty log_join means nothing is sent, and the log isn't read at all.
std::vector<Wire> sending(Database& db, const Position& lacking,
                          const std::optional<Position>& machines) {
    if (db.scalarInteger("SELECT EXISTS(SELECT 1 FROM log_join)") == 0) return {};
    return outgoing(db, lacking, machines);
}

std::vector<OutgoingRun> sendingRuns(Database& db, const Position& lacking,
                                     const std::optional<Position>& machines) {
    if (db.scalarInteger("SELECT EXISTS(SELECT 1 FROM log_join)") == 0) return {};
    return outgoingRuns(db, lacking, machines);
}

// Adds up the counts the runs already carry, so no action is loaded.
std::int64_t sendingCount(Database& db, const Position& lacking,
                          const std::optional<Position>& machines) {
    std::int64_t count = 0;
    for (const OutgoingRun& run : sendingRuns(db, lacking, machines)) count += run.count;
    return count;
}

}  // namespace quib::ActionSync

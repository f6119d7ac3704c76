/*
 * Answers the sync pass's questions to the local log with SQL built around the stored spellings of
 * a machine key. keyedRead makes the text and the forms, and bound turns the pair into a statement
 * whose values must follow the order of its placeholders. On these two rest the identity check of
 * a path batch against the log, the counting of a range, the rebuilding of a batch and the lookup
 * of the newest snapshot's last seq. The choice of what to send starts from the own keys, adds
 * machines this Mac must answer for, and yields runs that are turned into wires in a separate
 * step. Nothing is kept between calls except the highest-seq cache, which the caller owns.
 */
#include "sync/PathSyncReads.hpp"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <set>

#include "actionlog/ActionSyncClocks.hpp"
#include "actionlog/ActionSyncPosition.hpp"
#include "actionlog/Compaction.hpp"
#include "actionlog/CompactionHead.hpp"
#include "actionlog/LoggedAction.hpp"
#include "database/Database.hpp"
#include "database/MachineChain.hpp"
#include "database/Row.hpp"
#include "database/Statement.hpp"

namespace quib {

namespace {

// The statement text with "machine IN (?, …)" holding one placeholder per stored form of the
// key, and the forms to bind first, in that order.
struct KeyedRead {
    std::string sql;
    std::vector<std::string> forms;
};

// With two stored forms, a text ending in "machine IN (" and one starting with ") AND seq = ?"
// become "machine IN (?,?) AND seq = ?".
KeyedRead keyedRead(Database& db, std::string_view key, std::string_view before,
                    std::string_view after) {
    KeyedRead read;
    read.forms = ActionSync::keySpellings(db, key);
    read.sql.reserve(before.size() + after.size() + 2 * read.forms.size());
    read.sql.append(before);
    for (std::size_t i = 0; i < read.forms.size(); ++i) {
        read.sql.append(i == 0 ? "?" : ",?");
    }
    read.sql.append(after);
    return read;
}

// Binds the forms, then the seqs after them.
Statement bound(Database& db, const KeyedRead& read, std::initializer_list<std::int64_t> seqs) {
    // Placeholders count from 1 and the forms take the first ones, so a query may have seq
    // placeholders only after the IN list, in the order the caller gives the seqs.
    Statement statement = db.prepare(read.sql);
    int position = 1;
    for (const std::string& form : read.forms) statement.bind(position++, form);
    for (std::int64_t seq : seqs) statement.bind(position++, seq);
    return statement;
}

// The cast to unsigned char matters: std::toupper is undefined for a negative char, which a byte
// above 127 can be.
std::string upper(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return result;
}

}  // namespace

// std::sort is not stable, so wires with the same seq may come out in either order.
void sortWiresBySeq(std::vector<ActionSync::Wire>& wires) {
    std::sort(wires.begin(), wires.end(),
              [](const ActionSync::Wire& a, const ActionSync::Wire& b) { return a.seq < b.seq; });
}

void sortRangesByFirst(std::vector<std::pair<std::int64_t, std::int64_t>>& ranges) {
    std::sort(ranges.begin(), ranges.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
}

std::optional<PathSync::ActionIdentity> PathSync::actionIdentity(Database& db, std::string_view key,
                                                                 std::int64_t seq) {
    const KeyedRead read =
        keyedRead(db, key, "SELECT atWall, atCount, kind, target FROM action WHERE machine IN (",
                  ") AND seq = ?");
    Statement statement = bound(db, read, {seq});
    if (!statement.step()) return std::nullopt;
    const Row row = statement.row();
    return ActionIdentity{row.integer("atWall"), row.integer("atCount"), row.text("kind"),
                          row.uuid("target")};
}

bool PathSync::batchMatchesLog(Database& db, const Batch& batch, std::string_view key,
                               const std::optional<std::string>& name,
                               const std::map<std::string, PathState::Stamp>& known) {
    if (name && known.contains(*name)) return true;
    bool agreed = false;
    // A wire the log lacks proves nothing and is passed over, while one differing wire settles the
    // answer at once. For wires 4, 5 and 6 with only 5 held locally, an equal 5 gives true and
    // another 5 gives false.
    for (const ActionSync::Wire& wire : batch.wires) {
        const std::optional<ActionIdentity> local = actionIdentity(db, key, wire.seq);
        if (!local) continue;
        if (!sameAction(*local, wire)) return false;
        agreed = true;
    }
    return agreed;
}

std::int64_t PathSync::countActions(Database& db, std::string_view key, std::int64_t from,
                                    std::int64_t to) {
    const KeyedRead read = keyedRead(db, key, "SELECT COUNT(*) FROM action WHERE machine IN (",
                                     ") AND seq BETWEEN ? AND ?");
    Statement statement = bound(db, read, {from, to});
    // COUNT gives a row even when nothing matches, and a range whose `from` lies above its `to`
    // counts as 0.
    if (!statement.step()) return 0;
    const DatabaseValue count = statement.value(0);
    const auto* value = std::get_if<std::int64_t>(&count);
    return value ? *value : 0;
}

std::optional<std::int64_t> PathSync::highestSeq(Database& db, const std::string& key,
                                                 HighestCache& cache) {
    if (auto kept = cache.find(key); kept != cache.end()) return kept->second;
    const std::string wanted = upper(key);
    std::optional<std::int64_t> highest;
    // The loop doesn't stop at the first match, because one key may stand there in several
    // spellings: "ab" at 4 and "AB" at 9 give 9.
    for (const auto& [machine, seq] : ActionSync::position(db)) {
        if (upper(machine) != wanted) continue;
        highest = highest ? std::max(*highest, seq) : seq;
    }
    cache.emplace(key, highest);
    return highest;
}

PathSync::Rebuilt PathSync::rebuildBatch(Database& db, std::string_view key, std::int64_t from,
                                         std::int64_t to, std::string_view writer,
                                         std::int64_t coveredTo) {
    const KeyedRead read = keyedRead(db, key, "SELECT * FROM action WHERE machine IN (",
                                     ") AND seq BETWEEN ? AND ? ORDER BY seq");
    Statement statement = bound(db, read, {from, to});
    std::vector<LoggedAction> rows;
    while (statement.step()) rows.push_back(LoggedAction::fromRow(statement.row()));

    // Compared without forming to - from + 1, which a hostile range could overflow.
    if (from <= to && !rows.empty() &&
        static_cast<std::uint64_t>(rows.size()) - 1 ==
            static_cast<std::uint64_t>(to) - static_cast<std::uint64_t>(from)) {
        // The rows come back within the range, so their number alone shows whether it is full:
        // from 3 to 6 takes four rows, as 4 - 1 equals 6 - 3.
        std::vector<ActionSync::Wire> wires;
        wires.reserve(rows.size());
        for (const LoggedAction& action : rows) wires.emplace_back(action);
        return Rebuilt{Batch(key, writer, std::move(wires)), false};
    }
    // A snapshot that ends before `from` explains none of the missing numbers.
    if (coveredTo < from) return Rebuilt{std::nullopt, false};
    // The snapshot accounts for the start; what follows it must all be here.
    std::int64_t expected = coveredTo;
    // Relies on the query's ORDER BY seq. For 3 to 6 with cover up to 4, rows 5 and 6 move
    // `expected` from 4 to 6 and the range counts as covered; row 6 alone fails, since 5 is
    // missing. A row still held at or below `coveredTo` also breaks the walk and gives false.
    for (const LoggedAction& action : rows) {
        if (expected == to || action.seq != expected + 1) return Rebuilt{std::nullopt, false};
        expected = action.seq;
    }
    return Rebuilt{std::nullopt, expected >= to};
}

namespace {

// Another machine's numbers this log holds past all the path holds of it, when one of them
// is stamped before that machine's action at the path's last number: its writer wrote them
// first, then, put back to an older copy, wrote that number again and sent it to a path
// made anew. It never sends the first ones again and cannot tell it lost them until it
// meets them, so this Mac answers for them, up to the log's last number of that machine.
ActionSync::Position firstVersionsPastPath(Database& db, const ActionSync::Position& lacking,
                                           const PathSync::Keys& keys) {
    // Own keys are compared in canonical form, so another spelling of one in the log isn't taken
    // for another machine.
    std::set<std::string> answered;
    for (const auto& [key, seq] : keys.own) answered.insert(canonicalMachineKey(key));
    ActionSync::Position relayed;
    for (const auto& [machine, last] : ActionSync::position(db)) {
        if (Compaction::isSnapshotKey(machine) || answered.contains(canonicalMachineKey(machine))) {
            continue;
        }
        const auto held = lacking.find(machine);
        // Passed over when the path names no number for the machine, or already reaches the log's
        // last one: then there is no action to compare with, or nothing past it.
        if (held == lacking.end() || held->second <= 0 || held->second >= last) continue;
        Statement at =
            db.prepare("SELECT atWall, atCount FROM action WHERE machine = ? AND seq = ?");
        at.bind(1, machine).bind(2, held->second);
        // Without the action at the path's last number there is no stamp to compare against, so
        // the machine is left out.
        if (!at.step()) continue;
        const std::int64_t wall = at.row().integer("atWall");
        const std::int64_t count = at.row().integer("atCount");
        at.reset();
        // Stamps compare by wall time first, then by count. If the path ends at 5, stamped (200,
        // 0), and the log holds 6 to 9 with 7 stamped (150, 3), then 7 is earlier and the machine
        // is relayed up to 9.
        const bool earlier = db.scalarInteger(
                                 "SELECT EXISTS(SELECT 1 FROM action WHERE machine = ? AND seq > ? "
                                 "AND (atWall < ? OR (atWall = ? AND atCount < ?)))",
                                 {machine, held->second, wall, wall, count}) != 0;
        if (earlier) relayed[machine] = last;
    }
    return relayed;
}

}  // namespace

PathSync::Outgoing PathSync::outgoing(Database& db, const ActionSync::Position& lacking,
                                      const Keys& keys) {
    Outgoing result;
    ActionSync::Position machines = keys.own;
    // emplace leaves an entry that is already there alone, so this Mac's own last seq is never
    // replaced by a relayed one.
    for (const auto& [machine, last] : firstVersionsPastPath(db, lacking, keys)) {
        machines.emplace(machine, last);
    }
    result.runs = ActionSync::sendingRuns(db, lacking, machines);
    const std::optional<Compaction::Head> head = Compaction::latestHead(db);
    if (!head) return result;
    // A snapshot made by a machine outside this Mac's chain isn't announced; the runs still go
    // out.
    if (!keys.chain.contains(canonicalMachineKey(head->maker))) return result;
    const KeyedRead read =
        keyedRead(db, head->key, "SELECT MAX(seq) FROM action WHERE machine IN (", ")");
    Statement statement = bound(db, read, {});
    // MAX over no rows gives a row holding NULL, which is no integer, so `last` stays 0 when the
    // log holds nothing under the snapshot's key.
    std::int64_t last = 0;
    if (statement.step()) {
        const DatabaseValue value = statement.value(0);
        if (const auto* seq = std::get_if<std::int64_t>(&value)) last = *seq;
    }
    result.snapshot = OwnSnapshot{canonicalMachineKey(head->key), last};
    return result;
}

std::vector<ActionSync::Wire> PathSync::outgoingWires(Database& db, const Outgoing& out) {
    std::vector<ActionSync::Wire> wires;
    // Holds all the runs in memory at once, in the order `outgoing` left them; moving the wires
    // spares a second copy of each.
    for (const ActionSync::OutgoingRun& run : out.runs) {
        std::vector<ActionSync::Wire> read = ActionSync::readRun(db, run, run.after, run.count);
        wires.insert(wires.end(), std::make_move_iterator(read.begin()),
                     std::make_move_iterator(read.end()));
    }
    return wires;
}

}  // namespace quib

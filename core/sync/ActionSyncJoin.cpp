#include "sync/ActionSyncJoin.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <exception>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "actionlog/ActionLogQuestions.hpp"
#include "actionlog/ActionScope.hpp"
#include "actionlog/ActionSyncClocks.hpp"
#include "actionlog/ActionSyncLinks.hpp"
#include "actionlog/ActionSyncPosition.hpp"
#include "actionlog/ActionSyncResettle.hpp"
#include "actionlog/ActionSyncRows.hpp"
#include "actionlog/Compaction.hpp"
#include "actionlog/CompactionHead.hpp"
#include "actionlog/DeviceRows.hpp"
#include "actionlog/LoggedAction.hpp"
#include "actionlog/MachineIdentity.hpp"
#include "actionlog/SettleSchema.hpp"
#include "database/Database.hpp"
#include "database/MachineChain.hpp"
#include "database/Row.hpp"
#include "database/Statement.hpp"
#include "database/Transaction.hpp"
#include "services/LinkCopies.hpp"
#include "sync/ActionSyncCutForgets.hpp"
#include "sync/ActionSyncKnowers.hpp"
#include "sync/ActionSyncSnapshots.hpp"
#include "sync/RejoinApply.hpp"
#include "sync/RejoinBackup.hpp"
#include "sync/RejoinRows.hpp"

namespace quib::ActionSync {

namespace {

constexpr std::string_view backupPrefix = "quib-before-join";
// How many of the lost entries the join's failure names.
constexpr std::size_t namedLosses = 5;

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

bool isJoined(Database& db) {
    return db.scalarInteger("SELECT EXISTS(SELECT 1 FROM log_join)") != 0;
}

void noteJoined(Database& db, Instant now) {
    db.execute("INSERT OR IGNORE INTO log_join(id, joinedAt) VALUES (1, ?)", {columnValue(now)});
}

// Whether an action on the path was written after its writer had seen one of `keys`'
// actions: the path's log then holds this Mac's work, even where the Mac that made the path
// anew sent only its own actions.
bool pathSawOwnKeys(const PathWires& wires, const std::set<std::string>& keys) {
    const std::set<std::string>& seen = wires.seenMachines();
    return std::any_of(keys.begin(), keys.end(), [&](const std::string& key) {
        return seen.contains(canonicalMachineKey(key));
    });
}

bool holdsOwnKeys(const PathWires& wires, const std::set<std::string>& keys) {
    const std::set<std::string>& onPath = wires.machines();
    return std::any_of(keys.begin(), keys.end(), [&](const std::string& key) {
        return onPath.contains(canonicalMachineKey(key));
    });
}

// Inside a transaction.
Joined::Way decideWay(Database& db, const PathWires& path, const std::string& key) {
    const bool joined = isJoined(db);
    if (joined) return Joined::Way::received;
    if (path.empty()) return Joined::Way::first;
    MachineChain chain = readMachineChain(db, key);
    std::set<std::string> keys(chain.keys.begin(), chain.keys.end());
    keys.insert(chain.stated.begin(), chain.stated.end());
    const bool seenHere = holdsOwnKeys(path, keys) || pathSawOwnKeys(path, keys);
    return seenHere ? Joined::Way::received : Joined::Way::merged;
}

// The same UUID, or two keys neither of which reads as one, stand for this Mac.
bool isOwnKey(std::string_view machine, const std::optional<Uuid>& own) {
    std::optional<Uuid> parsed = Uuid::parse(machine);
    return parsed ? (own && *parsed == *own) : !own;
}

SeenMap seenWithoutOwn(Database& db, const std::optional<Uuid>& own) {
    SeenMap seen;
    for (const Row& row : db.query("SELECT machine, seq FROM log_seen")) {
        const std::string machine = row.text("machine");
        if (isOwnKey(machine, own)) continue;
        if (std::optional<std::int64_t> seq = row.optionalInteger("seq")) {
            seen[machine] = *seq;
        } else {
            seen.erase(machine);
        }
    }
    return seenMaximum(seenPairs(seen));
}

std::int64_t lastOwnSeq(Database& db, const std::string& key) {
    std::int64_t last = 0;
    const std::string wanted = upper(key);
    for (const auto& [machine, seq] : position(db)) {
        if (upper(machine) == wanted) last = std::max(last, seq);
    }
    return last;
}

Instant skewed(Instant now, double skewSeconds) {
    return now + std::chrono::milliseconds(std::llround(skewSeconds * 1000.0));
}

void insertAction(Database& db, const Wire& wire) {
    db.execute(
        "INSERT INTO action(machine, seq, atWall, atCount, kind, grp, tbl, target, op, fields, "
        "background, seen, version, groupEnd, origin, saw) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
        "?, ?, ?, ?, ?, ?)",
        wire.insertArguments());
}

// This Mac's actions on top of the adopted log: one group of one per change, all under one
// clock that counts up.
class JoinWriter {
public:
    JoinWriter(Database& db, std::string key, const std::optional<Uuid>& own, Instant clockAt)
        : db_(db),
          key_(canonicalMachineKey(key)),
          stored_(std::move(key)),
          seen_(seenWithoutOwn(db, own)),
          seq_(lastOwnSeq(db, stored_)),
          clock_(ActionScope::nextClock(db, clockAt)) {}

    void write(const Record& record, const std::string& op, const Rejoin::FieldTexts& fields,
               std::string kind, std::optional<std::string> origin, const SeenMap& alsoSeen = {}) {
        const bool carriesSeen = op == "insert" || op == "update";
        SeenMap seen = seen_;
        for (const auto& [machine, seq] : alsoSeen) {
            auto [at, inserted] = seen.emplace(machine, seq);
            if (!inserted && at->second < seq) at->second = seq;
        }
        Wire wire(Wire::Values{
            .machine = key_,
            .seq = ++seq_,
            .atWall = clock_.atWall,
            .atCount = clock_.atCount,
            .kind = std::move(kind),
            .group = "join:" + key_ + ":" + record.id.text(),
            .table = std::string(tableName(record.table)),
            .target = record.id,
            .op = op,
            .fields = encodeFieldsJSON(fields),
            .background = false,
            .seen = carriesSeen && !seen.empty() ? std::optional<SeenMap>(seen) : std::nullopt,
            .version = formatVersion,
            .groupEnd = true,
            .origin = std::move(origin),
            .saw = std::nullopt,
        });
        insertAction(db_, wire);
        changes_.push_back(Change::of(wire));
        ++clock_.atCount;
        ++written_;
    }

    // The log's own bookkeeping of the seqs written, when anything was.
    void finish() {
        if (written_ == 0) return;
        db_.execute(
            "INSERT INTO log_seen(machine, seq) VALUES (?, ?) ON CONFLICT(machine) DO UPDATE SET "
            "seq = MAX(seq, excluded.seq)",
            {stored_, seq_});
        db_.execute(
            "INSERT INTO log_seq(machine, lastSeq, lastWall) VALUES (?, ?, ?) ON CONFLICT(machine) "
            "DO UPDATE SET lastSeq = MAX(lastSeq, excluded.lastSeq), lastWall = "
            "MAX(COALESCE(lastWall, excluded.lastWall), excluded.lastWall)",
            {stored_, seq_, clock_.atWall});
    }

    std::int64_t written() const { return written_; }

    // What was written, for settling the records it touched.
    std::vector<Change> takeChanges() { return std::move(changes_); }

private:
    Database& db_;
    std::string key_;     // canonical, as the actions carry it
    std::string stored_;  // as the connection holds it
    SeenMap seen_;
    std::int64_t seq_;
    HybridClock clock_;
    std::int64_t written_ = 0;
    std::vector<Change> changes_;
};

std::string lossText(std::vector<std::string> missing) {
    std::sort(missing.begin(), missing.end());
    std::string text = "a join would have lost " + std::to_string(missing.size()) +
                       (missing.size() == 1 ? " entry" : " entries") + ": ";
    for (std::size_t i = 0; i < missing.size() && i < namedLosses; ++i) {
        if (i > 0) text += ", ";
        text += missing[i];
    }
    return text;
}

struct Local {
    Settle::Schema schema;
    Rejoin::Rows before;
    std::map<Record, std::string> origins;
    SavedLinks links;
    std::string deviceName;
};

Local readLocal(Database& db, const std::optional<Uuid>& own) {
    Local local;
    local.schema = Settle::Schema::read(db);
    local.before = Rejoin::Rows::read(db);
    std::vector<LoggedAction> log;
    for (const Row& row : db.query("SELECT * FROM action ORDER BY atWall, atCount, machine, seq")) {
        log.push_back(LoggedAction::fromRow(row));
    }
    local.origins = Rejoin::entryOrigins(log);
    local.links = saveLinks(db);
    if (own) {
        if (std::optional<Device> device = fetchDevice(db, *own)) local.deviceName = device->name;
    }
    return local;
}

// An action id's machine, upper-cased, and seq; none when it reads as neither.
std::optional<std::pair<std::string, std::int64_t>> splitId(const std::string& id) {
    const std::size_t colon = id.rfind(':');
    if (colon == std::string::npos) return std::nullopt;
    try {
        return std::pair(upper(id.substr(0, colon)),
                         std::int64_t(std::stoll(id.substr(colon + 1))));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// How far a head covers a machine, its key's letter case aside.
std::int64_t coveredBy(const Compaction::Head& head, const std::string& upperMachine) {
    std::int64_t covered = 0;
    for (const auto& [machine, seq] : head.covers) {
        if (upper(machine) == upperMachine) covered = std::max(covered, seq);
    }
    return covered;
}

// Whether a clock of a Mac other than `machine` in the log names `machine` at `seq` or above
// and is stamped at or before one of the path's versions of its numbers from `seq` up to what
// that clock names. Such a clock saw versions the path's ones did not follow; once it reaches
// the writer, the writer tells it is behind and its rejoin forgets what it wrote again. A
// clock that names `seq` came after a version of it, so none is older than the log's version
// (`loggedWall`); to matter it is no newer than the path's newest version of those numbers:
// only clocks stamped in that window are read, through the index of clocks by wall.
bool writerCanTell(Database& db, const std::vector<Wire>& path, const std::string& machine,
                   std::int64_t seq, std::int64_t loggedWall) {
    std::vector<std::pair<std::int64_t, std::pair<std::int64_t, std::int64_t>>> versions;
    std::int64_t newestWall = std::numeric_limits<std::int64_t>::min();
    for (const Wire& wire : path) {
        if (wire.seq < seq || upper(wire.machine) != machine) continue;
        versions.emplace_back(wire.seq, std::pair(wire.atWall, wire.atCount));
        newestWall = std::max(newestWall, wire.atWall);
    }
    if (versions.empty() || newestWall < loggedWall) return false;
    // One row per clock entry naming the machine: grouping by action would lead the planner
    // to walk the whole log in key order instead of the window.
    Statement clocks = db.prepare(
        "SELECT a.machine AS machine, a.atWall AS atWall, a.atCount AS atCount, s.value AS saw "
        "FROM action a, json_each(a.seen) s\nWHERE a.seen IS NOT NULL AND a.atWall >= ? AND "
        "a.atWall <= ? AND json_valid(a.seen) AND UPPER(a.machine) <> ? AND UPPER(s.key) = ? AND "
        "s.type = 'integer' AND s.value >= ?");
    clocks.bind(1, loggedWall).bind(2, newestWall).bind(3, machine).bind(4, machine).bind(5, seq);
    while (clocks.step()) {
        const Row row = clocks.row();
        if (Compaction::isSnapshotKey(row.text("machine"))) continue;
        const std::pair<std::int64_t, std::int64_t> at{row.integer("atWall"),
                                                       row.integer("atCount")};
        const std::int64_t saw = row.integer("saw");
        for (const auto& [number, stamp] : versions) {
            if (number <= saw && stamp >= at) return true;
        }
    }
    return false;
}

}  // namespace

// A forgotten Mac's numbers up to its forget stay on every Mac, and each answers for them
// on the path. A Mac put back to an older copy writes some of them again; the first
// versions then live on only on a Mac that was away, and its receive of the path made anew
// would refuse the path's versions as clashes and keep its own for good, while every other
// Mac holds the path's. The same holds of a Mac not forgotten when it cannot tell it is
// behind: after the paths that held its first versions were made anew its own-file checks
// find nothing to compare with, and no clock it meets saw the first versions before it
// wrote the second ones, so it goes on from the second ones and sends them as its own. Where
// the log holds such a clock the writer will tell once it meets it, and its rejoin forgets
// its key from there: the log's versions stay until then. A first join also takes a Mac's
// numbers where the log's versions are ones the path's head overtook (stamped before its
// cut, beyond what it covers) and the path's stand past the cut: no Mac keeps the log's, and
// once this Mac takes the head they would leave its log with nothing in their place. So
// where the receive refused, against the log, the path's version of such a number of
// another Mac, that machine's actions from there leave the log and the inbox, what the log
// saw and holds of it falls back below it, the path's versions of it are received once
// more, and the records touched by the actions that left and by those that knew of them
// settle again. This Mac's own keys are left alone: a clash there tells that it is behind.
void takePathsVersions(Database& db, const std::vector<Wire>& path, const std::string& key,
                       Instant now, const BeforeAdopt& beforeAdopt, const ChainContradicts& onChain,
                       Receipt& receipt, Refused refused) {
    // Clashes by upper-case machine key and seq, lowest first: an ordinary receive without
    // one costs nothing more.
    std::vector<std::tuple<std::string, std::int64_t, std::string>> clashes;
    for (const Refusal& refusal : receipt.refused) {
        if (refusal.reason != Reason::clash) continue;
        const std::optional<std::pair<std::string, std::int64_t>> split = splitId(refusal.id);
        if (!split || split->second < 1) continue;
        clashes.emplace_back(split->first, split->second, refusal.id);
    }
    if (clashes.empty()) return;
    std::sort(clashes.begin(), clashes.end());
    clashes.erase(std::unique(clashes.begin(), clashes.end()), clashes.end());

    const bool firstJoin = refused == Refused::byFirstJoin;
    const MachineChain chain = readMachineChain(db, key);
    std::set<std::string> own;
    for (const std::string& k : chain.keys) own.insert(canonicalMachineKey(k));
    for (const std::string& k : chain.stated) own.insert(canonicalMachineKey(k));
    const std::map<std::string, std::int64_t> forgotten = forgottenSeqs(db);
    std::map<std::string, std::pair<std::int64_t, std::int64_t>> pathStamps;
    for (const Wire& wire : path) pathStamps.try_emplace(wire.id(), wire.atWall, wire.atCount);
    // The path's head this Mac is to take: what the log holds stamped before its cut and
    // beyond what it covers, no Mac of the path keeps.
    const std::optional<WaitingSnapshot> waiting =
        firstJoin ? waitingSnapshot(db, now) : std::nullopt;

    // Per upper-case machine key, the lowest such number.
    std::map<std::string, std::int64_t> from;
    // Per such machine whose versions the path's later ones replace while its writer
    // cannot tell or is forgotten, the stamp of the path's version there.
    std::map<std::string, std::pair<std::int64_t, std::int64_t>> untold;
    for (const auto& [machine, seq, id] : clashes) {
        if (from.contains(machine)) continue;  // taken from a lower number already
        if (own.contains(canonicalMachineKey(machine))) continue;
        // A clash against the log was found under the wire's own spelling of the key.
        const std::vector<Row> logged =
            db.query("SELECT atWall, atCount FROM action WHERE machine = ? AND seq = ?",
                     {id.substr(0, id.rfind(':')), seq});
        if (logged.empty()) continue;
        const std::pair<std::int64_t, std::int64_t> mine{logged.front().integer("atWall"),
                                                         logged.front().integer("atCount")};
        const auto stamp = pathStamps.find(id);
        const auto forget = forgotten.find(machine);
        if (forget != forgotten.end()) {
            if (seq > forget->second) continue;
            if (stamp != pathStamps.end() && stamp->second > mine) {
                untold.emplace(machine, stamp->second);
            }
        } else {
            if (stamp == pathStamps.end()) continue;
            const bool overtaken = waiting && mine.first < waiting->head.cut &&
                                   stamp->second.first >= waiting->head.cut &&
                                   seq > coveredBy(waiting->head, machine);
            if (!overtaken) {
                if (Compaction::isSnapshotKey(machine) || !(stamp->second > mine)) continue;
                if (writerCanTell(db, path, machine, seq, mine.first)) continue;
                untold.emplace(machine, stamp->second);
            }
        }
        from.emplace(machine, seq);
    }
    if (from.empty()) return;

    // There the path's versions stand, but the log's numbers past all the path holds of
    // that machine (up to its forget) and stamped before the path's version here are the
    // first ones: the writer had written them before it wrote the path's, then lost them
    // to a copy put back. No other Mac may hold them, so they come back in after the
    // path's versions, and this Mac answers for them on the path: as it does for a
    // forgotten Mac's numbers, or until the writer, meeting numbers of its own it lacks,
    // tells it is behind.
    std::map<std::string, std::int64_t> pathReach = PathWires::borrowing(path).reach();
    // Only a run without a gap can follow the path's versions.
    std::vector<Wire> firstVersions;
    for (const auto& [machine, stamp] : untold) {
        std::int64_t next = std::max(pathReach[machine], from.at(machine)) + 1;
        Statement read =
            db.prepare("SELECT * FROM action WHERE UPPER(machine) = ? AND seq >= ? ORDER BY seq");
        read.bind(1, machine).bind(2, next);
        while (read.step()) {
            Wire wire = Wire::fromRow(read.row());
            if (wire.seq != next || !(std::pair(wire.atWall, wire.atCount) < stamp)) break;
            if (const auto forget = forgotten.find(machine);
                forget != forgotten.end() && wire.seq > forget->second) {
                break;
            }
            firstVersions.push_back(std::move(wire));
            ++next;
        }
    }

    std::vector<Change> changes;
    CutAbove cuts;
    std::int64_t earliest = std::numeric_limits<std::int64_t>::max();
    // The forgets among the versions that leave: a user's word on another machine, which
    // the path's versions of those numbers may no longer carry.
    std::vector<CutForget> leavingForgets;
    for (const auto& [machine, seq] : from) {
        cuts.emplace_back(machine, seq - 1);
        Statement read =
            db.prepare("SELECT * FROM action WHERE UPPER(machine) = ? AND seq >= ? ORDER BY seq");
        read.bind(1, machine).bind(2, seq);
        while (read.step()) {
            const LoggedAction action = LoggedAction::fromRow(read.row());
            earliest = std::min(earliest, action.atWall);
            if (std::optional<CutForget> forget = forgetIn(action)) {
                leavingForgets.push_back(*forget);
            }
            changes.push_back(Change::of(action));
        }
        db.execute("DELETE FROM action WHERE UPPER(machine) = ? AND seq >= ?", {machine, seq});
        db.execute("DELETE FROM action_inbox WHERE UPPER(machine) = ? AND seq >= ?",
                   {machine, seq});
        db.execute("UPDATE log_seen SET seq = MIN(seq, ?) WHERE UPPER(machine) = ?",
                   {seq - 1, machine});
        db.execute("UPDATE log_seq SET lastSeq = MIN(lastSeq, ?) WHERE UPPER(machine) = ?",
                   {seq - 1, machine});
    }
    const std::int64_t resettled = whileReplaying(db, changes);

    auto retaken = [&](const std::string& id) {
        const std::optional<std::pair<std::string, std::int64_t>> split = splitId(id);
        if (!split) return false;
        const auto entry = from.find(split->first);
        return entry != from.end() && split->second >= entry->second;
    };
    std::vector<Wire> again;
    for (const Wire& wire : path) {
        if (!retaken(wire.id())) continue;
        again.push_back(wire);
        earliest = std::min(earliest, wire.atWall);
    }
    for (Wire& wire : firstVersions) {
        earliest = std::min(earliest, wire.atWall);
        again.push_back(std::move(wire));
    }
    // Read before the path's versions come in: the actions that knew of the ones that left.
    // An action after a version taken from the path takes its clock over where it took
    // nothing or the old one's before, so the scan starts at the earlier of the two.
    const std::map<std::string, std::int64_t> knowers = knewOfCuts(db, cuts, earliest);
    std::erase_if(receipt.refused, [&](const Refusal& r) { return retaken(r.id); });
    std::erase_if(receipt.applied, retaken);
    const Receipt second = receive(db, again, now, beforeAdopt, false, onChain);
    // An action that knew of a version left behind took over what that one had seen; the
    // path's version may have seen less, so what such actions touched settles again once the
    // path's versions stand in the log.
    const std::int64_t knowing = whileReplaying(db, changesOf(db, knowers));
    receipt.applied.insert(receipt.applied.end(), second.applied.begin(), second.applied.end());
    receipt.duplicates += second.duplicates;
    receipt.refused.insert(receipt.refused.end(), second.refused.begin(), second.refused.end());
    receipt.waiting = second.waiting;
    receipt.rebuilt = true;
    receipt.replayed += resettled + second.replayed + knowing;
    receipt.cuts.insert(receipt.cuts.end(), second.cuts.begin(), second.cuts.end());
    receipt.keptOwn += second.keptOwn;

    // A forget among the versions that left was its writer's user forgetting a machine; the
    // writer lost it with the copy put back, so where nothing here forgets that machine any
    // more, no Mac of this path would: it is written again as this Mac's own, at the seq it
    // named. A machine forgotten otherwise meanwhile, and this Mac's own keys, stay as they
    // are.
    std::map<Uuid, std::int64_t> restated;
    for (const CutForget& forget : leavingForgets) {
        if (own.contains(canonicalMachineKey(forget.machine.text()))) continue;
        const std::optional<Device> row = fetchDevice(db, forget.machine);
        if (row && row->forgottenSeq) continue;
        const auto [at, added] = restated.try_emplace(forget.machine, forget.seq);
        if (!added) at->second = std::min(at->second, forget.seq);
    }
    writeForgets(db, restated, now);
}

namespace {

// A log holding this Mac's actions beside those of Macs off its chain came through a path
// before: the Macs there may hold this Mac's actions by their seqs, so the join's changes
// must not be written again under those seqs with other content.
bool sentThroughAnotherPath(Database& db, const std::string& key, const MachineChain& chain) {
    std::set<std::string> mine(chain.keys.begin(), chain.keys.end());
    mine.insert(chain.stated.begin(), chain.stated.end());
    const std::string newest = canonicalMachineKey(key);
    bool ownHeld = false;
    bool othersHeld = false;
    for (const auto& [machine, seq] : position(db)) {
        if (seq <= 0) continue;
        const std::string canonical = canonicalMachineKey(machine);
        if (canonical == newest) {
            ownHeld = true;
        } else if (!mine.contains(canonical)) {
            othersHeld = true;
        }
    }
    return ownHeld && othersHeld;
}

std::string keyOffChain(const MachineChain& chain) {
    for (;;) {
        std::string key = Rejoin::newKey();
        const bool taken =
            std::find(chain.keys.begin(), chain.keys.end(), key) != chain.keys.end() ||
            std::find(chain.stated.begin(), chain.stated.end(), key) != chain.stated.end();
        if (!taken) return key;
    }
}

// The machines off this Mac's chain whose rows meet `where`, with their rows as they stand
// before the merge clears the log.
std::vector<Device> rowsOffChain(Database& db, const MachineChain& chain,
                                 const std::string& where) {
    std::set<std::string> mine;
    for (const std::string& k : chain.keys) mine.insert(canonicalMachineKey(k));
    for (const std::string& k : chain.stated) mine.insert(canonicalMachineKey(k));
    std::vector<Device> rows;
    for (const Row& row : db.query("SELECT id FROM device WHERE " + where + " ORDER BY id")) {
        const auto* blob = std::get_if<Blob>(&row.value("id"));
        const std::optional<Uuid> id = blob ? Uuid::fromBlob(*blob) : std::nullopt;
        if (!id || mine.contains(id->text())) continue;
        if (std::optional<Device> device = fetchDevice(db, *id)) rows.push_back(*device);
    }
    return rows;
}

// The machines off this Mac's chain that it forgot. Rows another key stated are that key's
// to forget.
std::vector<Device> forgottenOffChain(Database& db, const MachineChain& chain) {
    return rowsOffChain(db, chain, "forgottenSeq IS NOT NULL AND statedBy IS NULL");
}

// The actions of each of `forgotten` that this log holds from its first number on without a
// gap, up to its forget, in seq order. This Mac answers for them on the path; a retired Mac
// never sends them again, and no Mac but this one answers for this Mac's earlier keys, so on
// a path made anew by a Mac that never had them they live on only where a log keeps them. A
// run that starts past 1 (its start folded into a snapshot the adopted log may not hold) is
// left out, as its later numbers would wait for good.
std::vector<Wire> forgottenActions(Database& db, const std::vector<Device>& forgotten) {
    std::vector<Wire> kept;
    for (const Device& device : forgotten) {
        Statement read = db.prepare(
            "SELECT * FROM action WHERE UPPER(machine) = ? AND seq BETWEEN 1 AND ? ORDER BY seq");
        read.bind(1, upper(device.id.text())).bind(2, *device.forgottenSeq);
        std::int64_t next = 1;
        while (read.step()) {
            Wire wire = Wire::fromRow(read.row());
            if (wire.seq != next) break;
            kept.push_back(std::move(wire));
            ++next;
        }
    }
    return kept;
}

// Whether the receive of a merge refused as overtaken every action of `machine` among
// `kept`: the log and the inbox hold none of its numbers, the head names none, and the
// log's refusals name it. A merge clears the refusals first, so they are this receive's.
bool allOvertaken(Database& db, const std::optional<Compaction::Head>& head,
                  const std::vector<Wire>& kept, const Uuid& machine) {
    const std::string wanted = upper(machine.text());
    const bool any = std::any_of(kept.begin(), kept.end(),
                                 [&](const Wire& wire) { return upper(wire.machine) == wanted; });
    if (!any || !head || coveredBy(*head, wanted) > 0) return false;
    return db.scalarInteger(
               "SELECT NOT EXISTS(SELECT 1 FROM action WHERE UPPER(machine) = ?1) AND NOT "
               "EXISTS(SELECT 1 FROM action_inbox WHERE UPPER(machine) = ?1) AND EXISTS(SELECT "
               "1 FROM log_refused WHERE UPPER(machine) = ?1)",
               {wanted}) != 0;
}

// The path's wires are let go once the receive has screened them into the log's inbox;
// a borrowed list stays as it is with its owner.
Joined merge(Database& db, PathWires& path, Instant now, const std::string& key, double skew,
             const ChainContradicts& onChain) {
    const std::optional<Uuid> own = Uuid::parse(key);
    Local local = readLocal(db, own);
    const MachineChain chain = readMachineChain(db, key);
    // The adopted log holds nothing of this Mac's keys (else the join would receive), so the
    // old key is forgotten at 0 and the Macs that hold its actions drop them when they meet
    // the forget; what they lose comes back among the changes written under the new key.
    const std::optional<std::string> moved = own && sentThroughAnotherPath(db, key, chain)
                                                 ? std::optional(keyOffChain(chain))
                                                 : std::nullopt;
    // The rows of this Mac's earlier keys, each forgotten at its rejoin.
    std::vector<Device> earlier;
    for (std::size_t i = 0; i + 1 < chain.keys.size(); ++i) {
        const std::optional<Uuid> id = Uuid::parse(chain.keys[i]);
        std::optional<Device> device = id ? fetchDevice(db, *id) : std::nullopt;
        if (device && device->forgottenSeq) earlier.push_back(std::move(*device));
    }

    const std::vector<Device> forgotten = forgottenOffChain(db, chain);
    const std::vector<Device> known = rowsOffChain(db, chain, "forgottenSeq IS NULL");
    // What this Mac answers for of the Macs it forgot and of its own earlier keys goes in
    // beside the adopted log, not as this Mac's own changes: written again, those numbers
    // would be gone from every log.
    std::vector<Device> answered = forgotten;
    answered.insert(answered.end(), earlier.begin(), earlier.end());
    // A machine the path holds numbers of, or a snapshot of it covers, goes through the
    // receive with the path, which decides between two versions of a number as for any
    // clash and between the snapshot and what it folded. The actions of the others
    // stood in this log and stay in it as they are: received, they would wait for actions of
    // this Mac's keys that the clearing takes out and no Mac sends again, and the changes
    // read below while they wait would write what they did again as this Mac's own, to
    // stand twice once the wait ended.
    const std::set<std::string> onPath = path.machines();
    // Read before the receive, which takes the path's wires in.
    const std::map<std::string, std::int64_t> pathReach = path.reach();
    const std::vector<Wire> kept = forgottenActions(db, answered);
    // The path's wires go to the receive as they are; a copy is made only when kept actions
    // join them and the wires are borrowed, so that a long path is not held twice.
    std::vector<Wire> standing;
    std::vector<Wire> keptOnPath;
    for (const Wire& wire : kept) {
        if (!onPath.contains(canonicalMachineKey(wire.machine))) {
            standing.push_back(wire);
            continue;
        }
        keptOnPath.push_back(wire);
    }
    std::optional<PathWires> withKept;
    if (!keptOnPath.empty() && path.borrowed()) {
        withKept.emplace(path.list(), std::numeric_limits<std::size_t>::max());
        withKept->add(std::move(keptOnPath));
    } else if (!keptOnPath.empty()) {
        path.add(std::move(keptOnPath));
    }
    PathWires& adopted = withKept ? *withKept : path;

    ActionScope::quiet(db, QuietReason::replaying, [&] {
        clearLog(db);
        for (const Wire& wire : standing) insertAction(db, wire);
    });

    Joined joined(Joined::Way::merged);
    {
        // The link copies are made whole once the changes below are in; refreshing them at
        // every step of the receive on the way would be wasted on rows about to change.
        LinkCopies::HoldRefresh hold(db);
        joined.receipt = receive(db, adopted, now, nullptr, true, onChain);
        // The receive settled every record it took in, each with its whole history in the
        // cleared log. What a rebuild of the log would do beyond that is settling the
        // records of the standing actions and dropping this Mac's rows of the records the
        // log no longer names: done alone, the adopted log is not settled a second time.
        std::vector<Change> standingChanges;
        standingChanges.reserve(standing.size());
        for (const Wire& wire : standing) standingChanges.push_back(Change::of(wire));
        whileReplaying(db, std::move(standingChanges));
        dropRowsOffLog(db);
    }
    // The changes compare this Mac's rows and deletes with the adopted rows of the same
    // records; only a delete of a record the adopted log still holds walks that record's
    // descendants there, and then reads every adopted row.
    std::set<Record> compared;
    for (const auto& [record, row] : local.before.rows) compared.insert(record);
    compared.insert(local.before.tombstones.begin(), local.before.tombstones.end());
    Rejoin::Rows after = Rejoin::Rows::read(db, compared);
    if (std::any_of(local.before.tombstones.begin(), local.before.tombstones.end(),
                    [&](const Record& record) { return after.rows.contains(record); })) {
        after = Rejoin::Rows::read(db);
    }
    const Rejoin::Changes changes =
        Rejoin::changes(local.before.rows, local.before.tombstones, after.rows, after.tombstones,
                        true, local.schema.cascade);

    if (moved) Rejoin::moveToKey(db, chain.keys.back(), *moved, 0);
    const std::optional<Uuid> writing = moved ? Uuid::parse(*moved) : own;
    // The standing actions stay out of the clocks of the changes below (see the seen written
    // after them), except where they touch the change's record: the change comes from a row
    // that had seen them, and concurrent with them a standing delete would take out again
    // the row the change writes back.
    std::map<Record, SeenMap> standingOn;
    for (const Wire& wire : standing) {
        const std::optional<LoggedTable> table = loggedTableNamed(wire.table);
        if (!table) continue;
        const std::string machine = canonicalMachineKey(wire.machine);
        std::int64_t& seq = standingOn[Record{.table = *table, .id = wire.target}][machine];
        seq = std::max(seq, wire.seq);
    }
    JoinWriter writer(db, moved.value_or(key), own, skewed(now, skew));
    for (const Rejoin::Change& change : changes.changes) {
        std::optional<std::string> origin;
        if (change.op == "insert" && change.record.table == LoggedTable::timeEntry) {
            if (auto it = local.origins.find(change.record); it != local.origins.end()) {
                origin = it->second;
            }
        }
        Rejoin::FieldTexts fields = change.fields;
        if (moved && change.record.table == LoggedTable::timeEntry) {
            // A timer this Mac runs stays its own under the new key.
            fields = Rejoin::movedDeviceKey(std::move(fields), change.record.id, {}, chain.keys,
                                            chain.stated, *moved);
        }
        const auto touched = standingOn.find(change.record);
        writer.write(change.record, change.op, fields, Rejoin::kind(change.record, change.op),
                     std::move(origin), touched == standingOn.end() ? SeenMap{} : touched->second);
        if (change.reported)
            joined.cameBack.push_back(Rejoin::cameBack(change.record, change.fields));
    }
    // A forgotten machine's row as it stood before the log was cleared: stated (unless the
    // adopted log holds it) and forgotten again, its seq, successor and forget time kept.
    const auto forgetAgain = [&](const Device& device, bool stateRow) {
        const Record row{.table = LoggedTable::device, .id = device.id};
        if (stateRow) {
            writer.write(row, "insert",
                         Rejoin::deviceFields(device.id, device.name, device.statedBy,
                                              device.createdAt, now),
                         std::string(kindText(ActionKind::machineAnnounce)), std::nullopt);
        }
        writer.write(row, "update",
                     Rejoin::forgetFields(*device.forgottenSeq, device.successor,
                                          device.forgottenAt.value_or(now)),
                     std::string(kindText(ActionKind::machineForget)), std::nullopt);
    };
    if (moved) {
        // The earlier keys' rows, and the links to the keys after them, are stated again:
        // a Mac that drops the old key's actions loses those the old key's rejoin wrote. The
        // forget that names the successor may lie among the old key's actions.
        for (const Device& device : earlier) {
            if (device.successor) forgetAgain(device, true);
        }
        // The old key's row is stated again beneath its forget: a Mac that drops the old
        // key's actions loses the row they made.
        const Record oldDevice{.table = LoggedTable::device, .id = *own};
        writer.write(oldDevice, "insert",
                     Rejoin::deviceFields(*own, local.deviceName, std::nullopt, now, now),
                     std::string(kindText(ActionKind::machineAnnounce)), std::nullopt);
        writer.write(oldDevice, "update", Rejoin::forgetFields(0, *moved, now),
                     std::string(kindText(ActionKind::machineForget)), std::nullopt);
    }
    // A forget this Mac made is no record, so the rows above leave it out, and the adopted
    // log never heard of it: the receive refused that Mac's actions past it, as the device
    // rows still held it, but the rebuild dropped the row. Written again, it reaches the Macs
    // of this path: they drop those actions too, and answer for the forgotten Mac's actions
    // and snapshot as the forget lets them. Left out, a retired Mac's snapshot that folded
    // other Macs' first actions stays nobody's to send, and on a path made anew their later
    // batches start where no reader follows them. Where the path holds that Mac's actions
    // past the forget, the Macs there kept its later work (it may have rejoined since), and
    // where the adopted log forgets it at the same seq or below, that log's word stands.
    // Where the path's head overtook every number of a forgotten Mac this Mac kept (a Mac
    // that never heard of it made the path anew and folded past them), none of them stands
    // in any log on this path, and no rejoin of that Mac will write them again: its work
    // came back above among this Mac's changes, and the forget written again names none of
    // its numbers, so that no Mac keeps waiting for them or counts them as lost.
    const std::optional<Compaction::Head> head = Compaction::latestHead(db);
    for (Device device : forgotten) {
        const auto reach = pathReach.find(device.id.text());
        if (reach != pathReach.end() && reach->second > *device.forgottenSeq) continue;
        if (allOvertaken(db, head, kept, device.id)) device.forgottenSeq = 0;
        const std::optional<Device> there = fetchDevice(db, device.id);
        if (there && there->forgottenSeq && *there->forgottenSeq <= *device.forgottenSeq) continue;
        forgetAgain(device, !there.has_value());
    }
    // Another Mac's row goes with the log, and the adopted log may never have heard of that
    // Mac (it retired before the path was made anew): its work came back above among this
    // Mac's changes, under this Mac's numbers, and without its row no Mac of this path could
    // list it or forget it once it is gone. Its row is stated again as this log held it.
    for (const Device& device : known) {
        if (fetchDevice(db, device.id)) continue;
        writer.write(
            Record{.table = LoggedTable::device, .id = device.id}, "insert",
            Rejoin::deviceFields(device.id, device.name, device.statedBy, device.createdAt, now),
            std::string(kindText(ActionKind::machineAnnounce)), std::nullopt);
    }
    if (!local.deviceName.empty() && writing) {
        writer.write(Record{.table = LoggedTable::device, .id = *writing}, "insert",
                     Rejoin::deviceFields(*writing, local.deviceName, std::nullopt, now, now),
                     std::string(kindText(ActionKind::machineAnnounce)), std::nullopt);
    }
    for (const Record& record : changes.held) {
        auto row = after.rows.find(record);
        joined.notDeleted.push_back(
            Rejoin::cameBack(record, row == after.rows.end() ? Rejoin::FieldTexts{} : row->second));
    }
    // Only the tombstones are read from here on; the rows of a long adopted log would stay
    // beside the rebuild's settling below.
    Rejoin::RowMap().swap(after.rows);
    writer.finish();
    // What the log saw takes in the standing actions only now, as a receive letting them in
    // after the merge would: with their numbers in the clocks of the changes above, a Mac
    // holding another version of such a number would hold those changes back until it took
    // this one, and the forgets among them are what let it settle between the two.
    for (const Wire& wire : standing) {
        db.execute(
            "INSERT INTO log_seen(machine, seq) VALUES (?, ?) ON CONFLICT(machine) DO UPDATE "
            "SET seq = MAX(seq, excluded.seq)",
            {wire.machine, wire.seq});
    }
    joined.written = writer.written();

    // Every record of the log stands settled by now and only the changes came in since,
    // all after it: settling the records they touch leaves the rows a whole rebuild would.
    whileReplaying(db, writer.takeChanges());
    LinkCopies::refreshLinkCopies(db);
    ActionLog::clearSettledConfusions(db);
    restoreLinks(db, local.links);
    noteJoined(db, now);

    // Nothing of what this Mac recorded may go unless the adopted log deleted it.
    std::vector<std::string> missing;
    for (const auto& [record, row] : local.before.rows) {
        if (record.table != LoggedTable::timeEntry || after.tombstones.contains(record)) continue;
        if (db.scalarInteger("SELECT EXISTS(SELECT 1 FROM time_entry WHERE id = ?)",
                             {columnValue(record.id)}) == 0) {
            missing.push_back(record.id.text());
        }
    }
    if (!missing.empty()) throw Rejoin::Failed(lossText(std::move(missing)));
    return joined;
}

}  // namespace

std::string_view Joined::rawValue(Way way) {
    switch (way) {
        case Way::first:
            return "first";
        case Way::received:
            return "received";
        case Way::merged:
            return "merged";
    }
    return "";
}

std::optional<Joined::Way> Joined::wayNamed(std::string_view raw) {
    for (Way way : {Way::first, Way::received, Way::merged}) {
        if (rawValue(way) == raw) return way;
    }
    return std::nullopt;
}

Joined::Way joinWay(Database& db, const PathWires& path) {
    const std::string key = MachineIdentity::machineOf(db);
    Transaction read(db, Transaction::Mode::deferred);
    return decideWay(db, path, key);
}

Joined::Way joinWay(Database& db, const std::vector<Wire>& path) {
    return joinWay(db, PathWires::borrowing(path));
}

bool pathHoldsOwnKeys(const std::vector<Wire>& wires, const std::set<std::string>& keys) {
    return holdsOwnKeys(PathWires::borrowing(wires), keys);
}

void clearLog(Database& db) {
    for (const char* table : {"action", "action_inbox", "log_seq", "log_seen", "log_refused",
                              "snapshot_head", "log_snapshot", "log_confusion"}) {
        db.execute("DELETE FROM " + std::string(table));
    }
}

namespace {

Joined joinPath(Database& db, PathWires& path, Instant now,
                const std::optional<std::filesystem::path>& file, const BeforeAdopt& beforeAdopt,
                const ChainContradicts& onChain) {
    const std::string key = MachineIdentity::machineOf(db);
    const double skew = MachineIdentity::clockSkewOf(db);
    if (file && joinWay(db, path) == Joined::Way::merged) {
        Rejoin::backUp(db, *file, backupPrefix, now);
    }
    return writeTransaction(db, [&] {
        switch (decideWay(db, path, key)) {
            case Joined::Way::first:
                noteJoined(db, now);
                return Joined(Joined::Way::first);
            case Joined::Way::received: {
                // Only a log meeting this path for the first time came through another one.
                const bool meets = !isJoined(db);
                noteJoined(db, now);
                Joined joined(Joined::Way::received);
                const std::vector<Wire>& wires = path.whole();
                joined.receipt = receive(db, wires, now, beforeAdopt, false, onChain);
                if (meets) {
                    takePathsVersions(db, wires, key, now, beforeAdopt, onChain, joined.receipt,
                                      Refused::byFirstJoin);
                }
                return joined;
            }
            case Joined::Way::merged:
                break;
        }
        return merge(db, path, now, key, skew, onChain);
    });
}

}  // namespace

Joined join(Database& db, const std::vector<Wire>& path, Instant now,
            const std::optional<std::filesystem::path>& file, const BeforeAdopt& beforeAdopt,
            const ChainContradicts& onChain) {
    PathWires view = PathWires::borrowing(path);
    return joinPath(db, view, now, file, beforeAdopt, onChain);
}

Joined join(Database& db, std::vector<Wire>&& path, Instant now,
            const std::optional<std::filesystem::path>& file, const BeforeAdopt& beforeAdopt,
            const ChainContradicts& onChain) {
    PathWires taken(std::move(path), std::numeric_limits<std::size_t>::max());
    // Whatever way the join took, wires it did not let go are the caller's again.
    struct GiveBack {
        PathWires& taken;
        std::vector<Wire>& path;
        ~GiveBack() {
            if (taken.released()) {
                path.clear();
            } else {
                path = std::move(taken).takeList();
            }
        }
    } giveBack{taken, path};
    return joinPath(db, taken, now, file, beforeAdopt, onChain);
}

Joined join(Database& db, PathWires& path, Instant now,
            const std::optional<std::filesystem::path>& file, const BeforeAdopt& beforeAdopt,
            const ChainContradicts& onChain) {
    return joinPath(db, path, now, file, beforeAdopt, onChain);
}

}  // namespace quib::ActionSync

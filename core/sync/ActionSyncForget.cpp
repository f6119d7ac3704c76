#include "sync/ActionSyncForget.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "actionlog/ActionSyncClocks.hpp"
#include "actionlog/ActionSyncConfusions.hpp"
#include "actionlog/ActionSyncRecords.hpp"
#include "actionlog/ActionSyncResettle.hpp"
#include "actionlog/Compaction.hpp"
#include "actionlog/DeviceRows.hpp"
#include "actionlog/LoggedAction.hpp"
#include "actionlog/MachineService.hpp"
#include "database/Database.hpp"
#include "database/MachineChain.hpp"
#include "database/ParentLinks.hpp"
#include "database/Statement.hpp"
#include "support/Uuid.hpp"
#include "sync/ActionSyncCutForgets.hpp"
#include "sync/ActionSyncHeld.hpp"
#include "sync/ActionSyncKnowers.hpp"

namespace quib::ActionSync {

namespace {

bool listed(const std::vector<std::string>& keys, const std::string& key) {
    return std::any_of(keys.begin(), keys.end(),
                       [&](const std::string& k) { return canonicalMachineKey(k) == key; });
}

// Whether the machine of `key` went on under a new key: its own rejoin forgot it.
bool rejoinedUnderAnother(Database& db, const std::string& key) {
    const std::optional<Uuid> id = Uuid::parse(key);
    if (!id) return false;
    const std::optional<Device> device = fetchDevice(db, *id);
    return device && device->successor && Uuid::parse(*device->successor).has_value();
}

// The device rows as the log stood before a cut: which keys speak for one Mac, and which
// only state what other Macs held.
struct Machines {
    std::map<std::string, std::string> ends;  // key to the last key of its successor links
    std::set<std::string> stated;

    explicit Machines(Database& db) {
        const std::vector<Device> rows = MachineService::deviceRows(db);
        ends = MachineService::successorEnds(rows);
        for (const Device& row : rows) {
            if (row.statedBy) stated.insert(row.id.text());
        }
    }

    std::string endOf(const std::string& key) const {
        const auto found = ends.find(key);
        return found == ends.end() ? key : found->second;
    }
};

// The machine (upper-case key) a device action of `writer` forgets, when it forgets another
// Mac: not one of the writer's own keys, nor a key that states what the others held, which
// the writer's rejoins forget as they go and its next rejoin forgets again.
std::optional<std::string> forgetOfAnother(const LoggedAction& action, const std::string& writer,
                                           const Machines& machines) {
    if (action.table != "device" || action.op == "delete") return std::nullopt;
    const std::string target = action.target.text();
    if (target == writer || machines.endOf(target) == machines.endOf(writer)) return std::nullopt;
    if (machines.stated.contains(target)) return std::nullopt;
    if (!forgottenSeqIn(action.fields)) return std::nullopt;
    return target;
}

// A rejoin cuts its old key where the path lost that key's actions: its Mac, put back to
// an older copy, holds them no more and cannot send them again. A forget of another Mac
// among them was still that Mac's user's choice, and the forgotten Mac may never come
// back to learn of it, so its running timers would run on for good and its later work be
// taken again. Where the cut leaves such a Mac not forgotten, or forgotten above the seq
// in force before it, this Mac forgets it again at that seq: every Mac that held the cut
// forget has dropped its actions above it.
void forgetAgain(Database& db, const std::set<std::string>& targets, const Forgotten& before,
                 const MachineChain& chain, Instant now) {
    std::map<Uuid, std::int64_t> again;
    for (const std::string& key : targets) {
        if (listed(chain.keys, key) || listed(chain.stated, key)) continue;
        const auto was = before.find(key);
        if (was == before.end()) continue;
        const std::int64_t seq = was->second;
        const std::optional<Uuid> id = Uuid::parse(key);
        if (!id) continue;
        // A Mac known here only through the cut has nothing left here to forget.
        const std::optional<Device> device = fetchDevice(db, *id);
        if (!device || (device->forgottenSeq && *device->forgottenSeq <= seq)) continue;
        again.emplace(*id, seq);
    }
    writeForgets(db, again, now);
}

// Each record the cut is to take the insert of, with the rows that name it as their parent,
// read while the log still makes it: the work that stands on it.
using Beneath = std::map<Record, std::set<Uuid>>;

Beneath rowsBeneath(Database& db, const std::vector<LoggedAction>& inserts,
                    const std::vector<ParentLink>& links) {
    Beneath beneath;
    for (const LoggedAction& action : inserts) {
        const std::optional<LoggedTable> table = loggedTableNamed(action.table);
        if (!table || !isTrackedTable(*table)) continue;
        const Record made{*table, action.target};
        std::set<Uuid>& children = beneath[made];
        for (const ParentLink& link : links) {
            if (link.parent != made.table || !isTrackedTable(link.child)) continue;
            std::string sql = "SELECT id FROM " + quoteIdentifier(tableName(link.child)) +
                              " WHERE " + quoteIdentifier(link.column) + " = ?";
            if (link.child == LoggedTable::timeEntry) sql += " AND linkCopy = 0";
            for (const Row& row : db.query(sql, {columnValue(made.id)})) {
                if (const std::optional<Uuid> id = uuidInValue(row.value("id"))) {
                    children.insert(*id);
                }
            }
        }
    }
    return beneath;
}

// Whether the inbox holds an insert of a `link.child` record naming `spellings`' record
// through `link.column` that will enter the log: its writer is not forgotten below it.
bool heldWorkNames(Database& db, const ParentLink& link, const std::vector<DatabaseValue>& spellings,
                   const Forgotten& forgotten) {
    Statement held = db.prepare("SELECT machine, seq FROM action_inbox WHERE tbl = '" +
                                std::string(tableName(link.child)) +
                                "' AND op = 'insert' AND json_extract(fields, '$." + link.column +
                                "') IN (?, ?, ?)");
    held.bindAll(spellings);
    while (held.step()) {
        const Row row = held.row();
        const std::string writer = upperKey(row.text("machine"));
        if (Compaction::isSnapshotKey(writer)) continue;
        const auto forget = forgotten.find(writer);
        if (forget == forgotten.end() || forget->second >= row.integer("seq")) return true;
    }
    return false;
}

// A forget names its machine as far as its writer had it, and a Mac that lagged behind
// names less than the others had taken in and built on: a project made in the cut tail
// would leave the logs, and the entries other Macs recorded on it with it, their inserts
// still logged. The Mac whose entries they are puts its own work back, but it may never
// sync again. So every Mac that cuts a record other work stands on keeps it as the records
// it worked on are kept, written again as its own: where rows that named it before the cut
// stay made and name it after, or where the inbox holds the insert of one that will enter
// the log (held behind a clock, say). Read once the cut actions are gone.
void keepWhatOthersBuiltOn(Database& db, const Beneath& beneath,
                           const std::vector<ParentLink>& links, const Forgotten& forgotten,
                           KeepSet& touched) {
    for (const auto& [made, children] : beneath) {
        if (touched.known.contains(made)) continue;
        std::vector<DatabaseValue> spellings;
        for (const std::string& form : idSpellings(made.id)) spellings.emplace_back(form);
        bool builtOn = false;
        for (const ParentLink& link : links) {
            if (builtOn) break;
            if (link.parent != made.table || !isTrackedTable(link.child)) continue;
            Statement naming = db.prepare(childTargetsSQL(3, link.child, link.column));
            naming.bindAll(spellings);
            while (!builtOn && !children.empty() && naming.step()) {
                const Row row = naming.row();
                const std::optional<Uuid> child = uuidInValue(row.value("target"));
                if (!child || !children.contains(*child)) continue;
                builtOn = db.scalarInteger(
                              "SELECT EXISTS(SELECT 1 FROM action WHERE tbl = ? AND target = ? "
                              "AND op = 'insert')",
                              {std::string(tableName(link.child)), columnValue(*child)}) != 0;
            }
            naming.reset();
            if (!builtOn) builtOn = heldWorkNames(db, link, spellings, forgotten);
        }
        if (builtOn) touched.known.insert(made);
    }
}

// Whether a receipt's "machine:seq" id names `machine` (upper case) above `cut`.
bool namesAbove(std::string_view id, std::string_view machine, std::int64_t cut) {
    const std::size_t colon = id.rfind(':');
    if (colon == std::string_view::npos) return false;
    std::int64_t seq = 0;
    const char* end = id.data() + id.size();
    const auto [at, error] = std::from_chars(id.data() + colon + 1, end, seq);
    return error == std::errc() && at == end && seq > cut &&
           upperKey(std::string(id.substr(0, colon))) == machine;
}

}  // namespace

Forgotten forgetTail(Database& db, const Forgotten& previous, std::string_view ownKey,
                     std::size_t appliedFrom, Receipt& receipt, KeepSet& touched, Instant now,
                     std::vector<CutForget>* cutForgets) {
    Forgotten current = forgottenSeqs(db);
    std::vector<std::pair<std::string, std::int64_t>> fresh;
    for (const auto& [key, seq] : current) {
        auto before = previous.find(key);
        if (before == previous.end() || before->second != seq) fresh.emplace_back(key, seq);
    }
    if (fresh.empty()) return current;

    const MachineChain chain = readMachineChain(db, ownKey);
    std::vector<Change> changes;
    CutAbove cuts;
    std::int64_t earliestCut = std::numeric_limits<std::int64_t>::max();
    std::set<std::string> lostForgets;
    std::optional<Machines> machines;
    std::optional<std::vector<ParentLink>> links;
    Beneath beneath;
    for (const auto& [machine, forgottenSeq] : fresh) {
        std::int64_t cut = forgottenSeq;
        const bool ownKeyOfChain = listed(chain.keys, machine);
        if (ownKeyOfChain || listed(chain.stated, machine)) {
            if (ownKeyOfChain) receipt.forgottenHere = true;
            const std::int64_t owned = chain.ownedUpTo(machine);
            if (owned == std::numeric_limits<std::int64_t>::max()) continue;
            cut = std::max(forgottenSeq, owned);
        }

        std::vector<LoggedAction> removed;
        {
            Statement read =
                db.prepare("SELECT * FROM action WHERE UPPER(machine) = ? AND seq > ?");
            read.bind(1, machine).bind(2, cut);
            while (read.step()) removed.push_back(LoggedAction::fromRow(read.row()));
        }
        if (!removed.empty() && rejoinedUnderAnother(db, machine)) {
            // Read before any row settles again: the cut may take the links out.
            if (!machines) machines.emplace(db);
            for (const LoggedAction& action : removed) {
                if (auto target = forgetOfAnother(action, machine, *machines)) {
                    lostForgets.insert(*target);
                }
            }
        }
        std::vector<LoggedAction> inserts;
        for (const LoggedAction& action : removed) {
            changes.push_back(Change::of(action));
            if (action.op == "insert") inserts.push_back(action);
            if (cutForgets) {
                if (std::optional<CutForget> forget = forgetIn(action)) {
                    cutForgets->push_back(*forget);
                }
            }
        }
        readRecords(db, inserts, touched);
        if (!inserts.empty()) {
            if (!links) links = parentLinks(db);
            beneath.merge(rowsBeneath(db, inserts, *links));
        }

        Statement remove = db.prepare("DELETE FROM action WHERE UPPER(machine) = ? AND seq > ?");
        remove.bind(1, machine).bind(2, cut);
        remove.run();
        if (db.changes() > 0) {
            cuts.emplace_back(machine, cut);
            for (const LoggedAction& action : removed) {
                earliestCut = std::min(earliestCut, action.atWall);
            }
            std::vector<std::string>& applied = receipt.applied;
            const std::string& cutMachine = machine;
            const auto from = applied.begin() +
                              static_cast<std::ptrdiff_t>(std::min(appliedFrom, applied.size()));
            applied.erase(std::remove_if(from, applied.end(),
                                         [&](const std::string& id) {
                                             return namesAbove(id, cutMachine, cut);
                                         }),
                          applied.end());
        }
        Statement lower =
            db.prepare("UPDATE log_seen SET seq = MIN(seq, ?) WHERE UPPER(machine) = ?");
        lower.bind(1, cut).bind(2, machine);
        lower.run();
    }
    if (!beneath.empty()) keepWhatOthersBuiltOn(db, beneath, *links, current, touched);
    // An action that saw a cut one took over what that one had seen of other machines; with
    // it gone, the actions that knew of it may stand concurrent with others where they came
    // after them before, so their records settle again too.
    const std::vector<Change> knowing = changesOf(db, knewOfCuts(db, cuts, earliestCut));
    changes.insert(changes.end(), knowing.begin(), knowing.end());
    if (!changes.empty()) {
        receipt.replayed += whileReplaying(db, changes);
        receipt.rebuilt = true;
    }
    if (!lostForgets.empty()) forgetAgain(db, lostForgets, current, chain, now);
    return current;
}

}  // namespace quib::ActionSync

#include "sync/PathSyncStatus.hpp"

#include <algorithm>
#include <cctype>

#include <exception>
#include <functional>
#include <set>

#include "actionlog/ActionLog.hpp"
#include "actionlog/ActionSync.hpp"
#include "actionlog/AppDatabase.hpp"
#include "actionlog/Compaction.hpp"
#include "actionlog/MachineIdentity.hpp"
#include "actionlog/MachineService.hpp"
#include "database/Database.hpp"
#include "database/MachineChain.hpp"
#include "model/ColumnValue.hpp"
#include "support/Uuid.hpp"
#include "sync/ActionSyncHeld.hpp"
#include "sync/ActionSyncSnapshots.hpp"
#include "sync/FolderPath.hpp"
#include "sync/PathNames.hpp"
#include "sync/PathSyncIndex.hpp"
#include "sync/PathSyncKeys.hpp"
#include "sync/PathNames.hpp"
#include "sync/PathSyncOwnFiles.hpp"
#include "sync/RejoinStatus.hpp"

namespace quib {

namespace {

std::string lowerCased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// The key the status and the view read under: the key this database holds for this Mac.
// A read-only open binds no machine to its connection, so the connection's key serves only
// where the database holds none (an in-memory one: "memory").
std::string keyOf(AppDatabase& app) {
    if (std::optional<std::string> held = app.deviceKey()) return *held;
    return MachineIdentity::machineOf(app.writer());
}

// Per current key of this Mac (upper-cased), how far its own actions are known to be on the
// path; empty unless this Mac joined a path, since before that nothing of its own is owed.
std::map<std::string, std::int64_t> ownReach(Database& db, const std::string& key,
                                             const PathState& state, bool joined) {
    if (!joined || !state.pathId) return {};
    const PathSync::Keys keys = PathSync::readKeys(db, key);
    std::set<std::string> unverifiedKeys;
    for (const auto& [id, since] : state.unverified) unverifiedKeys.insert(PathSync::keyOfId(id));
    return PathSync::confirmedReach(keys, state.ownChecked, state.behind, unverifiedKeys);
}

// `reach` is asked only for an action that may wait on this Mac's own numbers: with nothing
// held, the own files' checks are never read.
void countInbox(Database& db,
                const std::function<const std::map<std::string, std::int64_t>&()>& reach,
                std::int64_t nowMs, PathSyncStatus& status) {
    const std::int64_t bound = nowMs + PathSyncStatus::dueWithinMs;
    for (const Row& row : db.query("SELECT machine, seq, atWall, version, seen FROM action_inbox "
                                   "ORDER BY machine, seq")) {
        const std::string machine = row.text("machine");
        const std::int64_t seq = row.integer("seq");
        const std::int64_t atWall = row.integer("atWall");
        if (row.integer("version") > 1) {
            ++status.waitingForNewerQuib;
            status.unreadable.push_back(machine + ":" + std::to_string(seq));
        } else if (atWall > bound) {
            ++status.waitingForTime;
        } else if (const auto& own = reach();
                   !own.empty() && ActionSync::seenBeyond(
                                       ActionSync::seen(row.optionalText("seen")), machine, own)) {
            ++status.waitingForOwnNumbers;
        }
    }
}

std::optional<Instant> joinedAtOf(Database& db) {
    const std::optional<Row> row = db.queryRow("SELECT joinedAt FROM log_join WHERE id = 1");
    if (!row) return std::nullopt;
    const std::string text = row->text("joinedAt");
    const std::optional<Instant> at = parseStoredInstant(text);
    if (!at) throw ColumnDecodeError("log_join", "joinedAt", "\"" + text + "\" is no stored time");
    return at;
}

// Whether the identity is the path `pathId` names, or a path started from it.
bool isOrCameFrom(const PathIdentity& identity, const std::string& pathId) {
    return identity.id == pathId ||
           std::find(identity.from.begin(), identity.from.end(), pathId) != identity.from.end();
}

// Whether the path state describes the folder the settings name now. A state last found at
// another folder says nothing of this one until a pass runs here: the pass starts afresh on
// a folder of another identity. A state that names no place is taken as it stands.
bool describesFolderSet(const SyncConfig& config, const PathState& state) {
    if (config.path != SyncConfig::Path::folder || !config.folder || !state.probed) return true;
    return FolderPath::probedAt(*state.probed, SyncConfig::normalFolder(*config.folder));
}

// The name a Mac's own held actions give it: the newest name the inbox holds for its device
// row, which arrives with the Mac's first actions and waits with them.
std::optional<std::string> heldName(Database& db, const std::string& machine) {
    const std::optional<Uuid> id = Uuid::parse(machine);
    if (!id) return std::nullopt;
    for (const Row& row : db.query("SELECT fields FROM action_inbox WHERE tbl = 'device' AND "
                                   "target = ? ORDER BY atWall DESC, atCount DESC",
                                   {columnValue(*id)})) {
        try {
            const std::map<std::string, DatabaseValue> fields =
                ActionLog::decodeFields(row.text("fields"));
            const auto name = fields.find("name");
            if (name == fields.end()) continue;
            if (const auto* text = std::get_if<std::string>(&name->second)) return *text;
        } catch (const std::exception&) {
        }
    }
    return std::nullopt;
}

// Named as the machines list names it, else as its own held actions do.
std::optional<std::string> clockName(Database& db, const MachineNameMap& names,
                                     const std::string& machine) {
    if (const auto name = names.find(canonicalMachineKey(machine)); name != names.end()) {
        return name->second;
    }
    return heldName(db, machine);
}

// Per machine key, canonical, the larger of its spellings' positions.
std::map<std::string, std::int64_t> heldByKey(Database& db) {
    std::map<std::string, std::int64_t> held;
    for (const auto& [machine, seq] : ActionSync::position(db)) {
        auto [at, added] = held.try_emplace(canonicalMachineKey(machine), seq);
        if (!added) at->second = std::max(at->second, seq);
    }
    return held;
}

// What the other Macs have seen of each machine but themselves, as their newest action in the
// log or the inbox states it: a Mac's seen clock only grows, so its newest action says the
// most. One look-up per machine, whatever the log's length.
std::map<std::string, std::int64_t> seenByOthers(Database& db, const std::set<std::string>& own) {
    std::map<std::string, std::int64_t> seen;
    if (!db.tableExists("log_seen")) return seen;
    const std::map<std::string, std::int64_t> forgotten = ActionSync::forgottenSeqs(db);
    const auto take = [&](const std::string& writer, const std::optional<std::string>& text) {
        std::optional<ActionSync::SeenMap> map;
        try {
            map = ActionSync::seen(text);
        } catch (const std::exception&) {
            return;  // a clock that does not read says nothing
        }
        if (!map) return;
        const std::string by = canonicalMachineKey(writer);
        for (const auto& [machine, seq] : *map) {
            const std::string of = canonicalMachineKey(machine);
            if (of == by || own.contains(of) || Compaction::isSnapshotKey(of) ||
                forgotten.contains(of)) {
                continue;
            }
            auto [at, added] = seen.try_emplace(of, seq);
            if (!added) at->second = std::max(at->second, seq);
        }
    };
    const auto others = [&](const std::string& machine) {
        const std::string key = canonicalMachineKey(machine);
        return !own.contains(key) && !Compaction::isSnapshotKey(key);
    };
    for (const Row& row : db.query("SELECT machine FROM log_seen")) {
        const std::string machine = row.text("machine");
        if (!others(machine)) continue;
        if (const auto newest = db.queryRow(
                "SELECT seen FROM action WHERE machine = ? ORDER BY seq DESC LIMIT 1", {machine})) {
            take(machine, newest->optionalText("seen"));
        }
    }
    for (const Row& row : db.query("SELECT DISTINCT machine FROM action_inbox")) {
        const std::string machine = row.text("machine");
        if (!others(machine)) continue;
        if (const auto newest = db.queryRow(
                "SELECT seen FROM action_inbox WHERE machine = ? ORDER BY seq DESC LIMIT 1",
                {machine})) {
            take(machine, newest->optionalText("seen"));
        }
    }
    return seen;
}

std::int64_t heldOf(const std::map<std::string, std::int64_t>& held, const std::string& key) {
    const auto found = held.find(key);
    return found == held.end() ? 0 : found->second;
}

// Per machine (canonical key), the highest seq the snapshots waiting here cover.
std::map<std::string, std::int64_t> foldedByHeldSnapshots(Database& db) {
    std::map<std::string, std::int64_t> folded;
    for (const Compaction::Head& head : ActionSync::waitingHeads(db)) {
        for (const auto& [machine, seq] : head.covers) {
            auto [at, added] = folded.try_emplace(canonicalMachineKey(machine), seq);
            if (!added) at->second = std::max(at->second, seq);
        }
    }
    return folded;
}

}  // namespace

std::vector<PathSyncStatus::ClockAhead> PathSyncStatus::namedClocks(
    Database& db, const std::map<std::string, std::int64_t>& aheadMs) {
    std::vector<ClockAhead> clocks;
    if (aheadMs.empty()) return clocks;
    const MachineNameMap names = MachineService::names(db, std::nullopt);
    for (const auto& [machine, ms] : aheadMs) {
        ClockAhead clock;
        clock.machine = machine;
        clock.name = clockName(db, names, machine);
        clock.aheadMs = ms;
        clocks.push_back(std::move(clock));
    }
    return clocks;
}

std::vector<PathSyncStatus::ClockAhead> PathSyncStatus::namedClocks(
    AppDatabase& app, const std::map<std::string, std::int64_t>& aheadMs) {
    if (aheadMs.empty()) return {};
    return app.read([&] { return namedClocks(app.writer(), aheadMs); });
}

PathSyncStatus PathSyncStatus::read(AppDatabase& app, const SyncConfig& config, Instant now) {
    const std::string key = keyOf(app);
    return app.read([&] { return read(app.writer(), key, config, now); });
}

PathSyncStatus PathSyncStatus::read(Database& db, const std::string& key, const SyncConfig& config,
                                    Instant now) {
    PathSyncStatus status;
    status.config = config;
    status.names = MachineService::names(db, std::nullopt);
    status.state = PathState::read(db);
    status.joined = PathState::joined(db);
    const bool here = describesFolderSet(config, status.state);
    if (!here) {
        // Nothing was joined, skipped or sent there yet; a failure of the last pass stays
        // in sight, since it may be this folder's.
        PathState fresh;
        if (status.state.lastError) {
            fresh.lastError = status.state.lastError;
            fresh.lastRunAt = status.state.lastRunAt;
        }
        status.state = std::move(fresh);
        status.joined = false;
    }

    std::optional<std::map<std::string, std::int64_t>> reach;
    const auto reachOnce = [&]() -> const std::map<std::string, std::int64_t>& {
        if (!reach) reach = ownReach(db, key, status.state, status.joined);
        return *reach;
    };
    countInbox(db, reachOnce, now.time_since_epoch().count(), status);

    for (const Row& row : db.query("SELECT machine, aheadMs, atWall FROM log_clock ORDER BY "
                                   "machine")) {
        ClockAhead clock;
        clock.machine = row.text("machine");
        clock.name = clockName(db, status.names, clock.machine);
        clock.aheadMs = row.integer("aheadMs");
        clock.atWall = row.integer("atWall");
        status.clockAhead.push_back(std::move(clock));
    }
    for (const Row& row : db.query("SELECT machine, seq FROM log_refused ORDER BY machine")) {
        status.refused.push_back({row.text("machine"), row.integer("seq")});
    }
    if (here) status.joinedAt = joinedAtOf(db);
    if (!status.joined && Skipped::anyStopsAJoin(status.state.skipped)) {
        const MachineChain chain = readMachineChain(db, key);
        for (const Skipped& file : status.state.skipped) {
            if (file.stopsAJoin() && !PathSync::holdsTheJoin(file, chain)) {
                status.ownUnreadable.insert(file.id());
            }
        }
    }
    status.waiting = db.scalarInteger("SELECT COUNT(*) FROM action_inbox");
    status.stampsAheadMs = ActionSync::stampsAhead(db, now);
    // What this Mac holds of each Mac, and what the others saw: only a status that tells
    // sync going on says what is missing.
    if (config.enabled && here) {
        const MachineChain chain = readMachineChain(db, key);
        for (const std::string& own : chain.keys) status.ownKeys.insert(canonicalMachineKey(own));
        for (const std::string& own : chain.stated) {
            status.ownKeys.insert(canonicalMachineKey(own));
        }
        status.ownKeys.insert(canonicalMachineKey(key));
        status.held = heldByKey(db);
        if (status.joined) status.seenOf = seenByOthers(db, status.ownKeys);
        const bool lacking = std::any_of(
            status.seenOf.begin(), status.seenOf.end(),
            [&](const auto& seen) { return seen.second > heldOf(status.held, seen.first); });
        if (lacking) status.foldedTo = foldedByHeldSnapshots(db);
    }
    status.needsRejoin = Rejoin::status(db, key, now, nullptr);
    if (status.needsRejoin == Rejoin::Reason::forgotten) {
        status.forgottenBy = Rejoin::forgottenOn(db, key);
    }
    return status;
}

std::vector<Skipped> PathSyncStatus::holdingTheJoin() const {
    std::vector<Skipped> holding;
    for (const Skipped& file : state.skipped) {
        if (file.stopsAJoin() && !ownUnreadable.contains(file.id())) holding.push_back(file);
    }
    return holding;
}

std::optional<PathSync::WaitReason> PathSyncStatus::waitingToJoin() const {
    if (!config.isReady() || joined || !state.lastRunAt) return std::nullopt;
    if (!holdingTheJoin().empty()) return PathSync::WaitReason::unreadable;
    if (state.emptySeenAt) return PathSync::WaitReason::confirming;
    if (state.lastError) return std::nullopt;
    return PathSync::WaitReason::snapshot;
}

PathSyncStatus::FolderView PathSyncStatus::view(Database& db, const Fetched& fetched,
                                                const ActionSync::Position& lacking,
                                                const std::string& key) {
    FolderView view;
    for (const std::string& id : fetched.chain.listed()) {
        if (!fetched.chain.batches().contains(id)) view.offChain.push_back(id);
    }
    std::sort(view.offChain.begin(), view.offChain.end());
    for (const std::string& machine : fetched.keys) view.keys.insert(canonicalMachineKey(machine));
    if (!fetched.unclaimed.empty() || !fetched.oldClaims.empty()) {
        // A batch off the chain whose first seq this Mac lacks holds back all of its Mac's
        // work from there: no reader goes past it. This Mac's own are its own passes' to mend.
        const PathSync::Keys keys = PathSync::readKeys(db, key);
        std::set<std::string> mine;
        for (const std::string& own : keys.chain) mine.insert(canonicalMachineKey(own));
        const std::map<std::string, std::int64_t> held = heldByKey(db);
        for (const PathUnclaimed& batch : fetched.unclaimed) {
            const std::string machine = canonicalMachineKey(batch.key);
            if (mine.contains(machine) || batch.first <= heldOf(held, machine)) continue;
            if (!view.unclaimed.empty() &&
                canonicalMachineKey(view.unclaimed.back().key) == machine) {
                continue;  // the lowest of each machine comes first
            }
            view.unclaimed.push_back(batch);
        }
        for (const PathOldClaim& claim : fetched.oldClaims) {
            if (!mine.contains(canonicalMachineKey(claim.key))) view.oldClaims.push_back(claim);
        }
    }

    const MachineNameMap names = MachineService::names(db, key);
    // Every held snapshot counts, however far ahead its maker's clock runs.
    for (const ActionSync::WaitingSnapshot& held : ActionSync::heldSnapshots(db, Instant::max())) {
        if (!fetched.chain.contradicts(held.head)) continue;
        const auto name = names.find(canonicalMachineKey(held.head.maker));
        view.waitingOnNames.push_back(name != names.end() ? name->second
                                                          : held.head.maker.substr(0, 8));
    }
    for (const Skipped& file : fetched.skipped) {
        if (file.why == Skipped::Why::dataless) view.placeholders.insert(file.id());
    }
    view.toSend = toSend(db, key, lacking);
    return view;
}

std::string_view PathSyncStatus::Gap::rawValue(Cause cause) {
    switch (cause) {
        case Cause::skippedFile:
            return "skippedFile";
        case Cause::renamedFolder:
            return "renamedFolder";
        case Cause::unclaimedBatch:
            return "unclaimedBatch";
        case Cause::folded:
            return "folded";
        case Cause::folderLeftOut:
            return "folderLeftOut";
        case Cause::notDelivered:
            return "notDelivered";
        case Cause::unknown:
            break;
    }
    return "unknown";
}

std::vector<PathSyncStatus::Gap> PathSyncStatus::gaps(const PathSyncStatus& status,
                                                      const std::optional<FolderView>& view) {
    std::map<std::string, Gap> found;
    const auto note = [&](const std::string& machine, Gap::Cause cause) {
        const std::string key = canonicalMachineKey(machine);
        if (status.ownKeys.contains(key) || Compaction::isSnapshotKey(key)) return;
        auto [at, added] = found.try_emplace(key, Gap{key, heldOf(status.held, key) + 1,
                                                      std::nullopt, cause});
        // What stands on the path tells more than what is missing from it.
        if (!added && at->second.cause > cause) at->second.cause = cause;
    };
    const auto beyondHeld = [&](const std::string& machine, std::optional<std::int64_t> first) {
        return first && *first > heldOf(status.held, canonicalMachineKey(machine));
    };
    for (const Skipped& file : status.state.skipped) {
        if (file.isRenamedKeyFolder()) {
            note(*file.writer, Gap::Cause::renamedFolder);
        } else if (file.key && file.why != Skipped::Why::conflictCopy &&
                   file.why != Skipped::Why::foreign && beyondHeld(*file.key, file.first)) {
            note(*file.key, Gap::Cause::skippedFile);
        }
    }
    if (view) {
        for (const PathUnclaimed& batch : view->unclaimed) {
            note(batch.key, Gap::Cause::unclaimedBatch);
        }
    }
    for (const auto& [machine, seq] : status.seenOf) {
        if (seq <= heldOf(status.held, machine)) continue;
        Gap::Cause cause = Gap::Cause::unknown;
        if (view) cause = view->keys.contains(machine) ? Gap::Cause::notDelivered
                                                       : Gap::Cause::folderLeftOut;
        note(machine, cause);
        if (const auto at = found.find(machine); at != found.end()) at->second.seenTo = seq;
    }
    std::vector<Gap> all;
    for (auto& [key, gap] : found) {
        // Work a held snapshot folded is no file the sync client owes this copy: what a file
        // on the path tells is still told with that file.
        const bool untold = gap.cause == Gap::Cause::folderLeftOut ||
                            gap.cause == Gap::Cause::notDelivered ||
                            gap.cause == Gap::Cause::unknown;
        if (untold && gap.from <= heldOf(status.foldedTo, key)) gap.cause = Gap::Cause::folded;
        all.push_back(std::move(gap));
    }
    return all;
}

std::int64_t PathSyncStatus::toSend(Database& db, const std::string& key,
                                    const ActionSync::Position& lacking) {
    if (db.scalarInteger("SELECT EXISTS(SELECT 1 FROM log_join)") == 0) return 0;
    const PathSync::Keys keys = PathSync::readKeys(db, key);
    // The path states keys in canonical form; actions stored under a lower-case spelling
    // are held by the path all the same.
    ActionSync::Position held = lacking;
    for (const auto& [machine, seq] : lacking) held.emplace(lowerCased(machine), seq);
    return ActionSync::sendingCount(db, held, keys.own);
}

std::int64_t PathSyncStatus::toSendBySentFiles(Database& db, const std::string& key,
                                               const PathState& stored) {
    if (db.scalarInteger("SELECT EXISTS(SELECT 1 FROM log_join)") == 0) return 0;
    const PathSync::Keys keys = PathSync::readKeys(db, key);
    std::map<std::string, std::vector<std::pair<std::int64_t, std::int64_t>>> ranges;
    for (const auto& [id, stamp] : stored.ownChecked) {
        (void)stamp;
        if (const std::optional<BatchName> name = parseBatchName(PathSync::nameOfId(id))) {
            ranges[PathSync::keyOfId(id)].emplace_back(name->first, name->last);
        }
    }
    // A key's batches hold its actions from the snapshot's cover on, without a gap.
    ActionSync::Position holds;
    for (const auto& [machine, limit] : keys.own) {
        (void)limit;
        const std::string canonical = canonicalMachineKey(machine);
        std::int64_t reach = PathSync::coveredSeq(keys, canonical);
        if (auto found = ranges.find(canonical); found != ranges.end()) {
            std::sort(found->second.begin(), found->second.end());
            for (const auto& [first, last] : found->second) {
                if (first > reach + 1) break;
                reach = std::max(reach, last);
            }
        }
        holds[canonical] = reach;
    }
    return toSend(db, key, holds);
}

std::optional<PathSyncStatus::FolderView> PathSyncStatus::folderView(AppDatabase& app,
                                                                     ActionPath& path) {
    PathState stored;
    try {
        stored = app.read([&] { return PathState::read(app.writer()); });
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return folderView(app, path, stored);
}

std::optional<PathSyncStatus::FolderView> PathSyncStatus::folderView(AppDatabase& app,
                                                                     ActionPath& path,
                                                                     const PathState& stored) {
    // One run, so that the path lists the folder once and keeps what it opened; ended on
    // every way out.
    struct Run {
        explicit Run(ActionPath& run) : path(run) { path.beginRun(); }
        ~Run() { path.endRun(); }
        Run(const Run&) = delete;
        Run& operator=(const Run&) = delete;
        ActionPath& path;
    };
    try {
        Database& db = app.writer();
        const ActionSync::Position held = app.read([&] { return ActionSync::position(db); });
        path.resume(
            stored.token, stored.pathIndex,
            [&app, &db] { return app.read([&] { return PathSync::readPathIndex(db); }); },
            [&app, &db] { return app.read([&] { return PathSync::readIndexAnswers(db); }); });
        const std::optional<PathIdentity> found = path.recognise();
        const std::string key = keyOf(app);
        if (found && stored.pathId && !isOrCameFrom(*found, *stored.pathId)) {
            // Another Quib folder stands where the joined one was: what it holds says
            // nothing of what this Mac still owes the folder it joined.
            return app.read([&] {
                FolderView view;
                view.toSend = toSendBySentFiles(db, key, stored);
                return view;
            });
        }
        const Run run(path);
        const Fetched fetched = path.fetch(held);
        return app.read([&] { return view(db, fetched, fetched.position, key); });
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::int64_t> PathSyncStatus::toSend(AppDatabase& app, ActionPath& path) {
    try {
        const ActionSync::Position holds = path.position();
        const std::string key = keyOf(app);
        return app.read([&] { return toSend(app.writer(), key, holds); });
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::int64_t> PathSyncStatus::toSendBlocking(AppDatabase& app, ActionPath& path) {
    return toSend(app, path);
}

std::optional<PathSyncStatus::FolderView> PathSyncStatus::folderView(
    AppDatabase& app, ActionPath& path, const std::optional<Fetched>& fetched) {
    if (!fetched) return std::nullopt;
    ActionSync::Position lacking;
    try {
        lacking = path.position();
    } catch (...) {
        lacking = fetched->position;
    }
    try {
        const std::string key = keyOf(app);
        return app.read([&] { return view(app.writer(), *fetched, lacking, key); });
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace quib

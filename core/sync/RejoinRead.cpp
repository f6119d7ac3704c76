#include "sync/RejoinRead.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "actionlog/ActionLog.hpp"
#include "actionlog/ActionScope.hpp"
#include "actionlog/ActionSyncPosition.hpp"
#include "actionlog/ActionSyncRecords.hpp"
#include "actionlog/Compaction.hpp"
#include "actionlog/SettleRecords.hpp"
#include "database/Database.hpp"
#include "database/Row.hpp"
#include "support/NumberText.hpp"
#include "sync/PathNames.hpp"
#include "sync/PathSyncOwnFiles.hpp"
#include "sync/PathSyncReads.hpp"
#include "sync/PathSyncSnapshots.hpp"
#include "sync/RejoinStatus.hpp"
#include "sync/RejoinValues.hpp"

namespace quib::Rejoin {

namespace {

constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max();

std::int64_t minusOne(std::int64_t value) {
    return value == std::numeric_limits<std::int64_t>::min() ? value : value - 1;
}

std::string upperAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

// The largest value of the entries whose key is `key` in canonical form; none without one.
std::optional<std::int64_t> entryOf(const std::map<std::string, std::int64_t>& map,
                                    std::string_view key) {
    const std::string wanted = canonicalMachineKey(key);
    std::optional<std::int64_t> found;
    for (const auto& [name, value] : map) {
        if (canonicalMachineKey(name) != wanted) continue;
        found = found ? std::max(*found, value) : value;
    }
    return found;
}

// Each chain key once: keys first, then the stated ones, as the chain writes them.
std::vector<std::string> chainTexts(const MachineChain& chain) {
    std::vector<std::string> texts;
    std::set<std::string> met;
    for (const auto* list : {&chain.keys, &chain.stated}) {
        for (const std::string& key : *list) {
            if (met.insert(key).second) texts.push_back(key);
        }
    }
    return texts;
}

std::map<std::string, Device> readDevices(Database& db) {
    std::map<std::string, Device> devices;
    for (const Row& row : db.query("SELECT id FROM device ORDER BY id")) {
        const Uuid id = row.uuid("id");
        if (std::optional<Device> device = fetchDevice(db, id)) {
            devices.insert_or_assign(id.text(), std::move(*device));
        }
    }
    return devices;
}

// The forgets held back here, by the machine each forgets: a forget that a rejoin writes for
// one of its keys must not name more than one of these. A writer forgotten below its forget
// is left out: the receive refuses that forget.
std::map<std::string, std::int64_t> readHeldForgets(Database& db,
                                                    const std::map<std::string, Device>& devices) {
    std::map<std::string, std::int64_t> held;
    for (const Row& row : db.query("SELECT machine, seq, target, fields FROM action_inbox WHERE "
                                   "tbl = 'device' AND op <> 'delete'")) {
        std::optional<Settle::Fields> fields = Settle::fieldTexts(row.text("fields"));
        if (!fields) continue;
        auto text = fields->find("forgottenSeq");
        if (text == fields->end()) continue;
        const std::optional<std::int64_t> parsed = parseWholeNumber(text->second);
        if (!parsed) continue;
        const std::int64_t seq = *parsed;
        if (auto writer = devices.find(canonicalMachineKey(row.text("machine")));
            writer != devices.end() && writer->second.forgottenSeq &&
            *writer->second.forgottenSeq < row.integer("seq")) {
            continue;
        }
        const std::string target = row.uuid("target").text();
        auto [at, added] = held.try_emplace(target, seq);
        if (!added) at->second = std::min(at->second, seq);
    }
    return held;
}

std::map<std::string, std::int64_t> readSeen(Database& db) {
    std::map<std::string, std::int64_t> seen;
    for (const Row& row : db.query("SELECT machine, seq FROM log_seen")) {
        seen.insert_or_assign(canonicalMachineKey(row.text("machine")), row.integer("seq"));
    }
    return seen;
}

// Whether the fold this Mac made reached where the path parts ways with one of its keys.
bool foldReachedParting(const Read& read) {
    if (!read.held) return false;
    const std::string maker = canonicalMachineKey(read.held->maker);
    const auto& chain = read.chain;
    const bool ours =
        std::find(chain.keys.begin(), chain.keys.end(), maker) != chain.keys.end() ||
        std::find(chain.stated.begin(), chain.stated.end(), maker) != chain.stated.end();
    if (!ours) return false;
    return std::any_of(read.behind.begin(), read.behind.end(), [&](const auto& entry) {
        return entry.second.from <= covered(*read.held, entry.first);
    });
}

// How far the log, the written-back actions and the taken snapshot reach per machine.
void recount(Read& read) {
    std::map<std::string, std::int64_t> counts;
    auto raise = [&](const std::string& machine, std::int64_t seq) {
        auto [at, added] = counts.try_emplace(machine, seq);
        if (!added) at->second = std::max(at->second, seq);
    };
    if (read.taken) {
        for (const auto& [machine, seq] : read.taken->head.covers) {
            raise(canonicalMachineKey(machine), seq);
        }
    }
    for (const auto* list : {&read.log, &read.chainMode->writeBack}) {
        for (const LoggedAction& action : *list) {
            if (Compaction::isSnapshotKey(action.machine)) continue;
            // A missing count counts as 0: only a larger seq raises it.
            raise(canonicalMachineKey(action.machine), std::max<std::int64_t>(action.seq, 0));
        }
    }
    for (const std::string& key : chainTexts(read.chain)) {
        auto count = counts.find(key);
        read.last.insert_or_assign(key, count == counts.end() ? 0 : count->second);
    }
    for (auto& [machine, seq] : read.seen) {
        auto count = counts.find(machine);
        seq = std::min(seq, count == counts.end() ? std::int64_t{0} : count->second);
    }
    read.seen = positiveOnly(read.seen);
}

std::int64_t endsCountOf(const Read& read, const Fetched& fetched, const Uuid& current) {
    const std::string& key = read.chain.keys.back();
    std::int64_t reach = 0;
    if (std::optional<std::int64_t> position = entryOf(fetched.position, key)) {
        reach = *position;
    } else if (fetched.snapshot) {
        reach = covered(*fetched.snapshot, key);
    }
    std::int64_t forgotAt = largest;
    bool forgetLogged = false;
    for (const LoggedAction& action : read.log) {
        if (action.table != "device" || action.kind != "machine.forget") continue;
        if (action.target != current) continue;
        forgotAt = forgetLogged ? std::min(forgotAt, action.atWall) : action.atWall;
        forgetLogged = true;
    }
    if (!forgetLogged) {
        const Device& device = read.devices.at(current.text());
        if (device.forgottenAt) forgotAt = device.forgottenAt->time_since_epoch().count();
    }
    std::int64_t firstAfter = largest;
    const std::string canonical = canonicalMachineKey(key);
    for (const LoggedAction& action : read.log) {
        if (action.atWall > forgotAt && canonicalMachineKey(action.machine) == canonical) {
            firstAfter = action.seq;
            break;
        }
    }
    return std::max<std::int64_t>(0, std::min(reach, minusOne(firstAfter)));
}

// This Mac's own actions on the folder from where the path parts from its log on. Once
// the rejoin forgets the key at what the others reached, no pass sends them again (this
// Mac answers only for what it kept, the others never for its keys), so a path made anew
// would never bring them back; the log must hold them before then.
std::vector<LoggedAction> ownTailOf(const Read& read, const Fetched& fetched) {
    std::set<std::string> own;
    for (const auto* list : {&read.chain.keys, &read.chain.stated}) {
        for (const std::string& key : *list) own.insert(canonicalMachineKey(key));
    }
    // Where the path parts from each own key; two spellings of one keep the earlier.
    std::map<std::string, std::int64_t> froms;
    for (const auto& [machine, mark] : read.behind) {
        const std::string key = canonicalMachineKey(machine);
        if (!own.contains(key)) continue;
        auto [at, added] = froms.try_emplace(key, mark.from);
        if (!added) at->second = std::min(at->second, mark.from);
    }
    if (froms.empty()) return {};
    // A snapshot stands for what it covers: those actions never enter the log one by one.
    // The log's own newest snapshot counts too: a fold here took its actions out of the log,
    // though the path may not hold that snapshot, and written back beside it they would
    // replay a second time over its rows.
    auto coverOf = [&](const std::string& key) {
        std::int64_t cover = 0;
        if (fetched.snapshot) cover = covered(*fetched.snapshot, key);
        if (read.taken) cover = std::max(cover, covered(read.taken->head, key));
        if (read.held) cover = std::max(cover, covered(*read.held, key));
        return cover;
    };
    std::set<std::pair<std::string, std::int64_t>> taken;
    for (const LoggedAction& action : read.log) {
        std::string machine = canonicalMachineKey(action.machine);
        auto from = froms.find(machine);
        if (from != froms.end() && action.seq < from->second) {
            taken.emplace(std::move(machine), action.seq);
        }
    }
    std::vector<LoggedAction> tail;
    for (const FetchedBatch& batch : fetched.batches) {
        if (Compaction::isSnapshotKey(batch.key)) continue;
        for (const ActionSync::Wire& wire : batch.batch.wires) {
            std::string machine = canonicalMachineKey(wire.machine);
            if (!froms.contains(machine)) continue;
            if (wire.seq <= std::max<std::int64_t>(coverOf(machine), 0)) continue;
            // Held below the parting, or met in an earlier batch already.
            if (!taken.emplace(std::move(machine), wire.seq).second) continue;
            tail.push_back(wire.loggedAction());
        }
    }
    std::stable_sort(tail.begin(), tail.end(), [](const LoggedAction& a, const LoggedAction& b) {
        return ActionSync::logOrderLess(a, b);
    });
    return tail;
}

// Lowers each behind mark to the first number below it whose action the folder's own batches
// tell otherwise than the log, past what a snapshot covers. A pass marks where its own chain
// showed the parting, and a claim it could not read stops that chain: the batches past it wait
// for a later pass, while the rejoin may come first, on a folder where the claim reads again.
// Kept below the mark, those numbers would stand in two versions for good, the folder's on the
// other Macs and the log's here.
void lowerToTheFolder(std::map<std::string, PathState::Behind>& behind,
                      const std::vector<LoggedAction>& log, const Fetched& fetched,
                      const std::optional<Compaction::Head>& held) {
    for (auto& [machine, mark] : behind) {
        const std::string key = canonicalMachineKey(machine);
        std::int64_t cover = fetched.snapshot ? covered(*fetched.snapshot, key) : 0;
        if (held) cover = std::max(cover, covered(*held, key));
        if (mark.from - 1 <= cover) continue;
        std::map<std::int64_t, const LoggedAction*> logged;
        for (const LoggedAction& action : log) {
            if (action.seq > cover && action.seq < mark.from &&
                canonicalMachineKey(action.machine) == key) {
                logged.emplace(action.seq, &action);
            }
        }
        if (logged.empty()) continue;
        std::int64_t from = mark.from;
        fetched.forEachWire([&](std::size_t batch, const ActionSync::Wire& wire) {
            if (wire.seq >= from || Compaction::isSnapshotKey(fetched.batches.at(batch).key) ||
                canonicalMachineKey(wire.machine) != key) {
                return;
            }
            const auto found = logged.find(wire.seq);
            if (found == logged.end()) return;
            if (!PathSync::sameAction(*found->second, wire)) from = wire.seq;
        });
        PathSync::markBehind(behind, machine, from);
    }
}

// The first of the path's versions of `machine` from `from` on whose clock names numbers of
// a forgotten machine that neither the path, its snapshot nor this log (`reached`, per
// upper-case key) holds, up to where the machine is forgotten. Such numbers went with a
// copy put back and a path made anew: no Mac can send them any more, so every Mac would
// hold that version, and each one after it, for good.
std::optional<std::int64_t> firstUnmet(const Read& read, const Fetched& fetched,
                                       const std::string& machine, std::int64_t from,
                                       const std::map<std::string, std::int64_t>& reached) {
    const std::int64_t cover = fetched.snapshot ? covered(*fetched.snapshot, machine) : 0;
    auto held = [&](const std::string& other) {
        std::int64_t have = entryOf(fetched.position, other).value_or(0);
        if (auto r = reached.find(upperAscii(other)); r != reached.end()) {
            have = std::max(have, r->second);
        }
        if (fetched.snapshot) have = std::max(have, covered(*fetched.snapshot, other));
        return have;
    };
    std::optional<std::int64_t> first;
    for (const FetchedBatch& batch : fetched.batches) {
        if (Compaction::isSnapshotKey(batch.key)) continue;
        for (const ActionSync::Wire& wire : batch.batch.wires) {
            if (canonicalMachineKey(wire.machine) != machine || !wire.seen) continue;
            if (wire.seq < from || wire.seq <= cover || (first && *first <= wire.seq)) continue;
            for (const auto& [key, need] : *wire.seen) {
                const std::string other = canonicalMachineKey(key);
                if (other == machine) continue;
                const auto device = read.devices.find(other);
                if (device == read.devices.end() || !device->second.forgottenSeq) continue;
                if (std::min(need, *device->second.forgottenSeq) > held(other)) {
                    first = wire.seq;
                    break;
                }
            }
        }
    }
    return first;
}

// The first batch of `machine` the path lists past a gap in its numbers that opens above
// `reach` (what the path and this log hold of it without one), when there is one. The
// numbers in the gap went with a batch cut short or moved aside and a copy put back: no Mac
// can ever apply that batch, or those after it, yet one that read it holds it for good
// while the key stays open. Every listed batch counts as filling its numbers, readable or
// not yet downloaded, and so does the batch a claim names, which may still come: only a
// gap nothing on the path can fill cuts the key.
std::optional<std::int64_t> firstListedPastAGap(const Fetched& fetched, const std::string& machine,
                                                std::int64_t reach) {
    struct Range {
        std::int64_t first;
        std::int64_t last;
        bool listed;  // a batch a Mac may have read; a claim's only fills
    };
    std::vector<Range> ranges;
    const auto add = [&](std::string_view key, std::string_view name, bool listed) {
        if (canonicalMachineKey(std::string(key)) != machine) return;
        if (const std::optional<BatchName> batch = parseBatchName(name)) {
            ranges.push_back({batch->first, batch->last, listed});
        }
    };
    for (const std::string& id : fetched.chain.listed()) {
        const std::size_t slash = id.find('/');
        if (slash != std::string::npos) {
            add(std::string_view(id).substr(0, slash), std::string_view(id).substr(slash + 1),
                true);
        }
    }
    for (const auto& [claim, batch] : fetched.chain.claims()) {
        add(std::string_view(claim).substr(0, claim.find('/')), batch, false);
    }
    std::sort(ranges.begin(), ranges.end(),
              [](const Range& a, const Range& b) { return a.first < b.first; });
    bool gap = false;
    for (const Range& range : ranges) {
        if (range.last <= reach) continue;
        if (!gap && range.first - 1 > reach) gap = true;
        if (gap) {
            if (range.listed) return range.first;
            continue;
        }
        reach = range.last;
    }
    return std::nullopt;
}

Instant shiftedBy(Instant now, double skewSeconds) {
    if (skewSeconds == 0 || !std::isfinite(skewSeconds)) return now;
    // A skew is seconds to hours; clamped so that no stored setting can overflow the clock.
    const double ms = std::clamp(std::floor(skewSeconds * 1000), -1e15, 1e15);
    return now + std::chrono::milliseconds(static_cast<std::int64_t>(ms));
}

}  // namespace

std::map<std::string, std::int64_t> positiveOnly(const std::map<std::string, std::int64_t>& map) {
    std::map<std::string, std::int64_t> kept;
    for (const auto& [key, value] : map) {
        if (value >= 1) kept.emplace_hint(kept.end(), key, value);
    }
    return kept;
}

std::optional<Read> readState(Database& db, std::string_view key, Instant now,
                              const std::optional<Fetched>& fetched, double skew) {
    if (std::optional<std::string> refusal = unverifiedFailure(db, key, now)) {
        throw Failed(*refusal);
    }
    std::optional<Reason> reason = status(db, std::string(key), now, nullptr);
    if (!reason) {
        // The log says nothing of what the folder holds beyond this Mac's last pass.
        if (fetched && folderHoldsUnread(db, key, *fetched)) {
            throw Failed(std::string(syncFirstRefusal));
        }
        return std::nullopt;
    }
    // A batch of this Mac's that the folder holds damaged, which no pass has looked at yet:
    // what the other Macs hold of its key cannot be told until one has, and a rejoin now
    // would leave them holding actions that the Macs who never read the batch cannot get.
    if (fetched && !damagedOnFolder(db, key, fetched->skipped).empty()) {
        throw Failed(std::string(unverifiedRefusal));
    }

    Read read;
    read.reason = *reason;
    read.chain = readMachineChain(db, canonicalMachineKey(key));
    read.devices = readDevices(db);
    read.heldForgets = readHeldForgets(db, read.devices);

    // Per machine spelling, then per key letter case ignored: one pass over the position.
    std::map<std::string, std::int64_t> reached;
    for (const auto& [machine, seq] : ActionSync::position(db)) {
        auto [at, added] = reached.try_emplace(upperAscii(machine), seq);
        if (!added) at->second = std::max(at->second, seq);
    }
    for (const std::string& chainKey : chainTexts(read.chain)) {
        auto found = reached.find(upperAscii(chainKey));
        read.last.insert_or_assign(chainKey, found == reached.end() ? 0 : found->second);
    }

    read.seen = readSeen(db);
    read.log = ActionLog::actions(db, std::nullopt, std::nullopt);
    read.held = Compaction::latestHead(db);
    read.taken = ActionSync::waitingSnapshot(db, now);

    std::map<std::string, PathState::Behind> marks = PathState::readBehind(db);
    if (!marks.empty()) read.behind = behindOf(marks, keysStated(db, read.chain.keys));
    if (fetched) lowerToTheFolder(read.behind, read.log, *fetched, read.held);

    if (foldReachedParting(read)) {
        if (!fetched) throw Failed(std::string(folderNeeded));
        std::optional<ChainRead> chainRead =
            readChainMode(db, *fetched, *read.held, read.log, read.chain.keys, read.chain.stated,
                          read.behind, now);
        if (chainRead) {
            read.taken = std::move(chainRead->taken);
            read.chainMode = std::move(chainRead->mode);
            recount(read);
        }
    }

    if (read.reason == Reason::forgotten) {
        std::optional<Uuid> current = Uuid::parse(read.chain.keys.back());
        if (current) {
            auto device = read.devices.find(current->text());
            if (device != read.devices.end() && device->second.forgottenSeq == ends) {
                if (!fetched) throw Failed(std::string(folderNeededForReach));
                read.endsCount = endsCountOf(read, *fetched, *current);
            }
        }
    }

    for (const auto& [machine, mark] : read.behind) {
        if (mark.lost || !fetched) continue;
        const std::int64_t position = entryOf(fetched->position, machine).value_or(0);
        const std::int64_t snapshot = fetched->snapshot ? covered(*fetched->snapshot, machine) : 0;
        const std::string canonical = canonicalMachineKey(machine);
        std::int64_t& reach = read.pathReach[canonical];
        reach = std::max(reach, std::max(position, snapshot));
        // A chain mode brings the folder's versions back with its fold; the cut below a
        // version no Mac can apply is for the own tail alone.
        if (read.chainMode) continue;
        std::optional<std::int64_t> unmet = firstUnmet(read, *fetched, canonical, mark.from, reached);
        // The log holds the key below the parting, and the rejoin keeps that much of it.
        if (std::optional<std::int64_t> beyond = firstListedPastAGap(
                *fetched, canonical, std::max({position, snapshot, mark.from - 1}))) {
            unmet = unmet ? std::min(*unmet, *beyond) : *beyond;
        }
        if (unmet) {
            auto [at, added] = read.pathUnmet.try_emplace(canonical, *unmet);
            if (!added) at->second = std::min(at->second, *unmet);
        }
    }
    for (const auto& [machine, unmet] : read.pathUnmet) {
        std::int64_t& reach = read.pathReach[machine];
        reach = std::min(reach, unmet - 1);
    }
    for (const auto& [machine, mark] : read.behind) {
        if (!mark.lost) continue;
        if (!fetched) throw Failed(std::string(folderNeededForReach));
        const std::int64_t position = entryOf(fetched->position, machine).value_or(0);
        const std::int64_t snapshot = fetched->snapshot ? covered(*fetched->snapshot, machine) : 0;
        std::int64_t& reach = read.lostReach[canonicalMachineKey(machine)];
        // Only what the path holds counts as held. The other Macs' clocks tell how far they
        // had the key, never which version of those numbers: a merging join gives this Mac's
        // numbers out again from the path's end, so a log put back to a copy from before it
        // holds other actions under numbers the others' clocks name. Taken as held, those
        // would stay on the others for good, and this Mac could never get them.
        reach = std::max(reach, std::max(position, snapshot));
        // Where their clocks show an own action below that written again after they had
        // seen its number, what the path holds past it is this Mac's second version and what
        // they hold may be the first: they keep the key only below it, and the rest comes
        // again under the new key. Those clocks are asked on the path too: this Mac may have
        // held such actions back and then refused them, having forgotten their Mac since,
        // while that Mac still holds the first version.
        if (reach > 0) {
            const std::optional<std::int64_t> rewritten = PathSync::rewrittenFrom(
                db, canonicalMachineKey(machine), keysStated(db, read.chain.keys), *fetched);
            if (rewritten && *rewritten - 1 < reach) {
                reach = std::max<std::int64_t>(*rewritten - 1, 0);
            }
        }
    }

    if (!read.chainMode && fetched) read.ownTail = ownTailOf(read, *fetched);

    read.schema = Settle::Schema::read(db);
    read.mine = Rows::read(db);
    const HybridClock clock = ActionScope::nextClock(db, shiftedBy(now, skew));
    read.clock = Read::Clock{.wall = clock.atWall, .count = clock.atCount};
    return read;
}

}  // namespace quib::Rejoin

#include "sync/PathSyncSnapshots.hpp"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "actionlog/ActionSync.hpp"
#include "actionlog/ActionSyncClocks.hpp"
#include "actionlog/Compaction.hpp"
#include "actionlog/CompactionHead.hpp"
#include "database/Database.hpp"
#include "database/MachineChain.hpp"
#include "database/Statement.hpp"
#include "support/Uuid.hpp"
#include "sync/ActionSyncSnapshots.hpp"
#include "sync/PathNames.hpp"
#include "sync/PathSyncReads.hpp"

namespace quib {
namespace {

bool isSnapshotBatch(const FetchedBatch& fetched) {
    return fetched.key.starts_with("00000000-") && Uuid::parse(fetched.key).has_value() &&
           fetched.batch.first == 1;
}

// Every head this Mac can see: the path's, those of snapshot batches just fetched, and
// those held in the inbox whatever their clock (the check is about history, not timing);
// less those the chain contradicts.
std::vector<Compaction::Head> visibleHeads(Database& db, const Fetched& fetched) {
    std::vector<Compaction::Head> heads;
    if (fetched.snapshot) heads.push_back(*fetched.snapshot);
    std::optional<std::size_t> last;  // the batch of the wire before
    fetched.forEachWire([&](std::size_t batch, const ActionSync::Wire& wire) {
        const bool first = batch != last;
        last = batch;
        if (!first || !isSnapshotBatch(fetched.batches.at(batch))) return;
        if (auto head = Compaction::Head::fromWire(wire)) heads.push_back(std::move(*head));
    });
    std::vector<std::string> unreadable;
    for (ActionSync::SnapshotGroup& held : ActionSync::completeSnapshotGroups(db, {}, unreadable)) {
        heads.push_back(std::move(held.head));
    }
    std::erase_if(heads,
                  [&](const Compaction::Head& head) { return fetched.chain.contradicts(head); });
    return heads;
}

std::int64_t coversOf(const Compaction::Head& head, const std::string& key) {
    for (const auto& [machine, seq] : head.covers) {
        if (canonicalMachineKey(machine) == key) return seq;
    }
    return 0;
}

// The latest stamp among the actions of `key` (canonical) the snapshot holds; none where it
// does not say.
std::optional<std::int64_t> wallOf(const Compaction::Head& head, const std::string& key) {
    for (const auto& [machine, wall] : head.walls) {
        if (canonicalMachineKey(machine) == key) return wall;
    }
    return std::nullopt;
}

// The highest seq this Mac's own batches of `key` are known to have reached on the path:
// the files it confirmed, and those its own snapshot folded.
std::int64_t highestOwnBatch(const PathSync::Keys& keys,
                             const std::map<std::string, PathState::Stamp>& checked,
                             const std::string& key) {
    std::int64_t highest = 0;
    for (const auto& entry : checked) {
        if (PathSync::keyOfId(entry.first) != key) continue;
        if (auto name = parseBatchName(PathSync::nameOfId(entry.first))) {
            highest = std::max(highest, name->last);
        }
    }
    if (!keys.held) return highest;
    std::set<std::string> chain;
    for (const std::string& machine : keys.chain) chain.insert(canonicalMachineKey(machine));
    if (!chain.contains(canonicalMachineKey(keys.held->maker))) return highest;
    for (const auto& [machine, names] : keys.held->folded) {
        if (canonicalMachineKey(machine) != key) continue;
        for (const std::string& name : names) {
            if (auto parsed = parseBatchName(name)) highest = std::max(highest, parsed->last);
        }
        break;
    }
    return highest;
}

// The lowest seq under any of `forms` in (base, covered] recorded at or after `cut`.
std::optional<std::int64_t> recordedAfterCut(Database& db, const std::vector<std::string>& forms,
                                             std::int64_t base, std::int64_t covered,
                                             std::int64_t cut) {
    std::string sql = "SELECT MIN(seq) FROM action WHERE machine IN (";
    for (std::size_t i = 0; i < forms.size(); ++i) sql += i == 0 ? "?" : ",?";
    sql += ")\nAND seq > ? AND seq <= ? AND atWall >= ?";
    Statement statement = db.prepare(sql);
    int position = 1;
    for (const std::string& form : forms) statement.bind(position++, form);
    statement.bind(position++, base);
    statement.bind(position++, covered);
    statement.bind(position, cut);
    if (!statement.step()) return std::nullopt;
    const DatabaseValue value = statement.value(0);
    if (const auto* seq = std::get_if<std::int64_t>(&value)) return *seq;
    return std::nullopt;
}

// The highest seq other Macs had seen of each of this Mac's keys, from their seen clocks. A
// pass may bring many thousands of wires: theirs are compared as they stand (a wire's keys
// are canonical), and each writer is looked up once per run of its wires.
class SeenOfOwn {
public:
    SeenOfOwn(const std::set<std::string>& current, const std::set<std::string>& chain) {
        for (const std::string& key : current) seen_.emplace_back(key, 0);
        for (const std::string& key : chain) own_.insert(canonicalMachineKey(key));
    }

    // Whether an action of `machine` tells what another Mac had seen: not one of this Mac's
    // keys, nor a snapshot's.
    bool speaks(const std::string& machine) {
        if (machine != lastWriter_) {
            lastWriter_ = machine;
            lastSpeaks_ =
                !Compaction::isSnapshotKey(machine) && !own_.contains(canonicalMachineKey(machine));
        }
        return lastSpeaks_;
    }

    // A clock whose keys are canonical, as a wire's are.
    void note(const ActionSync::SeenMap& clock) {
        for (const auto& [machine, seq] : clock) raise(machine, seq);
    }
    // A clock as some writer spelled it.
    void noteSpelled(const ActionSync::SeenMap& clock) {
        for (const auto& [machine, seq] : clock) raise(canonicalMachineKey(machine), seq);
    }

    // Per current key, the highest seq seen; 0 when none was.
    const std::vector<std::pair<std::string, std::int64_t>>& seen() const { return seen_; }

private:
    void raise(const std::string& machine, std::int64_t seq) {
        for (auto& [key, top] : seen_) {
            if (key == machine) top = std::max(top, seq);
        }
    }

    std::vector<std::pair<std::string, std::int64_t>> seen_;
    std::set<std::string> own_;
    std::string lastWriter_;
    bool lastSpeaks_ = false;
};

// A hybrid clock: wall milliseconds, then the counter.
using LogClock = std::pair<std::int64_t, std::int64_t>;

// For each seen seq, the earliest clock among the actions that had seen at least that far.
std::map<std::int64_t, LogClock> earliestSeenFrom(
    std::vector<std::pair<std::int64_t, LogClock>> evidence) {
    std::sort(evidence.begin(), evidence.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    std::map<std::int64_t, LogClock> earliest;
    std::optional<LogClock> running;
    for (const auto& [seq, clock] : evidence) {
        running = running ? std::min(*running, clock) : clock;
        earliest[seq] = *running;
    }
    return earliest;
}

// The lowest seq of `key` whose action in this log cannot be the one another Mac had seen.
// Every action is stamped later than each action its writer held, so an action that had seen
// `key` up to s is later than the true s and all before it; an own action at or below s,
// stamped at or after it, was written again after a restore. `evidence` is such actions'
// (seen seq, clock). None when no own action shows it.
std::optional<std::int64_t> partingPoint(Database& db, const std::string& key,
                                         std::vector<std::pair<std::int64_t, LogClock>> evidence) {
    if (evidence.empty()) return std::nullopt;
    const std::map<std::int64_t, LogClock> earliest = earliestSeenFrom(std::move(evidence));
    const std::vector<std::string> forms = ActionSync::keySpellings(db, key);
    std::string sql = "SELECT seq, atWall, atCount FROM action WHERE machine IN (";
    for (std::size_t i = 0; i < forms.size(); ++i) sql += i == 0 ? "?" : ",?";
    sql += ") AND seq <= ? ORDER BY seq";
    Statement own = db.prepare(sql);
    int position = 1;
    for (const std::string& form : forms) own.bind(position++, form);
    own.bind(position, earliest.rbegin()->first);
    while (own.step()) {
        const Row row = own.row();
        const std::int64_t seq = row.integer("seq");
        const auto seenFrom = earliest.lower_bound(seq);
        if (seenFrom == earliest.end()) break;
        if (LogClock{row.integer("atWall"), row.integer("atCount")} >= seenFrom->second) {
            return seq;
        }
    }
    return std::nullopt;
}

// The same test where the log reaches as far as the other Macs had seen: a copy put back and
// then written past its old end holds numbers that another Mac had seen in their first
// version. Only the actions just fetched are asked, and the log is walked down from the
// highest seq seen only while its own actions are stamped later than the earliest of them:
// an own log's clock grows with its seqs, so no lower action can be stamped after one.
std::optional<std::int64_t> rewrittenWithinLog(
    Database& db, const std::string& key, std::vector<std::pair<std::int64_t, LogClock>> evidence) {
    if (evidence.empty()) return std::nullopt;
    const std::map<std::int64_t, LogClock> earliest = earliestSeenFrom(std::move(evidence));
    const LogClock floor = earliest.begin()->second;
    std::optional<std::int64_t> parted;
    for (const std::string& form : ActionSync::keySpellings(db, key)) {
        Statement own = db.prepare(
            "SELECT seq, atWall, atCount FROM action WHERE machine = ? AND seq <= ? ORDER BY seq "
            "DESC");
        own.bind(1, form);
        own.bind(2, earliest.rbegin()->first);
        while (own.step()) {
            const Row row = own.row();
            const LogClock clock{row.integer("atWall"), row.integer("atCount")};
            if (clock < floor) break;
            const std::int64_t seq = row.integer("seq");
            const auto seenFrom = earliest.lower_bound(seq);
            if (seenFrom != earliest.end() && clock >= seenFrom->second) {
                parted = parted ? std::min(*parted, seq) : seq;
            }
        }
    }
    return parted;
}

// The lowest seq of `key` (canonical) the fetched batches hold in a version stamped at or
// after an action that had seen that seq: the path holds a second version of the number,
// written after a copy was put back, and a Mac that had seen it holds the first. `evidence`
// is such actions' (seen seq, clock). None when no fetched version shows it.
std::optional<std::int64_t> rewrittenOnPath(
    const Fetched& fetched, const std::string& key,
    std::vector<std::pair<std::int64_t, LogClock>> evidence) {
    if (evidence.empty()) return std::nullopt;
    const std::map<std::int64_t, LogClock> earliest = earliestSeenFrom(std::move(evidence));
    std::optional<std::int64_t> parted;
    fetched.forEachWire([&](std::size_t batch, const ActionSync::Wire& wire) {
        if (parted && wire.seq >= *parted) return;
        if (Compaction::isSnapshotKey(fetched.batches.at(batch).key)) return;
        if (canonicalMachineKey(wire.machine) != key) return;
        const auto seenFrom = earliest.lower_bound(wire.seq);
        if (seenFrom == earliest.end()) return;
        if (LogClock{wire.atWall, wire.atCount} >= seenFrom->second) parted = wire.seq;
    });
    return parted;
}

// What the actions just fetched had seen of `key` (canonical), with their clocks.
template <typename Speaker>
std::vector<std::pair<std::int64_t, LogClock>> fetchedSeen(const Fetched& fetched,
                                                           const std::string& key,
                                                           Speaker& speaker) {
    std::vector<std::pair<std::int64_t, LogClock>> evidence;
    fetched.forEachWire([&](std::size_t, const ActionSync::Wire& wire) {
        if (!wire.seen || !speaker.speaks(wire.machine)) return;
        const auto found = wire.seen->find(key);
        if (found != wire.seen->end()) {
            evidence.emplace_back(found->second, LogClock{wire.atWall, wire.atCount});
        }
    });
    return evidence;
}

// What another Mac had seen of `key` (canonical), with the clock of the action that says so:
// the fetched wires, the inbox and the log. Read only once a key shows behind.
template <typename Speaks>
std::vector<std::pair<std::int64_t, LogClock>> seenWithClocks(Database& db, const Fetched& fetched,
                                                              const std::string& key,
                                                              Speaks&& speaks) {
    std::vector<std::pair<std::int64_t, LogClock>> evidence;
    const auto seenIn = [&](const ActionSync::SeenMap& clock) -> std::optional<std::int64_t> {
        std::optional<std::int64_t> top;
        for (const auto& [machine, seq] : clock) {
            if (canonicalMachineKey(machine) == key) top = std::max(top.value_or(seq), seq);
        }
        return top;
    };
    fetched.forEachWire([&](std::size_t, const ActionSync::Wire& wire) {
        if (!wire.seen || !speaks(wire.machine)) return;
        if (auto seq = seenIn(*wire.seen)) {
            evidence.emplace_back(*seq, LogClock{wire.atWall, wire.atCount});
        }
    });
    std::map<std::string, std::optional<std::int64_t>> texts;  // each seen text read once
    for (const char* table : {"action_inbox", "action"}) {
        Statement rows = db.prepare(std::string("SELECT machine, atWall, atCount, seen FROM ") +
                                    table + " WHERE seen IS NOT NULL");
        while (rows.step()) {
            const Row row = rows.row();
            const std::optional<std::string> machine = row.optionalText("machine");
            const std::optional<std::string> text = row.optionalText("seen");
            if (!machine || !text || !speaks(*machine)) continue;
            auto [kept, added] = texts.try_emplace(*text);
            if (added) {
                try {
                    if (auto clock = ActionSync::seen(text)) kept->second = seenIn(*clock);
                } catch (const std::exception&) {
                }
            }
            if (kept->second) {
                evidence.emplace_back(*kept->second,
                                      LogClock{row.integer("atWall"), row.integer("atCount")});
            }
        }
    }
    return evidence;
}

// How far the path holds `key` (canonical): its position, or its snapshot's cover.
std::int64_t heldOnPath(const Fetched& fetched, const std::string& key) {
    std::int64_t held = fetched.snapshot ? coversOf(*fetched.snapshot, key) : 0;
    for (const auto& [machine, seq] : fetched.position) {
        if (canonicalMachineKey(machine) == key) held = std::max(held, seq);
    }
    return held;
}

}  // namespace

void PathSync::checkSnapshots(Database& db, const Fetched& fetched, const Keys& keys,
                              const std::map<std::string, PathState::Stamp>& checked,
                              BehindMap& behind) {
    const std::vector<Compaction::Head> heads = visibleHeads(db, fetched);
    if (heads.empty()) return;
    std::set<std::string> current;
    for (const std::string& key : keys.current) current.insert(canonicalMachineKey(key));

    // A snapshot holding more of this Mac than its log: the log lost what it once sent.
    for (const std::string& key : current) {
        HighestCache fresh;
        const std::int64_t held = highestSeq(db, key, fresh).value_or(0);
        for (const Compaction::Head& head : heads) {
            if (held >= coversOf(head, key)) continue;
            // From the first seq the path never had from this Mac's files, if that is lower.
            const std::int64_t sent = highestOwnBatch(keys, checked, key);
            markBehind(behind, key, std::min(held, sent) + 1);
            break;
        }
    }

    // A snapshot cut before actions this log recorded under seqs it folded, or stamped later
    // than every action of this Mac it holds: two histories gave out the same numbers. The
    // stamps tell even where the others took the first history in only after the second was
    // written, which no seen clock can show.
    for (const std::string& key : current) {
        const std::int64_t base = keys.held ? coversOf(*keys.held, key) : 0;
        std::optional<std::vector<std::string>> forms;  // read once, when a head needs them
        for (const Compaction::Head& head : heads) {
            const std::int64_t covered = coversOf(head, key);
            if (base >= covered) continue;
            if (!forms) forms = ActionSync::keySpellings(db, key);
            std::int64_t after = head.cut;
            if (const std::optional<std::int64_t> wall = wallOf(head, key);
                wall && *wall < std::numeric_limits<std::int64_t>::max()) {
                after = std::min(after, *wall + 1);
            }
            if (auto seq = recordedAfterCut(db, *forms, base, covered, after)) {
                markBehind(behind, key, *seq);
            }
        }
    }
}

void PathSync::checkSeenClocks(Database& db, const Fetched& fetched, const Keys& keys,
                               const std::map<std::string, PathState::Stamp>& checked,
                               BehindMap& behind) {
    // Where this Mac's own files or a snapshot already mark a key, they tell where it parts
    // ways with the path; a seen clock there tells only that it does, and, past all the
    // path holds, that the others hold what the path no longer has.
    std::set<std::string> marked;
    for (const auto& [key, mark] : behind) marked.insert(canonicalMachineKey(key));
    std::set<std::string> current;
    for (const std::string& key : keys.current) current.insert(canonicalMachineKey(key));
    if (current.empty()) return;
    SeenOfOwn others(current, keys.chain);

    fetched.forEachWire([&](std::size_t, const ActionSync::Wire& wire) {
        if (wire.seen && others.speaks(wire.machine)) others.note(*wire.seen);
    });
    // What waits in the inbox came from the path in an earlier pass, or from this pass's
    // join; an action whose clock names seqs this log lacks stays there.
    Statement held =
        db.prepare("SELECT DISTINCT machine, seen FROM action_inbox WHERE seen IS NOT NULL");
    while (held.step()) {
        const Row row = held.row();
        const std::optional<std::string> machine = row.optionalText("machine");
        if (!machine || !others.speaks(*machine)) continue;
        std::optional<ActionSync::SeenMap> clock;
        try {
            clock = ActionSync::seen(row.optionalText("seen"));
        } catch (const std::exception&) {
            continue;
        }
        if (clock) others.noteSpelled(*clock);
    }

    for (const auto& [key, seq] : others.seen()) {
        if (seq <= 0) continue;
        HighestCache fresh;
        const std::int64_t logged = highestSeq(db, key, fresh).value_or(0);
        if (marked.contains(key)) {
            // Where the mark stands, the rejoin takes the path's versions back and lets the
            // others keep theirs. Another Mac that had numbers past both the log's end and
            // all the path holds got them in a version the path no longer has (a path made
            // anew since, its second version refused there as a clash): up to the highest
            // seq seen they count as lost, so the rejoin asks how far they can stay. So do
            // numbers the path holds in a version stamped after another Mac had seen them:
            // the path was made anew from a copy put back and written on, and that Mac
            // holds the first version.
            if (seq <= logged) {
                // Below the mark the rejoin keeps the log's versions as the ones the others
                // hold. Where their clocks show an own action below it written again after
                // they had seen its number, the first version is theirs alone (its batch cut
                // short and set aside since): the log parts from them there, and up to the
                // highest seq seen those numbers count as lost.
                const std::optional<std::int64_t> parted =
                    rewrittenWithinLog(db, key, fetchedSeen(fetched, key, others));
                if (!parted) continue;
                for (auto& [stored, mark] : behind) {
                    if (canonicalMachineKey(stored) != key || mark.from <= *parted) continue;
                    mark.from = *parted;
                    mark.lost = std::max(mark.lost.value_or(0), seq);
                }
                continue;
            }
            if (seq <= heldOnPath(fetched, key) &&
                !rewrittenOnPath(fetched, key,
                                 seenWithClocks(db, fetched, key, [&others](const std::string& m) {
                                     return others.speaks(m);
                                 }))) {
                continue;
            }
            for (auto& [stored, mark] : behind) {
                if (canonicalMachineKey(stored) != key) continue;
                mark.lost = std::max(mark.lost.value_or(0), seq);
            }
            continue;
        }
        if (seq <= logged) {
            // What the other Mac had seen of those numbers differs from what the log holds
            // under them now, and the path may hold only the second version (a zone made
            // anew): up to the highest seq seen it counts as lost, as below.
            const std::optional<std::int64_t> parted =
                rewrittenWithinLog(db, key, fetchedSeen(fetched, key, others));
            if (!parted) continue;
            markBehind(behind, key, *parted);
            PathState::Behind& mark = behind.at(key);
            mark.lost = std::max(mark.lost.value_or(0), seq);
            continue;
        }
        // Another Mac had this Mac's numbers past the log's end: the log lost what it once
        // sent, and what it wrote under those numbers since may differ from what was sent.
        // The path holds none of it to compare with or take back, so up to the highest seq
        // seen it counts as lost. Where an own action shows it was written again, the mark
        // starts there; else at the first seq the path is not known to hold.
        const std::optional<std::int64_t> parted = partingPoint(
            db, key, seenWithClocks(db, fetched, key, [&others](const std::string& machine) {
                return others.speaks(machine);
            }));
        markBehind(behind, key,
                   parted ? *parted : std::min(logged, highestOwnBatch(keys, checked, key)) + 1);
        PathState::Behind& mark = behind.at(key);
        mark.lost = std::max(mark.lost.value_or(0), seq);
    }
}

std::optional<std::int64_t> PathSync::rewrittenFrom(Database& db, const std::string& key,
                                                    const std::set<std::string>& own,
                                                    const Fetched& fetched) {
    std::set<std::string> ownKeys;
    for (const std::string& machine : own) ownKeys.insert(canonicalMachineKey(machine));
    std::vector<std::pair<std::int64_t, LogClock>> evidence =
        seenWithClocks(db, fetched, key, [&ownKeys](const std::string& machine) {
            return !Compaction::isSnapshotKey(machine) &&
                   !ownKeys.contains(canonicalMachineKey(machine));
        });
    // The path's versions count as the log's do: after a path made anew from a copy put
    // back, the log may have lost the second versions the path holds.
    const std::optional<std::int64_t> onPath = rewrittenOnPath(fetched, key, evidence);
    const std::optional<std::int64_t> inLog = partingPoint(db, key, std::move(evidence));
    if (onPath && inLog) return std::min(*onPath, *inLog);
    return onPath ? onPath : inLog;
}

}  // namespace quib

#include "sync/ActionSyncHeld.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "actionlog/ActionLog.hpp"
#include "actionlog/ActionSyncClocks.hpp"
#include "actionlog/ActionSyncPosition.hpp"
#include "actionlog/Compaction.hpp"
#include "database/Database.hpp"
#include "database/Statement.hpp"
#include "sync/ActionSyncCutForgets.hpp"

namespace quib::ActionSync {

namespace {

constexpr std::int64_t lastSeq = std::numeric_limits<std::int64_t>::max();

// What the release decides a held action by: where it stands, its clocks and whether it
// can apply at all. The wire itself is kept beside it only while the inbox is short.
struct HeldAction {
    std::int64_t seq = 0;
    std::int64_t atWall = 0;
    std::int64_t atCount = 0;
    std::uint32_t seenFrom = 0;  // into Held::seen
    std::uint32_t seenCount = 0;
    bool open = false;          // its group goes on past it
    std::int8_t readable = -1;  // not asked yet (only while the wire is kept)
};

struct HeldMachine {
    std::vector<HeldAction> actions;                          // by seq
    std::vector<Wire> wires;                                  // beside `actions` while kept
    std::vector<std::pair<std::int64_t, CutForget>> forgets;  // by seq
};

struct Held {
    std::map<std::string, HeldMachine> machines;
    // The seen clocks of all held actions, each key once in `keys`.
    std::vector<std::pair<std::uint32_t, std::int64_t>> seen;
    std::vector<std::string> keys;
    std::vector<std::string> upperKeys;
    std::map<std::string, std::uint32_t, std::less<>> keyIndex;
    std::size_t keptUpTo = heldKeptUpTo;
    bool kept = true;
    std::size_t count = 0;
    ColumnCache columns;

    void add(Database& db, Wire&& wire) {
        HeldMachine& machine = machines[wire.machine];
        HeldAction action;
        action.seq = wire.seq;
        action.atWall = wire.atWall;
        action.atCount = wire.atCount;
        action.open = wire.groupEnd == false;
        action.seenFrom = static_cast<std::uint32_t>(seen.size());
        if (wire.seen) {
            for (const auto& [key, seq] : *wire.seen) seen.emplace_back(keyOf(key), seq);
        }
        action.seenCount = static_cast<std::uint32_t>(seen.size()) - action.seenFrom;
        if (std::optional<CutForget> forget = forgetIn(wire)) {
            machine.forgets.emplace_back(wire.seq, std::move(*forget));
        }
        ++count;
        if (kept && count > keptUpTo) letWiresGo(db);
        if (kept) {
            machine.wires.push_back(std::move(wire));
        } else {
            action.readable = canRead(db, wire, columns) ? 1 : 0;
        }
        machine.actions.push_back(action);
    }

    // Past the bound each wire is asked now whether it can be read, and let go.
    void letWiresGo(Database& db) {
        kept = false;
        for (auto& [name, machine] : machines) {
            for (std::size_t i = 0; i < machine.wires.size(); ++i) {
                machine.actions[i].readable = canRead(db, machine.wires[i], columns) ? 1 : 0;
            }
            std::vector<Wire>().swap(machine.wires);
        }
    }

    // Each machine's actions by seq; a later row for the same machine and seq replaces an
    // earlier one.
    void order() {
        for (auto& [name, machine] : machines) {
            std::vector<HeldAction>& actions = machine.actions;
            const auto bySeq = [](const auto& a, const auto& b) { return a.seq < b.seq; };
            std::stable_sort(machine.forgets.begin(), machine.forgets.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            const auto unordered =
                std::adjacent_find(actions.begin(), actions.end(),
                                   [](const auto& a, const auto& b) { return a.seq >= b.seq; });
            if (unordered == actions.end()) continue;
            std::vector<std::size_t> at(actions.size());
            for (std::size_t i = 0; i < at.size(); ++i) at[i] = i;
            std::stable_sort(at.begin(), at.end(), [&](std::size_t a, std::size_t b) {
                return bySeq(actions[a], actions[b]);
            });
            std::vector<HeldAction> sorted;
            std::vector<Wire> wires;
            for (std::size_t i = 0; i < at.size(); ++i) {
                const std::size_t from = at[i];
                const bool replaced =
                    i + 1 < at.size() && actions[at[i + 1]].seq == actions[from].seq;
                if (replaced) continue;
                sorted.push_back(actions[from]);
                if (kept) wires.push_back(std::move(machine.wires[from]));
            }
            actions = std::move(sorted);
            if (kept) machine.wires = std::move(wires);
        }
    }

private:
    std::uint32_t keyOf(const std::string& key) {
        auto it = keyIndex.find(key);
        if (it != keyIndex.end()) return it->second;
        const auto index = static_cast<std::uint32_t>(keys.size());
        keys.push_back(key);
        upperKeys.push_back(upperKey(key));
        keyIndex.emplace(key, index);
        return index;
    }
};

// Every held action of an ordinary machine.
Held readHeld(Database& db, std::size_t keptUpTo) {
    Held held;
    held.keptUpTo = keptUpTo;
    Statement rows = db.prepare("SELECT * FROM action_inbox");
    ActionLog::eachAction(rows, [&](LoggedAction&& action) {
        Wire wire(std::move(action));
        if (Compaction::isSnapshotKey(wire.machine)) return;
        held.add(db, std::move(wire));
    });
    held.order();
    return held;
}

// Upper-case machine key to the highest seq of it this database refuses.
std::map<std::string, std::int64_t> refusedMachines(Database& db) {
    std::map<std::string, std::int64_t> refused;
    Statement rows = db.prepare("SELECT UPPER(machine), seq FROM log_refused");
    while (rows.step()) {
        const DatabaseValue value = rows.value(0);
        const auto* text = std::get_if<std::string>(&value);
        if (!text) continue;
        const DatabaseValue seqValue = rows.value(1);
        const auto* seq = std::get_if<std::int64_t>(&seqValue);
        auto [it, inserted] = refused.try_emplace(*text, seq ? *seq : 0);
        if (!inserted && seq) it->second = std::max(it->second, *seq);
    }
    return refused;
}

// Upper-case machine key to the lowest seq a held forget names it at, of writers not
// forgotten below that forget (the receive refuses those).
std::map<std::string, std::int64_t> heldForgets(
    const Held& held, const std::map<std::string, std::int64_t>& forgotten) {
    std::map<std::string, std::int64_t> forgets;
    for (const auto& [machine, actions] : held.machines) {
        const auto writer = forgotten.find(upperKey(machine));
        for (const auto& [seq, forget] : actions.forgets) {
            if (writer != forgotten.end() && writer->second < seq) break;
            auto [at, added] = forgets.try_emplace(upperKey(forget.machine.text()), forget.seq);
            if (!added) at->second = std::min(at->second, forget.seq);
        }
    }
    return forgets;
}

// One call's view of what the log will hold once the released groups are applied.
class Release {
public:
    Release(Database& db, Held& held, const std::map<std::string, std::int64_t>& forgotten,
            std::map<std::string, std::int64_t> heldForgets,
            const std::map<std::string, std::int64_t>& limits, std::int64_t now, Receipt& receipt)
        : db_(db),
          held_(held),
          forgotten_(forgotten),
          heldForgets_(std::move(heldForgets)),
          limits_(upperKeys(limits)),
          now_(now),
          receipt_(receipt),
          pos_(position(db)),
          refused_(refusedMachines(db)) {}

    // The group that continues the machine's position, when it is whole and every action
    // of it may apply now: the indexes of its first and last action.
    std::optional<std::pair<std::size_t, std::size_t>> nextGroup(const std::string& machine,
                                                                 HeldMachine& held) {
        const std::int64_t at = positionOf(machine);
        // Past the largest seq nothing further can follow.
        if (at == lastSeq) return std::nullopt;
        const std::vector<HeldAction>& actions = held.actions;
        const auto first = std::lower_bound(
            actions.begin(), actions.end(), at + 1,
            [](const HeldAction& action, std::int64_t seq) { return action.seq < seq; });
        if (first == actions.end() || first->seq != at + 1) return std::nullopt;
        const auto from = static_cast<std::size_t>(first - actions.begin());
        std::size_t last = from;
        // Most groups are one action: only an open one asks where its writer's forget lies.
        const std::optional<std::int64_t> closes =
            actions[last].open ? groupsCloseAt(machine) : std::nullopt;
        while (actions[last].open) {
            const std::int64_t seq = actions[last].seq;
            if (seq == closes) break;
            if (seq == lastSeq) return std::nullopt;
            if (last + 1 == actions.size() || actions[last + 1].seq != seq + 1) {
                return std::nullopt;
            }
            ++last;
        }
        for (std::size_t i = from; i <= last; ++i) {
            if (!mayApply(machine, held, i)) return std::nullopt;
        }
        return std::pair{from, last};
    }

    void advance(const std::string& machine, std::int64_t seq) { pos_[machine] = seq; }

private:
    // A change group whose end lies past where its writer is forgotten never ends: the end
    // is one of the numbers that no longer count, so no Mac sends it or keeps it. A Mac that
    // had the whole group kept only the numbers up to the forget when it took the forget
    // in; here the group ends there too. A forget still held here that names the writer
    // waits for those very numbers, so it ends the group where it will cut it.
    std::optional<std::int64_t> groupsCloseAt(const std::string& machine) const {
        const std::string key = upperKey(machine);
        std::optional<std::int64_t> closes;
        if (auto f = forgotten_.find(key); f != forgotten_.end()) closes = f->second;
        if (auto f = heldForgets_.find(key); f != heldForgets_.end()) {
            closes = std::min(closes.value_or(f->second), f->second);
        }
        return closes;
    }

    // A forgotten machine's numbers this database refused as overtaken never come: every
    // Mac on this snapshot dropped them, and with the machine gone no rejoin of it will cut
    // its key. Its later numbers up to the forget stand in the logs of the Macs that
    // adopted the snapshot after they had them, so here too they follow the refused ones.
    std::int64_t positionOf(const std::string& machine) const {
        auto it = pos_.find(machine);
        std::int64_t at = it == pos_.end() ? 0 : it->second;
        const std::string key = upperKey(machine);
        if (forgotten_.contains(key)) {
            if (auto refused = refused_.find(key); refused != refused_.end()) {
                at = std::max(at, refused->second);
            }
        }
        return at;
    }

    bool mayApply(const std::string& machine, HeldMachine& held, std::size_t index) {
        HeldAction& action = held.actions[index];
        auto forgotten = forgotten_.find(upperKey(machine));
        if (forgotten != forgotten_.end() && forgotten->second < action.seq) return false;

        if (action.readable < 0) {
            action.readable = canRead(db_, held.wires[index], held_.columns) ? 1 : 0;
        }
        if (action.readable == 0) {
            std::string id = machine + ":" + std::to_string(action.seq);
            auto& unreadable = receipt_.unreadable;
            if (std::find(unreadable.begin(), unreadable.end(), id) == unreadable.end()) {
                unreadable.push_back(std::move(id));
            }
            return false;
        }

        // A forged wall time saturates instead of overflowing, so that one wire cannot
        // fail every later receive.
        std::int64_t aheadMs = 0;
        if (__builtin_sub_overflow(action.atWall, now_, &aheadMs)) {
            aheadMs = action.atWall > now_ ? lastSeq : std::numeric_limits<std::int64_t>::min();
        }
        if (aheadMs > clockBoundMs) {
            // The earliest held action decides that the Mac's work waits; how far its clock
            // runs ahead is what its latest one shows: the earliest may have been written
            // hours before this receive, and has come nearer since.
            std::int64_t latestWall = action.atWall;
            for (std::size_t later = index + 1; later < held.actions.size(); ++later) {
                latestWall = std::max(latestWall, held.actions[later].atWall);
            }
            if (latestWall != action.atWall && __builtin_sub_overflow(latestWall, now_, &aheadMs)) {
                aheadMs = lastSeq;
            }
            auto [entry, inserted] = receipt_.clockAhead.try_emplace(machine, aheadMs);
            if (!inserted) entry->second = std::max(entry->second, aheadMs);
            Statement mark = db_.prepare(
                "INSERT INTO log_clock(machine, aheadMs, atWall) VALUES (?, ?, ?)\n"
                "ON CONFLICT(machine) DO UPDATE SET aheadMs = excluded.aheadMs, "
                "atWall = excluded.atWall");
            mark.bind(1, machine).bind(2, aheadMs).bind(3, latestWall);
            mark.run();
            return false;
        }

        for (std::uint32_t i = 0; i < action.seenCount; ++i) {
            const auto& [keyIndex, seq] = held_.seen[action.seenFrom + i];
            const std::string& key = held_.keys[keyIndex];
            if (key == machine) continue;
            const std::string& keyUpper = held_.upperKeys[keyIndex];
            if (refused_.contains(keyUpper)) continue;
            std::int64_t need = seq;
            if (auto f = forgotten_.find(keyUpper); f != forgotten_.end()) {
                need = std::min(need, f->second);
            }
            // A forget that waits here may wait behind this very action (its writer's
            // earlier numbers saw the forgotten machine past it, where the Macs that had
            // the forget cut it): past its seq the machine's actions never come, so the
            // clock needs no more of it. Once the forget stands the log is the same.
            if (auto f = heldForgets_.find(keyUpper); f != heldForgets_.end()) {
                need = std::min(need, f->second);
            }
            if (auto limit = limits_.find(keyUpper);
                limit != limits_.end() && limit->second < need) {
                return false;
            }
            auto have = pos_.find(key);
            if (have == pos_.end() ? need > 0 : have->second < need) return false;
        }
        return true;
    }

    Database& db_;
    Held& held_;
    const std::map<std::string, std::int64_t>& forgotten_;
    std::map<std::string, std::int64_t> heldForgets_;
    std::map<std::string, std::int64_t> limits_;
    std::int64_t now_;
    Receipt& receipt_;
    Position pos_;
    std::map<std::string, std::int64_t> refused_;
};

}  // namespace

std::optional<std::int64_t> stampsAhead(Database& db, Instant now) {
    // The log's order index holds the newest stamp at its end.
    const DatabaseValue newest = db.scalar("SELECT MAX(atWall) FROM action");
    const auto* wall = std::get_if<std::int64_t>(&newest);
    if (!wall) return std::nullopt;
    const std::int64_t nowMs = now.time_since_epoch().count();
    // Taken unsigned once the stamp is past now, so no stored value can overflow it.
    if (*wall <= nowMs) return std::nullopt;
    const std::uint64_t ahead =
        static_cast<std::uint64_t>(*wall) - static_cast<std::uint64_t>(nowMs);
    if (ahead <= static_cast<std::uint64_t>(clockBoundMs)) return std::nullopt;
    return static_cast<std::int64_t>(
        std::min<std::uint64_t>(ahead, std::numeric_limits<std::int64_t>::max()));
}

std::string upperKey(std::string key) {
    for (char& c : key) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return key;
}

ReadyWires heldReady(Database& db, const std::map<std::string, std::int64_t>& forgotten,
                     const std::map<std::string, std::int64_t>& limits, std::int64_t now,
                     Receipt& receipt, std::size_t keptUpTo) {
    ReadyWires ready;
    Held held = readHeld(db, keptUpTo);
    if (held.machines.empty()) return ready;

    struct Released {
        std::uint32_t machine;
        std::size_t index;
    };
    std::vector<Released> released;
    Release release(db, held, forgotten, heldForgets(held, forgotten), limits, now, receipt);
    for (bool progress = true; progress;) {
        progress = false;
        std::uint32_t machineIndex = 0;
        for (auto& [machine, actions] : held.machines) {
            while (auto group = release.nextGroup(machine, actions)) {
                for (std::size_t i = group->first; i <= group->second; ++i) {
                    released.push_back(Released{machineIndex, i});
                }
                release.advance(machine, actions.actions[group->second].seq);
                progress = true;
            }
            ++machineIndex;
        }
    }
    if (released.empty()) return ready;

    std::vector<HeldMachine*> machines;
    for (auto& [machine, actions] : held.machines) {
        ready.machines_.push_back(machine);
        machines.push_back(&actions);
    }
    ready.order_.reserve(released.size());
    for (const Released& one : released) {
        const HeldAction& action = machines[one.machine]->actions[one.index];
        ready.order_.push_back(
            ReadyWires::Place{action.atWall, action.atCount, one.machine, action.seq});
    }
    // The machines are numbered in key order, so this is the log's order; equal places keep
    // their release order, as the wires' own sort would.
    std::vector<std::size_t> sorted(released.size());
    for (std::size_t i = 0; i < sorted.size(); ++i) sorted[i] = i;
    const auto& order = ready.order_;
    std::stable_sort(sorted.begin(), sorted.end(), [&](std::size_t a, std::size_t b) {
        return std::tie(order[a].atWall, order[a].atCount, order[a].machine, order[a].seq) <
               std::tie(order[b].atWall, order[b].atCount, order[b].machine, order[b].seq);
    });
    std::vector<ReadyWires::Place> places;
    places.reserve(sorted.size());
    for (std::size_t i : sorted) places.push_back(order[i]);
    if (held.kept) {
        ready.keptWires_ = true;
        ready.kept_.reserve(sorted.size());
        for (std::size_t i : sorted) {
            const Released& one = released[i];
            ready.kept_.push_back(std::move(machines[one.machine]->wires[one.index]));
        }
    }
    ready.order_ = std::move(places);
    return ready;
}

std::vector<Wire> ReadyWires::next(Database& db, std::size_t most) {
    const std::size_t from = next_;
    const std::size_t end = from + std::min(most, order_.size() - from);
    next_ = end;
    std::vector<Wire> piece;
    if (from == end) return piece;
    piece.reserve(end - from);
    if (keptWires_) {
        for (std::size_t i = from; i < end; ++i) piece.push_back(std::move(kept_[i]));
        if (end == order_.size()) std::vector<Wire>().swap(kept_);
        return piece;
    }

    // Each machine's share of the piece read in one range of its seqs, in place.
    std::map<std::uint32_t, std::vector<std::pair<std::int64_t, std::size_t>>> wanted;
    for (std::size_t i = from; i < end; ++i) {
        wanted[order_[i].machine].emplace_back(order_[i].seq, i - from);
    }
    std::vector<std::optional<Wire>> slots(end - from);
    Statement read =
        db.prepare("SELECT * FROM action_inbox WHERE machine = ? AND seq BETWEEN ? AND ?");
    for (auto& entry : wanted) {
        std::vector<std::pair<std::int64_t, std::size_t>>& seqs = entry.second;
        std::sort(seqs.begin(), seqs.end());
        read.reset();
        read.bind(1, machines_[entry.first]).bind(2, seqs.front().first);
        read.bind(3, seqs.back().first);
        ActionLog::eachAction(read, [&](LoggedAction&& action) {
            const auto at =
                std::lower_bound(seqs.begin(), seqs.end(), std::pair{action.seq, std::size_t{0}});
            if (at == seqs.end() || at->first != action.seq) return;
            slots[at->second].emplace(std::move(action));
        });
    }
    for (std::optional<Wire>& slot : slots) {
        if (!slot) throw std::logic_error("a released action left the inbox before it was moved");
        piece.push_back(std::move(*slot));
    }
    return piece;
}

std::map<std::string, std::int64_t> upperKeys(const std::map<std::string, std::int64_t>& map) {
    std::map<std::string, std::int64_t> result;
    for (const auto& [key, value] : map) {
        auto [it, inserted] = result.try_emplace(upperKey(key), value);
        if (!inserted) it->second = std::min(it->second, value);
    }
    return result;
}

void noteRefused(Database& db, std::string_view machine, std::int64_t seq) {
    Statement note = db.prepare(
        "INSERT INTO log_refused(machine, seq) VALUES (?, ?) ON CONFLICT(machine) DO UPDATE "
        "SET seq = MAX(seq, excluded.seq)");
    note.bind(1, machine).bind(2, seq);
    note.run();
}

}  // namespace quib::ActionSync

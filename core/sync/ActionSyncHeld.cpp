#include "sync/ActionSyncHeld.hpp"

#include <algorithm>
#include <limits>
#include <optional>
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

using Held = std::map<std::string, std::map<std::int64_t, Wire>>;

// Every held action of an ordinary machine; a later row for the same machine and seq
// replaces an earlier one.
Held readHeld(Database& db) {
    Held held;
    Statement rows = db.prepare("SELECT * FROM action_inbox");
    ActionLog::eachAction(rows, [&](LoggedAction&& action) {
        Wire wire(std::move(action));
        if (Compaction::isSnapshotKey(wire.machine)) return;
        const std::int64_t seq = wire.seq;
        held[wire.machine].insert_or_assign(seq, std::move(wire));
    });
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
std::map<std::string, std::int64_t> heldForgets(const Held& held,
                                                const std::map<std::string, std::int64_t>& forgotten) {
    std::map<std::string, std::int64_t> forgets;
    for (const auto& [machine, actions] : held) {
        const auto writer = forgotten.find(upperKey(machine));
        for (const auto& [seq, wire] : actions) {
            if (writer != forgotten.end() && writer->second < seq) break;
            const std::optional<CutForget> forget = forgetIn(wire);
            if (!forget) continue;
            auto [at, added] = forgets.try_emplace(upperKey(forget->machine.text()), forget->seq);
            if (!added) at->second = std::min(at->second, forget->seq);
        }
    }
    return forgets;
}

// One call's view of what the log will hold once the released groups are applied.
class Release {
public:
    Release(Database& db, const std::map<std::string, std::int64_t>& forgotten,
            std::map<std::string, std::int64_t> heldForgets,
            const std::map<std::string, std::int64_t>& limits, std::int64_t now, Receipt& receipt)
        : db_(db),
          forgotten_(forgotten),
          heldForgets_(std::move(heldForgets)),
          limits_(upperKeys(limits)),
          now_(now),
          receipt_(receipt),
          pos_(position(db)),
          refused_(refusedMachines(db)) {}

    // The group that continues the machine's position, when it is whole and every action
    // of it may apply now.
    std::optional<std::vector<const Wire*>> nextGroup(const std::string& machine,
                                                      const std::map<std::int64_t, Wire>& held) {
        const std::int64_t at = positionOf(machine);
        // Past the largest seq nothing further can follow.
        if (at == lastSeq) return std::nullopt;
        auto it = held.find(at + 1);
        if (it == held.end()) return std::nullopt;
        std::vector<const Wire*> group{&it->second};
        // Most groups are one action: only an open one asks where its writer's forget lies.
        const std::optional<std::int64_t> closes =
            group.back()->groupEnd == false ? groupsCloseAt(machine) : std::nullopt;
        while (group.back()->groupEnd == false) {
            const std::int64_t seq = group.back()->seq;
            if (seq == closes) break;
            if (seq == lastSeq) return std::nullopt;
            auto following = held.find(seq + 1);
            if (following == held.end()) return std::nullopt;
            group.push_back(&following->second);
        }
        for (const Wire* wire : group) {
            if (!mayApply(*wire)) return std::nullopt;
        }
        return group;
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

    bool mayApply(const Wire& wire) {
        auto forgotten = forgotten_.find(upperKey(wire.machine));
        if (forgotten != forgotten_.end() && forgotten->second < wire.seq) return false;

        if (!canRead(db_, wire, columns_)) {
            std::string id = wire.id();
            auto& unreadable = receipt_.unreadable;
            if (std::find(unreadable.begin(), unreadable.end(), id) == unreadable.end()) {
                unreadable.push_back(std::move(id));
            }
            return false;
        }

        // A forged wall time saturates instead of overflowing, so that one wire cannot
        // fail every later receive.
        std::int64_t aheadMs = 0;
        if (__builtin_sub_overflow(wire.atWall, now_, &aheadMs)) {
            aheadMs = wire.atWall > now_ ? lastSeq : std::numeric_limits<std::int64_t>::min();
        }
        if (aheadMs > clockBoundMs) {
            auto [entry, inserted] = receipt_.clockAhead.try_emplace(wire.machine, aheadMs);
            if (!inserted) entry->second = std::max(entry->second, aheadMs);
            Statement mark = db_.prepare(
                "INSERT INTO log_clock(machine, aheadMs, atWall) VALUES (?, ?, ?)\n"
                "ON CONFLICT(machine) DO UPDATE SET aheadMs = excluded.aheadMs, "
                "atWall = excluded.atWall");
            mark.bind(1, wire.machine).bind(2, aheadMs).bind(3, wire.atWall);
            mark.run();
            return false;
        }

        if (!wire.seen) return true;
        for (const auto& [key, seq] : *wire.seen) {
            if (key == wire.machine) continue;
            const std::string keyUpper = upperKey(key);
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
    const std::map<std::string, std::int64_t>& forgotten_;
    std::map<std::string, std::int64_t> heldForgets_;
    std::map<std::string, std::int64_t> limits_;
    std::int64_t now_;
    Receipt& receipt_;
    Position pos_;
    std::map<std::string, std::int64_t> refused_;
    ColumnCache columns_;
};

}  // namespace

std::string upperKey(std::string key) {
    for (char& c : key) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return key;
}

std::vector<Wire> heldReady(Database& db, const std::map<std::string, std::int64_t>& forgotten,
                            const std::map<std::string, std::int64_t>& limits, std::int64_t now,
                            Receipt& receipt) {
    Held held = readHeld(db);
    std::vector<Wire> released;
    if (held.empty()) return released;

    Release release(db, forgotten, heldForgets(held, forgotten), limits, now, receipt);
    for (bool progress = true; progress;) {
        progress = false;
        for (auto& [machine, actions] : held) {
            while (auto group = release.nextGroup(machine, actions)) {
                const std::int64_t last = group->back()->seq;
                std::vector<std::int64_t> seqs;
                for (const Wire* wire : *group) seqs.push_back(wire->seq);
                for (std::int64_t seq : seqs) {
                    auto node = actions.extract(seq);
                    released.push_back(std::move(node.mapped()));
                }
                release.advance(machine, last);
                progress = true;
            }
        }
    }
    return released;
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

/*
 * Works out from the seen clocks which machines knew of actions above the given cuts, directly or
 * through another machine, and from which seq on. knewOfCuts gives that lowest seq for each
 * machine, and changesOf turns such a map into the changes to look at.
 */
#include "sync/ActionSyncKnowers.hpp"

#include "actionlog/LoggedAction.hpp"
#include "database/Database.hpp"
#include "database/Row.hpp"
#include "database/Statement.hpp"

namespace quib::ActionSync {

std::map<std::string, std::int64_t> knewOfCuts(Database& db, const CutAbove& cuts,
                                               std::int64_t sinceWall) {
    std::map<std::string, std::int64_t> from;
    // Machines whose lowest knowing seq went down since their last look, each looked at
    // again until nothing changes: one scan of the seen clocks per change.
    std::map<std::string, std::int64_t> pending;
    // Keys of the cuts must already be upper case, because the query folds only its own side.
    auto gather = [&](const std::string& machine, std::int64_t above) {
        Statement read = db.prepare(
            "SELECT UPPER(a.machine) AS machine, MIN(a.seq) AS seq FROM action a, "
            "json_each(a.seen) s\nWHERE a.seen IS NOT NULL AND a.atWall >= ? AND "
            "json_valid(a.seen) AND UPPER(s.key) = ? AND s.value > ?\nGROUP BY UPPER(a.machine)");
        read.bind(1, sinceWall).bind(2, machine).bind(3, above);
        while (read.step()) {
            const Row row = read.row();
            const std::string knower = row.text("machine");
            const std::int64_t seq = row.integer("seq");
            auto [at, inserted] = from.try_emplace(knower, seq);
            if (inserted || seq < at->second) {
                at->second = seq;
                pending[knower] = seq;
            }
        }
    };
    for (const auto& [machine, cut] : cuts) gather(machine, cut);
    while (!pending.empty()) {
        // Copied out before the erase, since gather may queue the same machine again.
        const auto [machine, seq] = *pending.begin();
        pending.erase(pending.begin());
        // The query asks for strictly more, so seq - 1 includes seq itself. With a cut of A at 5,
        // B's action 8 that saw A at 6 gives B 8; C's action 3 that saw B at 8 then gives C 3,
        // while one that saw B only at 7 does not count.
        gather(machine, seq - 1);
    }
    return from;
}

// Takes every action from the seq up, whatever its wall time.
std::vector<Change> changesOf(Database& db, const std::map<std::string, std::int64_t>& knowers) {
    std::vector<Change> changes;
    for (const auto& [machine, seq] : knowers) {
        Statement read = db.prepare("SELECT * FROM action WHERE UPPER(machine) = ? AND seq >= ?");
        read.bind(1, machine).bind(2, seq);
        while (read.step()) changes.push_back(Change::of(LoggedAction::fromRow(read.row())));
    }
    return changes;
}

}  // namespace quib::ActionSync

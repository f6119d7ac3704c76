/*
 * Where snapshots of several machines claim the same record, this keeps one side by adding the
 * losing items to run.out; records claimed from a single machine are left alone.
 */
#include "actionlog/SettleBaselines.hpp"

#include <algorithm>

namespace quib::Settle {

void settleBaselines(Run& run) {
    for (const Rec& rec : run.records) {
        std::vector<std::size_t> bases;
        for (std::size_t i : run.itemsOf(rec)) {
            if (run.items[i].isBase) bases.push_back(i);
        }
        if (bases.size() < 2) continue;
        // Two baselines of one machine are no dispute, so the count alone does not decide.
        const std::string& firstMachine = run.items[bases.front()].machine;
        bool severalMachines = std::any_of(bases.begin(), bases.end(), [&](std::size_t i) {
            return run.items[i].machine != firstMachine;
        });
        if (!severalMachines) continue;

        bool allInserts = std::all_of(bases.begin(), bases.end(), [&](std::size_t i) {
            return run.items[i].action->op == "insert";
        });
        if (allInserts) {
            auto updatedAt = [&](std::size_t i) {
                auto at = run.items[i].fields.find("updatedAt");
                return at == run.items[i].fields.end() ? std::string("NULL") : at->second;
            };
            std::size_t winner = bases.front();
            for (std::size_t k = 1; k < bases.size(); ++k) {
                // Only a strictly later time takes over, so of two equal latest times the one
                // first in the record's list wins.
                if (literalLess(updatedAt(winner), updatedAt(bases[k]))) winner = bases[k];
            }
            for (std::size_t i : bases) {
                if (i != winner) run.out.insert(i);
            }
        } else {
            // A snapshot that removed or changed the record beats every claim to insert it.
            for (std::size_t i : bases) {
                // Only the inserts go out: where two baselines are both updates or deletes, both
                // stay in.
                if (run.items[i].action->op == "insert") run.out.insert(i);
            }
        }
    }
}

}  // namespace quib::Settle

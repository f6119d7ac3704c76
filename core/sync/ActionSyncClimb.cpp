/*
 * Climbs depth-first over an explicit stack of parents and remembers whether an ancestor passed
 * neither test, so a start without parents answers false.
 */
#include "sync/ActionSyncClimb.hpp"

#include <set>
#include <vector>

namespace quib::ActionSync {

bool climbParents(const Record& start, const std::function<bool(const Record&)>& stop,
                  const std::function<bool(const Record&)>& fail,
                  const std::map<std::string, Settle::Schema::Rules>& links,
                  const Rejoin::Rows& state) {
    std::vector<Record> stack = Rejoin::parents(start, state, links);
    // Holding the start here keeps a link cycle from testing it or going round forever.
    std::set<Record> visited{start};
    bool climbed = false;
    while (!stack.empty()) {
        const Record record = stack.back();
        stack.pop_back();
        if (!visited.insert(record).second) continue;
        // Asked before stop: an ancestor passing both ends the walk.
        if (fail(record)) return false;
        if (stop(record)) continue;
        for (const Record& parent : Rejoin::parents(record, state, links)) {
            stack.push_back(parent);
        }
        climbed = true;
    }
    return climbed;
}

}  // namespace quib::ActionSync

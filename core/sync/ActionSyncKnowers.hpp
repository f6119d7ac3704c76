#pragma once
// The actions that knew, through their seen clocks, of actions taken out of the log. Such an
// action took over what a removed one had seen of other machines; with it gone the knower may
// stand concurrent with an action it came after before, so the records it touched settle
// otherwise.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "actionlog/ActionSyncResettle.hpp"

namespace quib {
class Database;
}

namespace quib::ActionSync {

// Upper-case machine key with the seq its actions were cut above.
using CutAbove = std::vector<std::pair<std::string, std::int64_t>>;

// Upper-case machine key to the lowest seq of its actions that knew of a cut action: one
// whose seen clock names the cut machine above its cut. A machine's actions after one that
// knew know as well, and so does any action that saw one of them: the set grows until
// nothing joins it. An action takes over the clock of one it saw only when that one comes
// before it in log order, so only actions stamped at or after `sinceWall`, the earliest wall
// of the actions that left (or came in at the cut numbers), are looked at. Reads the log as
// it stands; throws statement errors.
std::map<std::string, std::int64_t> knewOfCuts(Database& db, const CutAbove& cuts,
                                               std::int64_t sinceWall);

// The changes of every action, from those knewOfCuts finds, as the log holds them now: what
// a caller settles again once the log is as it will stay.
std::vector<Change> changesOf(Database& db, const std::map<std::string, std::int64_t>& knowers);

}  // namespace quib::ActionSync

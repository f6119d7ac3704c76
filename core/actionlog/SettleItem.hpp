#pragma once
// One action as the settling passes see it.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "actionlog/LoggedAction.hpp"
#include "actionlog/SettleRecords.hpp"

namespace quib::Settle {

struct Item {
    // The action itself stays in its run (Run::actions), which outlives the item.
    const LoggedAction* action = nullptr;
    std::string id;       // the action id, machine key as stored
    std::string machine;  // canonical machine key
    FieldRow fields;      // empty when the fields text is not an object of strings
    // Shared by every item of one table changing the same fields: a long log holds few
    // distinct sets, and a copy per action would outweigh the action itself.
    std::shared_ptr<const Units> units;
    Rec rec;
    bool settled = false;     // a row of a logged data table
    bool isDecision = false;  // a stored answer to a question
    bool isBase = false;      // part of a snapshot
    bool isDelete = false;    // the action's op is "delete"
    bool background = false;  // made by background work

    // The clock is a row of the run's dense clocks: the given ones when they hold the
    // action, else the run's own (Run::clock and Run::hasSeen read it).
    bool clockFromGiven = false;
    std::size_t clockRow = 0;
    std::size_t ownColumn = 0;               // the item's machine in the run's own clocks
    std::optional<std::size_t> givenColumn;  // and in the given clocks, when they name it
};

}  // namespace quib::Settle

#pragma once
// Why an entry on the report timeline may not be carried to another place.
#include <string>

namespace quib {

struct LevelNames;

enum class EntryMoveRefusal {
    agentTime,   // an agent's own record
    anotherMac,  // a timer running on another Mac
};

// The sentence that refuses the move, worded with the user's level names.
std::string message(EntryMoveRefusal refusal, const LevelNames& names);

}  // namespace quib

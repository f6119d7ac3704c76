#pragma once
// The sentences a user reads about rejoining, kept in one place so that the
// command line and the app say the same thing.
#include <string_view>

#include "actionlog/Rejoin.hpp"

namespace quib {

struct RejoinWords {
    // Why this Mac must rejoin.
    static std::string_view note(Rejoin::Reason reason);
};

}  // namespace quib

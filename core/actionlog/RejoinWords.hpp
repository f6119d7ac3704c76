#pragma once
// The sentences a user reads about rejoining, kept in one place so that the
// command line and the app say the same thing. The ones that word a rejoin's result
// live with sync (sync/RejoinWords.hpp), which reopens the namespace.
#include <string_view>

#include "actionlog/Rejoin.hpp"

namespace quib {

namespace RejoinWords {
// Why this Mac must rejoin.
std::string_view note(Rejoin::Reason reason);
}  // namespace RejoinWords

}  // namespace quib

#pragma once
#include <optional>
#include <string_view>

namespace quib {

// An answer to the question asked after the user was away.
enum class IdleResponse { keep, discard, discardAndContinue };

// "keep", "discard", "discard-and-continue".
std::string_view idleResponseName(IdleResponse response);
// Exact, case-sensitive match of one of the three names; nothing for any other text.
std::optional<IdleResponse> idleResponseNamed(std::string_view name);

}  // namespace quib

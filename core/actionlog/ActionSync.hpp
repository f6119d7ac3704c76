#pragma once
// Seen maps: what the writing machine had received from each machine when it
// recorded an action. Other areas reopen this namespace with the rest of sync.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quib::ActionSync {

// Machine key, exactly as written, to the highest seq seen of it.
using SeenMap = std::map<std::string, std::int64_t>;
using SeenPairs = std::vector<std::pair<std::string, std::int64_t>>;

// No text or an empty one, and an empty object, give none. A text that does not parse
// throws JsonParseError; a top level that is not an object, a value that is not a
// number, or a number outside the 64-bit range throws ReplayError::badFields. A
// fraction is cut toward zero; true and false read as 1 and 0.
std::optional<SeenMap> seen(const std::optional<std::string>& text);

// The map's pairs in its order, each key in canonical form.
SeenPairs seenPairs(const SeenMap& map);

// A key met more than once keeps its largest seq.
SeenMap seenMaximum(const SeenPairs& pairs);

}  // namespace quib::ActionSync

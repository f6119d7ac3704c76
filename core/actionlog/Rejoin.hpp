#pragma once
// Why this Mac can no longer sync under its machine key and must rejoin under a
// new one. The reason travels as its raw text. The rejoin's other values and steps live
// with sync (core/sync/Rejoin*.hpp), which reopens the namespace.
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quib {
class Database;
}

namespace quib::Rejoin {

enum class Reason {
    forgotten,  // another Mac forgot this Mac's key, or an earlier key it still writes under
    overtaken,  // a waiting snapshot is ahead of this Mac and leaves out its own actions
    rivalLost,  // a waiting snapshot diverged from this Mac's latest and wins over it
    behind,     // this Mac's data differs from what it sent
};

std::string_view rawValue(Reason reason);
// Exactly the raw texts; any other text is no reason.
std::optional<Reason> reasonFromRawValue(std::string_view raw);

// The keys this Mac stands for: the newest of `keys` (a machine chain's, never empty)
// as given, and the upper-case id of every device whose values that key stated when
// it rejoined. Reads inside the caller's transaction; throws the database's errors.
std::set<std::string> keysStated(Database& db, const std::vector<std::string>& keys);

}  // namespace quib::Rejoin

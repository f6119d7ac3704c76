#pragma once
// Why this Mac can no longer sync under its machine key and must rejoin under a
// new one. The reason travels as its raw text. The rejoin's other values and steps live
// with sync (core/sync/Rejoin*.hpp), which reopens the namespace.
#include <optional>
#include <string_view>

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

}  // namespace quib::Rejoin

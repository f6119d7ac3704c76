#pragma once
#include <optional>
#include <string>
#include <vector>

namespace quib {

// Which shared log a path holds, and whether this very call began it.
struct PathIdentity {
    std::string id;
    std::vector<std::string> from;
    bool created = false;
    std::optional<std::string> probed;

    friend bool operator==(const PathIdentity&, const PathIdentity&) = default;
};

}  // namespace quib

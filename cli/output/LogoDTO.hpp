#pragma once
// The logo as the logo commands show it: the JSON of show, set and remove.
#include <cstdint>
#include <optional>
#include <string>

#include "support/Json.hpp"

namespace quib::cli {

// Every field but hasLogo may be left out.
struct LogoDTO {
    bool hasLogo = false;
    std::optional<std::string> path;
    std::optional<std::int64_t> bytes;
    std::optional<std::int64_t> width;
    std::optional<std::int64_t> height;
    std::optional<bool> unchanged;

    Json toJson() const;
};

}  // namespace quib::cli

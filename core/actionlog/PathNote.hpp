#pragma once
// A note a path keeps about itself between passes: the sync state stores it as text (its
// `pathNote` column), hands it back before the next pass, and the status lines read it.
// A path that keeps no note leaves every field at its default.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/Json.hpp"

namespace quib {

struct PathNote {
    std::optional<std::string> account;
    std::optional<std::string> environment;
    std::optional<double> retryAfter;  // seconds since 1970
    bool quotaExceeded = false;
    std::optional<double> relisted;  // seconds since 1970
    std::vector<std::string> differences;
    std::vector<std::string> locked;
    std::optional<std::int64_t> toSend;
    std::vector<std::string> offChain;
    std::vector<std::string> waitingOnNames;
    std::optional<double> asOf;  // seconds since 1970

    // "quotaExceeded" and the four lists always, the rest only when present; dates as
    // seconds since 2001-01-01 00:00:00 UTC.
    Json toJson() const;
    // Compact, sorted keys, "/" as "\/": the stored form.
    std::string encoded() const;
    // Throws JsonDecodeError when a required key is missing or a type is wrong.
    static PathNote fromJson(const Json& json);
    // Throws JsonParseError too.
    static PathNote decode(std::string_view text);

    friend bool operator==(const PathNote&, const PathNote&) = default;
};

}  // namespace quib

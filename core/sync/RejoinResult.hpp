#pragma once
// What one rejoin did, as the command line prints it and the app keeps it to show, and the
// numbers of attempts its callers give it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "actionlog/Rejoin.hpp"
#include "support/Json.hpp"
#include "sync/RejoinValues.hpp"

namespace quib::Rejoin {

inline constexpr int tries = 3;     // the command line, and every dry run
inline constexpr int appTries = 9;  // the app
// The failure of a run whose log kept changing through every attempt.
inline constexpr std::string_view moved = "moved";

struct Result {
    bool rejoined = false;  // only when the write committed
    std::optional<Reason> reason;
    std::optional<std::string> oldKey;
    std::optional<std::string> newKey;
    int reissued = 0;
    int asked = 0;
    std::vector<CameBack> cameBack;
    std::optional<std::string> failure;

    static Result nothing() { return {}; }
    static Result refused(std::string failure) {
        Result result;
        result.failure = std::move(failure);
        return result;
    }

    // All eight keys, null where absent.
    Json toJson() const;
    // The four counts and flags required, the optionals absent or null. Throws
    // JsonDecodeError for any other shape.
    static Result fromJson(const Json& json);

    friend bool operator==(const Result&, const Result&) = default;
};

Json toJson(const CameBack& entry);
CameBack cameBackFromJson(const Json& json);

}  // namespace quib::Rejoin

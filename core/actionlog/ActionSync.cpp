#include "actionlog/ActionSync.hpp"

#include <cmath>

#include "actionlog/ReplayError.hpp"
#include "database/MachineChain.hpp"
#include "support/Json.hpp"
#include "support/PlainJsonObject.hpp"

namespace quib::ActionSync {

namespace {

// Cut toward zero; a value the 64-bit range cannot hold is no value, never a cast.
std::optional<std::int64_t> wholeNumber(const Json& value) {
    if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
    if (value.is_number_integer()) {
        if (value.is_number_unsigned()) {
            std::uint64_t u = value.get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
            return static_cast<std::int64_t>(u);
        }
        return value.get<std::int64_t>();
    }
    if (value.is_number_float()) {
        double cut = std::trunc(value.get<double>());
        // 2^63 is exact as a double; every double below it and at or above -2^63 fits.
        if (!std::isfinite(cut) || cut >= 9223372036854775808.0 || cut < -9223372036854775808.0) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(cut);
    }
    return std::nullopt;
}

// Seen texts in the flat form this system writes (plain keys to integers of at most 18
// digits), read without the library; settling reads one per change group of a whole log.
// Any other text gives none here and goes to the library parser.
std::optional<SeenMap> plainSeenMap(std::string_view text) {
    SeenMap map;
    bool allIntegers = true;
    const bool plain = readPlainJsonObject(text, [&](const PlainJsonMember& member) {
        if (!member.integer) {
            allIntegers = false;
            return;
        }
        // A repeated key keeps its last value, as the library parser does.
        map.insert_or_assign(std::string(member.key), *member.integer);
    });
    if (!plain || !allIntegers) return std::nullopt;
    return map;
}

}  // namespace

std::optional<SeenMap> seen(const std::optional<std::string>& text) {
    if (!text || text->empty()) return std::nullopt;
    if (std::optional<SeenMap> plain = plainSeenMap(*text)) {
        if (plain->empty()) return std::nullopt;
        return plain;
    }
    Json value = parseJson(*text);
    if (!value.is_object()) throw ReplayError::badFields(*text);
    SeenMap map;
    for (auto& [key, number] : value.items()) {
        std::optional<std::int64_t> seq = wholeNumber(number);
        if (!seq) throw ReplayError::badFields(*text);
        map[key] = *seq;
    }
    if (map.empty()) return std::nullopt;
    return map;
}

SeenPairs seenPairs(const SeenMap& map) {
    SeenPairs pairs;
    pairs.reserve(map.size());
    for (const auto& [key, seq] : map) pairs.emplace_back(canonicalMachineKey(key), seq);
    return pairs;
}

SeenMap seenMaximum(const SeenPairs& pairs) {
    SeenMap map;
    for (const auto& [key, seq] : pairs) {
        auto [at, inserted] = map.emplace(key, seq);
        if (!inserted && at->second < seq) at->second = seq;
    }
    return map;
}

}  // namespace quib::ActionSync

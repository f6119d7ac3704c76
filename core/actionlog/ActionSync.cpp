#include "actionlog/ActionSync.hpp"

#include <cmath>

#include "actionlog/ReplayError.hpp"
#include "database/MachineChain.hpp"
#include "support/Json.hpp"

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

bool seenSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Seen texts as this system writes them: an object of plain ASCII keys without escapes,
// each to a plain integer of at most 18 digits, which always fits 64 bits. Settling reads
// one per change group of a whole log, so that form is read by hand; any other text
// (escapes, fractions, exponents, big numbers, malformed) gives none here and goes to the
// library parser, so every text gets the library's answer.
std::optional<SeenMap> plainSeenMap(std::string_view text) {
    std::size_t at = 0;
    auto skipSpace = [&] {
        while (at < text.size() && seenSpace(text[at])) ++at;
    };
    auto isDigit = [&](std::size_t k) { return k < text.size() && text[k] >= '0' && text[k] <= '9'; };
    skipSpace();
    if (at >= text.size() || text[at] != '{') return std::nullopt;
    ++at;
    skipSpace();
    SeenMap map;
    if (at < text.size() && text[at] == '}') {
        ++at;
    } else {
        for (;;) {
            if (at >= text.size() || text[at] != '"') return std::nullopt;
            const std::size_t start = ++at;
            while (at < text.size() && text[at] != '"') {
                const auto c = static_cast<unsigned char>(text[at]);
                if (c == '\\' || c < 0x20 || c >= 0x7f) return std::nullopt;
                ++at;
            }
            if (at >= text.size()) return std::nullopt;
            std::string key(text.substr(start, at - start));
            ++at;
            skipSpace();
            if (at >= text.size() || text[at] != ':') return std::nullopt;
            ++at;
            skipSpace();
            const bool negative = at < text.size() && text[at] == '-';
            if (negative) ++at;
            if (!isDigit(at)) return std::nullopt;
            const std::size_t digits = at;
            while (isDigit(at)) ++at;
            const std::size_t count = at - digits;
            // JSON has no leading zeros; 18 digits stay below 2^63, so the sum never overflows.
            if (count > 18 || (count > 1 && text[digits] == '0')) return std::nullopt;
            std::int64_t value = 0;
            for (std::size_t k = digits; k < at; ++k) value = value * 10 + (text[k] - '0');
            if (at < text.size() && (text[at] == '.' || text[at] == 'e' || text[at] == 'E')) {
                return std::nullopt;
            }
            // A repeated key keeps its last value, as the library parser does.
            map.insert_or_assign(std::move(key), negative ? -value : value);
            skipSpace();
            if (at >= text.size()) return std::nullopt;
            if (text[at] == '}') {
                ++at;
                break;
            }
            if (text[at] != ',') return std::nullopt;
            ++at;
            skipSpace();
        }
    }
    skipSpace();
    if (at != text.size()) return std::nullopt;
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

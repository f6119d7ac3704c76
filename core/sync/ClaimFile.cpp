#include "sync/ClaimFile.hpp"

#include <limits>

#include "support/Json.hpp"
#include "sync/PathNames.hpp"

namespace quib {

namespace {

std::optional<std::int64_t> claimInteger(const Json& json, const char* key) {
    auto found = json.find(key);
    if (found == json.end() || !found->is_number_integer()) return std::nullopt;
    if (found->is_number_unsigned() &&
        found->get<std::uint64_t>() >
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return std::nullopt;
    }
    return found->get<std::int64_t>();
}

}  // namespace

std::string ClaimFile::encoded() const {
    return writeJson(Json{{"batch", batch}, {"format", format}, {"length", length}},
                     {.pretty = false, .escapeSlashes = true});
}

std::optional<ClaimRead> decodeClaim(std::string_view bytes, std::int64_t expectedFirst,
                                     bool anyFirst) {
    Json json;
    try {
        json = parseJson(bytes);
    } catch (const JsonParseError&) {
        return std::nullopt;
    }
    if (!json.is_object()) return std::nullopt;
    auto batch = json.find("batch");
    if (batch == json.end() || !batch->is_string()) return std::nullopt;
    const std::optional<std::int64_t> format = claimInteger(json, "format");
    const std::optional<std::int64_t> length = claimInteger(json, "length");
    if (!format || !length || *format < 1 || *length < 0) return std::nullopt;
    std::string name = batch->get<std::string>();
    const std::optional<BatchName> parsed = parseBatchName(name);
    if (!parsed) return std::nullopt;
    if (!anyFirst && parsed->first != expectedFirst) return std::nullopt;
    return ClaimRead{.batch = std::move(name), .length = *length};
}

}  // namespace quib

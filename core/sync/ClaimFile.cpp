/*
 * Turns a claim into JSON and judges bytes read back as one, answering nothing for bytes that
 * break the rules. decodeClaim checks the batch name, format and length; decodeClaimedUnder runs
 * it first and looks at the path only once the claim has passed. A bad or absent path therefore
 * never invalidates a claim.
 */
#include "sync/ClaimFile.hpp"

#include <limits>

#include "support/Json.hpp"
#include "support/Uuid.hpp"
#include "sync/PathNames.hpp"

namespace quib {

namespace {

std::optional<std::int64_t> claimInteger(const Json& json, const char* key) {
    auto found = json.find(key);
    if (found == json.end() || !found->is_number_integer()) return std::nullopt;
    // A non-negative number may be held unsigned. 9223372036854775808, one past the signed
    // maximum, is refused here because the signed read below would turn it negative and lose its
    // real size.
    if (found->is_number_unsigned() &&
        found->get<std::uint64_t>() >
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return std::nullopt;
    }
    return found->get<std::int64_t>();
}

}  // namespace

std::string ClaimFile::encoded() const {
    Json json{{"batch", batch}, {"format", format}, {"length", length}};
    if (path) json["path"] = *path;
    return writeJson(json, {.pretty = false, .escapeSlashes = true});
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
    // With expectedFirst 5, a claim whose batch starts at 9 is refused unless anyFirst is set.
    if (!anyFirst && parsed->first != expectedFirst) return std::nullopt;
    return ClaimRead{.batch = std::move(name), .length = *length};
}

std::optional<ClaimedUnder> decodeClaimedUnder(std::string_view bytes) {
    // With anyFirst true, the 0 is never compared.
    std::optional<ClaimRead> claim = decodeClaim(bytes, 0, true);
    if (!claim) return std::nullopt;
    ClaimedUnder under{.batch = std::move(claim->batch), .path = std::nullopt};
    // Parsed once more for the one key the claim check leaves alone: claims are small, and
    // this is asked only of a folder that holds more than one start.
    const Json json = parseJson(bytes);
    if (const auto path = json.find("path"); path != json.end() && path->is_string()) {
        std::string id = path->get<std::string>();
        const std::optional<Uuid> parsed = Uuid::parse(id);
        // Only an id equal to its own parsed text is kept, so one start cannot appear under two
        // spellings. Otherwise path stays empty and the claim still counts.
        if (parsed && parsed->text() == id) under.path = std::move(id);
    }
    return under;
}

}  // namespace quib

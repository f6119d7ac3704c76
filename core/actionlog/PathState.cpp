#include "actionlog/PathState.hpp"

#include <cmath>
#include <string_view>
#include <utility>
#include <variant>

#include "database/Database.hpp"
#include "support/Json.hpp"

namespace quib {
namespace {

// Column values of another storage class than the schema's are never written by
// the sync; they read as absent rather than failing the caller's read.
std::optional<std::string> textColumn(const Row& row, std::string_view column) {
    if (!row.has(column)) return std::nullopt;
    if (const auto* text = std::get_if<std::string>(&row.value(column))) return *text;
    return std::nullopt;
}

std::optional<Instant> instantColumn(const Row& row, std::string_view column) {
    auto text = textColumn(row, column);
    if (!text) return std::nullopt;
    return parseStoredInstant(*text);
}

std::optional<bool> boolColumn(const Row& row, std::string_view column) {
    if (!row.has(column)) return std::nullopt;
    if (const auto* value = std::get_if<std::int64_t>(&row.value(column))) return *value != 0;
    return std::nullopt;
}

std::optional<Blob> blobColumn(const Row& row, std::string_view column) {
    if (!row.has(column)) return std::nullopt;
    if (const auto* bytes = std::get_if<Blob>(&row.value(column))) return *bytes;
    return std::nullopt;
}

std::optional<Json> jsonColumn(const Row& row, std::string_view column) {
    auto text = textColumn(row, column);
    if (!text) return std::nullopt;
    try {
        return parseJson(*text);
    } catch (const JsonParseError&) {
        return std::nullopt;
    }
}

// A whole number from JSON: an integer, or a real without a fraction that fits.
std::optional<std::int64_t> wholeNumber(const Json& value) {
    if (value.is_number_integer()) {
        if (value.is_number_unsigned() &&
            value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
            return std::nullopt;
        }
        return value.get<std::int64_t>();
    }
    if (value.is_number_float()) {
        double real = value.get<double>();
        if (std::isfinite(real) && std::trunc(real) == real && real >= -9.2e18 && real <= 9.2e18) {
            return static_cast<std::int64_t>(real);
        }
    }
    return std::nullopt;
}

// Every member must decode, or the whole collection reads as empty.
std::vector<std::string> decodeStrings(const std::optional<Json>& json) {
    if (!json || !json->is_array()) return {};
    std::vector<std::string> list;
    for (const Json& item : *json) {
        if (!item.is_string()) return {};
        list.push_back(item.get<std::string>());
    }
    return list;
}

// Seconds since 1970, fractions kept to the millisecond the rest of the system holds.
std::optional<Instant> instantFromUnixSeconds(const Json& value) {
    if (!value.is_number()) return std::nullopt;
    double seconds = value.get<double>();
    // Years 1 to 9999: anything outside is no time a pass wrote.
    if (!std::isfinite(seconds) || seconds < -62135596800.0 || seconds > 253402300799.0) {
        return std::nullopt;
    }
    return Instant(Milliseconds(std::llround(seconds * 1000.0)));
}

// A JSON object of values, each read by `decodeOne`; one value that does not read makes the
// whole map unreadable, so it reads as empty.
template <class Value, class Decode>
std::map<std::string, Value> decodeMap(const std::optional<Json>& json, Decode decodeOne) {
    if (!json || !json->is_object()) return {};
    std::map<std::string, Value> map;
    for (const auto& [key, value] : json->items()) {
        std::optional<Value> decoded = decodeOne(value);
        if (!decoded) return {};
        map.emplace(key, std::move(*decoded));
    }
    return map;
}

std::map<std::string, Instant> decodeDates(const std::optional<Json>& json) {
    return decodeMap<Instant>(json, instantFromUnixSeconds);
}

std::optional<PathState::Behind> decodeBehind(const Json& json) {
    if (!json.is_object()) return std::nullopt;
    auto from = json.find("from");
    auto path = json.find("path");
    if (from == json.end() || path == json.end()) return std::nullopt;
    PathState::Behind behind;
    auto fromValue = wholeNumber(*from);
    auto pathValue = wholeNumber(*path);
    if (!fromValue || !pathValue) return std::nullopt;
    behind.from = *fromValue;
    behind.path = *pathValue;
    if (auto lost = json.find("lost"); lost != json.end() && !lost->is_null()) {
        auto lostValue = wholeNumber(*lost);
        if (!lostValue) return std::nullopt;
        behind.lost = *lostValue;
    }
    return behind;
}

std::map<std::string, PathState::Behind> decodeBehindMap(const std::optional<Json>& json) {
    return decodeMap<PathState::Behind>(json, decodeBehind);
}

std::optional<PathState::Stamp> decodeStamp(const Json& json) {
    if (!json.is_object()) return std::nullopt;
    PathState::Stamp stamp;
    if (auto size = json.find("size"); size != json.end() && !size->is_null()) {
        auto sizeValue = wholeNumber(*size);
        if (!sizeValue) return std::nullopt;
        stamp.size = *sizeValue;
    }
    if (auto modified = json.find("modified"); modified != json.end() && !modified->is_null()) {
        if (!modified->is_number()) return std::nullopt;
        stamp.modified = modified->get<double>();
    }
    return stamp;
}

// Current rows hold a map from file id to stamp; older rows hold only the list
// of ids, which reads as ids with nothing known about them.
std::map<std::string, PathState::Stamp> decodeOwnChecked(const std::optional<Json>& json) {
    if (!json) return {};
    if (json->is_object()) return decodeMap<PathState::Stamp>(json, decodeStamp);
    std::map<std::string, PathState::Stamp> map;
    if (!json->is_array()) return map;
    for (const std::string& id : decodeStrings(json)) map.emplace(id, PathState::Stamp{});
    return map;
}

}  // namespace

PathState PathState::read(Database& db) {
    PathState state;
    if (!db.tableExists("path_state")) return state;
    std::optional<Row> found = db.queryRow("SELECT * FROM path_state WHERE id = 1");
    if (!found) return state;
    const Row& row = *found;
    state.pathId = textColumn(row, "pathId");
    state.pathFrom = decodeStrings(jsonColumn(row, "pathFrom"));
    state.lastRunAt = instantColumn(row, "lastRunAt");
    state.lastReceiveAt = instantColumn(row, "lastReceiveAt");
    state.lastSendAt = instantColumn(row, "lastSendAt");
    state.lastFoldAt = instantColumn(row, "lastFoldAt");
    state.lastError = textColumn(row, "lastError");
    state.unreadableSince = decodeDates(jsonColumn(row, "unreadableSince"));
    state.ownChecked = decodeOwnChecked(jsonColumn(row, "ownChecked"));
    state.needsBackup = boolColumn(row, "needsBackup");
    state.snapshotSentAt = instantColumn(row, "snapshotSentAt");
    state.snapshotSentKey = textColumn(row, "snapshotSentKey");
    state.behind = decodeBehindMap(jsonColumn(row, "behind"));
    state.emptySeenAt = instantColumn(row, "emptySeenAt");
    state.backedUpFor = textColumn(row, "backedUpFor");
    state.joinBackedUpFor = textColumn(row, "joinBackedUpFor");
    state.refusedSnapshot = textColumn(row, "refusedSnapshot");
    state.refusedSince = instantColumn(row, "refusedSince");
    state.unverified = decodeDates(jsonColumn(row, "unverified"));
    state.probed = textColumn(row, "probed");
    state.token = blobColumn(row, "token");
    state.pathIndex = textColumn(row, "pathIndex");
    return state;
}

bool PathState::joined(Database& db) {
    if (!db.tableExists("log_join")) return false;
    return db.scalarInteger("SELECT EXISTS(SELECT 1 FROM log_join)") == 1;
}

}  // namespace quib

/*
 * Classifies the entries a path passed over and turns them to and from JSON. The tests on one
 * entry build on each other: awaitsItsBatch feeds isSnapshotNotWhole, which together with
 * isRenamedKeyFolder decides stopsAJoin, and the list functions apply such tests until one entry
 * matches. toJson and fromJson share one table of reason names and one date zero, so the two must
 * change together.
 */
#include "actionlog/Skipped.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include "actionlog/Compaction.hpp"
#include "model/JsonDecodeError.hpp"

namespace quib {

namespace {

// Seconds from 1970-01-01 to 2001-01-01, the zero of the stored dates. Subtracting it from
// a date of this century and adding it back gives the same double.
constexpr double skippedDateZero = 978307200.0;

// Both directions search this table. Changing a text makes fromJson refuse entries stored under
// the old one, and a reason without a row would be written as "partial" and read back as that.
constexpr std::array<std::pair<Skipped::Why, std::string_view>, 7> skippedWhyNames{{
    {Skipped::Why::conflictCopy, "conflictCopy"},
    {Skipped::Why::partial, "partial"},
    {Skipped::Why::dataless, "dataless"},
    {Skipped::Why::wrong, "wrong"},
    {Skipped::Why::newer, "newer"},
    {Skipped::Why::foreign, "foreign"},
    {Skipped::Why::otherPath, "otherPath"},
}};

// The pointer leads into `json` and lasts no longer than it. Null means the member is absent; a
// member holding a JSON null is present, so the callers' type checks refuse it.
const Json* skippedMember(const Json& json, const char* key, bool required) {
    auto found = json.find(key);
    if (found == json.end()) {
        if (!required) return nullptr;
        throw JsonDecodeError(key, std::string("the member \"") + key + "\" is missing");
    }
    return &*found;
}

std::optional<std::int64_t> skippedInteger(const Json& json, const char* key) {
    const Json* value = skippedMember(json, key, false);
    if (value == nullptr) return std::nullopt;
    // is_number_integer also holds for unsigned values, which could exceed the signed range:
    // 9223372036854775807 passes, 9223372036854775808 throws. A number held as floating point,
    // such as 1.0, throws too.
    if (value->is_number_integer() &&
        !(value->is_number_unsigned() &&
          value->get<std::uint64_t>() >
              static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))) {
        return value->get<std::int64_t>();
    }
    throw JsonDecodeError(
        key, std::string("the member \"") + key + "\" is not a whole number of 64 bits");
}

std::optional<std::string> skippedText(const Json& json, const char* key, bool required) {
    const Json* value = skippedMember(json, key, required);
    if (value == nullptr) return std::nullopt;
    if (!value->is_string()) {
        throw JsonDecodeError(key, std::string("the member \"") + key + "\" is not a text");
    }
    return value->get<std::string>();
}

}  // namespace

std::string_view Skipped::rawValue(Why why) {
    for (const auto& [each, raw] : skippedWhyNames) {
        if (each == why) return raw;
    }
    return "partial";
}

std::optional<Skipped::Why> Skipped::whyOf(std::string_view raw) {
    for (const auto& [each, text] : skippedWhyNames) {
        if (text == raw) return each;
    }
    return std::nullopt;
}

std::string Skipped::id() const {
    return key ? *key + "/" + name : name;
}

// Whether claimLength is present, not its value, parts this from isUnreadableClaim, so a length of
// 0 still counts as stated and no entry meets both.
bool Skipped::awaitsItsBatch() const {
    return isClaim && why == Why::partial && !last && claimLength.has_value();
}

bool Skipped::isUnreadableClaim() const {
    return isClaim && why == Why::partial && !last && !claimLength;
}

bool Skipped::isRenamedKeyFolder() const {
    return why == Why::foreign && !key && !isClaim && writer.has_value();
}

bool Skipped::isSnapshotNotWhole() const {
    return awaitsItsBatch() && key && Compaction::isSnapshotKey(*key);
}

// Only a partial entry can profit from the snapshot exception at the end, since isSnapshotNotWhole
// requires that reason. A partial claim of stated length and without `last` lets a join go on
// under a snapshot key, but stops it under any other key.
bool Skipped::stopsAJoin() const {
    switch (why) {
        case Why::conflictCopy:
        case Why::otherPath:
            return false;
        case Why::foreign:
            return isRenamedKeyFolder();
        case Why::partial:
        case Why::dataless:
        case Why::wrong:
        case Why::newer:
            break;
    }
    return !isSnapshotNotWhole();
}

bool Skipped::anyStopsAJoin(const std::vector<Skipped>& list) {
    return std::any_of(list.begin(), list.end(), [](const Skipped& s) { return s.stopsAJoin(); });
}

bool Skipped::anySnapshotNotWhole(const std::vector<Skipped>& list) {
    return std::any_of(list.begin(), list.end(),
                       [](const Skipped& s) { return s.isSnapshotNotWhole(); });
}

bool Skipped::anyWithId(const std::vector<Skipped>& list, std::string_view id) {
    return std::any_of(list.begin(), list.end(), [id](const Skipped& s) { return s.id() == id; });
}

// Wider than isSnapshotNotWhole: a claim still awaiting its batch counts here as well, and so does
// a partial file that is no claim. A newer format does not count.
bool Skipped::anySnapshotDamaged(const std::vector<Skipped>& list) {
    return std::any_of(list.begin(), list.end(), [](const Skipped& s) {
        const bool unreadable =
            s.why == Why::partial || s.why == Why::dataless || s.why == Why::wrong;
        return unreadable && s.key && Compaction::isSnapshotKey(*s.key);
    });
}

Json Skipped::toJson() const {
    Json json = Json::object();
    json["name"] = name;
    json["why"] = std::string(rawValue(why));
    json["isClaim"] = isClaim;
    // Absent values are left out rather than written as null, which fromJson would refuse.
    if (key) json["key"] = *key;
    if (first) json["first"] = *first;
    if (last) json["last"] = *last;
    if (writer) json["writer"] = *writer;
    if (size) json["size"] = *size;
    if (claimLength) json["claimLength"] = *claimLength;
    // A time of 978307260 is stored as 60, and fromJson adds the zero back.
    if (modified) json["modified"] = *modified - skippedDateZero;
    return json;
}

Skipped Skipped::fromJson(const Json& json) {
    if (!json.is_object()) throw JsonDecodeError("", "a skipped item must be an object");
    Skipped item;
    // With `required` set, skippedText throws instead of returning none, so the dereference always
    // has a value.
    item.name = *skippedText(json, "name", true);
    const std::string raw = *skippedText(json, "why", true);
    const std::optional<Why> why = whyOf(raw);
    // An unknown reason throws here; it does not fall back to "partial" as rawValue does.
    if (!why) throw JsonDecodeError("why", "\"" + raw + "\" is not a reason a file is skipped");
    item.why = *why;
    const Json& isClaim = *skippedMember(json, "isClaim", true);
    if (!isClaim.is_boolean()) {
        throw JsonDecodeError("isClaim", "the member \"isClaim\" is not true or false");
    }
    item.isClaim = isClaim.get<bool>();
    item.key = skippedText(json, "key", false);
    item.first = skippedInteger(json, "first");
    item.last = skippedInteger(json, "last");
    item.writer = skippedText(json, "writer", false);
    item.size = skippedInteger(json, "size");
    item.claimLength = skippedInteger(json, "claimLength");
    if (const Json* modified = skippedMember(json, "modified", false)) {
        if (!modified->is_number()) {
            throw JsonDecodeError("modified", "the member \"modified\" is not a number");
        }
        item.modified = modified->get<double>() + skippedDateZero;
    }
    return item;
}

}  // namespace quib

/*
 * Converts an index row to a JSON object and back, with strict types on the way in. Only name and
 * type are required; an optional field that is unset is left out by toJson, and fromJson reads a
 * missing member as unset again. The small readers at the top throw JsonDecodeError with the
 * member's name, so a row is returned whole or not at all. Members with other names are ignored.
 */
#include "sync/PathIndexRow.hpp"

#include <limits>

#include "model/JsonDecodeError.hpp"

namespace quib {

namespace {

// The pointer leads into json itself and holds only as long as that object lives unchanged;
// nullptr means the member is absent.
const Json* indexMember(const Json& json, const char* key) {
    auto found = json.find(key);
    return found == json.end() ? nullptr : &*found;
}

[[noreturn]] void indexWrongType(const char* key, const char* what) {
    throw JsonDecodeError(key, std::string("the member \"") + key + "\" is not " + what);
}

std::optional<std::string> indexText(const Json& json, const char* key) {
    const Json* value = indexMember(json, key);
    if (value == nullptr) return std::nullopt;
    // A member that is present but null is no text either, so it throws here instead of counting
    // as absent.
    if (!value->is_string()) indexWrongType(key, "a text");
    return value->get<std::string>();
}

// Only a missing member fails here; an empty text passes.
std::string indexRequiredText(const Json& json, const char* key) {
    std::optional<std::string> text = indexText(json, key);
    if (!text) throw JsonDecodeError(key, std::string("the member \"") + key + "\" is missing");
    return *std::move(text);
}

std::optional<std::int64_t> indexInteger(const Json& json, const char* key) {
    const Json* value = indexMember(json, key);
    if (value == nullptr) return std::nullopt;
    // Integers above the signed maximum are held as unsigned and would turn negative in the
    // conversion below: 9223372036854775808 is refused, 9223372036854775807 passes. A number
    // stored as floating point, such as 3.0, is refused too.
    if (!value->is_number_integer() ||
        (value->is_number_unsigned() &&
         value->get<std::uint64_t>() >
             static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))) {
        indexWrongType(key, "a whole number of 64 bits");
    }
    return value->get<std::int64_t>();
}

}  // namespace

Json PathIndexRow::toJson() const {
    Json json = Json::object();
    json["name"] = name;
    json["type"] = type;
    // From here on, a member is written when its optional holds a value, even 0, false or an empty
    // text, so those values stay distinct from unset.
    if (key) json["key"] = *key;
    if (first) json["first"] = *first;
    if (last) json["last"] = *last;
    if (writer) json["writer"] = *writer;
    if (format) json["format"] = *format;
    if (size) json["size"] = *size;
    if (modified) json["modified"] = *modified;
    if (endsGroup) json["endsGroup"] = *endsGroup;
    if (head) json["head"] = *head;
    if (state) json["state"] = *state;
    if (batch) json["batch"] = *batch;
    if (length) json["length"] = *length;
    return json;
}

PathIndexRow PathIndexRow::fromJson(const Json& json) {
    if (!json.is_object()) throw JsonDecodeError("", "an index row must be an object");
    PathIndexRow row;
    row.name = indexRequiredText(json, "name");
    row.type = indexRequiredText(json, "type");
    row.key = indexText(json, "key");
    row.first = indexInteger(json, "first");
    row.last = indexInteger(json, "last");
    row.writer = indexText(json, "writer");
    row.format = indexInteger(json, "format");
    row.size = indexInteger(json, "size");
    if (const Json* modified = indexMember(json, "modified")) {
        // Whole numbers are accepted as well: 12 is read as 12.0.
        if (!modified->is_number()) indexWrongType("modified", "a number");
        row.modified = modified->get<double>();
    }
    if (const Json* endsGroup = indexMember(json, "endsGroup")) {
        if (!endsGroup->is_boolean()) indexWrongType("endsGroup", "true or false");
        row.endsGroup = endsGroup->get<bool>();
    }
    row.head = indexText(json, "head");
    row.state = indexText(json, "state");
    row.batch = indexText(json, "batch");
    row.length = indexInteger(json, "length");
    return row;
}

}  // namespace quib

/*
 * Writes a rejoin's result and the records that came back as JSON and reads them again. The
 * writers name every key, with null for an absent optional; the readers take null and a missing
 * key alike for those, and throw JsonDecodeError for other shapes. A result is handed back only
 * once all its parts have been read, so one bad entry in the list refuses the whole result.
 */
#include "sync/RejoinResult.hpp"

#include "model/JsonDecodeError.hpp"

namespace quib::Rejoin {

namespace resultjson {

Json optionalText(const std::optional<std::string>& text) {
    return text ? Json(*text) : Json(nullptr);
}

// The reference points into `json`, which must outlive its use. A null counts as present here and
// is left to the caller's type check.
const Json& member(const Json& json, const char* key) {
    auto found = json.find(key);
    if (found == json.end()) throw JsonDecodeError(key, std::string("Missing \"") + key + "\".");
    return *found;
}

std::optional<std::string> optionalMember(const Json& json, const char* key) {
    auto found = json.find(key);
    if (found == json.end() || found->is_null()) return std::nullopt;
    if (!found->is_string()) {
        throw JsonDecodeError(key, std::string("\"") + key + "\" is not a text.");
    }
    return found->get<std::string>();
}

int count(const Json& json, const char* key) {
    const Json& value = member(json, key);
    if (!value.is_number_integer()) {
        throw JsonDecodeError(key, std::string("\"") + key + "\" is not a whole number.");
    }
    // Read as 64 bits first, so that 3000000000 is seen to be above INT32_MAX and refused, where a
    // direct read as int would lose the upper bits.
    auto n = value.get<std::int64_t>();
    if (n < INT32_MIN || n > INT32_MAX) {
        throw JsonDecodeError(key, std::string("\"") + key + "\" is out of range.");
    }
    return static_cast<int>(n);
}

}  // namespace resultjson

Json toJson(const CameBack& entry) {
    return Json{{"table", entry.table},
                {"id", entry.id.text()},
                {"title", resultjson::optionalText(entry.title)}};
}

CameBack cameBackFromJson(const Json& json) {
    if (!json.is_object()) throw JsonDecodeError("", "A record that came back is not an object.");
    const Json& table = resultjson::member(json, "table");
    if (!table.is_string()) throw JsonDecodeError("table", "\"table\" is not a text.");
    const Json& id = resultjson::member(json, "id");
    // The type is checked before the parse, so that a number as id ends in JsonDecodeError like a
    // malformed text, not in the JSON library's own type error.
    std::optional<Uuid> uuid = id.is_string() ? Uuid::parse(id.get<std::string>()) : std::nullopt;
    if (!uuid) throw JsonDecodeError("id", "\"id\" is not a UUID.");
    return CameBack{table.get<std::string>(), *uuid, resultjson::optionalMember(json, "title")};
}

Json Result::toJson() const {
    Json back = Json::array();
    // Inside the member toJson the bare name would find only the member, hence the namespace.
    for (const CameBack& entry : cameBack) back.push_back(Rejoin::toJson(entry));
    return Json{{"rejoined", rejoined},
                {"reason", reason ? Json(std::string(rawValue(*reason))) : Json(nullptr)},
                {"oldKey", resultjson::optionalText(oldKey)},
                {"newKey", resultjson::optionalText(newKey)},
                {"reissued", reissued},
                {"asked", asked},
                {"cameBack", std::move(back)},
                {"failure", resultjson::optionalText(failure)}};
}

Result Result::fromJson(const Json& json) {
    if (!json.is_object()) throw JsonDecodeError("", "A rejoin's result is not an object.");
    Result result;
    const Json& rejoined = resultjson::member(json, "rejoined");
    if (!rejoined.is_boolean()) throw JsonDecodeError("rejoined", "\"rejoined\" is not a bool.");
    result.rejoined = rejoined.get<bool>();
    if (auto reason = resultjson::optionalMember(json, "reason")) {
        result.reason = reasonFromRawValue(*reason);
        // An unknown reason must throw: left empty, it would read as a result without a reason.
        if (!result.reason) throw JsonDecodeError("reason", "\"reason\" is no rejoin reason.");
    }
    result.oldKey = resultjson::optionalMember(json, "oldKey");
    result.newKey = resultjson::optionalMember(json, "newKey");
    result.reissued = resultjson::count(json, "reissued");
    result.asked = resultjson::count(json, "asked");
    const Json& back = resultjson::member(json, "cameBack");
    if (!back.is_array()) throw JsonDecodeError("cameBack", "\"cameBack\" is not a list.");
    for (const Json& entry : back) result.cameBack.push_back(cameBackFromJson(entry));
    result.failure = resultjson::optionalMember(json, "failure");
    return result;
}

}  // namespace quib::Rejoin

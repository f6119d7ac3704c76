/*
 * Turns a path note into the JSON text kept in the sync state and back. Writing goes from encoded
 * through toJson, and reading from decode through fromJson, which hands members to small readers
 * that share one rule: a wrong type throws JsonDecodeError naming the key. In memory dates count
 * from 1970 and in the text from 2001, so both directions must shift by the same constant.
 */
#include "actionlog/PathNote.hpp"

#include <limits>

#include "model/JsonDecodeError.hpp"

namespace quib {

namespace {

// Seconds from 1970-01-01 to 2001-01-01, the zero of the stored dates.
constexpr double noteDateZero = 978307200.0;

std::string noteMissing(const char* key) {
    return std::string("the member \"") + key + "\" is missing";
}

// An absent member reads as none, but a JSON null is present and no text, so it throws.
std::optional<std::string> noteText(const Json& json, const char* key) {
    auto found = json.find(key);
    if (found == json.end()) return std::nullopt;
    if (!found->is_string()) {
        throw JsonDecodeError(key, std::string("the member \"") + key + "\" is not a text");
    }
    return found->get<std::string>();
}

std::optional<double> noteDate(const Json& json, const char* key) {
    auto found = json.find(key);
    if (found == json.end()) return std::nullopt;
    if (!found->is_number()) {
        throw JsonDecodeError(key, std::string("the member \"") + key + "\" is not a number");
    }
    // The reverse of the subtraction in toJson: a stored 60 reads as 978307260.
    return found->get<double>() + noteDateZero;
}

// The list must be there even when it is empty, and a single item that is no text refuses the
// whole list.
std::vector<std::string> noteList(const Json& json, const char* key) {
    auto found = json.find(key);
    if (found == json.end()) throw JsonDecodeError(key, noteMissing(key));
    if (!found->is_array()) {
        throw JsonDecodeError(key, std::string("the member \"") + key + "\" is not a list");
    }
    std::vector<std::string> list;
    list.reserve(found->size());
    for (const Json& item : *found) {
        if (!item.is_string()) {
            throw JsonDecodeError(
                key, std::string("the member \"") + key + "\" holds something other than texts");
        }
        list.push_back(item.get<std::string>());
    }
    return list;
}

}  // namespace

Json PathNote::toJson() const {
    Json json = Json::object();
    json["quotaExceeded"] = quotaExceeded;
    json["differences"] = differences;
    json["locked"] = locked;
    json["offChain"] = offChain;
    json["waitingOnNames"] = waitingOnNames;
    // An absent value leaves its key out instead of writing null, which fromJson would refuse.
    if (account) json["account"] = *account;
    if (environment) json["environment"] = *environment;
    if (retryAfter) json["retryAfter"] = *retryAfter - noteDateZero;
    if (relisted) json["relisted"] = *relisted - noteDateZero;
    if (toSend) json["toSend"] = *toSend;
    if (asOf) json["asOf"] = *asOf - noteDateZero;
    return json;
}

std::string PathNote::encoded() const {
    return writeJson(toJson(), {.pretty = false, .escapeSlashes = true});
}

PathNote PathNote::fromJson(const Json& json) {
    // Without this check an array or a number would be reported as lacking "quotaExceeded", since
    // find on a non-object finds nothing.
    if (!json.is_object()) throw JsonDecodeError("", "a path note must be an object");
    PathNote note;
    auto quota = json.find("quotaExceeded");
    if (quota == json.end()) throw JsonDecodeError("quotaExceeded", noteMissing("quotaExceeded"));
    if (!quota->is_boolean()) {
        throw JsonDecodeError("quotaExceeded", "the member \"quotaExceeded\" is not true or false");
    }
    note.quotaExceeded = quota->get<bool>();
    note.differences = noteList(json, "differences");
    note.locked = noteList(json, "locked");
    note.offChain = noteList(json, "offChain");
    note.waitingOnNames = noteList(json, "waitingOnNames");
    note.account = noteText(json, "account");
    note.environment = noteText(json, "environment");
    note.retryAfter = noteDate(json, "retryAfter");
    note.relisted = noteDate(json, "relisted");
    note.asOf = noteDate(json, "asOf");
    if (auto toSend = json.find("toSend"); toSend != json.end()) {
        // Unsigned numbers count as integers too, so the upper bound is tested before the
        // conversion: 9223372036854775808 would otherwise wrap to a negative count. A real such as
        // 5.0 is refused even though it has no fraction.
        if (!toSend->is_number_integer() ||
            (toSend->is_number_unsigned() &&
             toSend->get<std::uint64_t>() >
                 static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))) {
            throw JsonDecodeError("toSend", "the member \"toSend\" is not a whole number");
        }
        note.toSend = toSend->get<std::int64_t>();
    }
    return note;
}

PathNote PathNote::decode(std::string_view text) {
    // Both kinds of failure pass through to the caller; decodePathNote in PathState.cpp turns
    // either into no note.
    return fromJson(parseJson(text));
}

}  // namespace quib

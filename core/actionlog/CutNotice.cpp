/*
 * Words, merges and stores the notice of what another Mac's actions took from this Mac's timers.
 * Reading the JSON form is strict: small helpers fetch each member by type and throw an error
 * naming the key, and readStored turns such a failure into no notice. A notice grows through
 * adding, which keeps one item per entry, and its sentences are built from the kind and the
 * rounded loss whenever they are asked for.
 */
#include "actionlog/CutNotice.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "model/JsonDecodeError.hpp"

namespace quib {

namespace {

using Kind = CutNotice::Item::Kind;

// The reference returned leads into json, which must outlive it.
const Json& member(const Json& json, const char* key) {
    auto found = json.find(key);
    if (found == json.end()) {
        throw JsonDecodeError(key, std::string("the member \"") + key + "\" is missing");
    }
    return *found;
}

std::string textMember(const Json& json, const char* key) {
    const Json& value = member(json, key);
    if (!value.is_string()) {
        throw JsonDecodeError(key, std::string("the member \"") + key + "\" is not a text");
    }
    return value.get<std::string>();
}

// A whole number; a real is taken only when it is one and fits.
std::int64_t wholeNumber(const Json& json, const char* key) {
    const Json& value = member(json, key);
    if (value.is_number_integer()) {
        // An unsigned number also counts as an integer here, so its range is tested before the
        // conversion. 9223372036854775808 is one above the greatest signed value and is refused
        // instead of turning negative.
        if (value.is_number_unsigned() &&
            value.get<std::uint64_t>() >
                static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            throw JsonDecodeError(key, std::string("the member \"") + key + "\" is too large");
        }
        return value.get<std::int64_t>();
    }
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // The limit lies just below 2^63, about 9.223e18, so the cast stays within range. 90.0
        // reads as 90, while 90.5 is refused.
        if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) < 9.2e18) {
            return static_cast<std::int64_t>(number);
        }
    }
    throw JsonDecodeError(key, std::string("the member \"") + key + "\" is not a whole number");
}

}  // namespace

std::string_view CutNotice::kindName(Kind kind) {
    switch (kind) {
        case Kind::moved:
            return "moved";
        case Kind::stopped:
            return "stopped";
        case Kind::answered:
            return "answered";
        case Kind::opposite:
            return "opposite";
    }
    // Reached only by a value outside the enumeration; it gets the name of an item's default kind.
    return "stopped";
}

std::optional<Kind> CutNotice::kindNamed(std::string_view name) {
    // Going through kindName keeps the spellings in one place. A new kind must be added to this
    // list as well, or notices stored with it would no longer read back.
    for (Kind kind : {Kind::moved, Kind::stopped, Kind::answered, Kind::opposite}) {
        if (kindName(kind) == name) return kind;
    }
    return std::nullopt;
}

std::string CutNotice::minutes(std::int64_t seconds) {
    // std::llround rounds halves away from zero.
    const long long m = std::llround(static_cast<double>(seconds) / 60.0);
    // Rounding comes before the split into hours, so the minutes part cannot show 60: 3570 seconds
    // are 59.5 minutes, round to 60 and read "1 h". 5400 seconds give 90, thus "1 h 30 min", and
    // 29 seconds give "0 min".
    if (m > -60 && m < 60) return std::to_string(m) + " min";
    const long long hours = m / 60;
    const long long rest = m - 60 * hours;
    if (rest == 0) return std::to_string(hours) + " h";
    return std::to_string(hours) + " h " + std::to_string(rest) + " min";
}

std::string CutNotice::Item::line() const {
    switch (kind) {
        case Kind::moved:
        case Kind::stopped:
            return title + ": " + minutes(secondsLost) + " from this Mac dropped";
        case Kind::answered:
            return title + ": " + minutes(secondsLost) + " from this Mac dropped (by an answer)";
        // The loss is left out of this sentence, though the item still carries it.
        case Kind::opposite:
            return title + ": stopped on both Macs at once; running on neither now";
    }
    return title;
}

std::string CutNotice::Item::line(std::string_view otherMachine) const {
    const std::string name(otherMachine);
    switch (kind) {
        case Kind::moved:
        case Kind::stopped:
            return title + ": " + minutes(secondsLost) + " from this Mac dropped (" + name +
                   "'s edit won)";
        case Kind::answered:
            return title + ": " + minutes(secondsLost) + " from this Mac dropped (" + name +
                   "'s answer won)";
        case Kind::opposite:
            return title + ": stopped here and on " + name + " at once; running on neither now";
    }
    return title;
}

Json CutNotice::Item::toJson() const {
    return Json{{"entryId", entryId.text()},
                {"title", title},
                {"secondsLost", secondsLost},
                {"kind", std::string(kindName(kind))}};
}

CutNotice::Item CutNotice::Item::fromJson(const Json& json) {
    // The error names an empty key because the value as a whole is wrong, not one of its members.
    if (!json.is_object()) throw JsonDecodeError("", "a cut item must be an object");
    Item item;
    const std::string id = textMember(json, "entryId");
    auto parsed = Uuid::parse(id);
    if (!parsed) throw JsonDecodeError("entryId", "\"" + id + "\" is not an id");
    item.entryId = *parsed;
    item.title = textMember(json, "title");
    item.secondsLost = wholeNumber(json, "secondsLost");
    const std::string kind = textMember(json, "kind");
    auto named = kindNamed(kind);
    if (!named) throw JsonDecodeError("kind", "\"" + kind + "\" is not a kind of cut");
    item.kind = *named;
    return item;
}

CutNotice CutNotice::adding(const std::vector<Item>& more) const {
    // The merge works on a copy, so the notice it is called on stays as it was.
    CutNotice merged = *this;
    for (const Item& item : more) {
        // The search runs over the merged list, so two items for one entry within more are summed
        // as well.
        auto same = std::find_if(merged.items.begin(), merged.items.end(),
                                 [&](const Item& held) { return held.entryId == item.entryId; });
        if (same == merged.items.end()) {
            merged.items.push_back(item);
            continue;
        }
        // Kept aside because the assignment below overwrites it. The newer title and kind win, and
        // the place in the list stays: 600 seconds held and 300 arriving leave 900 in the old
        // slot.
        const std::int64_t earlier = same->secondsLost;
        *same = item;
        // Losses are seconds of one day's timers; they cannot come near the bounds, but a
        // damaged stored notice must not make the sum wrap.
        if (__builtin_add_overflow(earlier, item.secondsLost, &same->secondsLost)) {
            // A sum overflows only when both losses have the same sign, so the sign of the earlier
            // one tells which bound to stop at.
            same->secondsLost = earlier < 0 ? std::numeric_limits<std::int64_t>::min()
                                            : std::numeric_limits<std::int64_t>::max();
        }
    }
    return merged;
}

std::string CutNotice::text() const {
    // An empty notice takes the other path and reads "0 entries changed on" the machine.
    if (items.size() == 1) return items.front().line(machine);
    return std::to_string(items.size()) + " entries changed on " + machine;
}

std::vector<std::string> CutNotice::lines() const {
    std::vector<std::string> out;
    // With one item the headline already is that item's sentence, and a detail line would say it
    // twice.
    if (items.size() < 2) return out;
    for (const Item& item : items) out.push_back(item.line());
    return out;
}

Json CutNotice::toJson() const {
    // Starting from an explicit array makes a notice without items write [] and not null, which
    // fromJson would refuse.
    Json list = Json::array();
    for (const Item& item : items) list.push_back(item.toJson());
    return Json{{"machineKey", machineKey}, {"machine", machine}, {"items", std::move(list)}};
}

CutNotice CutNotice::fromJson(const Json& json) {
    if (!json.is_object()) throw JsonDecodeError("", "a cut notice must be an object");
    CutNotice notice;
    notice.machineKey = textMember(json, "machineKey");
    notice.machine = textMember(json, "machine");
    const Json& list = member(json, "items");
    if (!list.is_array()) throw JsonDecodeError("items", "the member \"items\" is not a list");
    // One item that does not decode throws out of the loop, so the notice fails as a whole and is
    // never read in part.
    for (const Json& item : list) notice.items.push_back(Item::fromJson(item));
    return notice;
}

std::string CutNotice::storedText() const {
    return writeJson(toJson(), {.pretty = false, .escapeSlashes = true});
}

std::optional<CutNotice> CutNotice::readStored(std::string_view stored) {
    try {
        // Only these two errors mean a notice that cannot be read; any other exception goes on to
        // the caller.
        return fromJson(parseJson(stored));
    } catch (const JsonParseError&) {
        return std::nullopt;
    } catch (const JsonDecodeError&) {
        return std::nullopt;
    }
}

}  // namespace quib

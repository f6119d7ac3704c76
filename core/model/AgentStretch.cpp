/*
 * Converts stretches between their stored JSON text and a list, and clips or moves such lists.
 * Both directions sort by start, so a decoded list is in time order whatever order the text had.
 * Text that cannot be read becomes an empty list rather than an error, and fitting an entry with
 * such text therefore clears its column.
 */
#include "model/AgentStretch.hpp"

#include <algorithm>
#include <cmath>

#include "support/Json.hpp"

namespace quib {

namespace {

std::int64_t millisecondsOf(Instant instant) {
    return instant.time_since_epoch().count();
}

// A JSON number of milliseconds as an instant; fractions of a millisecond are
// rounded half away from zero, since instants keep whole milliseconds.
std::optional<Instant> instantOf(const Json& number) {
    if (number.is_number_integer()) {
        // An unsigned value above INT64_MAX does not fit the signed count of an instant, so it is
        // refused rather than converted.
        if (number.is_number_unsigned() &&
            number.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
            return std::nullopt;
        }
        return Instant{Milliseconds{number.get<std::int64_t>()}};
    }
    const double value = number.get<double>();
    // A double holds whole numbers exactly up to 2^53, about 9.007e15, so this limit keeps
    // milliseconds exact and well inside the range of llround.
    if (!std::isfinite(value) || std::fabs(value) > 9.0e15) return std::nullopt;
    return Instant{Milliseconds{static_cast<std::int64_t>(std::llround(value))}};
}

void sortByStart(std::vector<AgentStretch>& stretches) {
    std::stable_sort(
        stretches.begin(), stretches.end(),
        [](const AgentStretch& a, const AgentStretch& b) { return a.start < b.start; });
}

}  // namespace

std::string_view AgentStretch::rawValue(Kind kind) {
    return kind == Kind::unattended ? "unattended" : "waiting";
}

std::optional<std::string> AgentStretch::encode(const std::vector<AgentStretch>& stretches) {
    if (stretches.empty()) return std::nullopt;
    std::vector<AgentStretch> sorted = stretches;
    sortByStart(sorted);
    Json array = Json::array();
    for (const AgentStretch& stretch : sorted) {
        Json object = Json::object();
        object["k"] = stretch.kind == Kind::unattended ? "u" : "w";
        object["s"] = millisecondsOf(stretch.start);
        // An open stretch is stored without "e", and decode reads the missing key as open again.
        if (stretch.end) object["e"] = millisecondsOf(*stretch.end);
        array.push_back(std::move(object));
    }
    try {
        return writeJson(array);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::vector<AgentStretch> AgentStretch::decode(const std::optional<std::string>& text) {
    if (!text) return {};
    Json json;
    try {
        json = parseJson(*text);
    } catch (const std::exception&) {
        return {};
    }
    if (!json.is_array()) return {};
    // One element that is not an object rejects the whole list, and this is settled before a
    // stretch is built. An object with unusable fields costs only itself.
    for (const Json& element : json) {
        if (!element.is_object()) return {};
    }
    std::vector<AgentStretch> stretches;
    for (const Json& object : json) {
        auto k = object.find("k");
        auto s = object.find("s");
        if (k == object.end() || !k->is_string() || s == object.end() || !s->is_number()) continue;
        const std::string& letter = k->get_ref<const std::string&>();
        Kind kind;
        if (letter == "u") {
            kind = Kind::unattended;
        } else if (letter == "w") {
            kind = Kind::waiting;
        } else {
            continue;
        }
        std::optional<Instant> start = instantOf(*s);
        if (!start) continue;
        std::optional<Instant> end;
        auto e = object.find("e");
        // A missing or non-numeric "e" leaves the stretch open. A number that is out of range or
        // not after the start drops the stretch instead: start 5000 with end 5000 is skipped.
        if (e != object.end() && e->is_number()) {
            end = instantOf(*e);
            if (!end) continue;
            if (*end <= *start) continue;
        }
        stretches.push_back({kind, *start, end});
    }
    sortByStart(stretches);
    return stretches;
}

std::vector<AgentStretch> AgentStretch::fitted(const std::vector<AgentStretch>& stretches,
                                               Instant start, std::optional<Instant> end) {
    std::vector<AgentStretch> kept;
    for (const AgentStretch& stretch : stretches) {
        AgentStretch fit = stretch;
        // For an entry from 1000 to 5000, a stretch from 500 to 3000 becomes 1000 to 3000, and an
        // open one from 4000 is closed at 5000. One from 6000 also gets the end 5000, which lies
        // before its start, so it is dropped. While the entry runs, ends stay as they are and open
        // stretches stay open.
        fit.start = std::max(start, stretch.start);
        if (end) fit.end = stretch.end ? std::min(*end, *stretch.end) : *end;
        if (fit.end && *fit.end <= fit.start) continue;
        kept.push_back(fit);
    }
    return kept;
}

std::vector<AgentStretch> AgentStretch::shifted(const std::vector<AgentStretch>& stretches,
                                                double seconds) {
    // Rounded once for the whole list, so every bound moves by the same amount and lengths and
    // order are kept: 1.2346 seconds moves each by 1235 ms. Negative seconds move them earlier.
    const Milliseconds by{static_cast<std::int64_t>(std::llround(seconds * 1000.0))};
    std::vector<AgentStretch> moved = stretches;
    for (AgentStretch& stretch : moved) {
        stretch.start += by;
        if (stretch.end) *stretch.end += by;
    }
    return moved;
}

void AgentStretch::fitStretches(TimeEntry& entry) {
    if (!entry.stretches) return;
    // When no stretch survives the clipping, encode returns none and the column is emptied.
    entry.stretches = encode(fitted(decode(entry.stretches), entry.startedAt, entry.endedAt));
}

}  // namespace quib

std::size_t std::hash<quib::AgentStretch>::operator()(
    const quib::AgentStretch& stretch) const noexcept {
    std::size_t h = std::hash<int>{}(static_cast<int>(stretch.kind));
    h = h * 31 + std::hash<std::int64_t>{}(stretch.start.time_since_epoch().count());
    // An absent end adds a fixed 7. Should a real end hash to the same value, that is only a
    // collision, since equality still compares the ends.
    h = h * 31 +
        (stretch.end ? std::hash<std::int64_t>{}(stretch.end->time_since_epoch().count()) : 7u);
    return h;
}

/*
 * Turns the stored history of accepted sends into a record that can be questioned, and back into a
 * stored value. Reading goes through fromValue, which skips elements of the wrong type and trims
 * both lists; sending makes a changed copy, and value writes it out under the same limits. record
 * runs these three steps inside one update of the store, while write puts this object's lists in
 * place of whatever is stored. New entries go to the end, so trimming cuts from the front.
 */
#include "crash/CrashSends.hpp"

#include <algorithm>

namespace quib {

namespace {

// The daily limit needs no more: once five kept times fall within the day hasRoom is already
// false, and a sixth could not change that.
constexpr std::size_t kKeptTimes = static_cast<std::size_t>(CrashSends::mostPerDay);

template <class T>
void keepLast(std::vector<T>& items, std::size_t count) {
    // With 7 items and a count of 5 the first two go. The size check keeps end() - count from
    // landing before begin().
    if (items.size() > count) items.erase(items.begin(), items.end() - static_cast<long>(count));
}

}  // namespace

std::string upperIncident(std::string_view incident) {
    std::string upper(incident);
    for (char& c : upper) {
        // Plain arithmetic on a to z, so the result does not depend on the locale, as toupper
        // would.
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
}

CrashSends::CrashSends(std::vector<Instant> sentTimes, std::vector<std::string> sentIncidents)
    : times(std::move(sentTimes)), incidents(std::move(sentIncidents)) {}

CrashSends CrashSends::in(const UserDefaults& store) {
    return fromValue(store.object(storeKey));
}

CrashSends CrashSends::fromValue(const std::optional<PlistValue>& value) {
    CrashSends record;
    const PlistValue::Dictionary* dictionary = value ? value->asDictionary() : nullptr;
    // A missing key and a value that is no dictionary both give the empty record, which leaves
    // room for a send.
    if (!dictionary) return record;
    if (const auto found = dictionary->find("times"); found != dictionary->end()) {
        if (const auto* array = found->second.asArray()) {
            for (const auto& element : *array) {
                if (const auto* date = element.asDate()) record.times.push_back(*date);
            }
        }
    }
    if (const auto found = dictionary->find("incidents"); found != dictionary->end()) {
        if (const auto* array = found->second.asArray()) {
            for (const auto& element : *array) {
                if (const auto* text = element.asString()) record.incidents.push_back(*text);
            }
        }
    }
    keepLast(record.times, kKeptTimes);
    keepLast(record.incidents, keptIncidents);
    return record;
}

int CrashSends::sentInLastDay(Instant now) const {
    const Instant start = now - day;
    // The bound is strict: a send exactly 86,400 seconds old no longer counts, so its place is
    // free again at that second.
    return static_cast<int>(
        std::count_if(times.begin(), times.end(), [start](Instant time) { return time > start; }));
}

bool CrashSends::hasSent(std::string_view incident) const {
    const std::string wanted = upperIncident(incident);
    // Stored ids are upper-cased for the comparison too, because fromValue takes them in whatever
    // case they were stored.
    return std::any_of(incidents.begin(), incidents.end(),
                       [&](const std::string& stored) { return upperIncident(stored) == wanted; });
}

CrashSends CrashSends::sending(const std::optional<std::string>& incident, Instant at) const {
    CrashSends next = *this;
    next.times.push_back(at);
    keepLast(next.times, kKeptTimes);
    // A report without an incident id still uses up one of the day's sends; only the duplicate
    // check has nothing to remember.
    if (incident) {
        std::string upper = upperIncident(*incident);
        // A known id keeps its old place in the list, though its time was added above.
        if (std::find(next.incidents.begin(), next.incidents.end(), upper) ==
            next.incidents.end()) {
            next.incidents.push_back(std::move(upper));
        }
        keepLast(next.incidents, keptIncidents);
    }
    return next;
}

PlistValue CrashSends::value() const {
    PlistValue::Array storedTimes;
    // The lists are public and the constructor does not trim them, so the limits are applied again
    // here: 7 times start at index 2.
    const std::size_t firstTime = times.size() > kKeptTimes ? times.size() - kKeptTimes : 0;
    for (std::size_t i = firstTime; i < times.size(); ++i) {
        storedTimes.push_back(PlistValue::date(times[i]));
    }
    PlistValue::Array storedIncidents;
    const std::size_t firstIncident =
        incidents.size() > keptIncidents ? incidents.size() - keptIncidents : 0;
    for (std::size_t i = firstIncident; i < incidents.size(); ++i) {
        storedIncidents.push_back(PlistValue::string(incidents[i]));
    }
    return PlistValue::dictionary({{"times", PlistValue::array(std::move(storedTimes))},
                                   {"incidents", PlistValue::array(std::move(storedIncidents))}});
}

void CrashSends::write(UserDefaults& store) const {
    store.set(storeKey, value());
}

void CrashSends::record(UserDefaults& store, const std::optional<std::string>& incident,
                        Instant at) {
    store.update([&](PlistValue::Dictionary& values) {
        std::optional<PlistValue> stored;
        if (const auto found = values.find(storeKey); found != values.end()) {
            stored = found->second;
        }
        values[std::string(storeKey)] = fromValue(stored).sending(incident, at).value();
    });
}

}  // namespace quib

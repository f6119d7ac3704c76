/*
 * Compares three versions of an entry's fields, unit by unit: those the editor loaded, the user's
 * draft and those stored now. `stale` lists the units in conflict; that list then goes to `banner`
 * for the wording and to `reload` or `keepMine` for the resolution. Both resolutions move the
 * baseline to the stored values, which is what stops `stale` from reporting the same units again.
 * Until `stored` is set there is no conflict to report or resolve.
 */
#include "model/EntryDraftState.hpp"

#include <cctype>

#include "model/FormatterCache.hpp"

namespace quib {

// This order is also the order in which `stale` reports units. A unit left out here would be
// neither compared nor found by `named`.
const std::vector<EntryUnit>& EntryUnits::all() {
    static const std::vector<EntryUnit> units{EntryUnit::start, EntryUnit::end, EntryUnit::place};
    return units;
}

std::string_view EntryUnits::rawValue(EntryUnit unit) {
    switch (unit) {
        case EntryUnit::start:
            return "start";
        case EntryUnit::end:
            return "end";
        case EntryUnit::place:
            return "place";
    }
    return "start";
}

std::optional<EntryUnit> EntryUnits::named(std::string_view raw) {
    for (EntryUnit unit : all()) {
        if (rawValue(unit) == raw) return unit;
    }
    return std::nullopt;
}

bool EntryUnits::matches(const EntryFields& a, const EntryFields& b, EntryUnit unit) {
    switch (unit) {
        case EntryUnit::start:
            return EntryFields::sameTime(a.startedAt, b.startedAt);
        case EntryUnit::end:
            return EntryFields::sameTime(a.endedAt, b.endedAt);
        case EntryUnit::place:
            // An entry moved to another to-do of the same project therefore still counts as
            // changed.
            return a.projectId == b.projectId && a.planItemId == b.planItemId;
    }
    return false;
}

// Copies times unrounded although `matches` compares whole seconds, so a unit just taken from
// valid fields agrees with its source.
void EntryUnits::take(EntryFields& into, EntryUnit unit, const EntryFields& from) {
    switch (unit) {
        case EntryUnit::start:
            into.startedAt = from.startedAt;
            break;
        case EntryUnit::end:
            into.endedAt = from.endedAt;
            break;
        case EntryUnit::place:
            into.projectId = from.projectId;
            into.planItemId = from.planItemId;
            break;
    }
}

std::vector<EntryUnit> EntryDraftState::stale(const EntryFields& draft) const {
    std::vector<EntryUnit> units;
    if (!stored) return units;
    for (EntryUnit unit : EntryUnits::all()) {
        // All three versions must differ. With a loaded start of 09:00, a draft of 09:10 and a
        // stored 09:41 the start is stale; had the other change also been to 09:10, the last test
        // would fail and nothing would need resolving.
        if (!EntryUnits::matches(draft, baseline, unit) &&
            !EntryUnits::matches(*stored, baseline, unit) &&
            !EntryUnits::matches(*stored, draft, unit)) {
            units.push_back(unit);
        }
    }
    return units;
}

// Discards the user's edit in each unit passed, whether or not it is stale. Afterwards draft,
// baseline and stored values agree there, so the unit counts as unedited again.
void EntryDraftState::reload(const std::vector<EntryUnit>& units, EntryFields& draft) {
    if (!stored) return;
    for (EntryUnit unit : units) {
        EntryUnits::take(draft, unit, *stored);
        EntryUnits::take(baseline, unit, *stored);
    }
}

// With 09:00 loaded, 09:10 drafted and 09:41 stored, the baseline becomes 09:41. The draft still
// counts as edited, but the stored value no longer counts as changed elsewhere until it moves
// again.
void EntryDraftState::keepMine(const std::vector<EntryUnit>& units) {
    if (!stored) return;
    for (EntryUnit unit : units) EntryUnits::take(baseline, unit, *stored);
}

void EntryDraftState::stopped(Instant end) {
    // Only the baseline moves; the draft and `stored` are left to the caller. Once `stored`
    // carries this end it matches the baseline, so the editor's own stop is not mistaken for a
    // change from elsewhere.
    baseline.endedAt = end;
}

std::optional<std::string> EntryDraftState::banner(const std::vector<EntryUnit>& units,
                                                   const std::optional<std::string>& place,
                                                   const Calendar& calendar,
                                                   std::string_view locale) const {
    if (!stored || units.empty()) return std::nullopt;
    auto shortTime = [&](Instant instant) {
        return FormatterCache::string(instant, FormatterCache::DatePattern::shortTime(), calendar,
                                      locale);
    };
    std::string text;
    for (std::size_t i = 0; i < units.size(); ++i) {
        std::string phrase;
        switch (units[i]) {
            case EntryUnit::start:
                phrase = "Start changed to " + shortTime(stored->startedAt);
                break;
            case EntryUnit::end:
                phrase = stored->endedAt ? "End changed to " + shortTime(*stored->endedAt)
                                         : std::string("End changed to running");
                break;
            case EntryUnit::place:
                // The stored fields hold only ids, so the caller has to supply the name of the new
                // place.
                phrase = place ? "Moved to " + *place : std::string("Moved");
                break;
        }
        if (i > 0) {
            // Every phrase opens with an ASCII capital of its own.
            phrase[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(phrase[0])));
            text += " and ";
        }
        text += phrase;
    }
    return text + " while you had this open.";
}

}  // namespace quib

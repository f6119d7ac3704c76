#pragma once
// An open entry editor against the entry as stored meanwhile: which parts of
// the user's edit collide with a change made elsewhere, how to say so, and how
// to resolve it either way. Plain values; nothing here reads the database.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/EntryFields.hpp"
#include "support/Instant.hpp"

namespace quib {

class Calendar;

// The parts of an entry compared and resolved as wholes. The note is in none.
enum class EntryUnit { start, end, place };

struct EntryUnits {
    // start, end, place.
    static const std::vector<EntryUnit>& all();
    static std::string_view rawValue(EntryUnit unit);
    // Exact, case-sensitive.
    static std::optional<EntryUnit> named(std::string_view raw);
    // Whether two field sets agree in a unit: times to the whole second, the
    // place as project and to-do together.
    static bool matches(const EntryFields& a, const EntryFields& b, EntryUnit unit);
    // Copies the unit's fields of `from` into `into`.
    static void take(EntryFields& into, EntryUnit unit, const EntryFields& from);
};

struct EntryDraftState {
    EntryFields baseline{};               // the fields as the editor loaded them
    std::optional<EntryFields> stored{};  // as stored now, once known

    EntryDraftState() = default;
    explicit EntryDraftState(EntryFields loaded, std::optional<EntryFields> now = std::nullopt)
        : baseline(std::move(loaded)), stored(std::move(now)) {}

    // The units the user changed, that were changed elsewhere too, and where
    // the two changes disagree; in the order start, end, place.
    std::vector<EntryUnit> stale(const EntryFields& draft) const;
    // Takes the stored values of the units into the draft and the baseline.
    void reload(const std::vector<EntryUnit>& units, EntryFields& draft);
    // Keeps the draft's values: the baseline takes the stored ones.
    void keepMine(const std::vector<EntryUnit>& units);
    // The editor stopped the entry itself at `end`.
    void stopped(Instant end);
    // "Start changed to 09:41 and moved to Website while you had this open.";
    // none without stored fields or units.
    std::optional<std::string> banner(const std::vector<EntryUnit>& units,
                                      const std::optional<std::string>& place,
                                      const Calendar& calendar, std::string_view locale) const;

    friend bool operator==(const EntryDraftState&, const EntryDraftState&) = default;
};

// What saving an edited entry came to.
enum class EntrySaveResult { saved, stale, failed };

}  // namespace quib

template <>
struct std::hash<quib::EntryDraftState> {
    std::size_t operator()(const quib::EntryDraftState& state) const noexcept {
        std::size_t seed = std::hash<quib::EntryFields>{}(state.baseline);
        const std::size_t second =
            state.stored ? std::hash<quib::EntryFields>{}(*state.stored) : std::size_t{0x9e37};
        return seed ^ (second + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
    }
};

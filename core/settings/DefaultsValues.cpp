/*
 * Turns the store's raw entries into one checked snapshot and derives a calendar from it. read()
 * starts from the defaults in the struct and replaces a field only when its entry passes that
 * field's check, so one bad entry does not affect the others.
 */
#include "settings/DefaultsValues.hpp"

#include <algorithm>

#include "model/RecordedZone.hpp"
#include "settings/UserDefaults.hpp"

namespace quib {

const std::vector<int>& DefaultsValues::weekStartChoices() {
    // read() accepts only the numbers in this list, so taking one out makes a stored copy of it
    // read as the default.
    static const std::vector<int> choices{2, 3, 4, 5, 6, 7, 1};
    return choices;
}

const std::vector<std::int64_t>& DefaultsValues::billingIncrementChoices() {
    static const std::vector<std::int64_t> choices{0, 1, 5, 6, 10, 15, 30, 60};
    return choices;
}

DefaultsValues DefaultsValues::read(const UserDefaults& store) {
    DefaultsValues values;
    if (auto key = store.storedString(reportsPeriodKey)) {
        if (auto period = ReportPeriod::fromPresetKey(*key)) values.reportsPeriod = *period;
    }
    if (auto week = store.storedInt(weekStartKey)) {
        const auto& choices = weekStartChoices();
        // Checked before the cast to int, so a number too large for int is turned away instead of
        // being narrowed into a valid day.
        if (std::find(choices.begin(), choices.end(), *week) != choices.end()) {
            values.weekStart = static_cast<int>(*week);
        }
    }
    if (auto increment = store.storedInt(billingIncrementKey)) {
        const auto& choices = billingIncrementChoices();
        // A stored 7 is not offered, so the increment stays at 0.
        if (std::find(choices.begin(), choices.end(), *increment) != choices.end()) {
            values.billingIncrementMinutes = *increment;
        }
    }
    // These fallbacks repeat the field defaults in the struct and must change together with them.
    values.billingEnabled = store.storedBool(billingEnabledKey).value_or(true);
    values.countsAgentTime = store.storedBool(countsAgentTimeKey).value_or(false);
    values.asksAgentToName = store.storedBool(asksAgentToNameKey).value_or(false);
    values.levelNames = LevelNames::read(store);
    if (auto zone = store.storedString(dayTimeZoneKey)) {
        if (RecordedZone::isReal(*zone)) values.dayTimeZone = *zone;
    }
    return values;
}

std::string DefaultsValues::billingIncrementTitle(std::int64_t minutes) {
    if (minutes < 1) return "Off";
    return std::to_string(minutes) + " min";
}

Calendar DefaultsValues::calendar(const Calendar& base) const {
    return calendar(base, weekStart, dayTimeZone);
}

Calendar DefaultsValues::calendar(const Calendar& base, int weekStart,
                                  const std::optional<std::string>& zone) {
    Calendar copy = base.withFirstWeekday(weekStart);
    // A name the calendar cannot be made from is passed over, leaving the base calendar's zone.
    if (zone && Calendar::make(*zone).has_value()) copy = copy.withZone(*zone);
    return copy;
}

}  // namespace quib

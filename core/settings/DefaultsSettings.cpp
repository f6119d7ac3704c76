/*
 * Keeps the snapshot in values_ and the store behind it in step. Each setter hands assign() its
 * field, its property and a lambda that writes the store; assign() updates the field, notifies
 * observers and then runs the lambda unless isReloading_ is set. reload() goes through the same
 * setters with that flag raised, so values read from the store reach observers without being
 * written back.
 */
#include "settings/DefaultsSettings.hpp"

#include <utility>
#include <vector>

namespace quib {

DefaultsSettings::DefaultsSettings(UserDefaults store) : store_(std::move(store)) {
    DefaultsValues read = DefaultsValues::read(store_);
    auto zone = read.dayTimeZone;
    // Taken out so that setDayTimeZone() starts from an empty field; a zone that did survive the
    // read is written back as it was.
    read.dayTimeZone.reset();
    values_ = std::move(read);
    // Through the setter, so a zone that did not survive the read is cleared in the store too.
    setDayTimeZone(std::move(zone));
}

template <class T, class Write>
void DefaultsSettings::assign(T& field, T value, Property property, Write write) {
    // Compared first, because the move below overwrites the old value.
    bool changed = !(field == value);
    field = std::move(value);
    // Observers run after the field is updated but before the write, so on an ordinary assignment
    // the getters show them the new value while the store still holds the old one.
    if (changed) notify(property);
    if (!isReloading_) write();
}

void DefaultsSettings::notify(Property property) {
    // Copied: an observer may add or remove observers.
    std::vector<Observer> current;
    for (const auto& [token, observer] : observers_) current.push_back(observer);
    // An observer removed during this round is still called from the copy; one added waits for the
    // next change.
    for (const auto& observer : current) observer(property);
}

void DefaultsSettings::setReportsPeriod(ReportPeriod value) {
    assign(values_.reportsPeriod, std::move(value), Property::reportsPeriod, [&] {
        // Only a preset has a key to store. After a custom period the store keeps the earlier
        // preset, which the next reload() reads.
        if (auto key = values_.reportsPeriod.presetKey()) {
            store_.setString(DefaultsValues::reportsPeriodKey, std::string(*key));
        }
    });
}

void DefaultsSettings::setWeekStart(int value) {
    assign(values_.weekStart, value, Property::weekStart,
           [&] { store_.setInt(DefaultsValues::weekStartKey, values_.weekStart); });
}

void DefaultsSettings::setBillingIncrementMinutes(std::int64_t value) {
    assign(values_.billingIncrementMinutes, value, Property::billingIncrementMinutes, [&] {
        store_.setInt(DefaultsValues::billingIncrementKey, values_.billingIncrementMinutes);
    });
}

void DefaultsSettings::setBillingEnabled(bool value) {
    assign(values_.billingEnabled, value, Property::billingEnabled,
           [&] { store_.setBool(DefaultsValues::billingEnabledKey, values_.billingEnabled); });
}

void DefaultsSettings::setCountsAgentTime(bool value) {
    assign(values_.countsAgentTime, value, Property::countsAgentTime,
           [&] { store_.setBool(DefaultsValues::countsAgentTimeKey, values_.countsAgentTime); });
}

void DefaultsSettings::setAsksAgentToName(bool value) {
    assign(values_.asksAgentToName, value, Property::asksAgentToName,
           [&] { store_.setBool(DefaultsValues::asksAgentToNameKey, values_.asksAgentToName); });
}

void DefaultsSettings::setLevelNames(LevelNames value) {
    assign(values_.levelNames, std::move(value), Property::levelNames,
           [&] { values_.levelNames.write(store_); });
}

void DefaultsSettings::setDayTimeZone(std::optional<std::string> value) {
    assign(values_.dayTimeZone, std::move(value), Property::dayTimeZone, [&] {
        // No zone is kept as an absent key, not as an empty text.
        if (values_.dayTimeZone) {
            store_.setString(DefaultsValues::dayTimeZoneKey, *values_.dayTimeZone);
        } else if (store_.contains(DefaultsValues::dayTimeZoneKey)) {
            store_.remove(DefaultsValues::dayTimeZoneKey);
        }
    });
}

void DefaultsSettings::reload() {
    // Raised before any setter runs, since assign() would otherwise write each value back.
    isReloading_ = true;
    try {
        store_.reload();
        DefaultsValues fresh = DefaultsValues::read(store_);
        // Values are assigned one at a time: if week start and zone both differ, the observer told
        // of the week start still sees the old zone.
        if (!(fresh.reportsPeriod == values_.reportsPeriod)) setReportsPeriod(fresh.reportsPeriod);
        if (fresh.weekStart != values_.weekStart) setWeekStart(fresh.weekStart);
        if (fresh.billingIncrementMinutes != values_.billingIncrementMinutes) {
            setBillingIncrementMinutes(fresh.billingIncrementMinutes);
        }
        if (fresh.billingEnabled != values_.billingEnabled) setBillingEnabled(fresh.billingEnabled);
        if (fresh.countsAgentTime != values_.countsAgentTime) {
            setCountsAgentTime(fresh.countsAgentTime);
        }
        if (fresh.asksAgentToName != values_.asksAgentToName) {
            setAsksAgentToName(fresh.asksAgentToName);
        }
        if (!(fresh.levelNames == values_.levelNames)) setLevelNames(fresh.levelNames);
        if (fresh.dayTimeZone != values_.dayTimeZone) setDayTimeZone(fresh.dayTimeZone);
    } catch (...) {
        // Lowered on failure too; left raised, it would stop later setters from writing the store.
        isReloading_ = false;
        throw;
    }
    isReloading_ = false;
}

int DefaultsSettings::addObserver(Observer observer) {
    // Tokens count up from 1 and are not reused after a removal.
    int token = ++nextToken_;
    observers_.emplace(token, std::move(observer));
    return token;
}

void DefaultsSettings::removeObserver(int token) {
    observers_.erase(token);
}

}  // namespace quib

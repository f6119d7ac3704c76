#pragma once
// The app's live view of the eight common settings: assigning a property writes the store,
// and reload() catches up with what another process wrote. Used from one thread.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "settings/DefaultsValues.hpp"
#include "settings/UserDefaults.hpp"

namespace quib {

class DefaultsSettings {
public:
    enum class Property {
        reportsPeriod,
        weekStart,
        billingIncrementMinutes,
        billingEnabled,
        countsAgentTime,
        asksAgentToName,
        levelNames,
        dayTimeZone,
    };
    // Called after a property took a different value.
    using Observer = std::function<void(Property)>;

    // Reads the store; a stored zone that no known zone bears (or that is not a text) is
    // removed from the store on the way.
    explicit DefaultsSettings(UserDefaults store);

    const ReportPeriod& reportsPeriod() const { return values_.reportsPeriod; }
    int weekStart() const { return values_.weekStart; }
    std::int64_t billingIncrementMinutes() const { return values_.billingIncrementMinutes; }
    bool billingEnabled() const { return values_.billingEnabled; }
    bool countsAgentTime() const { return values_.countsAgentTime; }
    bool asksAgentToName() const { return values_.asksAgentToName; }
    const LevelNames& levelNames() const { return values_.levelNames; }
    const std::optional<std::string>& dayTimeZone() const { return values_.dayTimeZone; }

    // Each setter tells observers only when the value changes, and writes the store on every
    // assignment (values are not checked) unless a reload is running. A custom period writes
    // nothing. Throws DefaultsStoreError when the store cannot be written.
    void setReportsPeriod(ReportPeriod value);
    void setWeekStart(int value);
    void setBillingIncrementMinutes(std::int64_t value);
    void setBillingEnabled(bool value);
    void setCountsAgentTime(bool value);
    void setAsksAgentToName(bool value);
    void setLevelNames(LevelNames value);
    void setDayTimeZone(std::optional<std::string> value);

    const DefaultsValues& values() const { return values_; }
    Calendar calendar(const Calendar& base) const { return values_.calendar(base); }
    const UserDefaults& store() const { return store_; }
    bool isReloading() const { return isReloading_; }

    // Re-reads the store and assigns each value that differs, without writing it back.
    void reload();

    int addObserver(Observer observer);
    void removeObserver(int token);

    static const std::vector<int>& weekStartChoices() { return DefaultsValues::weekStartChoices(); }
    static const std::vector<std::int64_t>& billingIncrementChoices() {
        return DefaultsValues::billingIncrementChoices();
    }

private:
    template <class T, class Write>
    void assign(T& field, T value, Property property, Write write);
    void notify(Property property);

    UserDefaults store_;
    DefaultsValues values_;
    bool isReloading_ = false;
    std::map<int, Observer> observers_;
    int nextToken_ = 0;
};

}  // namespace quib

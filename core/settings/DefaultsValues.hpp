#pragma once
// The eight settings most code reads, as one snapshot of the store, with the calendar they
// imply.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/Calendar.hpp"
#include "model/ReportPeriod.hpp"
#include "settings/LevelNames.hpp"

namespace quib {

class UserDefaults;

struct DefaultsValues {
    ReportPeriod reportsPeriod = ReportPeriod::preset(ReportPeriod::Case::today);
    int weekStart = 2;                         // 1 Sunday ... 7 Saturday
    std::int64_t billingIncrementMinutes = 0;  // 0 is off
    bool billingEnabled = true;
    bool countsAgentTime = false;
    bool asksAgentToName = false;
    LevelNames levelNames = LevelNames::freelancer();
    std::optional<std::string> dayTimeZone;  // none: this machine's zone

    static constexpr std::string_view reportsPeriodKey = "defaultReportsPeriod";
    static constexpr std::string_view weekStartKey = "weekStart";
    static constexpr std::string_view billingIncrementKey = "billingIncrementMinutes";
    static constexpr std::string_view billingEnabledKey = "billingEnabled";
    static constexpr std::string_view countsAgentTimeKey = "agentTimeInTotals";
    static constexpr std::string_view asksAgentToNameKey = "agentAsksToName";
    static constexpr std::string_view dayTimeZoneKey = "dayTimeZone";

    static constexpr int defaultWeekStart = 2;
    static ReportPeriod defaultReportsPeriod() {
        return ReportPeriod::preset(ReportPeriod::Case::today);
    }
    // In the order they are offered: Monday first, Sunday last.
    static const std::vector<int>& weekStartChoices();
    static const std::vector<std::int64_t>& billingIncrementChoices();

    // Reads the eight values; what is missing, of another kind or not among the choices reads
    // as the default. Never fails; writes nothing.
    static DefaultsValues read(const UserDefaults& store);

    bool billsInIncrements() const { return billingIncrementMinutes > 0; }
    // "Off" below 1, else "15 min".
    static std::string billingIncrementTitle(std::int64_t minutes);

    // A copy of the base calendar with this week start and, when the zone is known, this zone.
    Calendar calendar(const Calendar& base) const;
    static Calendar calendar(const Calendar& base, int weekStart,
                             const std::optional<std::string>& zone);

    friend bool operator==(const DefaultsValues&, const DefaultsValues&) = default;
};

}  // namespace quib

#pragma once
// Prices a run of time entries one after another, so that capped and prepaid
// projects are charged right across entries: each piece of time is priced
// after the time of the project already counted, over its life or, for caps
// that reset monthly, within its calendar month. Used by one caller for one
// run, in the order of the entries' starts.
#include <compare>
#include <cstdint>
#include <map>
#include <utility>
#include <optional>
#include <unordered_map>

#include "model/Calendar.hpp"
#include "model/InstantRange.hpp"
#include "model/Project.hpp"
#include "model/ProjectHistory.hpp"
#include "model/TimeEntry.hpp"
#include "support/Instant.hpp"
#include "support/Uuid.hpp"

namespace quib {

class PriorTimeLedger {
public:
    struct MonthKey {
        Uuid projectId;
        Instant monthStart{};
        friend auto operator<=>(const MonthKey&, const MonthKey&) = default;
    };

    // `histories` hold each project's time before the range that starts at `start`.
    PriorTimeLedger(std::unordered_map<Uuid, ProjectHistory> histories, Instant start,
                    Calendar calendar);

    // The money of `seconds` of the project beginning at `at`, after the time
    // already counted; the seconds are then counted too.
    std::int64_t charge(const Project& project, double seconds, Instant at);

    // The money of the entry's time inside `range` (up to `now` while it runs),
    // its ends cut to whole seconds. A monthly cap is charged month by month;
    // billed seconds, when given, replace the actual ones, the difference going
    // to the last month.
    std::int64_t price(const TimeEntry& entry, const Project& project, const InstantRange& range,
                       Instant now, std::optional<double> billedSeconds = std::nullopt);

    Instant firstMonth() const { return firstMonth_; }

private:
    std::unordered_map<Uuid, ProjectHistory> histories_;
    Calendar calendar_;
    Instant firstMonth_{};
    std::unordered_map<Uuid, double> lifetime_;
    std::map<MonthKey, double> months_;
    // Month starts to the next month's start, met so far: a calendar month is
    // worked out once per ledger, not once per entry.
    std::map<Instant, Instant> monthBounds_;

    std::pair<Instant, Instant> monthAround(Instant at);
};

}  // namespace quib

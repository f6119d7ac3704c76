#pragma once
// Prices a run of time entries one after another, so that capped and prepaid
// projects are charged right across entries: each piece of time is priced
// after the time of the project already counted, over its life or, for caps
// that reset monthly, within its calendar month. Used by one caller for one
// run, in the order of the entries' starts.
#include <cstdint>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>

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
    // `histories` hold each project's time before the range that starts at `start`.
    PriorTimeLedger(std::unordered_map<Uuid, ProjectHistory> histories, Instant start,
                    Calendar calendar);
    // Moved, never copied: the account met last is held by its place in the map.
    PriorTimeLedger(const PriorTimeLedger&) = delete;
    PriorTimeLedger& operator=(const PriorTimeLedger&) = delete;
    PriorTimeLedger(PriorTimeLedger&&) noexcept = default;
    PriorTimeLedger& operator=(PriorTimeLedger&&) noexcept = default;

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
    // What is counted of one project, found with one look-up per entry.
    struct Account {
        ProjectHistory history{};
        double lifetime = 0;
        std::map<Instant, double> months{};  // by month start, for caps that reset monthly
    };

    std::unordered_map<Uuid, ProjectHistory> histories_;
    Calendar calendar_;
    Instant firstMonth_{};
    std::unordered_map<Uuid, Account> accounts_;
    // The account met last: entries of one project often follow each other.
    Uuid lastId_{};
    Account* last_ = nullptr;
    // Month starts to the next month's start, met so far: a calendar month is
    // worked out once per ledger, not once per entry.
    std::map<Instant, Instant> monthBounds_;
    std::pair<Instant, Instant> lastBounds_{};
    bool hasLastBounds_ = false;

    Account& accountOf(const Project& project);
    std::pair<Instant, Instant> monthAround(Instant at);
};

}  // namespace quib

#pragma once
// How much time each project has tracked, in all and in the current month,
// plain and rounded up to the billing increment: read once, then asked at any
// instant without reading the database again.
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "model/Project.hpp"
#include "model/ProjectHistory.hpp"
#include "model/TimeEntry.hpp"
#include "model/TrackedSeconds.hpp"
#include "support/Instant.hpp"
#include "support/Uuid.hpp"

namespace quib {

class Calendar;
class Database;

struct TrackedTotals {
    Instant monthStart{};                     // of the month it was read in
    std::map<Uuid, TrackedSeconds> finished;  // sums of the finished entries
    std::vector<TimeEntry> running;           // every entry without an end, by start, then id
    int billingIncrementMinutes = 0;          // as the caller passed it

    // The billed values default to the plain ones beside them.
    static TrackedSeconds makeSeconds(double lifetime, double month,
                                      std::optional<double> billedLifetime = std::nullopt,
                                      std::optional<double> billedMonth = std::nullopt);

    // One grouped statement over the finished entries and one read of the
    // running ones, on a connection of the caller's read or write.
    static TrackedTotals fetch(Database& db, Instant now, const Calendar& calendar,
                               int billingIncrementMinutes);
    // The same for the given projects only, each read from the index of every
    // entry's project, start and end; the running entries are all read.
    static TrackedTotals fetch(Database& db, const std::vector<Uuid>& projectIds, Instant now,
                               const Calendar& calendar, int billingIncrementMinutes);

    // The same with only the figures each project's progress reads: a cap that resets
    // monthly counts its month's time alone, from the rows that may reach into the month of
    // `now` (its lifetime figures stay 0), instead of walking its years of earlier entries;
    // every other kind is summed whole, as above.
    static TrackedTotals fetch(Database& db, std::span<const Project* const> projects, Instant now,
                               const Calendar& calendar, int billingIncrementMinutes);

    // The same, and into `histories` the prior time of the `priced` projects before `before`,
    // as RecordQueries::pricingHistories gives it. A project of both whose figures both reads
    // take from every entry (prepaid hours, a cap that never resets) is walked once for both.
    static TrackedTotals fetchWithPrior(Database& db, std::span<const Project* const> projects,
                                        Instant now, std::span<const Project* const> priced,
                                        Instant before, const Calendar& calendar,
                                        int billingIncrementMinutes,
                                        std::map<Uuid, ProjectHistory>& histories);

    // The project's totals at `now`, running entries counted up to it. Reads
    // no database; a month begun since the read drops the finished month values.
    TrackedSeconds seconds(const Uuid& projectId, Instant now, const Calendar& calendar) const;

    friend bool operator==(const TrackedTotals&, const TrackedTotals&) = default;
};

}  // namespace quib

#pragma once
// One project's time before an instant, summed row by row as SQLite walks its entries: the
// figures a priced project's money reads, shared by the reads that walk those rows.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "database/ColumnBytes.hpp"
#include "model/Calendar.hpp"
#include "model/ProjectHistory.hpp"
#include "services/StoredTimeReader.hpp"
#include "support/Instant.hpp"

namespace quib {

struct PriorTime {
    std::int64_t beforeAt = 0;
    std::int64_t beforeSeconds = 0;
    std::int64_t monthStart = 0;
    std::int64_t step = 0;
    StoredTimeReader times;

    bool found = false;
    bool hasFirst = false;
    std::int64_t first = 0;
    std::int64_t prior = 0;
    std::int64_t monthPrior = 0;

    // What the walk found as a priced project's history: its time before the instant, in all
    // and in its month, and its first start where a row had one that reads.
    ProjectHistory history() const {
        ProjectHistory history;
        history.priorSeconds = static_cast<double>(prior);
        history.monthPriorSeconds = static_cast<double>(monthPrior);
        if (hasFirst) history.firstStartedAt = Instant{std::chrono::milliseconds{first}};
        return history;
    }

    // A walk of nothing yet, before `before`, in the month that holds it.
    static PriorTime until(Instant before, const Calendar& calendar, int billingIncrementMinutes) {
        PriorTime walk;
        walk.monthStart = calendar.startOfMonth(before).time_since_epoch().count();
        walk.beforeAt = before.time_since_epoch().count();
        walk.beforeSeconds = wholeSeconds(walk.beforeAt);
        walk.step = billingIncrementMinutes >= 1 ? std::int64_t{billingIncrementMinutes} * 60 : 0;
        return walk;
    }

    // Whole seconds since 1970 of a count of milliseconds, the fraction dropped towards the
    // past.
    static std::int64_t wholeSeconds(std::int64_t milliseconds) {
        return milliseconds >= 0 ? milliseconds / 1000 : -((999 - milliseconds) / 1000);
    }

    std::int64_t rounded(std::int64_t seconds) const { return (seconds + step - 1) / step * step; }

    // A row whose start comes before the instant as SQLite compares them: numbers before
    // texts, texts by their bytes. A stored time that reads has the fixed form whose byte
    // order is its time order, so the row's time is before the instant too.
    void addEarlier(sqlite3_value* startValue, sqlite3_value* endValue) noexcept {
        const int startType = sqlite3_value_type(startValue);
        // A missing start compares as neither earlier nor later.
        if (startType == SQLITE_NULL) return;
        found = true;
        // A number is earlier than every text, and as no time adds nothing.
        if (startType != SQLITE_TEXT) return;
        std::int64_t started = 0;
        // Times that do not read add nothing.
        if (!times.read(valueBytes(startValue), started)) return;
        const int endType = sqlite3_value_type(endValue);
        // An end that is no text reads as no end at all.
        const bool hasEnd = endType == SQLITE_TEXT || endType == SQLITE_BLOB;
        std::int64_t ended = 0;
        const bool endReads = hasEnd && times.read(valueBytes(endValue), ended);
        addRead(started, hasEnd, endReads, ended);
    }

    // An earlier row whose start text read as `started`, with its end as read by a walk that
    // reads each row's times once for more than this sum: `hasEnd` when the end is a text
    // or bytes, `endReads` when those read as `ended`.
    void addRead(std::int64_t started, bool hasEnd, bool endReads, std::int64_t ended) noexcept {
        if (!hasFirst || started < first) {
            hasFirst = true;
            first = started;
        }
        if (hasEnd && !endReads) return;
        const std::int64_t from = wholeSeconds(started);
        if (step > 0 && hasEnd && ended <= beforeAt) {
            const std::int64_t billed =
                rounded(std::max<std::int64_t>(0, wholeSeconds(ended) - from));
            prior += billed;
            if (monthStart < ended) {
                const std::int64_t beforeMonth =
                    std::max<std::int64_t>(0, wholeSeconds(std::min(ended, monthStart)) - from);
                monthPrior += std::max<std::int64_t>(0, billed - beforeMonth);
            }
        } else {
            const std::int64_t until =
                hasEnd && ended < beforeAt ? wholeSeconds(ended) : beforeSeconds;
            prior += std::max<std::int64_t>(0, until - from);
            monthPrior +=
                std::max<std::int64_t>(0, until - wholeSeconds(std::max(started, monthStart)));
        }
    }
};

}  // namespace quib

#include "services/TrackedTotals.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

#include "database/AppMigrations.hpp"
#include "database/ColumnBytes.hpp"
#include "database/Database.hpp"
#include "database/DatabaseError.hpp"
#include "database/RecordAccess.hpp"
#include "database/SqlFunction.hpp"
#include "database/Statement.hpp"
#include "model/Calendar.hpp"
#include "model/InstantRange.hpp"
#include "model/WholeSecond.hpp"
#include "services/PriorTime.hpp"
#include "services/RecordQueries.hpp"
#include "services/StoredTimeReader.hpp"
#include "support/Instant.hpp"

namespace quib {

namespace {

// The finished entries in project order; the sums are made below rather than in SQL, where
// every reuse of a computed column parsed both dates again and the totals of years of
// entries spent most of a list's time reading dates.
constexpr std::string_view finishedSql =
    "SELECT projectId, startedAt, endedAt\n"
    "FROM time_entry\n"
    "WHERE endedAt IS NOT NULL\n"
    "ORDER BY projectId";

// Whole seconds since 1970 of a stored time, as SQLite's unixepoch reads it: the usual text
// at once, any other form through SQLite itself; none when it does not read as a time.
class EpochSeconds {
public:
    explicit EpochSeconds(Database& db) : db_(db) {}

    std::optional<std::int64_t> operator()(const Statement& row, int column) {
        if (const auto text = row.bytes(column)) {
            if (auto instant = parseStoredInstant(*text)) {
                return std::chrono::floor<std::chrono::seconds>(*instant)
                    .time_since_epoch()
                    .count();
            }
        }
        if (!other_) other_.emplace(db_.prepare("SELECT unixepoch(?1)"));
        other_->reset();
        other_->bind(1, row.value(column));
        if (!other_->step()) return std::nullopt;
        const DatabaseValue read = other_->value(0);
        const auto* seconds = std::get_if<std::int64_t>(&read);
        return seconds ? std::optional<std::int64_t>(*seconds) : std::nullopt;
    }

private:
    Database& db_;
    std::optional<Statement> other_;
};

}  // namespace

TrackedSeconds TrackedTotals::makeSeconds(double lifetime, double month,
                                          std::optional<double> billedLifetime,
                                          std::optional<double> billedMonth) {
    return TrackedSeconds{lifetime, month, billedLifetime.value_or(lifetime),
                          billedMonth.value_or(month)};
}

namespace {

// Sums of whole seconds, exact; the totals carry them as the reals they always were.
struct Sums {
    std::int64_t lifetime = 0, month = 0, billedLifetime = 0, billedMonth = 0;

    void add(std::int64_t startedAt, std::int64_t endedAt, std::int64_t monthStart,
             std::int64_t step) {
        const std::int64_t span = std::max<std::int64_t>(0, endedAt - startedAt);
        const std::int64_t monthSpan =
            std::max<std::int64_t>(0, endedAt - std::max(startedAt, monthStart));
        const std::int64_t billed = step > 0 ? (span + step - 1) / step * step : span;
        lifetime += span;
        month += monthSpan;
        billedLifetime += billed;
        if (monthSpan > 0) billedMonth += std::max<std::int64_t>(0, billed - (span - monthSpan));
    }

    TrackedSeconds seconds() const {
        return TrackedTotals::makeSeconds(static_cast<double>(lifetime), static_cast<double>(month),
                                          static_cast<double>(billedLifetime),
                                          static_cast<double>(billedMonth));
    }
};

std::int64_t stepOf(int billingIncrementMinutes) {
    return billingIncrementMinutes >= 1 ? std::int64_t{billingIncrementMinutes} * 60 : 0;
}

std::int64_t epochOf(Instant instant) {
    return std::chrono::floor<std::chrono::seconds>(instant).time_since_epoch().count();
}

// A column's value kept past the row it was read from.
struct HeldValue {
    void operator()(sqlite3_value* value) const { sqlite3_value_free(value); }
};
using KeptValue = std::unique_ptr<sqlite3_value, HeldValue>;

// Whole seconds since 1970 of a time in the stored form, none for any other text (those are
// read by SQLite once the walk is done). The rows of one project come in the order of their
// starts, which the shared reader makes cheap.
class StoredSeconds {
public:
    bool read(std::string_view text, std::int64_t& seconds) {
        std::int64_t milliseconds = 0;
        if (text.size() != 23 || !reader_.read(text, milliseconds)) return false;
        seconds = milliseconds >= 0 ? milliseconds / 1000 : -((999 - milliseconds) / 1000);
        return true;
    }

private:
    StoredTimeReader reader_;
};

// One project's finished entries, summed as SQLite walks them.
struct TrackedWalk {
    // A row with a time of another form, read once the walk is done.
    struct Odd {
        std::optional<std::int64_t> startedAt, endedAt;
        KeptValue start, end;  // the values of the times not read yet
    };

    std::int64_t monthStart = 0;
    std::int64_t step = 0;
    StoredSeconds times;
    Sums sums;
    std::size_t rows = 0;
    std::vector<Odd> odd;

    void add(sqlite3_value* startValue, sqlite3_value* endValue) {
        // A running entry is no finished one; leaving it to this test rather than the
        // statement's spares each row a second read of its end.
        if (sqlite3_value_type(endValue) == SQLITE_NULL) return;
        std::int64_t startedAt = 0, endedAt = 0;
        const bool startRead = readStored(startValue, startedAt);
        const bool endRead = readStored(endValue, endedAt);
        addRead(startValue, endValue, startRead, startedAt, endRead, endedAt);
    }

    // A finished row whose times a walk has read already: each in whole seconds where it
    // is of the stored form.
    void addRead(sqlite3_value* startValue, sqlite3_value* endValue, bool startRead,
                 std::int64_t startedAt, bool endRead, std::int64_t endedAt) {
        ++rows;
        if (startRead && endRead) {
            sums.add(startedAt, endedAt, monthStart, step);
            return;
        }
        Odd row;
        if (startRead)
            row.startedAt = startedAt;
        else
            row.start = keep(startValue);
        if (endRead)
            row.endedAt = endedAt;
        else
            row.end = keep(endValue);
        odd.push_back(std::move(row));
    }

private:
    bool readStored(sqlite3_value* value, std::int64_t& seconds) {
        const int type = sqlite3_value_type(value);
        if (type != SQLITE_TEXT && type != SQLITE_BLOB) return false;
        return times.read(valueBytes(value), seconds);
    }

    static KeptValue keep(sqlite3_value* value) {
        KeptValue kept(sqlite3_value_dup(value));
        if (!kept) throw std::bad_alloc();
        return kept;
    }
};

// Whole seconds since 1970 of a kept value, as SQLite's unixepoch reads it; none when it
// does not read as a time.
std::optional<std::int64_t> unixEpoch(Database& db, std::optional<Statement>& other,
                                      const KeptValue& value) {
    if (!other) other.emplace(db.prepare("SELECT unixepoch(?1)"));
    other->reset();
    const int rc = sqlite3_bind_value(other->handle(), 1, value.get());
    if (rc != SQLITE_OK) throw DatabaseError::fromConnection(db.handle(), rc);
    if (!other->step()) return std::nullopt;
    const DatabaseValue read = other->value(0);
    const auto* seconds = std::get_if<std::int64_t>(&read);
    return seconds ? std::optional<std::int64_t>(*seconds) : std::nullopt;
}

// Adds the rows of a walk with times of another form, read through SQLite's reading of times.
void addOdd(Database& db, std::optional<Statement>& other, TrackedWalk& walk) {
    for (const TrackedWalk::Odd& odd : walk.odd) {
        const auto startedAt = odd.startedAt ? odd.startedAt : unixEpoch(db, other, odd.start);
        const auto endedAt = odd.endedAt ? odd.endedAt : unixEpoch(db, other, odd.end);
        if (!startedAt || !endedAt) continue;
        walk.sums.add(*startedAt, *endedAt, walk.monthStart, walk.step);
    }
    walk.odd.clear();
}

// The walk the summing function adds to: one at a time on a thread, set around the
// statement that calls it.
thread_local TrackedWalk* trackedWalking = nullptr;

struct TrackedWalking {
    explicit TrackedWalking(TrackedWalk& walk) { trackedWalking = &walk; }
    ~TrackedWalking() { trackedWalking = nullptr; }
    TrackedWalking(const TrackedWalking&) = delete;
    TrackedWalking& operator=(const TrackedWalking&) = delete;
};

constexpr const char* trackedSumFunction = "quib_tracked_sum";

void trackedSumStep(sqlite3_context* context, int, sqlite3_value** values) {
    if (trackedWalking == nullptr) return;
    try {
        trackedWalking->add(values[0], values[1]);
    } catch (const std::bad_alloc&) {
        sqlite3_result_error_nomem(context);
    }
}

void trackedSumFinal(sqlite3_context* context) {
    sqlite3_result_null(context);
}

// Direct only: no trigger or view of a database's own schema may call it.
void defineTrackedSum(Database& db) {
    SqlFunction{trackedSumFunction, 2, SQLITE_UTF8 | SQLITE_DIRECTONLY, nullptr, trackedSumStep,
                trackedSumFinal}
        .defineOn(db);
}

// One project's rows walked once for its totals and its time before an instant: each row
// goes to the totals, and those whose start comes before the instant as SQLite compares them
// (numbers before texts, texts by their bytes, bytes after them) to the prior time. Of the
// later rows, the first whose start reads dates the project when no earlier one does.
struct PricedWalk {
    TrackedWalk tracked;
    PriorTime prior;
    std::string_view before;  // the instant's stored text
    bool laterFound = false;
    bool laterDated = false;
    std::int64_t laterFirst = 0;

    // Each time is read once, for both sums: as the prior time's walk reads it where that
    // walk would, and in whole seconds for the totals.
    void add(sqlite3_value* startValue, sqlite3_value* endValue) {
        const int startType = sqlite3_value_type(startValue);
        const int endType = sqlite3_value_type(endValue);
        const bool startBytes = startType == SQLITE_TEXT || startType == SQLITE_BLOB;
        const bool endBytes = endType == SQLITE_TEXT || endType == SQLITE_BLOB;
        const std::string_view startText = startBytes ? valueBytes(startValue) : std::string_view();
        std::int64_t started = 0, ended = 0;
        const bool startReads = startBytes && prior.times.read(startText, started);
        const bool endReads = endBytes && prior.times.read(valueBytes(endValue), ended);
        if (startType == SQLITE_INTEGER || startType == SQLITE_FLOAT) {
            prior.found = true;
        } else if (startType == SQLITE_TEXT && startText < before) {
            prior.found = true;
            if (startReads) prior.addRead(started, endBytes, endReads, ended);
        } else if (startType != SQLITE_NULL) {
            laterFound = true;
            if (!laterDated && startReads) {
                laterDated = true;
                laterFirst = started;
            }
        }
        if (endType != SQLITE_NULL) {
            tracked.addRead(startValue, endValue, startReads, PriorTime::wholeSeconds(started),
                            endReads, PriorTime::wholeSeconds(ended));
        }
    }

    // A row that starts before the settled reach (so before the instant, and ended before
    // both months), with its span as the span index keeps it: a span adds to the totals and
    // to the prior time at once, rounded up to the step for the billed figures, and nothing
    // to either month; the first such row in start order dates the project, unless an
    // earlier one already did. A row without one (running, odd or unread times) is walked.
    void addSettled(sqlite3_value* spanValue, sqlite3_value* startValue, sqlite3_value* endValue) {
        if (sqlite3_value_type(spanValue) != SQLITE_INTEGER) {
            add(startValue, endValue);
            return;
        }
        const std::int64_t span = sqlite3_value_int64(spanValue);
        const std::int64_t billed = tracked.step > 0 ? prior.rounded(span) : span;
        prior.found = true;
        prior.prior += billed;
        ++tracked.rows;
        tracked.sums.lifetime += span;
        tracked.sums.billedLifetime += billed;
        if (prior.hasFirst) return;
        std::int64_t started = 0;
        if (prior.times.read(valueBytes(startValue), started)) {
            prior.hasFirst = true;
            prior.first = started;
        }
    }

    // A row that starts after the instant as SQLite compares them but before the settled
    // reach of the totals' month: a span adds to the totals alone, and the first such row
    // in start order dates the project when no earlier one does. Any other row is walked.
    void addSettledLater(sqlite3_value* spanValue, sqlite3_value* startValue,
                         sqlite3_value* endValue) {
        if (sqlite3_value_type(spanValue) != SQLITE_INTEGER) {
            add(startValue, endValue);
            return;
        }
        const std::int64_t span = sqlite3_value_int64(spanValue);
        laterFound = true;
        ++tracked.rows;
        tracked.sums.lifetime += span;
        tracked.sums.billedLifetime += tracked.step > 0 ? prior.rounded(span) : span;
        if (laterDated) return;
        std::int64_t started = 0;
        if (prior.times.read(valueBytes(startValue), started)) {
            laterDated = true;
            laterFirst = started;
        }
    }

    // The starts, as stored texts, that part a project's rows in the span index: before
    // `settledUntil` a row is settled for both sums; with `laterSettled`, one from the
    // instant to `laterUntil` is settled for the totals; every other row is walked.
    std::string_view settledUntil;
    std::string_view laterUntil;
    bool laterSettled = false;

    // A row of the span index, in its order: numbers start before every text, bytes after.
    void addSpanned(sqlite3_value* spanValue, sqlite3_value* startValue, sqlite3_value* endValue) {
        const int startType = sqlite3_value_type(startValue);
        if (startType == SQLITE_TEXT) {
            const std::string_view start = valueBytes(startValue);
            if (start < settledUntil) {
                addSettled(spanValue, startValue, endValue);
            } else if (laterSettled && start >= before && start < laterUntil) {
                addSettledLater(spanValue, startValue, endValue);
            } else {
                add(startValue, endValue);
            }
        } else if (startType == SQLITE_INTEGER || startType == SQLITE_FLOAT) {
            addSettled(spanValue, startValue, endValue);
        } else {
            add(startValue, endValue);
        }
    }

    // The history the prior-time walk gives, none when no row has a start.
    std::optional<ProjectHistory> history() const {
        if (!prior.found && !laterFound) return std::nullopt;
        ProjectHistory history = prior.history();
        if (!prior.hasFirst && laterDated)
            history.firstStartedAt = Instant{std::chrono::milliseconds{laterFirst}};
        return history;
    }
};

// Where the rows of long ago end: a row whose times are both of the plain stored form starts,
// as SQLite reads it, at most three days and an hour after the time its text spells in the
// byte order of the start index (a day past its month's end, an hour of 24), and ends at
// most the longest span of any entry later, as the span index gives it at once (and a second
// more: the span counts whole seconds of both ends). So such a row that starts before this
// instant ended before `monthStart`.
Instant settledBefore(Database& db, Instant monthStart) {
    const DatabaseValue longest =
        db.scalar("SELECT MAX" + std::string(entrySpanSQL) + " FROM time_entry");
    const std::int64_t* longestSeconds = std::get_if<std::int64_t>(&longest);
    constexpr std::int64_t beyondAnySpan = std::int64_t{100'000} * 366 * 86'400;
    const std::int64_t reach =
        longestSeconds ? std::clamp<std::int64_t>(*longestSeconds, 0, beyondAnySpan) + 1 : 0;
    return std::max(distantPast, monthStart - std::chrono::seconds(reach) - std::chrono::days(4));
}

thread_local PricedWalk* pricedWalking = nullptr;

struct PricedWalking {
    explicit PricedWalking(PricedWalk& walk) { pricedWalking = &walk; }
    ~PricedWalking() { pricedWalking = nullptr; }
    PricedWalking(const PricedWalking&) = delete;
    PricedWalking& operator=(const PricedWalking&) = delete;
};

constexpr const char* spannedSumFunction = "quib_spanned_sum";

void spannedSumStep(sqlite3_context* context, int, sqlite3_value** values) {
    if (pricedWalking == nullptr) return;
    try {
        pricedWalking->addSpanned(values[0], values[1], values[2]);
    } catch (const std::bad_alloc&) {
        sqlite3_result_error_nomem(context);
    }
}

void defineSpannedSum(Database& db) {
    SqlFunction{spannedSumFunction, 3, SQLITE_UTF8 | SQLITE_DIRECTONLY, nullptr, spannedSumStep,
                trackedSumFinal}
        .defineOn(db);
}

}  // namespace

TrackedTotals TrackedTotals::fetch(Database& db, Instant now, const Calendar& calendar,
                                   int billingIncrementMinutes) {
    TrackedTotals totals;
    totals.monthStart = calendar.startOfMonth(now);
    totals.billingIncrementMinutes = billingIncrementMinutes;
    const std::int64_t step = stepOf(billingIncrementMinutes);
    const std::int64_t monthStart = epochOf(totals.monthStart);
    Statement statement = db.prepare(finishedSql);
    EpochSeconds epochSeconds(db);
    std::optional<std::string> currentKey;  // the project id's bytes as stored
    std::optional<Uuid> currentId;
    Sums sums;
    const auto flush = [&] {
        if (!currentId) return;
        totals.finished[*currentId] = sums.seconds();
    };
    while (statement.step()) {
        const auto key = statement.bytes(0);
        if (!key || !currentKey || *key != *currentKey) {
            flush();
            currentId = Row({"projectId"}, {statement.value(0)}).uuid("projectId");
            currentKey = key ? std::optional<std::string>(*key) : std::nullopt;
            sums = {};
        }
        const auto startedAt = epochSeconds(statement, 1);
        const auto endedAt = epochSeconds(statement, 2);
        if (!startedAt || !endedAt) continue;
        sums.add(*startedAt, *endedAt, monthStart, step);
    }
    flush();
    totals.running = fetchRecords<TimeEntry>(db, "endedAt IS NULL", {}, "startedAt, id");
    return totals;
}

TrackedTotals TrackedTotals::fetch(Database& db, const std::vector<Uuid>& projectIds, Instant now,
                                   const Calendar& calendar, int billingIncrementMinutes) {
    TrackedTotals totals;
    totals.monthStart = calendar.startOfMonth(now);
    totals.billingIncrementMinutes = billingIncrementMinutes;
    const std::int64_t step = stepOf(billingIncrementMinutes);
    const std::int64_t monthStart = epochOf(totals.monthStart);
    // Summed as SQLite walks the index of every entry's project, start and end: a row
    // costs no trip out of the statement, and only times of another form than the stored
    // one are read again afterwards, through SQLite's own reading of times.
    defineTrackedSum(db);
    Statement statement = db.prepare(std::string("SELECT ") + trackedSumFunction +
                                     "(startedAt, endedAt) FROM time_entry WHERE projectId = ?");
    std::optional<Statement> other;
    for (const Uuid& projectId : projectIds) {
        if (totals.finished.count(projectId)) continue;
        TrackedWalk walk;
        walk.monthStart = monthStart;
        walk.step = step;
        {
            const TrackedWalking on(walk);
            statement.reset();
            statement.bind(1, columnValue(projectId));
            statement.run();
        }
        addOdd(db, other, walk);
        if (walk.rows > 0) totals.finished[projectId] = walk.sums.seconds();
    }
    totals.running = fetchRecords<TimeEntry>(db, "endedAt IS NULL", {}, "startedAt, id");
    return totals;
}

TrackedTotals TrackedTotals::fetch(Database& db, std::span<const Project* const> projects,
                                   Instant now, const Calendar& calendar,
                                   int billingIncrementMinutes) {
    std::vector<Uuid> whole;
    std::vector<Uuid> monthly;
    for (const Project* project : projects)
        (project->resetsMonthly() ? monthly : whole).push_back(project->id);
    TrackedTotals totals = fetch(db, whole, now, calendar, billingIncrementMinutes);
    if (monthly.empty()) return totals;

    // Only a row that ends after the month's start adds to the month: of the rows that
    // start before the settled reach, only the ones the index of odd times holds are read.
    const std::int64_t step = stepOf(billingIncrementMinutes);
    const Instant from = settledBefore(db, totals.monthStart);
    const ColumnValue fromValue = columnValue(from);
    defineTrackedSum(db);
    Statement recent = db.prepare(std::string("SELECT ") + trackedSumFunction +
                                  "(startedAt, endedAt) FROM time_entry INDEXED BY "
                                  "time_entry_totals WHERE projectId = ? AND startedAt >= ?");
    Statement odd = db.prepare(std::string("SELECT ") + trackedSumFunction +
                               "(startedAt, endedAt) FROM time_entry INDEXED BY "
                               "time_entry_odd_times WHERE projectId = ? AND startedAt < ? AND " +
                               std::string(entryOddTimesSQL));
    std::optional<Statement> other;
    for (const Uuid& projectId : monthly) {
        if (totals.finished.count(projectId)) continue;
        TrackedWalk walk;
        walk.monthStart = epochOf(totals.monthStart);
        walk.step = step;
        const ColumnValue key = columnValue(projectId);
        {
            const TrackedWalking on(walk);
            for (Statement* rows : {&recent, &odd}) {
                rows->reset();
                rows->bind(1, key);
                rows->bind(2, fromValue);
                rows->run();
            }
        }
        addOdd(db, other, walk);
        if (walk.rows == 0) continue;
        TrackedSeconds seconds = walk.sums.seconds();
        seconds.lifetime = 0;
        seconds.billedLifetime = 0;
        totals.finished[projectId] = seconds;
    }
    return totals;
}

TrackedTotals TrackedTotals::fetchWithPrior(Database& db, std::span<const Project* const> projects,
                                            Instant now, std::span<const Project* const> priced,
                                            Instant before, const Calendar& calendar,
                                            int billingIncrementMinutes,
                                            std::map<Uuid, ProjectHistory>& histories) {
    std::unordered_set<Uuid> progressed;
    for (const Project* project : projects) progressed.insert(project->id);
    std::unordered_set<Uuid> bothIds;
    std::vector<Uuid> both;
    std::vector<const Project*> pricedOnly;
    for (const Project* project : priced) {
        if (bothIds.count(project->id)) continue;
        const bool walkedWhole =
            project->billingType != BillingType::fixedFee && !project->resetsMonthly();
        if (walkedWhole && progressed.count(project->id)) {
            bothIds.insert(project->id);
            both.push_back(project->id);
        } else {
            pricedOnly.push_back(project);
        }
    }
    std::vector<const Project*> trackedOnly;
    for (const Project* project : projects)
        if (!bothIds.count(project->id)) trackedOnly.push_back(project);

    histories =
        RecordQueries::pricingHistories(db, pricedOnly, before, calendar, billingIncrementMinutes);
    TrackedTotals totals = fetch(db, trackedOnly, now, calendar, billingIncrementMinutes);
    if (both.empty()) return totals;

    const ColumnValue beforeValue = columnValue(before);
    const PriorTime base = PriorTime::until(before, calendar, billingIncrementMinutes);
    const std::int64_t step = stepOf(billingIncrementMinutes);

    // The rows that start before the settled reach of both months (the totals' and the
    // instant's) ended before both, and so before the instant: each adds its whole span to
    // the totals and to the prior time, rounded up to the step for the billed figures, and
    // nothing to either month. Those rows are walked in the span index, whose span, where
    // both times are of the plain stored form and read as times, is taken as it stands, with
    // no time of the row read; the rest of them (running, of other forms, or plain but read
    // only by SQLite, as a 29 February outside a leap year) and every later row are read
    // time by time, as the whole walk reads them.
    const Instant totalsFrom = settledBefore(db, totals.monthStart);
    const Instant priorFrom = settledBefore(db, calendar.startOfMonth(before));
    // With the instant before the totals' reach, the rows from the instant to that reach
    // are settled for the totals and only date the project for the prior time.
    const bool laterSettled = before <= totalsFrom;
    const ColumnValue fromValue =
        columnValue(laterSettled ? priorFrom : std::min(priorFrom, totalsFrom));
    const ColumnValue totalsFromValue = columnValue(totalsFrom);
    // One pass over each project's rows in the span index, which parts them by their starts:
    // a row costs no more than the check of its project's key.
    defineSpannedSum(db);
    Statement statement = db.prepare(std::string("SELECT ") + spannedSumFunction + "(" +
                                     std::string(entryStoredSpanSQL) +
                                     ", startedAt, endedAt) FROM time_entry INDEXED BY "
                                     "time_entry_stored_spans WHERE projectId = ?");
    std::optional<Statement> other;
    for (const Uuid& projectId : both) {
        PricedWalk walk;
        walk.tracked.monthStart = epochOf(totals.monthStart);
        walk.tracked.step = step;
        walk.prior = base;
        walk.before = std::get<std::string>(beforeValue);
        walk.settledUntil = std::get<std::string>(fromValue);
        walk.laterUntil = std::get<std::string>(totalsFromValue);
        walk.laterSettled = laterSettled;
        {
            const PricedWalking on(walk);
            statement.reset();
            statement.bind(1, columnValue(projectId));
            statement.run();
        }
        addOdd(db, other, walk.tracked);
        if (walk.tracked.rows > 0) totals.finished[projectId] = walk.tracked.sums.seconds();
        if (const std::optional<ProjectHistory> history = walk.history())
            histories[projectId] = *history;
    }
    return totals;
}

TrackedSeconds TrackedTotals::seconds(const Uuid& projectId, Instant now,
                                      const Calendar& calendar) const {
    TrackedSeconds sums;
    if (auto found = finished.find(projectId); found != finished.end()) sums = found->second;
    const Instant currentMonth = calendar.startOfMonth(now);
    if (currentMonth > monthStart) {
        sums.month = 0;
        sums.billedMonth = 0;
    }
    const std::int64_t increment =
        billingIncrementMinutes >= 1 ? std::int64_t{billingIncrementMinutes} * 60 : 0;
    for (const TimeEntry& entry : running) {
        if (entry.projectId != projectId) continue;
        const Instant end = entry.endedAt.value_or(now);
        const auto spanCount = std::chrono::duration_cast<std::chrono::seconds>(
                                   wholeSecond(end) - wholeSecond(entry.startedAt))
                                   .count();
        const std::int64_t span = std::max<std::int64_t>(0, spanCount);
        const double monthPart =
            entry.duration(InstantRange{currentMonth, std::max(now, currentMonth)}, now);
        std::int64_t billed = span;
        if (increment > 0) billed = (span + increment - 1) / increment * increment;
        sums.lifetime += static_cast<double>(span);
        sums.month += monthPart;
        sums.billedLifetime += static_cast<double>(billed);
        if (monthPart > 0) {
            sums.billedMonth += std::max(
                0.0, static_cast<double>(billed) - (static_cast<double>(span) - monthPart));
        }
    }
    return sums;
}

}  // namespace quib

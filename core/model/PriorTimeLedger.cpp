/*
 * Charges time entries in sequence, keeping for each project how many seconds came before. price()
 * cuts an entry to the range and, for a monthly cap, into calendar months; charge() prices each
 * piece after the running total and then adds the piece to it. The totals start from the histories
 * given at construction, so entries must be priced once each and in order of start. Accounts and
 * month bounds are kept between calls, with the last one of each held for quick reuse.
 */
#include "model/PriorTimeLedger.hpp"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <utility>

#include "model/Earnings.hpp"
#include "model/MoneyMath.hpp"
#include "model/WholeSecond.hpp"

namespace quib {

// firstMonth_ is worked out from the member calendar_, which is declared before it, because the
// parameter has already been moved from.
PriorTimeLedger::PriorTimeLedger(std::unordered_map<Uuid, ProjectHistory> histories, Instant start,
                                 Calendar calendar)
    : histories_(std::move(histories)),
      calendar_(std::move(calendar)),
      firstMonth_(calendar_.startOfMonth(start)) {}

std::pair<Instant, Instant> PriorTimeLedger::monthAround(Instant at) {
    if (hasLastBounds_ && !(at < lastBounds_.first) && at < lastBounds_.second) return lastBounds_;
    // upper_bound finds the first known month starting after `at`, so the one before it is the
    // only known month that can hold `at`. Its end still has to be checked, since the months met
    // so far may have gaps: with January and March known, a February time lands on January and
    // fails the check.
    auto after = monthBounds_.upper_bound(at);
    if (after != monthBounds_.begin()) {
        const auto holding = std::prev(after);
        if (at < holding->second) {
            lastBounds_ = *holding;
            hasLastBounds_ = true;
            return lastBounds_;
        }
    }
    const Instant start = calendar_.startOfMonth(at);
    const Instant next = calendar_.startOfNextMonth(at);
    monthBounds_.emplace(start, next);
    lastBounds_ = {start, next};
    hasLastBounds_ = true;
    return lastBounds_;
}

PriorTimeLedger::Account& PriorTimeLedger::accountOf(const Project& project) {
    if (last_ && lastId_ == project.id) return *last_;
    auto [account, inserted] = accounts_.try_emplace(project.id);
    if (inserted) {
        const auto found = histories_.find(project.id);
        account->second.history =
            found == histories_.end() ? ProjectHistory::none() : found->second;
        account->second.lifetime = account->second.history.priorSeconds;
    }
    // Nodes of the map never move, so the account stays where it is found.
    lastId_ = project.id;
    last_ = &account->second;
    return account->second;
}

std::int64_t PriorTimeLedger::charge(const Project& project, double seconds, Instant at) {
    Account& account = accountOf(project);
    // Negative seconds leave the running totals as they are, so a total never goes down.
    const double counted = seconds > 0 ? seconds : 0.0;

    const double lifetimePrior = account.lifetime;
    account.lifetime = lifetimePrior + counted;
    if (!project.resetsMonthly()) return Earnings::timeBasedMinor(project, seconds, lifetimePrior);

    const Instant monthStart = monthAround(at).first;
    // Only the month the range starts in can have time from before the range; later months start
    // at zero. try_emplace uses this seed just the first time a month is met, and afterwards the
    // running total stands.
    const double firstPrior = monthStart == firstMonth_ ? account.history.monthPriorSeconds : 0.0;
    auto [month, insertedMonth] = account.months.try_emplace(monthStart, firstPrior);
    const double monthPrior = month->second;
    month->second = monthPrior + counted;
    return Earnings::timeBasedMinor(project, seconds, monthPrior);
}

std::int64_t PriorTimeLedger::price(const TimeEntry& entry, const Project& project,
                                    const InstantRange& range, Instant now,
                                    std::optional<double> billedSeconds) {
    const Instant start = std::max(wholeSecond(range.lower), wholeSecond(entry.startedAt));
    const Instant end =
        std::min(wholeSecond(range.upper), wholeSecond(entry.endedAt.value_or(now)));
    auto secondsBetween = [](Instant from, Instant to) {
        return static_cast<double>(
                   std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count()) /
               1000.0;
    };
    const double actual = std::max(secondsBetween(start, end), 0.0);
    const double charged = billedSeconds.value_or(actual);

    // An entry without time inside the range also comes here, so billed seconds given for it are
    // charged whole at start.
    if (!(start < end) || !project.resetsMonthly()) return charge(project, charged, start);

    std::int64_t total = 0;
    Instant piece = start;
    while (piece < end) {
        const Instant pieceEnd = std::min(end, monthAround(piece).second);
        double seconds = secondsBetween(piece, pieceEnd);
        // Three hours, two in January and one in February, billed as 3.25 give February 1 + 3.25 -
        // 3 = 1.25 hours. January keeps its two.
        if (pieceEnd == end && charged != actual) {
            seconds = std::max(seconds + charged - actual, 0.0);
        }
        total = money::saturatingAdd(total, charge(project, seconds, piece));
        piece = pieceEnd;
    }
    return total;
}

}  // namespace quib

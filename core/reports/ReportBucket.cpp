/*
 * Cuts a range into contiguous calendar buckets and spreads the entries' time over them by
 * project. The empty buckets are laid out first; each entry is then clipped to the range and
 * walked across the buckets it overlaps, adding to one map per bucket. Finally each map becomes a
 * ranked list with its sum. The agent seconds of a bucket are left at zero here.
 */
#include "reports/ReportBucket.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <utility>

#include "model/WholeSecond.hpp"
#include "reports/ReportEntry.hpp"

namespace quib {

namespace {

double bucketSeconds(Instant from, Instant to) {
    return std::chrono::duration<double>(to - from).count();
}

}  // namespace

std::vector<ReportBucket> ReportBucket::emptyBuckets(const InstantRange& range,
                                                     const Calendar& calendar) {
    const ReportBucketUnit unit = ReportBucketUnits::forRange(range, calendar);
    std::vector<ReportBucket> buckets;
    // The boundaries come from the calendar once per bucket; spreading the
    // entries afterwards only compares instants.
    Instant cursor = ReportBucketUnits::startOfUnit(unit, range.lower, calendar);
    // Edges are not clipped to the range: 10:20 to 12:10 in hours gives buckets starting at 10:00,
    // 11:00 and 12:00, the last ending at 13:00.
    while (cursor < range.upper) {
        if (buckets.size() >= maximumCount) break;
        const Instant next = ReportBucketUnits::startOfNextUnit(unit, cursor, calendar);
        // A boundary that does not move forward would repeat the same bucket up to the cap.
        if (next <= cursor) break;
        ReportBucket bucket;
        bucket.start = cursor;
        bucket.end = next;
        bucket.unit = unit;
        buckets.push_back(std::move(bucket));
        cursor = next;
    }
    return buckets;
}

std::vector<ReportBucket> ReportBucket::build(
    const std::vector<ReportEntry>& entries, const InstantRange& range, Instant now,
    const std::unordered_map<Uuid, std::int64_t>& projectOrder,
    const std::unordered_map<Uuid, Uuid>& projectCompanies, const Calendar& calendar) {
    std::vector<ReportBucket> buckets = emptyBuckets(range, calendar);
    if (buckets.empty()) return buckets;

    std::vector<std::unordered_map<Uuid, double>> perBucket(buckets.size());
    const Instant rangeStart = wholeSecond(range.lower);
    const Instant rangeEnd = wholeSecond(range.upper);
    // Entries come by start, so the bucket of the one before mostly holds the next one's.
    auto last = buckets.end();
    // The sum of the last bucket and project added to: entries mostly follow one another on
    // one project, in one bucket.
    std::size_t lastSlot = buckets.size();
    // Read only once the slot matches. The starting slot is one past the last index, so the first
    // entry sets both pointers before either is dereferenced.
    const Uuid* lastProject = nullptr;
    // Points at a map value, which stays in place when other projects are inserted and the map
    // rehashes.
    double* lastSum = nullptr;
    for (const ReportEntry& entry : entries) {
        const Instant start = std::max(wholeSecond(entry.startedAt), rangeStart);
        const Instant end = std::min(wholeSecond(entry.endedAt.value_or(now)), rangeEnd);
        // The entry's own seconds only decide whether it counts; the time added comes from the
        // clipped instants.
        if (!(end > start) || !(entry.seconds > 0)) continue;
        auto first = last;
        // The remembered bucket is a shortcut, not a requirement: an entry out of order fails this
        // test and is searched for.
        if (first == buckets.end() || !(first->start <= start && start < first->end)) {
            // Finds the first bucket ending after the start, so an entry starting exactly on an
            // edge goes to the later bucket.
            first = std::upper_bound(
                buckets.begin(), buckets.end(), start,
                [](Instant instant, const ReportBucket& bucket) { return instant < bucket.end; });
            last = first;
        }
        // An entry from 9:50 to 11:10 over hour buckets adds 600, 3600 and 600 seconds.
        for (auto it = first; it != buckets.end() && it->start < end; ++it) {
            const Instant from = std::max(it->start, start);
            const Instant to = std::min(it->end, end);
            if (to > from) {
                const auto slot = static_cast<std::size_t>(it - buckets.begin());
                if (slot != lastSlot || *lastProject != entry.projectId) {
                    lastSlot = slot;
                    lastProject = &entry.projectId;
                    lastSum = &perBucket[slot][entry.projectId];
                }
                *lastSum += bucketSeconds(from, to);
            }
        }
    }

    // The largest value sorts projects without a rank last. The id then breaks ties, so the result
    // does not depend on the map's iteration order.
    constexpr std::int64_t unranked = std::numeric_limits<std::int64_t>::max();
    auto rank = [&](const Uuid& projectId) {
        const auto found = projectOrder.find(projectId);
        return found == projectOrder.end() ? unranked : found->second;
    };
    for (std::size_t i = 0; i < buckets.size(); ++i) {
        // Each project's rank looked up once, not once per comparison.
        std::vector<std::pair<std::int64_t, BucketProjectTotal>> ranked;
        ranked.reserve(perBucket[i].size());
        for (const auto& [projectId, seconds] : perBucket[i]) {
            const auto company = projectCompanies.find(projectId);
            ranked.push_back(
                {rank(projectId),
                 {projectId, company == projectCompanies.end() ? projectId : company->second,
                  seconds}});
        }
        // Uuid order is the order of its upper-case text.
        std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
            if (a.first != b.first) return a.first < b.first;
            return a.second.projectId < b.second.projectId;
        });
        std::vector<BucketProjectTotal> totals;
        totals.reserve(ranked.size());
        for (auto& entry : ranked) totals.push_back(std::move(entry.second));
        // Added in sorted order, so rounding does not vary with the map's order either.
        double sum = 0;
        for (const auto& total : totals) sum += total.seconds;
        buckets[i].projects = std::move(totals);
        buckets[i].seconds = sum;
    }
    return buckets;
}

}  // namespace quib

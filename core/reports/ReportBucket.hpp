#pragma once
// A report's range cut into calendar hours, days, weeks or months, with the
// seconds of every project inside each bucket.
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "model/Calendar.hpp"
#include "model/InstantRange.hpp"
#include "reports/ReportBucketUnit.hpp"
#include "support/Instant.hpp"
#include "support/Uuid.hpp"

namespace quib {

struct ReportEntry;

struct BucketProjectTotal {
    Uuid projectId{};
    Uuid companyId{};
    double seconds = 0;

    const Uuid& id() const { return projectId; }
    friend bool operator==(const BucketProjectTotal&, const BucketProjectTotal&) = default;
};

struct ReportBucket {
    // A list never holds more: 60 years of months, or 25 days of hours.
    static constexpr std::size_t maximumCount = 600;

    Instant start{};  // a calendar boundary, possibly before the range
    Instant end{};    // the next boundary, possibly after the range
    ReportBucketUnit unit = ReportBucketUnit::day;
    std::vector<BucketProjectTotal> projects{};  // in the report's project order
    double seconds = 0;
    double agentUncopiedSeconds = 0;

    Instant id() const { return start; }
    bool hasAgentMarker() const { return agentUncopiedSeconds >= 60; }
    // Agent time waiting to be copied does not count.
    bool isEmpty() const { return projects.empty(); }

    // Contiguous buckets of the range's unit, the first holding the range's
    // start; none for an empty range that starts on a boundary.
    static std::vector<ReportBucket> emptyBuckets(const InstantRange& range,
                                                  const Calendar& calendar);

    // The entries' time inside the range, floored to whole seconds, split at
    // every bucket edge; a running entry counts up to `now`. Each bucket's
    // projects are ordered by `projectOrder` (unranked last), then by id text;
    // a project missing from `projectCompanies` counts under its own id.
    static std::vector<ReportBucket> build(
        const std::vector<ReportEntry>& entries, const InstantRange& range, Instant now,
        const std::unordered_map<Uuid, std::int64_t>& projectOrder,
        const std::unordered_map<Uuid, Uuid>& projectCompanies, const Calendar& calendar);

    friend bool operator==(const ReportBucket&, const ReportBucket&) = default;
};

}  // namespace quib

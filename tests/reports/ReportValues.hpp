#pragma once
// Report values for the pure builders' tests: instants from stored texts and
// report entries of given spans.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "model/Calendar.hpp"
#include "model/InstantRange.hpp"
#include "reports/ReportEntry.hpp"
#include "support/Instant.hpp"
#include "support/Uuid.hpp"

namespace quib::testing {

// "2024-03-05 09:30:00.000", UTC.
inline Instant at(const char* text) {
    auto parsed = parseStoredInstant(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    return parsed.value_or(Instant{});
}

// `count` whole days from the instant of `first`.
inline InstantRange days(const char* first, int count) {
    const Instant start = at(first);
    return {start, start + std::chrono::days(count)};
}

// A finished or running entry whose counted seconds are its whole span.
inline ReportEntry reportEntry(const Uuid& projectId, Instant start, std::optional<Instant> end,
                               Instant now = Instant{}) {
    ReportEntry entry;
    entry.id = Uuid::random();
    entry.projectId = projectId;
    entry.companyId = projectId;
    entry.startedAt = start;
    entry.endedAt = end;
    entry.seconds = entry.spanSeconds(end.value_or(now));
    return entry;
}

}  // namespace quib::testing

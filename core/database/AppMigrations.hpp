#pragma once
#include <functional>
#include <string_view>

#include "database/Migrator.hpp"
#include "support/Instant.hpp"

namespace quib {

// An entry's span in whole seconds, as the span index keeps it; queries that want the index
// spell it the same. A stored time that reads as "now" (only a damaged row or another Mac's
// hostile action could hold one) gets no span: SQLite refuses a clock reading in an index,
// and would refuse every write of that row, a whole receive included.
inline constexpr std::string_view entrySpanSQL =
    "(CASE WHEN lower(startedAt) = 'now' OR lower(endedAt) = 'now' THEN NULL "
    "ELSE unixepoch(endedAt) - unixepoch(startedAt) END)";

// The entries whose times are not both in the plain stored form (digits where a stored time
// has them, an end missing or of the same form): numbers, bytes and texts of any other form.
// Only such a row can read as a time its place among the stored texts does not tell, so the
// index of them lets a read of recent entries take the odd rows of earlier years in a few
// steps. Queries that want the index spell it the same.
inline constexpr std::string_view entryOddTimesSQL =
    "NOT (typeof(startedAt) = 'text' AND startedAt GLOB "
    "'[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9]' "
    "AND (endedAt IS NULL OR (typeof(endedAt) = 'text' AND endedAt GLOB "
    "'[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9]'"
    ")))";

// An entry's span in whole seconds, none below nothing, where both its times are texts of
// the plain stored form that read as times (no day past its month's end, no hour of 24):
// the sum of an old history, read from the index that keeps it without reading the times
// of every row. Queries that want the index spell it the same.
inline constexpr std::string_view entryStoredSpanSQL =
    "(CASE WHEN typeof(startedAt) = 'text' AND typeof(endedAt) = 'text' AND startedAt GLOB "
    "'[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9]' "
    "AND endedAt GLOB "
    "'[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9]' "
    "AND date(startedAt, '+0 days') = substr(startedAt, 1, 10) AND date(endedAt, '+0 days') = "
    "substr(endedAt, 1, 10) THEN max(unixepoch(endedAt) - unixepoch(startedAt), 0) END)";

// A to-do title's match key where SQLite can work it out: a title of ASCII text alone, trimmed
// of ASCII white space and with its capitals made small, as the lookups fold it. Any other
// title has none (NULL): its folding needs the full case tables, so a lookup checks those
// titles itself. Queries that want the title index spell it the same.
inline constexpr std::string_view todoTitleKeySQL =
    "(CASE WHEN typeof(title) = 'text' AND length(title) = length(CAST(title AS BLOB)) "
    "THEN lower(trim(title, char(9, 10, 11, 12, 13, 32))) END)";

// The migrations that build Quib's schema, in the order they run.
// `now` is asked for the migration time where a migration records one.
Migrator appMigrator(std::function<Instant()> now);
Migrator appMigrator();

}  // namespace quib

#pragma once
// The cursor a path that indexes its records hands back after a pass: its token and header
// in the `path_state` row, its index rows in `path_index`. Stored so that the next pass, in
// this process or another, resumes the path's change feed instead of listing everything.
// Each operation runs inside the caller's transaction and throws the database's errors; a
// missing table makes it do nothing.
#include <optional>
#include <vector>

#include "sync/PathIndexRow.hpp"

namespace quib {

class Database;

namespace PathSync {

// Every stored row, in ascending byte order of the name. A row without a text name is
// passed over; a column holding another kind of value than its own reads as absent.
std::vector<PathIndexRow> readPathIndex(Database& db);

// What the path derived from the stored rows, stored beside them by writePathIndex; none
// without it (a database written before it was kept, or no row).
std::optional<Blob> readIndexAnswers(Database& db);

// Stores the token, header and what the path derived from the rows, then empties the index
// when it was rebuilt, removes the deleted names and inserts or replaces the upserted rows, in
// that order. Writes nothing without a `path_state` row: the cursor belongs to the row.
void writePathIndex(Database& db, const PathCursorChange& change);

// Forgets the token, the header, what was derived from the rows and every index row.
void clearPathIndex(Database& db);

}  // namespace PathSync
}  // namespace quib

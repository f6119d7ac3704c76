#pragma once
// The vocabulary of snapshots that the fold, the merge of other Macs' snapshots, rejoin
// and the sync path share: snapshot keys and the query that renders a table's rows as
// snapshot fields. Heads are in CompactionHead.hpp.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "database/LoggedTable.hpp"

namespace quib {

class Database;
class Row;

namespace Compaction {

// A key that begins "00000000-" and reads as a UUID names a snapshot, never a Mac.
bool isSnapshotKey(std::string_view key);

// "00000000-", ten hex digits of the maker's UUID (zeros when the maker is no UUID) laid
// out as a version 4 UUID of variant 8, and the cut as at least twelve upper-case hex
// digits: maker 1a2b3c4d5e… at 1,700,000,000,000 gives 00000000-1A2B-43C4-8D5E-018BCFE56800.
std::string snapshotKey(std::string_view maker, std::int64_t cut);

// The expression that renders a row of the table as snapshot fields: a JSON object of
// every column name, in name order, to the column's SQL literal.
std::string snapshotFieldsSQL(Database& db, LoggedTable table);

// The table's rows as snapshot fields: columns `id`, `fields` (a JSON object of column
// name to SQL literal, reals with 17 significant digits) and, for time entries only,
// `copiedFromId`. Link copies are left out; decisions come by creation, the rest by id.
std::vector<Row> snapshotRowsSQL(Database& db, LoggedTable table);
// The query snapshotRowsSQL runs, for a caller that steps through a long table's rows.
std::string snapshotRowsQuery(Database& db, LoggedTable table);

}  // namespace Compaction
}  // namespace quib

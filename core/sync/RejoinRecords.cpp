/*
 * Tells which logged tables hold the records a rejoin handles, and puts such records into the
 * parents-first order, leaving the ranking to ActionSync and the field units to Settle.
 */
#include "sync/RejoinRecords.hpp"

#include <algorithm>

#include "actionlog/SettleRecords.hpp"

namespace quib::Rejoin {

bool isRecordTable(LoggedTable table) {
    return std::find(recordTables.begin(), recordTables.end(), table) != recordTables.end();
}

int tableOrder(LoggedTable table) {
    return ActionSync::tableRank(table);
}

std::optional<ActionSync::Record> record(const LoggedAction& action) {
    std::optional<LoggedTable> table = loggedTableNamed(action.table);
    if (!table || !isRecordTable(*table)) return std::nullopt;
    return ActionSync::Record{.table = *table, .id = action.target};
}

std::vector<ActionSync::Record> sortedRecords(std::vector<ActionSync::Record> records) {
    std::stable_sort(records.begin(), records.end(), ActionSync::putBackLess);
    return records;
}

// A set iterates in Record's own order, which need not be the put-back order, so the elements are
// copied out and sorted again.
std::vector<ActionSync::Record> sortedRecords(const std::set<ActionSync::Record>& records) {
    return sortedRecords(std::vector<ActionSync::Record>(records.begin(), records.end()));
}

bool inUnit(std::string_view field, LoggedTable table) {
    return Settle::unit(tableName(table), field).has_value();
}

}  // namespace quib::Rejoin

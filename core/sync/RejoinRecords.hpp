#pragma once
// The fixed orders a rejoin and a join handle records in: the tables whose actions name a
// record with a row, the place of each table, and the order of records (parents first).
#include <array>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "actionlog/ActionSyncRecords.hpp"
#include "actionlog/LoggedAction.hpp"
#include "database/LoggedTable.hpp"

namespace quib::Rejoin {

// The logged tables in their replay order without device, decision and snapshot_head.
inline constexpr std::array<LoggedTable, 6> recordTables = {
    LoggedTable::company,   LoggedTable::project,        LoggedTable::planItem,
    LoggedTable::timeEntry, LoggedTable::repositoryLink, LoggedTable::linkCopySkip,
};

bool isRecordTable(LoggedTable table);

// The table's place in the replay order: device 0, company 1 … snapshot_head 8.
int tableOrder(LoggedTable table);

// The record the action names when its table is a record table; none otherwise (device,
// decision, snapshot_head, or a text that names no table).
std::optional<ActionSync::Record> record(const LoggedAction& action);

// Table place, then the id's upper-case text; records that compare equal keep their order.
std::vector<ActionSync::Record> sortedRecords(std::vector<ActionSync::Record> records);
std::vector<ActionSync::Record> sortedRecords(const std::set<ActionSync::Record>& records);
template <class Value>
std::vector<ActionSync::Record> sortedRecords(const std::map<ActionSync::Record, Value>& map) {
    std::vector<ActionSync::Record> records;
    records.reserve(map.size());
    for (const auto& [record, value] : map) records.push_back(record);
    return sortedRecords(std::move(records));
}

// Whether the field belongs to a unit of the table: never "id", "createdAt", "updatedAt".
bool inUnit(std::string_view field, LoggedTable table);

}  // namespace quib::Rejoin

#pragma once
// The nine tables whose every change the action log records. They live with the
// schema because the migrations install their triggers.
#include <array>
#include <optional>
#include <string_view>

namespace quib {

enum class LoggedTable {
    company,
    project,
    planItem,
    timeEntry,
    repositoryLink,
    linkCopySkip,
    device,
    decision,
    snapshotHead,
};

inline constexpr std::array<LoggedTable, 9> allLoggedTables = {
    LoggedTable::company,   LoggedTable::project,        LoggedTable::planItem,
    LoggedTable::timeEntry, LoggedTable::repositoryLink, LoggedTable::linkCopySkip,
    LoggedTable::device,    LoggedTable::decision,       LoggedTable::snapshotHead,
};

// Parents before children: the order in which whole tables are walked (dumps,
// replays, the switch to the log, the parent links).
inline constexpr std::array<LoggedTable, 9> loggedTablesReplayOrder = {
    LoggedTable::device,       LoggedTable::company,   LoggedTable::project,
    LoggedTable::planItem,     LoggedTable::timeEntry, LoggedTable::repositoryLink,
    LoggedTable::linkCopySkip, LoggedTable::decision,  LoggedTable::snapshotHead,
};

// The table's name in the schema.
std::string_view tableName(LoggedTable table);
// The first half of the table's kind texts ("todo" for plan_item).
std::string_view tableNoun(LoggedTable table);
// Exact, case-sensitive.
std::optional<LoggedTable> loggedTableNamed(std::string_view name);

}  // namespace quib

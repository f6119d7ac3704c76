#pragma once
// The tables the row sync copies, and the triggers that queue their changes for
// upload in the same transaction as the change.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quib {

class Database;

enum class SyncRecordType { company, project, planItem, timeEntry, repositoryLink };

inline constexpr std::array<SyncRecordType, 5> allSyncRecordTypes = {
    SyncRecordType::company, SyncRecordType::project, SyncRecordType::planItem,
    SyncRecordType::timeEntry, SyncRecordType::repositoryLink};

// "Company", "Project", "PlanItem", "TimeEntry", "RepositoryLink".
std::string_view syncRawValue(SyncRecordType type);
std::string_view syncTable(SyncRecordType type);
// Columns that never travel: the link-copy flags of time entries.
std::vector<std::string> syncUnsyncedColumns(SyncRecordType type);
std::optional<SyncRecordType> syncRecordTypeFromRaw(std::string_view raw);
std::optional<SyncRecordType> syncRecordTypeOfTable(std::string_view table);

// The record name of an id blob expression: its hex cut 8-4-4-4-12.
std::string syncRecordNameSQL(std::string_view idExpression);

// Creates the type's three queueing triggers; fails when one already exists.
void installSyncTriggers(Database& db, SyncRecordType type, bool skipLinkCopies);
// Drops and re-creates the triggers of the four original record tables.
void reinstallSyncTriggers(Database& db);
// Keeps link copies of time entries out of the queue, and drops their pending uploads.
void excludeLinkCopiesFromSync(Database& db);

}  // namespace quib

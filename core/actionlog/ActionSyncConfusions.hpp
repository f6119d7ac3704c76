#pragma once
// The open questions of the merged log, stored as rows of `log_confusion`, and the texts
// under which a record id stands inside an action's fields.
#include <array>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "actionlog/ActionSyncRecords.hpp"
#include "actionlog/SettleOutcome.hpp"
#include "support/Uuid.hpp"

namespace quib {
class Database;
}

namespace quib::ActionSync {

// One side as stored: exactly "head", "machine", "actions" (joined by ",") and "values"
// (the values as a JSON object with sorted keys, "" when it cannot be written).
std::map<std::string, std::string> sideFields(const Settle::Side& side);

// The sides of a question as stored: a JSON array of sideFields, keys sorted, slashes
// escaped.
std::string sidesText(const std::vector<Settle::Side>& sides);

// Writes the question, replacing every column of a stored row with the same id. Throws
// the JSON writer's or the statement's error, with nothing written.
void recordConfusion(Database& db, const Settle::Question& question);

// With `records`: drops the stored questions of those records, then writes the questions
// about them and those about tables outside the log. Without: drops every stored
// question and writes them all. "archived" and "overlap" rows are never dropped here:
// they have a rework of their own. No `log_confusion` table: nothing happens.
void replaceConfusions(Database& db, const std::vector<Settle::Question>& questions,
                       const std::optional<std::set<Record>>& records);

// The id's SQL blob literal (X'…', upper-case digits), its upper-case text quoted and its
// lower-case text quoted: how a field may hold it.
std::array<std::string, 3> idSpellings(const Uuid& id);

}  // namespace quib::ActionSync

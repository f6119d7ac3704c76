#pragma once
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "actionlog/LoggedAction.hpp"
#include "database/DatabaseValue.hpp"
#include "database/LoggedTable.hpp"
#include "database/LoggingTriggers.hpp"

namespace quib {

class Database;
class Statement;

// The logged-write machinery: reading the log and the fields JSON. Other headers of
// this area reopen the namespace (ActionLogQuestions.hpp).
namespace ActionLog {
using Table = LoggedTable;
inline constexpr std::string_view memoryMachine = quib::memoryMachine;

// Actions in log order, optionally only those of one record and/or one
// machine (machine compared exactly).
std::vector<LoggedAction> actions(Database& db, std::optional<Uuid> target,
                                  std::optional<std::string> machine);

// Every row a bound statement over the action columns gives, as actions, in its order; a
// row that holds no action fails as LoggedAction::fromRow fails.
std::vector<LoggedAction> readActions(Statement& statement);
// The same, each action handed on as it is read, so that a long read holds one at a time.
void eachAction(Statement& statement, const std::function<void(LoggedAction&&)>& take);

// The actions stamped before a wall time, in log order.
std::vector<LoggedAction> actionsBefore(Database& db, std::int64_t atWall);

// The action's fields as database values.
std::map<std::string, DatabaseValue> fieldValues(const LoggedAction& action);

// Reads a fields JSON: an object whose members are all literal texts.
// Throws JsonParseError for text that is no JSON, ReplayError::badFields for
// JSON of another shape, and the first ReplayError::badLiteral.
std::map<std::string, DatabaseValue> decodeFields(std::string_view fields);

// Reads one SQL literal: NULL, 'text', X'hex', an integer, a real.
DatabaseValue literalValue(std::string_view literal);
// Whether the literal is a quoted text, the one form that always reads.
bool isTextLiteral(std::string_view literal);

inline std::string fieldsExpression(std::string_view alias,
                                    const std::vector<std::string>& columns) {
    return quib::fieldsExpression(alias, columns);
}
inline void installTriggers(Database& db) { installLoggingTriggers(db); }
}  // namespace ActionLog

// Writes a fields JSON in code: members sorted by name, no white space,
// slashes escaped. The values must already be literal texts.
std::string encodeFieldsJSON(const std::map<std::string, std::string>& literals);

}  // namespace quib

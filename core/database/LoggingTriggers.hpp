#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace quib {

class Database;

// The machine name of actions written on a connection that has no machine key.
inline constexpr std::string_view memoryMachine = "memory";

// The SQL expression that turns row `alias` (NEW, OLD, or a table alias) with
// these columns into its fields JSON (an empty alias names the columns bare): every
// column's SQL literal text, reals with seventeen significant digits.
std::string fieldsExpression(std::string_view alias, const std::vector<std::string>& columns);

// Drops and re-creates the three logging triggers of every logged table that
// exists, shaped by the side tables present at this point of the schema.
// Runs inside a migration's transaction; the first failing statement throws.
void installLoggingTriggers(Database& db);

}  // namespace quib

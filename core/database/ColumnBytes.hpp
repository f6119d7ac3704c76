#pragma once
#include <optional>
#include <string_view>

struct sqlite3_stmt;

namespace quib {

// A column's bytes when it holds text or a blob (an empty blob as an empty view), for a
// column whose SQLite type the caller has already asked; nothing for any other type.
std::optional<std::string_view> columnBytes(sqlite3_stmt* statement, int column, int type);

}  // namespace quib

#pragma once
#include <optional>
#include <string_view>

struct sqlite3_stmt;
struct sqlite3_value;

namespace quib {

// A column's bytes when it holds text or a blob (an empty blob as an empty view), for a
// column whose SQLite type the caller has already asked; nothing for any other type.
std::optional<std::string_view> columnBytes(sqlite3_stmt* statement, int column, int type);

// The bytes of a text or blob value as stored (an empty one as an empty view), without the
// terminated copy a read as text makes: the database holds its texts as UTF-8. A column's
// value read so belongs to a statement that one thread reads.
std::string_view valueBytes(sqlite3_value* value);

}  // namespace quib

#pragma once
#include <string_view>

struct sqlite3_value;

namespace quib {

// The bytes of a text or blob value as stored (an empty one as an empty view), without the
// terminated copy a read as text makes: the database holds its texts as UTF-8. A column's
// value read so belongs to a statement that one thread reads.
std::string_view valueBytes(sqlite3_value* value);

}  // namespace quib

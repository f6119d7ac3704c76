#pragma once
// The safety copy taken beside the database file before a join, a rejoin or an adoption
// rewrites the log.
#include <filesystem>
#include <string_view>

#include "support/Instant.hpp"

namespace quib {
class Database;
}

namespace quib::Rejoin {

// Copies the whole database to `location` (outside any transaction). The copy is written
// under a temporary name beside it and takes the name only whole; a failed copy leaves
// nothing. Throws the database's or the file system's error.
void copyDatabase(Database& db, const std::filesystem::path& location);

// The copy beside `file`, named prefix-<UTC stamp of now>.sqlite, or with -2, -3 … after
// the stamp while that name is taken; answers its path. Outside any transaction; a failed
// copy is removed and its error thrown.
std::filesystem::path backUp(Database& db, const std::filesystem::path& file,
                             std::string_view prefix, Instant now);

}  // namespace quib::Rejoin

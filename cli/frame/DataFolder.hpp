#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "cli/frame/Terminal.hpp"

namespace quib::cli {

// The name of the database file inside a data folder.
inline constexpr const char* databaseFileName = "quib.sqlite";

// The data folder a command works in: --data-dir, else $QUIB_DATA_DIR, else the default.
// Refuses, with a usage error, a value that names no folder, the database file itself, or
// a file. A folder that does not exist yet is accepted: creating is the open's decision.
std::filesystem::path resolveDataFolder(const std::optional<std::string>& dataDirOption,
                                        const Environment& environment,
                                        const std::filesystem::path& defaultDirectory);

}  // namespace quib::cli

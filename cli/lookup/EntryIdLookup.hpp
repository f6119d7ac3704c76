#pragma once
// The one entry an id the user typed names: the whole id or its first characters, at least
// eight hexadecimal digits, in any case, with or without dashes.
#include <string_view>
#include <vector>

#include "cli/frame/CLIContext.hpp"
#include "database/Database.hpp"
#include "model/TimeEntry.hpp"
#include "support/Uuid.hpp"

namespace quib::cli {

// Reads the matching ids, then the entry, in two reads of the context's database; writes
// nothing. Throws CLIError: usage for a text that is no id or too short, ambiguous for a
// prefix of several ids, notFound when no entry has it.
TimeEntry findEntryByIdPrefix(std::string_view typed, const CLIContext& context);

// The ids of `time_entry` whose upper-case text without dashes begins with `digits`
// (upper-case hexadecimal digits, no dashes). Reads only the prefix's stretch of the key's
// index: ids are 16-byte blobs, and the few rows that still hold a text id sort apart.
std::vector<Uuid> entryIdsWithPrefix(Database& db, std::string_view digits);

}  // namespace quib::cli

#pragma once
// A rejoin from start to end: whether there is anything to rejoin, the safety copy, then up
// to `tries` attempts that each read, plan and write afresh, so that a change another writer
// made in between is seen; after the commit the key files, a receive of what the inbox holds,
// and the count of the questions the new actions touch. The dry run does the same on a copy
// in memory and changes nothing.
#include <filesystem>
#include <functional>
#include <optional>

#include "support/Instant.hpp"
#include "sync/Fetched.hpp"
#include "sync/RejoinResult.hpp"

namespace quib {
class AppDatabase;
}

namespace quib::Rejoin {

inline constexpr std::string_view backupPrefix = "quib-before-rejoin";

struct RunHooks {
    // Called before each attempt's write transaction begins (tests: another writer).
    std::function<void()> beforeWrite;
};

// Refusals come back as the result's failure; database errors, errors of the plan and a
// failed safety copy are thrown. With `file`, a safety copy is taken beside it first and the
// key files beside it name the new key after the commit.
Result run(AppDatabase& app, Instant now, const std::optional<std::filesystem::path>& file,
           int attemptsAsked, const std::optional<Fetched>& chain, const RunHooks& hooks = {});

// The same rejoin worked out on a copy of `app` in memory, under the key `app` holds, with
// three attempts: the database, its files and this Mac's key stay as they are.
Result dryRun(AppDatabase& app, Instant now, const std::optional<Fetched>& chain);

}  // namespace quib::Rejoin

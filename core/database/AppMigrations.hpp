#pragma once
#include <functional>

#include "database/Migrator.hpp"
#include "support/Instant.hpp"

namespace quib {

// The twenty-eight migrations that build Quib's schema, in the order they run.
// `now` is asked for the migration time where a migration records one.
Migrator appMigrator(std::function<Instant()> now);
Migrator appMigrator();

}  // namespace quib

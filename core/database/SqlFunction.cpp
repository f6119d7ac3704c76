/*
 * Registers a function with SQLite once per connection, using a process-wide registry of names to
 * skip repeats.
 */
#include "database/SqlFunction.hpp"

#include <set>
#include <string>

#include "database/ConnectionRegistry.hpp"
#include "database/Database.hpp"
#include "database/DatabaseError.hpp"

namespace quib {

namespace {

// The names of our functions each open connection has, forgotten as it closes.
ConnectionRegistry<std::set<std::string>>& definedFunctions() {
    static auto* const registry = new ConnectionRegistry<std::set<std::string>>();
    return *registry;
}

}  // namespace

void SqlFunction::defineOn(Database& db) const {
    const std::uint64_t connection = connectionId(db);
    const auto defined = definedFunctions().get(connection);
    // The name alone decides, so a second function of the same name counts as defined even with
    // another argument count.
    if (defined && defined->count(name)) return;
    sqlite3* const handle = db.handle();
    const int rc = sqlite3_create_function_v2(handle, name, arguments, flags, nullptr, scalar, step,
                                              final, nullptr);
    if (rc != SQLITE_OK) throw DatabaseError::fromConnection(handle, rc);
    // Recorded only after SQLite accepted the function, so a failed attempt is tried again on the
    // next call. The connection's first function starts the set.
    definedFunctions().update(connection, [&](std::optional<std::set<std::string>> names) {
        if (!names) names.emplace();
        names->insert(name);
        return names;
    });
}

}  // namespace quib

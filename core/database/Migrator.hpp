#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quib {

class Database;

// An ordered list of named schema changes. Each runs once per database, in
// registration order, in its own transaction; a database remembers the names
// it has run in the table `schema_migration`.
class Migrator {
public:
    using Body = std::function<void(Database&)>;
    struct Migration {
        std::string name;
        Body body;
    };

    // A name registered twice is a programming error (std::logic_error).
    void registerMigration(std::string name, Body body);
    const std::vector<Migration>& migrations() const { return migrations_; }

    // Runs every registered migration not yet recorded, stopping after `upTo`
    // when given. For each: foreign keys off (before BEGIN), body, whole-database
    // foreign-key check, name recorded, COMMIT, foreign keys back as they were.
    // The first failure rolls its migration back and is thrown; later ones do
    // not run. Must be called outside any transaction.
    void migrate(Database& db, std::optional<std::string_view> upTo = std::nullopt) const;

    // The registered migrations recorded in the database, in registration order.
    std::vector<std::string> appliedMigrations(Database& db) const;
    bool completed(Database& db) const;
    // The database records a migration this build does not know.
    bool superseded(Database& db) const;

private:
    std::vector<std::string> recordedNames(Database& db) const;

    std::vector<Migration> migrations_;
};

}  // namespace quib

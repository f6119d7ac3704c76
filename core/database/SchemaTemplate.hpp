#pragma once
// The complete schema, migrated once per process into a private in-memory
// database; every fresh database after that is a page copy of it.
#include <vector>

#include "database/Database.hpp"
#include "support/Instant.hpp"

namespace quib {

class SchemaTemplate {
public:
    // A new in-memory database, foreign keys on, holding the full schema and
    // no records. Throws the template's migration error (the same one on every
    // call once it failed).
    static Database freshSchemaDatabase();

    // Puts the full schema into a newly created, empty database file by
    // copying the template, marked as switched to the log at `now`. Answers
    // false (the caller then migrates) when the file already holds any schema
    // object, its pragmas differ from the template's, or the template is
    // unusable. A failure of the copy into the file itself is thrown.
    static bool installFreshSchema(Database& file, Instant now);

    // page_size, encoding, auto_vacuum, user_version, application_id.
    static std::vector<DatabaseValue> schemaPragmas(Database& db);
    // The template's pragma values; throws the template's error.
    static std::vector<DatabaseValue> templatePragmas();
};

}  // namespace quib

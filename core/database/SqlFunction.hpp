#pragma once
// A SQL function of our own, defined on a connection the first time a caller needs it.
#include <sqlite3.h>

namespace quib {

class Database;

struct SqlFunction {
    const char* name;
    int arguments;
    int flags;  // SQLITE_UTF8 and SQLITE_DIRECTONLY, SQLITE_DETERMINISTIC and the like
    void (*scalar)(sqlite3_context*, int, sqlite3_value**) = nullptr;
    void (*step)(sqlite3_context*, int, sqlite3_value**) = nullptr;
    void (*final)(sqlite3_context*) = nullptr;

    // Defines it on db's connection unless it already is: defining it again would make
    // SQLite prepare every statement the connection keeps once more. Throws DatabaseError.
    void defineOn(Database& db) const;
};

}  // namespace quib

#include "database/DatabaseError.hpp"

#include <sqlite3.h>

namespace quib {

DatabaseError DatabaseError::fromConnection(sqlite3* db, int code) {
    std::string message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    int extended = db != nullptr ? sqlite3_extended_errcode(db) : code;
    // The connection may hold a newer code than the one returned; prefer the
    // call's own code when they disagree on the primary part.
    if ((extended & 0xff) != (code & 0xff)) extended = code;
    return DatabaseError(message, extended);
}

}  // namespace quib

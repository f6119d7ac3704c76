#pragma once
#include <stdexcept>
#include <string>

struct sqlite3;

namespace quib {

// A failure reported by SQLite, or by this layer when a row does not hold what
// the caller asked for. `code()` is SQLite's extended result code.
class DatabaseError : public std::runtime_error {
public:
    DatabaseError(std::string message, int code) : std::runtime_error(message), code_(code) {}

    int code() const { return code_; }
    // The primary result code (SQLITE_CONSTRAINT for SQLITE_CONSTRAINT_FOREIGNKEY).
    int primaryCode() const { return code_ & 0xff; }

    // The connection's current error message and extended code.
    static DatabaseError fromConnection(sqlite3* db, int code);

private:
    int code_;
};

}  // namespace quib

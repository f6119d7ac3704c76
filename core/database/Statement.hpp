#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "database/DatabaseValue.hpp"
#include "database/Row.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace quib {

class Uuid;

// One prepared statement. Every value reaches SQLite through a bind; SQL text
// is never assembled from values.
class Statement {
public:
    Statement(sqlite3* db, std::string_view sql);
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Positions count from 1, as in SQLite.
    Statement& bind(int position, const DatabaseValue& value);
    Statement& bind(int position, std::nullptr_t);
    Statement& bind(int position, std::int64_t value);
    Statement& bind(int position, int value) { return bind(position, std::int64_t{value}); }
    Statement& bind(int position, bool value) {
        return bind(position, std::int64_t{value ? 1 : 0});
    }
    Statement& bind(int position, double value);
    Statement& bind(int position, std::string_view text);
    Statement& bind(int position, const char* text) {
        return bind(position, std::string_view(text));
    }
    Statement& bind(int position, const std::string& text) {
        return bind(position, std::string_view(text));
    }
    Statement& bind(int position, std::span<const std::uint8_t> blob);
    Statement& bind(int position, const Blob& blob) {
        return bind(position, std::span<const std::uint8_t>(blob));
    }
    // A record id goes in as its 16-byte blob.
    Statement& bind(int position, const Uuid& id);
    // Named parameters (":now"); an unknown name is an error, not a silent skip.
    template <class T>
    Statement& bind(std::string_view name, T&& value) {
        return bind(parameterIndex(name), std::forward<T>(value));
    }
    Statement& bindAll(std::span<const DatabaseValue> values);

    // Advances to the next row; false once the statement is done.
    bool step();
    // Runs to completion, ignoring any rows.
    void run();
    void reset();

    int columnCount() const;
    std::string columnName(int column) const;
    DatabaseValue value(int column) const;
    // The bytes of a text or blob column without copying them, valid until the next step;
    // none for a null or a number. For scans too long to copy every value.
    std::optional<std::string_view> bytes(int column) const;
    Row row() const;
    // The current row's values into `into`, one per column, reusing the
    // storage a previous row left there: a long scan allocates only where a
    // text outgrows the one before it.
    void readValues(std::vector<DatabaseValue>& into) const;

    sqlite3_stmt* handle() const { return stmt_; }

private:
    int parameterIndex(std::string_view name) const;
    void check(int rc) const;

    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace quib

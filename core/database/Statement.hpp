#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "database/DatabaseValue.hpp"
#include "database/Row.hpp"

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_mutex;

namespace quib {

class Uuid;
class StatementCache;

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
    // As bindAll, but SQLite reads texts and bytes where they stand instead of copying them:
    // `values` must stay alive and unchanged until the statement is reset or given back.
    // For statements run once per row of a long write, where the copies add up.
    Statement& bindAllInPlace(std::span<const DatabaseValue> values);
    // One text read where it stands, on the same terms: for a long text bound once.
    Statement& bindInPlace(int position, std::string_view text);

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
    // The current row's values as views of where they stand, one per column: nothing is
    // copied, and they hold only until the statement steps on, is reset or given back.
    void readViews(std::vector<ColumnView>& into) const;

    // Holds the connection's own lock (there is one unless the connection was opened for one
    // thread) while a scan steps and reads its rows: SQLite takes that lock again on every
    // call, every column read included, and a lock its thread already holds is taken for
    // less. Nothing else may be prepared, reset or given back while it is held.
    class Hold {
    public:
        explicit Hold(const Statement& statement);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        sqlite3_mutex* mutex_;
    };

    sqlite3_stmt* handle() const { return stmt_; }

private:
    friend class StatementCache;
    // A statement a cache keeps, and whether a user has it now.
    struct Kept {
        sqlite3_stmt* stmt = nullptr;
        bool inUse = false;
    };
    Statement(sqlite3* db, sqlite3_stmt* stmt, std::shared_ptr<StatementCache> cache, Kept* kept);
    int parameterIndex(std::string_view name) const;
    // Throws when the statement takes another number of values than `given`.
    void expectValueCount(std::size_t given) const;
    void check(int rc) const;
    // Finalizes the statement, or gives a kept one back to its cache.
    void release() noexcept;

    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
    std::shared_ptr<StatementCache> cache_;
    Kept* kept_ = nullptr;
};

// The statements one connection has prepared, kept by their text for the next use: preparing
// costs far more than running most statements, above all a write to a table whose triggers
// it compiles. A kept statement goes out to one user at a time, and comes back reset and
// without its values; a second user of the same text meanwhile gets a statement of its own.
// A change of the schema in between is SQLite's to notice: it prepares the text again.
class StatementCache {
public:
    explicit StatementCache(sqlite3* db) : db_(db) {}
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;
    ~StatementCache();

    // A statement of `sql`, which must be this cache itself through `self`.
    static Statement take(const std::shared_ptr<StatementCache>& self, std::string_view sql);
    // Finalizes every statement kept and not in use, and keeps none from now on: the ones in
    // use are finalized when their users are done. Called before the connection closes.
    void close() noexcept;
    std::size_t keptCount() const;

    // A connection that prepares ever new texts keeps no more than this many.
    static constexpr std::size_t limit = 128;

private:
    friend class Statement;
    void giveBack(Statement::Kept* kept) noexcept;

    sqlite3* db_;
    bool closed_ = false;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Statement::Kept> kept_;
};

}  // namespace quib

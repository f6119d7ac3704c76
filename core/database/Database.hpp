#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/DatabaseError.hpp"
#include "database/DatabaseValue.hpp"
#include "database/Row.hpp"
#include "database/Statement.hpp"

struct sqlite3;

namespace quib {

// One column as the schema declares it (PRAGMA table_info).
struct ColumnInfo {
    std::string name;
    std::string type;
    bool notNull = false;
    std::optional<std::string> defaultValue;
    int primaryKeyPosition = 0;  // 0 when not part of the primary key

    friend bool operator==(const ColumnInfo&, const ColumnInfo&) = default;
};

// One column pair of a foreign key (PRAGMA foreign_key_list).
struct ForeignKeyInfo {
    int id = 0;
    std::string table;  // the parent table
    std::string from;
    std::string to;
    std::string onDelete;
};

enum class UpdateOperation { insert, update, remove };

// One connection to an SQLite database. Owns the handle; closing happens in the
// destructor. Several parts of the program may watch the same connection: the
// hooks are lists, each entry removable by the token its registration returned.
class Database {
public:
    struct OpenOptions {
        bool readOnly = false;
        bool create = true;
        bool foreignKeys = true;
        int busyTimeoutMs = 5000;
    };

    static Database open(const std::string& path, OpenOptions options);
    static Database open(const std::string& path) { return open(path, OpenOptions{}); }
    // A private database without a file.
    static Database openInMemory(bool foreignKeys = true);

    Database(Database&&) noexcept;
    Database& operator=(Database&&) noexcept;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database();

    sqlite3* handle() const;
    const std::string& path() const;

    // Runs one or more statements of fixed program text that take no values.
    void executeScript(std::string_view sql);
    // Runs one statement with its values bound in order.
    void execute(std::string_view sql, std::initializer_list<DatabaseValue> values = {});
    void execute(std::string_view sql, const std::vector<DatabaseValue>& values);
    // A statement of `sql`, kept prepared by the connection for the next use of the same
    // text (see StatementCache).
    Statement prepare(std::string_view sql);
    // How many statements the connection keeps prepared now.
    std::size_t keptStatementCount() const;
    std::vector<Row> query(std::string_view sql, std::initializer_list<DatabaseValue> values = {});
    std::vector<Row> query(std::string_view sql, const std::vector<DatabaseValue>& values);
    std::optional<Row> queryRow(std::string_view sql,
                                std::initializer_list<DatabaseValue> values = {});
    // The first column of the first row; NULL when there is no row.
    DatabaseValue scalar(std::string_view sql, std::initializer_list<DatabaseValue> values = {});
    std::int64_t scalarInteger(std::string_view sql,
                               std::initializer_list<DatabaseValue> values = {});

    std::int64_t changes() const;
    std::int64_t lastInsertRowId() const;
    bool inTransaction() const;

    bool tableExists(std::string_view table);
    // The same, looked up in the connection's copy of the schema rather than by a walk of
    // the schema table. Only exact inside a transaction that has already read the main
    // database (as every change group has): before that, another connection may have
    // changed the schema unseen.
    bool schemaHasTable(const std::string& table);
    // The table's columns in their defined order; empty when there is no such table.
    std::vector<ColumnInfo> columns(std::string_view table);
    std::vector<std::string> columnNames(std::string_view table);
    std::vector<ForeignKeyInfo> foreignKeys(std::string_view table);
    // A column name that arrived as data, checked against the table's real
    // columns and returned quoted; anything else throws DatabaseError.
    std::string checkedColumn(std::string_view table, std::string_view column);
    // A table name that arrived as data, checked against the schema and quoted.
    std::string checkedTable(std::string_view table);

    using HookToken = std::uint64_t;
    using UpdateHook =
        std::function<void(UpdateOperation, std::string_view table, std::int64_t rowId)>;
    // Return true to turn the commit into a rollback.
    using CommitHook = std::function<bool()>;
    using RollbackHook = std::function<void()>;
    // What an authorizer answers for one step a statement being prepared would take.
    enum class Authorization { allow, ignore, deny };
    // SQLite's action code and its two detail texts (empty when absent), e.g. a table
    // read or deleted from. Every hook is asked; the strictest answer holds.
    using AuthorizerHook =
        std::function<Authorization(int action, std::string_view first, std::string_view second)>;
    HookToken addUpdateHook(UpdateHook hook);
    HookToken addCommitHook(CommitHook hook);
    HookToken addRollbackHook(RollbackHook hook);
    // Adding or removing one makes the connection prepare its kept statements again, so
    // the new hook is asked about them too.
    HookToken addAuthorizerHook(AuthorizerHook hook);
    void removeHook(HookToken token);

    // Copies every page of this database over `destination` in one step
    // (SQLite's online backup).
    void backupTo(Database& destination);
    // Writes a complete, compacted copy of this database to a new file at `path`, replacing
    // a file of that name left by an earlier attempt. SQLite refuses it inside a transaction.
    void vacuumInto(const std::filesystem::path& path);

    struct State;

private:
    explicit Database(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// "name" with inner double quotes doubled.
std::string quoteIdentifier(std::string_view name);
// 'text' with inner single quotes doubled.
std::string quoteLiteral(std::string_view text);

}  // namespace quib

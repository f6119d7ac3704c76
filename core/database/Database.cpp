/*
 * Wraps one SQLite connection: opening, running statements, reading the schema, sharing hooks and
 * copying the database. The query and execute methods go through prepare, which takes statements
 * from the connection's cache, bind their values and then step. SQLite keeps one callback of each
 * kind, so static functions here pass its calls on to lists held in State. State sits on the heap
 * because SQLite holds its address as callback context, and that address must survive a move of
 * the Database. Failures of SQLite calls mostly surface as DatabaseError.
 */
#include "database/Database.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "database/ReadErrorVfs.hpp"
#include "database/SqliteArena.hpp"

namespace quib {

struct Database::State {
    sqlite3* db = nullptr;
    std::string path;
    // One counter serves the four hook lists, so a token names at most one entry and removeHook
    // can search them without knowing its kind.
    HookToken nextToken = 1;
    std::vector<std::pair<HookToken, UpdateHook>> updateHooks;
    std::vector<std::pair<HookToken, CommitHook>> commitHooks;
    std::vector<std::pair<HookToken, RollbackHook>> rollbackHooks;
    std::vector<std::pair<HookToken, AuthorizerHook>> authorizerHooks;
    std::shared_ptr<StatementCache> statements;

    ~State() {
        // The cache is closed first, while the handle it was built on is still open.
        if (statements) statements->close();
        if (db != nullptr) {
            // sqlite3_close_v2 may keep the connection alive until its last statement is
            // finalized, so the callbacks are taken off first; their context is this State, which
            // is about to go.
            sqlite3_update_hook(db, nullptr, nullptr);
            sqlite3_commit_hook(db, nullptr, nullptr);
            sqlite3_rollback_hook(db, nullptr, nullptr);
            sqlite3_set_authorizer(db, nullptr, nullptr);
            sqlite3_close_v2(db);
        }
    }
};

namespace {

// Since the walk is over a copy, a hook removed by another one during the round still gets this
// call, so what it refers to must last until the round ends. SQLite forbids an update hook to
// change the connection that called it.
void onUpdate(void* context, int op, const char* /*dbName*/, const char* table,
              sqlite3_int64 rowId) {
    auto* state = static_cast<Database::State*>(context);
    UpdateOperation operation = op == SQLITE_INSERT   ? UpdateOperation::insert
                                : op == SQLITE_DELETE ? UpdateOperation::remove
                                                      : UpdateOperation::update;
    // A hook may remove itself while it runs; walk a copy.
    auto hooks = state->updateHooks;
    for (auto& [token, hook] : hooks) hook(operation, table, rowId);
}

int onCommit(void* context) {
    auto* state = static_cast<Database::State*>(context);
    auto hooks = state->commitHooks;
    bool veto = false;
    // hook() stands before the || so that a veto does not skip the later hooks: answers of false,
    // true, false run three hooks and leave veto true. The 1 then returned makes SQLite roll back
    // instead of committing.
    for (auto& [token, hook] : hooks) veto = hook() || veto;
    return veto ? 1 : 0;
}

void onRollback(void* context) {
    auto* state = static_cast<Database::State*>(context);
    auto hooks = state->rollbackHooks;
    for (auto& [token, hook] : hooks) hook();
}

int onAuthorize(void* context, int action, const char* first, const char* second,
                const char* /*dbName*/, const char* /*trigger*/) {
    auto* state = static_cast<Database::State*>(context);
    auto hooks = state->authorizerHooks;
    auto answer = Database::Authorization::allow;
    for (auto& [token, hook] : hooks) {
        // std::max relies on the order in which Authorization is declared, allow < ignore < deny:
        // answers of ignore and allow give ignore. SQLite passes null for an absent detail, and a
        // string_view must not be built from null.
        answer = std::max(answer, hook(action, first ? first : "", second ? second : ""));
    }
    return answer == Database::Authorization::deny     ? SQLITE_DENY
           : answer == Database::Authorization::ignore ? SQLITE_IGNORE
                                                       : SQLITE_OK;
}

std::vector<Row> collect(Statement& statement) {
    std::vector<Row> rows;
    while (statement.step()) rows.push_back(statement.row());
    return rows;
}

}  // namespace

Database::Database(std::unique_ptr<State> state) : state_(std::move(state)) {}
Database::Database(Database&&) noexcept = default;
Database& Database::operator=(Database&&) noexcept = default;
Database::~Database() = default;

Database Database::open(const std::string& path, OpenOptions options) {
    // No URI flag: a path is always a file name, whatever text it holds. A connection takes a
    // mutex on every call, every column read included, unless the process runs one thread.
    int flags = sqliteConfiguredForShortProcess() ? SQLITE_OPEN_NOMUTEX : SQLITE_OPEN_FULLMUTEX;
    flags |= options.readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
    // SQLite accepts the create flag only together with read-write, so a read-only open drops it
    // even though create defaults to true.
    if (options.create && !options.readOnly) flags |= SQLITE_OPEN_CREATE;
    auto state = std::make_unique<State>();
    state->path = path;
    int rc = sqlite3_open_v2(path.c_str(), &state->db, flags, ReadErrorVfs::name());
    if (rc != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails. The error is built from it
        // first; the throw then destroys state, which closes it.
        DatabaseError error = DatabaseError::fromConnection(state->db, rc);
        throw error;
    }
    // From here on result codes carry their extended detail, so code that compares them with a
    // primary code must mask the low byte.
    sqlite3_extended_result_codes(state->db, 1);
    sqlite3_busy_timeout(state->db, options.busyTimeoutMs);
    state->statements = std::make_shared<StatementCache>(state->db);
    Database database(std::move(state));
    database.executeScript(options.foreignKeys ? "PRAGMA foreign_keys = ON"
                                               : "PRAGMA foreign_keys = OFF");
    return database;
}

Database Database::openInMemory(bool foreignKeys) {
    OpenOptions options;
    options.foreignKeys = foreignKeys;
    return open(":memory:", options);
}

sqlite3* Database::handle() const {
    return state_->db;
}
const std::string& Database::path() const {
    return state_->path;
}

void Database::executeScript(std::string_view sql) {
    // sqlite3_exec needs a terminated string, which a string_view does not promise.
    std::string text(sql);
    char* message = nullptr;
    int rc = sqlite3_exec(state_->db, text.c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        // The message is copied before it is freed. It can be null, in which case the general text
        // for the code stands in.
        std::string what = message != nullptr ? message : sqlite3_errstr(rc);
        sqlite3_free(message);
        int code = sqlite3_extended_errcode(state_->db);
        // An extended code holds its primary code in the low byte: 787 & 0xff is 19, so 787 is
        // kept when rc is 19. If the low bytes differ, the connection's last error does not
        // describe this failure and rc is reported.
        if ((code & 0xff) != (rc & 0xff)) code = rc;
        throw DatabaseError(what, code);
    }
}

Statement Database::prepare(std::string_view sql) {
    return StatementCache::take(state_->statements, sql);
}

std::size_t Database::keptStatementCount() const {
    return state_->statements->keptCount();
}

void Database::execute(std::string_view sql, std::initializer_list<DatabaseValue> values) {
    Statement statement = prepare(sql);
    statement.bindAll(std::span<const DatabaseValue>(values.begin(), values.size()));
    statement.run();
}

void Database::execute(std::string_view sql, const std::vector<DatabaseValue>& values) {
    Statement statement = prepare(sql);
    statement.bindAll(values);
    statement.run();
}

std::vector<Row> Database::query(std::string_view sql,
                                 std::initializer_list<DatabaseValue> values) {
    Statement statement = prepare(sql);
    statement.bindAll(std::span<const DatabaseValue>(values.begin(), values.size()));
    return collect(statement);
}

std::vector<Row> Database::query(std::string_view sql, const std::vector<DatabaseValue>& values) {
    Statement statement = prepare(sql);
    statement.bindAll(values);
    return collect(statement);
}

// Steps once only, so a query that matches many rows gives its first; without an ORDER BY, which
// row that is remains up to SQLite.
std::optional<Row> Database::queryRow(std::string_view sql,
                                      std::initializer_list<DatabaseValue> values) {
    Statement statement = prepare(sql);
    statement.bindAll(std::span<const DatabaseValue>(values.begin(), values.size()));
    if (!statement.step()) return std::nullopt;
    return statement.row();
}

DatabaseValue Database::scalar(std::string_view sql, std::initializer_list<DatabaseValue> values) {
    Statement statement = prepare(sql);
    statement.bindAll(std::span<const DatabaseValue>(values.begin(), values.size()));
    // No row and a stored NULL give the same answer here; queryRow tells them apart.
    if (!statement.step() || statement.columnCount() == 0) return std::monostate{};
    return statement.value(0);
}

// Nothing is converted: a real 5.0 or a text '5' throws, and so does a query without rows, because
// scalar answers NULL for it.
std::int64_t Database::scalarInteger(std::string_view sql,
                                     std::initializer_list<DatabaseValue> values) {
    DatabaseValue value = scalar(sql, values);
    if (const auto* i = std::get_if<std::int64_t>(&value)) return *i;
    throw DatabaseError("query gave no integer", SQLITE_MISMATCH);
}

std::int64_t Database::changes() const {
    return sqlite3_changes64(state_->db);
}
std::int64_t Database::lastInsertRowId() const {
    return sqlite3_last_insert_rowid(state_->db);
}
bool Database::inTransaction() const {
    // SQLite turns autocommit off at BEGIN or an outermost SAVEPOINT, and back on when the
    // transaction ends. Asking it also covers a rollback that SQLite made by itself after an
    // error.
    return sqlite3_get_autocommit(state_->db) == 0;
}

bool Database::schemaHasTable(const std::string& table) {
    // With no column named, this only looks the table up; a view is not a table.
    return sqlite3_table_column_metadata(handle(), "main", table.c_str(), nullptr, nullptr, nullptr,
                                         nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool Database::tableExists(std::string_view table) {
    // The schema's own names (sqlite_master and its kin) are looked up differently by the
    // table list: those few go through the schema table itself, row by row.
    constexpr std::string_view reserved = "sqlite_";
    // The size test comes first because std::equal reads as many characters of table as reserved
    // has. Only the table's side is folded, since reserved is already in small letters:
    // "SQLite_Master" counts as an own name. The cast is needed because std::tolower is undefined
    // for negative values.
    const bool ownName = table.size() >= reserved.size() &&
                         std::equal(reserved.begin(), reserved.end(), table.begin(),
                                    [](char a, char b) {
                                        return a == std::tolower(static_cast<unsigned char>(b));
                                    });
    if (ownName) {
        return scalarInteger(
                   "SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type = 'table' AND "
                   "name = ?)",
                   {std::string(table)}) != 0;
    }
    // The table list looks the name up in the loaded schema instead of reading every row of
    // the schema table; it matches names in any case, the schema table's rows only as
    // written, so the name it gives back must be the one asked for.
    Statement listed = prepare(
        "SELECT name FROM pragma_table_list(?) WHERE schema = 'main' AND type <> 'view'");
    listed.bind(1, table);
    bool found = false;
    while (listed.step()) {
        // With a table named entries, asking for "Entries" does list a row, but its name differs
        // from the one asked for, so the answer is false.
        if (listed.bytes(0) == std::optional<std::string_view>(table)) found = true;
    }
    return found;
}

// A pragma's rows are read by place, each value as Row reads it by name: a wide table gives
// a row per column, and rows that carry their names cost more than the answer.
namespace {

// Being noreturn lets the readers below end in this call without returning a value.
[[noreturn]] void notHolding(std::string_view column, std::string_view wanted) {
    throw DatabaseError("column " + std::string(column) + " does not hold " + std::string(wanted),
                        SQLITE_MISMATCH);
}

// Takes text only: a NULL or a number throws instead of being converted. The string is moved out
// of the local value, which spares a second copy.
std::string textAt(const Statement& statement, int place, std::string_view column) {
    DatabaseValue value = statement.value(place);
    if (auto* text = std::get_if<std::string>(&value)) return std::move(*text);
    notHolding(column, "a text");
}

std::optional<std::string> optionalTextAt(const Statement& statement, int place,
                                          std::string_view column) {
    DatabaseValue value = statement.value(place);
    if (isNull(value)) return std::nullopt;
    if (auto* text = std::get_if<std::string>(&value)) return std::move(*text);
    notHolding(column, "a text");
}

std::int64_t integerAt(const Statement& statement, int place, std::string_view column) {
    const DatabaseValue value = statement.value(place);
    if (const auto* integer = std::get_if<std::int64_t>(&value)) return *integer;
    notHolding(column, "an integer");
}

}  // namespace

std::vector<ColumnInfo> Database::columns(std::string_view table) {
    std::vector<ColumnInfo> result;
    Statement rows =
        prepare("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?)");
    rows.bind(1, table);
    while (rows.step()) {
        ColumnInfo column;
        column.name = textAt(rows, 0, "name");
        column.type = textAt(rows, 1, "type");
        column.notNull = integerAt(rows, 2, "notnull") != 0;
        // The default arrives as SQL text: DEFAULT 'x' gives 'x' with its quotes, and DEFAULT NULL
        // gives the text NULL. Only a column without a default gives nullopt.
        column.defaultValue = optionalTextAt(rows, 3, "dflt_value");
        // This is the column's place within the key, counted from 1: PRIMARY KEY (b, a) gives b 1
        // and a 2.
        column.primaryKeyPosition = static_cast<int>(integerAt(rows, 4, "pk"));
        result.push_back(std::move(column));
    }
    return result;
}

std::vector<std::string> Database::columnNames(std::string_view table) {
    std::vector<std::string> names;
    for (ColumnInfo& column : columns(table)) names.push_back(std::move(column.name));
    return names;
}

// A key over several columns gives one entry per pair, sharing an id. FOREIGN KEY (a, b)
// REFERENCES p(x, y) gives a to x, then b to y; the ORDER BY keeps such pairs together and in
// declared order.
std::vector<ForeignKeyInfo> Database::foreignKeys(std::string_view table) {
    std::vector<ForeignKeyInfo> result;
    Statement rows = prepare(
        "SELECT id, \"table\", \"from\", \"to\", on_delete FROM pragma_foreign_key_list(?) "
        "ORDER BY id, seq");
    rows.bind(1, table);
    while (rows.step()) {
        ForeignKeyInfo key;
        key.id = static_cast<int>(integerAt(rows, 0, "id"));
        key.table = textAt(rows, 1, "table");
        key.from = textAt(rows, 2, "from");
        // A key declared as REFERENCES p, with no parent column, has NULL here and means p's
        // primary key. It is kept as an empty string, so callers must expect one.
        key.to = optionalTextAt(rows, 3, "to").value_or("");
        key.onDelete = textAt(rows, 4, "on_delete");
        result.push_back(std::move(key));
    }
    return result;
}

// Identifiers cannot be bound as values, so the name is matched first. Quoting alone would not do:
// SQLite may read an unknown name in double quotes as a text literal instead of failing. The match
// is exact in case, and an unknown table has no columns, so it throws too.
std::string Database::checkedColumn(std::string_view table, std::string_view column) {
    std::vector<std::string> names = columnNames(table);
    if (std::find(names.begin(), names.end(), column) == names.end()) {
        throw DatabaseError("no column " + std::string(column) + " in table " + std::string(table),
                            SQLITE_ERROR);
    }
    return quoteIdentifier(column);
}

// Follows tableExists, so a view or a name in different case is refused.
std::string Database::checkedTable(std::string_view table) {
    if (!tableExists(table))
        throw DatabaseError("no such table: " + std::string(table), SQLITE_ERROR);
    return quoteIdentifier(table);
}

Database::HookToken Database::addUpdateHook(UpdateHook hook) {
    // SQLite's callback is installed only with the first hook; later hooks just join the list that
    // onUpdate walks. The commit and rollback lists work alike.
    if (state_->updateHooks.empty()) sqlite3_update_hook(state_->db, onUpdate, state_.get());
    HookToken token = state_->nextToken++;
    state_->updateHooks.emplace_back(token, std::move(hook));
    return token;
}

Database::HookToken Database::addCommitHook(CommitHook hook) {
    if (state_->commitHooks.empty()) sqlite3_commit_hook(state_->db, onCommit, state_.get());
    HookToken token = state_->nextToken++;
    state_->commitHooks.emplace_back(token, std::move(hook));
    return token;
}

Database::HookToken Database::addRollbackHook(RollbackHook hook) {
    if (state_->rollbackHooks.empty()) sqlite3_rollback_hook(state_->db, onRollback, state_.get());
    HookToken token = state_->nextToken++;
    state_->rollbackHooks.emplace_back(token, std::move(hook));
    return token;
}

Database::HookToken Database::addAuthorizerHook(AuthorizerHook hook) {
    HookToken token = state_->nextToken++;
    state_->authorizerHooks.emplace_back(token, std::move(hook));
    // Set again even when already set: that expires the kept statements.
    sqlite3_set_authorizer(state_->db, onAuthorize, state_.get());
    return token;
}

// A token that is in no list removes nothing. Hooks may call this while they run, since the
// callbacks walk copies.
void Database::removeHook(HookToken token) {
    const std::size_t authorizers = state_->authorizerHooks.size();
    auto drop = [token](auto& list) {
        std::erase_if(list, [token](const auto& entry) { return entry.first == token; });
    };
    drop(state_->updateHooks);
    drop(state_->commitHooks);
    drop(state_->rollbackHooks);
    drop(state_->authorizerHooks);
    // Setting the authorizer expires prepared statements, so it is touched only when an authorizer
    // hook really went; removing another kind of hook then costs no new preparing.
    if (state_->authorizerHooks.size() != authorizers) {
        sqlite3_set_authorizer(state_->db, state_->authorizerHooks.empty() ? nullptr : onAuthorize,
                               state_->authorizerHooks.empty() ? nullptr : state_.get());
    }
    if (state_->updateHooks.empty()) sqlite3_update_hook(state_->db, nullptr, nullptr);
    if (state_->commitHooks.empty()) sqlite3_commit_hook(state_->db, nullptr, nullptr);
    if (state_->rollbackHooks.empty()) sqlite3_rollback_hook(state_->db, nullptr, nullptr);
}

void Database::backupTo(Database& destination) {
    sqlite3_backup* backup = sqlite3_backup_init(destination.handle(), "main", handle(), "main");
    if (backup == nullptr) {
        // SQLite records a failure to start the backup on the destination connection, not on the
        // source.
        int rc = sqlite3_errcode(destination.handle());
        throw DatabaseError::fromConnection(destination.handle(), rc);
    }
    int rc = sqlite3_backup_step(backup, -1);
    // The backup must be finished whatever the step gave, or it would stay open on both
    // connections. The step's own code is still checked first: after a busy or locked step,
    // finishing can report SQLITE_OK although the copy is incomplete.
    int finish = sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE) {
        throw DatabaseError(sqlite3_errstr(rc), rc);
    }
    if (finish != SQLITE_OK) throw DatabaseError::fromConnection(destination.handle(), finish);
}

void Database::vacuumInto(const std::filesystem::path& path) {
    // SQLite will not write over an existing file; what stands there is an earlier attempt's.
    std::error_code ignored;
    // A file that is not there is no error. If removal fails and a file with content stays, VACUUM
    // INTO refuses it and execute throws. The earlier copy is gone before the new one is written,
    // so a later failure does not bring it back.
    std::filesystem::remove(path, ignored);
    execute("VACUUM INTO ?", {path.string()});
}

// For example, a"b becomes "a""b", which SQL reads back as the one name a"b.
std::string quoteIdentifier(std::string_view name) {
    std::string quoted = "\"";
    for (char c : name) {
        quoted += c;
        if (c == '"') quoted += '"';
    }
    quoted += '"';
    return quoted;
}

// For example, it's becomes 'it''s'. This serves places where SQL takes no bound value; elsewhere
// binding needs no quoting.
std::string quoteLiteral(std::string_view text) {
    std::string quoted = "'";
    for (char c : text) {
        quoted += c;
        if (c == '\'') quoted += '\'';
    }
    quoted += '\'';
    return quoted;
}

}  // namespace quib

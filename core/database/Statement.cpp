/*
 * Wraps SQLite's prepared statements: text is compiled, values are bound, rows are stepped through
 * and columns are read as copies, reused storage or views. A statement either owns its handle and
 * finalizes it, or borrows it from a StatementCache and returns it through release(), which the
 * destructor and move assignment both use. A borrowed statement holds a shared pointer to its
 * cache and a pointer to its map entry, so the cache outlives its users and an entry in use must
 * stay in the map. SQLite's error codes become DatabaseError. The usual order is take or
 * construct, bind, step until false, then reset before binding again.
 */
#include "database/Statement.hpp"

#include <sqlite3.h>

#include <limits>
#include <new>
#include <utility>

#include "database/ColumnBytes.hpp"
#include "database/DatabaseError.hpp"
#include "support/Uuid.hpp"

namespace quib {

// The length check comes first because SQLite takes it as an int, and the cast below would change
// a larger size.
Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
    if (sql.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        throw DatabaseError("statement too long", SQLITE_TOOBIG);
    }
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, &tail);
    if (rc != SQLITE_OK) {
        // The error is read from the connection before any other call on it can replace the
        // message. The destructor doesn't run when a constructor throws, so the handle is
        // finalized here by hand; finalizing null does nothing.
        DatabaseError error = DatabaseError::fromConnection(db, rc);
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
        throw error;
    }
    // Text holding only spaces or comments compiles without an error but gives no statement, so
    // SQLITE_OK alone isn't enough.
    if (stmt_ == nullptr) throw DatabaseError("empty statement", SQLITE_MISUSE);
}

// Takes over a handle the cache has already prepared and marked in use. No SQL is compiled here,
// and `kept` must point at the entry in the cache's own map.
Statement::Statement(sqlite3* db, sqlite3_stmt* stmt, std::shared_ptr<StatementCache> cache,
                     Kept* kept)
    : db_(db), stmt_(stmt), cache_(std::move(cache)), kept_(kept) {}

Statement::~Statement() {
    release();
}

// A non-null kept_ decides who finalizes: the cache for a kept statement, this object otherwise. A
// moved-from statement has both pointers null and ends in finalizing null, which does nothing. The
// cache pointer is dropped last, since this may be its last owner and giveBack needs the cache and
// its entry alive.
void Statement::release() noexcept {
    if (kept_ != nullptr) {
        cache_->giveBack(kept_);
    } else {
        sqlite3_finalize(stmt_);
    }
    stmt_ = nullptr;
    kept_ = nullptr;
    cache_.reset();
}

// Leaves `other` without a handle or entry, so its destructor neither finalizes the statement nor
// gives it back a second time.
Statement::Statement(Statement&& other) noexcept
    : db_(other.db_),
      stmt_(std::exchange(other.stmt_, nullptr)),
      cache_(std::move(other.cache_)),
      kept_(std::exchange(other.kept_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    // Without this test, assigning a statement to itself would release the very handle it is about
    // to take.
    if (this != &other) {
        release();
        db_ = other.db_;
        stmt_ = std::exchange(other.stmt_, nullptr);
        cache_ = std::move(other.cache_);
        kept_ = std::exchange(other.kept_, nullptr);
    }
    return *this;
}

// Statements in use hold a shared pointer to the cache, so by the time the last owner lets go none
// of them is out and close() finalizes all that remain.
StatementCache::~StatementCache() {
    close();
}

// Looks up the text under the lock, prepares outside it when nothing is free, then locks again to
// store the result. Other threads can use the cache during the slow prepare, but what the first
// look found may no longer hold, so closed_ and the text are checked a second time.
Statement StatementCache::take(const std::shared_ptr<StatementCache>& self, std::string_view sql) {
    StatementCache& cache = *self;
    {
        std::lock_guard<std::mutex> lock(cache.mutex_);
        if (!cache.closed_) {
            const auto found = cache.kept_.find(std::string(sql));
            if (found != cache.kept_.end() && !found->second.inUse) {
                found->second.inUse = true;
                return Statement(cache.db_, found->second.stmt, self, &found->second);
            }
        }
    }
    Statement fresh(cache.db_, sql);
    std::lock_guard<std::mutex> lock(cache.mutex_);
    // The text may be present because its statement is in use, or because another thread stored
    // one during the prepare. The fresh statement then stays outside the cache and is finalized by
    // its own destructor.
    if (cache.closed_ || cache.kept_.count(std::string(sql))) return fresh;
    if (cache.kept_.size() >= limit) {
        // Texts made on the fly would otherwise pile up: start again from those in use.
        for (auto it = cache.kept_.begin(); it != cache.kept_.end();) {
            // Entries in use can't be erased, because their users hold pointers to them. With 128
            // kept and 3 in use, 125 are finalized and the new one becomes the fourth; with all
            // 128 in use, the fresh statement goes out unkept.
            if (it->second.inUse) {
                ++it;
            } else {
                sqlite3_finalize(it->second.stmt);
                it = cache.kept_.erase(it);
            }
        }
        if (cache.kept_.size() >= limit) return fresh;
    }
    // The entry is made before the handle leaves `fresh`, so if the insertion throws, `fresh`
    // still owns and finalizes it. Pointers to an unordered_map's elements survive rehashing and
    // the erasing of other elements, which is what lets a Statement keep &kept.
    Statement::Kept& kept = cache.kept_[std::string(sql)];
    kept.stmt = std::exchange(fresh.stmt_, nullptr);
    kept.inUse = true;
    return Statement(cache.db_, kept.stmt, self, &kept);
}

void StatementCache::giveBack(Statement::Kept* kept) noexcept {
    // This takes the cache's lock first and the connection's lock second, inside sqlite3_reset. A
    // thread giving a statement back while inside a Hold would take them the other way round, and
    // two threads could then wait for each other.
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) {
        sqlite3_finalize(kept->stmt);
        // The user has only the entry's address, not its text, so the entry is found by comparing
        // addresses.
        for (auto it = kept_.begin(); it != kept_.end(); ++it) {
            if (&it->second == kept) {
                kept_.erase(it);
                break;
            }
        }
        return;
    }
    // Reset ends the run and with it any read it kept open, but leaves the bindings. Clearing them
    // as well drops pointers to texts bound in place, which may be gone soon, and keeps one user's
    // values from reaching the next. The entry is marked free only after both.
    sqlite3_reset(kept->stmt);
    sqlite3_clear_bindings(kept->stmt);
    kept->inUse = false;
}

// Entries in use stay in the map, because giveBack will still need them; it sees closed_ and
// finalizes them one by one. A second call finds nothing more to do.
void StatementCache::close() noexcept {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    for (auto it = kept_.begin(); it != kept_.end();) {
        if (it->second.inUse) {
            ++it;
        } else {
            sqlite3_finalize(it->second.stmt);
            it = kept_.erase(it);
        }
    }
}

// Counts the entries in use too, but not statements that went out without being kept.
std::size_t StatementCache::keptCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return kept_.size();
}

// For calls whose only success is SQLITE_OK. step() can't use it, since SQLITE_ROW and SQLITE_DONE
// would count as errors.
void Statement::check(int rc) const {
    if (rc != SQLITE_OK) throw DatabaseError::fromConnection(db_, rc);
}

// The name includes its prefix, as in ":now". It is copied because SQLite needs a terminating
// zero, which a string_view doesn't promise. Positions start at 1, so 0 can only mean not found.
int Statement::parameterIndex(std::string_view name) const {
    std::string key(name);
    int index = sqlite3_bind_parameter_index(stmt_, key.c_str());
    if (index == 0) throw DatabaseError("no parameter named " + key, SQLITE_RANGE);
    return index;
}

// Sends each alternative to the overload for its type: an empty value becomes NULL, strings and
// blobs pass as views, and the rest go through as they are.
Statement& Statement::bind(int position, const DatabaseValue& value) {
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                bind(position, nullptr);
            } else if constexpr (std::is_same_v<T, std::string>) {
                bind(position, std::string_view(v));
            } else if constexpr (std::is_same_v<T, Blob>) {
                bind(position, std::span<const std::uint8_t>(v));
            } else {
                bind(position, v);
            }
        },
        value);
    return *this;
}

Statement& Statement::bind(int position, std::nullptr_t) {
    check(sqlite3_bind_null(stmt_, position));
    return *this;
}

Statement& Statement::bind(int position, std::int64_t value) {
    check(sqlite3_bind_int64(stmt_, position, value));
    return *this;
}

Statement& Statement::bind(int position, double value) {
    check(sqlite3_bind_double(stmt_, position, value));
    return *this;
}

Statement& Statement::bind(int position, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the text before returning, so the caller's buffer may go
    // away at once.
    check(sqlite3_bind_text64(stmt_, position, text.data(), text.size(), SQLITE_TRANSIENT,
                              SQLITE_UTF8));
    return *this;
}

Statement& Statement::bindInPlace(int position, std::string_view text) {
    check(sqlite3_bind_text64(stmt_, position, text.data(), text.size(), SQLITE_STATIC,
                              SQLITE_UTF8));
    return *this;
}

Statement& Statement::bind(int position, std::span<const std::uint8_t> blob) {
    // A zero-length blob must still be a blob, not NULL: SQLite takes a null
    // pointer as NULL, so point at something.
    static const std::uint8_t empty = 0;
    const void* data = blob.empty() ? &empty : blob.data();
    check(sqlite3_bind_blob64(stmt_, position, data, blob.size(), SQLITE_TRANSIENT));
    return *this;
}

Statement& Statement::bind(int position, const Uuid& id) {
    return bind(position, std::span<const std::uint8_t>(id.bytes()));
}

// SQLite reports the highest parameter position, not how many times parameters appear: a text
// using only ?1 and ?3 takes 3 values, and one using ?1 twice takes 1. The check runs before
// anything is bound, so a wrong count leaves earlier bindings as they were.
void Statement::expectValueCount(std::size_t given) const {
    int expected = sqlite3_bind_parameter_count(stmt_);
    if (static_cast<std::size_t>(expected) != given) {
        throw DatabaseError("statement takes " + std::to_string(expected) + " values, " +
                                std::to_string(given) + " given",
                            SQLITE_RANGE);
    }
}

Statement& Statement::bindAll(std::span<const DatabaseValue> values) {
    expectValueCount(values.size());
    int position = 1;
    for (const DatabaseValue& value : values) bind(position++, value);
    return *this;
}

Statement& Statement::bindAllInPlace(std::span<const DatabaseValue> values) {
    expectValueCount(values.size());
    int position = 1;
    for (const DatabaseValue& value : values) {
        if (const auto* text = std::get_if<std::string>(&value)) {
            check(sqlite3_bind_text64(stmt_, position, text->data(), text->size(), SQLITE_STATIC,
                                      SQLITE_UTF8));
        } else if (const auto* blob = std::get_if<Blob>(&value);
                   blob != nullptr && !blob->empty()) {
            check(sqlite3_bind_blob64(stmt_, position, blob->data(), blob->size(), SQLITE_STATIC));
        } else {
            // Nulls and numbers have no bytes to point at. An empty blob also comes here, because
            // its data pointer may be null, which SQLite would bind as NULL; bind() gives it a
            // real address.
            bind(position, value);
        }
        ++position;
    }
    return *this;
}

// On failure the error is captured first and the statement reset afterwards, so it can be run
// again with its bindings still in place. Reaching the end doesn't reset it: SQLite refuses new
// binds until reset() is called.
bool Statement::step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    DatabaseError error = DatabaseError::fromConnection(db_, rc);
    sqlite3_reset(stmt_);
    throw error;
}

void Statement::run() {
    while (step()) {
    }
}

// The result of sqlite3_reset is ignored because it only repeats the failure of the last step,
// which step() has already thrown.
void Statement::reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

int Statement::columnCount() const {
    return sqlite3_column_count(stmt_);
}

std::string Statement::columnName(int column) const {
    const char* name = sqlite3_column_name(stmt_, column);
    // SQLite gives null for a column out of range or when memory runs out; both become an empty
    // name.
    return name != nullptr ? name : "";
}

DatabaseValue Statement::value(int column) const {
    switch (sqlite3_column_type(stmt_, column)) {
        case SQLITE_INTEGER:
            return std::int64_t{sqlite3_column_int64(stmt_, column)};
        case SQLITE_FLOAT:
            return sqlite3_column_double(stmt_, column);
        case SQLITE_TEXT: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
            // The size is asked for after the text, since fetching the text may convert its
            // encoding and so change its length. Building the string from pointer and size keeps
            // any zero bytes inside it.
            int size = sqlite3_column_bytes(stmt_, column);
            return std::string(text, static_cast<std::size_t>(size));
        }
        case SQLITE_BLOB: {
            const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, column));
            int size = sqlite3_column_bytes(stmt_, column);
            return Blob(data, data + size);
        }
        default:
            return std::monostate{};
    }
}

void Statement::readValues(std::vector<DatabaseValue>& into) const {
    const int count = sqlite3_column_count(stmt_);
    // On later rows of the same scan the size is unchanged, so the slots keep their old strings
    // and blobs for reuse below.
    into.resize(static_cast<std::size_t>(count));
    for (int column = 0; column < count; ++column) {
        DatabaseValue& slot = into[static_cast<std::size_t>(column)];
        // Each column's value asked for once and read through it: a scan reads every column
        // of every row, and each column call checks the statement over again. The statement
        // is read by one thread, as the value calls need.
        sqlite3_value* const value = sqlite3_column_value(stmt_, column);
        switch (sqlite3_value_type(value)) {
            case SQLITE_INTEGER:
                slot = std::int64_t{sqlite3_value_int64(value)};
                break;
            case SQLITE_FLOAT:
                slot = sqlite3_value_double(value);
                break;
            case SQLITE_TEXT: {
                const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
                // The value is known to be text, so a null pointer here means a conversion ran out
                // of memory, not an SQL NULL.
                if (text == nullptr) throw std::bad_alloc();
                const auto size = static_cast<std::size_t>(sqlite3_value_bytes(value));
                // Assigning into the string already there reuses its capacity: after a
                // 40-character text, a 12-character one needs no allocation. A slot that held
                // another type gets a new string.
                if (auto* held = std::get_if<std::string>(&slot)) {
                    held->assign(text, size);
                } else {
                    slot = std::string(text, size);
                }
                break;
            }
            case SQLITE_BLOB: {
                const auto* data = static_cast<const std::uint8_t*>(sqlite3_value_blob(value));
                const auto size = static_cast<std::size_t>(sqlite3_value_bytes(value));
                // SQLite returns a null pointer for a zero-length blob, so null means failure only
                // when the size is above zero.
                if (size > 0 && data == nullptr) throw std::bad_alloc();
                if (auto* held = std::get_if<Blob>(&slot)) {
                    held->assign(data, data + size);
                } else {
                    slot = Blob(data, data + size);
                }
                break;
            }
            default:
                slot = std::monostate{};
        }
    }
}

void Statement::readViews(std::vector<ColumnView>& into) const {
    const int count = sqlite3_column_count(stmt_);
    into.resize(static_cast<std::size_t>(count));
    for (int column = 0; column < count; ++column) {
        // Each case sets the kind and the one field belonging to it. The other fields keep what an
        // earlier row left, so a reader must look at the kind first.
        ColumnView& view = into[static_cast<std::size_t>(column)];
        // As readValues: each column's value asked for once, by the one thread reading the
        // statement.
        sqlite3_value* const value = sqlite3_column_value(stmt_, column);
        switch (sqlite3_value_type(value)) {
            case SQLITE_INTEGER:
                view.kind = ColumnView::Kind::integer;
                view.integer = sqlite3_value_int64(value);
                break;
            case SQLITE_FLOAT:
                view.kind = ColumnView::Kind::real;
                view.real = sqlite3_value_double(value);
                break;
            case SQLITE_TEXT: {
                const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
                if (text == nullptr) throw std::bad_alloc();
                view.kind = ColumnView::Kind::text;
                view.bytes =
                    std::string_view(text, static_cast<std::size_t>(sqlite3_value_bytes(value)));
                break;
            }
            case SQLITE_BLOB: {
                const auto* data = static_cast<const char*>(sqlite3_value_blob(value));
                const auto size = static_cast<std::size_t>(sqlite3_value_bytes(value));
                if (size > 0 && data == nullptr) throw std::bad_alloc();
                view.kind = ColumnView::Kind::blob;
                view.bytes = size > 0 ? std::string_view(data, size) : std::string_view();
                break;
            }
            default:
                view.kind = ColumnView::Kind::null;
        }
    }
}

Statement::Hold::Hold(const Statement& statement) : mutex_(sqlite3_db_mutex(statement.db_)) {
    // A connection opened for one thread has no lock: entering none does nothing.
    sqlite3_mutex_enter(mutex_);
}

// Must run on the thread that entered the lock, so a Hold can't be handed to another thread.
Statement::Hold::~Hold() {
    sqlite3_mutex_leave(mutex_);
}

std::string_view valueBytes(sqlite3_value* value) {
    // The pointer is fetched before the size, as fetching may expand or convert the value. Empty
    // values give an empty view, whatever pointer SQLite returned.
    const void* data = sqlite3_value_blob(value);
    const int size = sqlite3_value_bytes(value);
    return size > 0
               ? std::string_view(static_cast<const char*>(data), static_cast<std::size_t>(size))
               : std::string_view();
}

std::optional<std::string_view> Statement::bytes(int column) const {
    sqlite3_value* const value = sqlite3_column_value(stmt_, column);
    const int type = sqlite3_value_type(value);
    // Numbers are turned away before their bytes are asked for, since SQLite would convert them to
    // text. An empty text or blob still gives a view of length zero, so callers can tell it from
    // NULL.
    if (type != SQLITE_TEXT && type != SQLITE_BLOB) return std::nullopt;
    return valueBytes(value);
}

// Copies every name and value, so the Row stays valid after the statement moves on. That costs
// allocations on each row, which readValues and readViews avoid.
Row Statement::row() const {
    int count = columnCount();
    std::vector<std::string> names;
    std::vector<DatabaseValue> values;
    names.reserve(static_cast<std::size_t>(count));
    values.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        names.push_back(columnName(i));
        values.push_back(value(i));
    }
    return Row(std::move(names), std::move(values));
}

}  // namespace quib

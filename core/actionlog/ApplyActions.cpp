#include "actionlog/ApplyActions.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "actionlog/ActionLog.hpp"
#include "actionlog/ActionScope.hpp"
#include "actionlog/FieldsMemo.hpp"
#include "actionlog/ReplayError.hpp"
#include "actionlog/SettleRecords.hpp"
#include "database/Database.hpp"
#include "database/RecordAccess.hpp"
#include "database/SchemaTemplate.hpp"
#include "database/Statement.hpp"
#include "database/Transaction.hpp"
#include "support/InPlaceOrder.hpp"
#include "support/Json.hpp"
#include "support/PlainJsonObject.hpp"

namespace quib::ActionReplay {

namespace {

bool inLogOrder(const LoggedAction& a, const LoggedAction& b) {
    if (a.atWall != b.atWall) return a.atWall < b.atWall;
    if (a.atCount != b.atCount) return a.atCount < b.atCount;
    if (a.machine != b.machine) return a.machine < b.machine;
    return a.seq < b.seq;
}

const std::set<std::string>* columnSetOf(const ColumnMap& columns, const LoggedAction& action) {
    // Most replays narrow no action: no id needs making then.
    if (columns.empty()) return nullptr;
    auto found = columns.find(action.id());
    return found == columns.end() ? nullptr : &found->second;
}

// An insert that will write its row: one settling has not emptied.
bool writesInsert(const LoggedAction& action, const std::set<std::string>* columns) {
    return action.op == "insert" && (columns == nullptr || !columns->empty());
}

const Settle::Schema::Rules* rulesOf(const std::map<std::string, Settle::Schema::Rules>& rules,
                                     const std::string& table) {
    auto found = rules.find(table);
    return found == rules.end() ? nullptr : &found->second;
}

// The order bookkeeping of one applyGroup call.
class GroupOrder {
public:
    GroupOrder(const std::vector<LoggedAction>& actions, const ColumnMap& columns,
               const Settle::Schema& schema)
        : actions_(actions), schema_(schema) {
        sets_.reserve(actions.size());
        targets_.reserve(actions.size());
        for (const LoggedAction& action : actions) {
            sets_.push_back(columnSetOf(columns, action));
            targets_.push_back(Target{action.table, action.target});
            if (writesInsert(action, sets_.back()) && pending_.insert(targets_.back()).second) {
                ++awaitedIn_[action.table];
            }
        }
    }

    std::vector<std::size_t> order() {
        std::vector<std::size_t> result;
        result.reserve(actions_.size());
        std::vector<std::size_t> stack;
        for (std::size_t i = 0; i < actions_.size(); ++i) {
            stack.assign(1, i);
            while (!stack.empty()) {
                const std::size_t j = stack.back();
                stack.pop_back();
                const Target& own = targets_[j];
                std::optional<Target> blocker = blockerOf(j);
                if (!blocker) {
                    result.push_back(j);
                    if (!writesInsert(actions_[j], sets_[j])) continue;
                    if (inserted_.insert(own).second && pending_.contains(own)) {
                        --awaitedIn_[own.table];
                    }
                    auto list = waiting_.find(own);
                    if (list == waiting_.end()) continue;
                    std::vector<std::size_t> released = std::move(list->second);
                    waiting_.erase(list);
                    for (std::size_t k : released) {
                        if (targets_[k] == own) continue;
                        auto heldEntry = held_.find(targets_[k]);
                        if (heldEntry != held_.end() && --heldEntry->second.second == 0) {
                            held_.erase(heldEntry);
                        }
                    }
                    stack.insert(stack.end(), released.begin(), released.end());
                    std::sort(stack.begin(), stack.end(), std::greater<>());
                } else {
                    waiting_[*blocker].push_back(j);
                    if (!(*blocker == own)) {
                        auto [entry, created] = held_.try_emplace(own, *blocker, 0);
                        ++entry->second.second;
                    }
                }
            }
        }
        std::vector<std::size_t> left;
        for (const auto& [blocker, list] : waiting_)
            left.insert(left.end(), list.begin(), list.end());
        std::sort(left.begin(), left.end());
        result.insert(result.end(), left.begin(), left.end());
        return result;
    }

private:
    bool awaited(const Target& target) const {
        return pending_.contains(target) && !inserted_.contains(target);
    }

    std::optional<Target> blockerOf(std::size_t j) const {
        const LoggedAction& action = actions_[j];
        const std::set<std::string>* set = sets_[j];
        if (set != nullptr && set->empty()) return std::nullopt;
        const Target& own = targets_[j];
        if (auto heldEntry = held_.find(own); heldEntry != held_.end()) {
            return heldEntry->second.first;
        }
        if (action.op == "delete") return std::nullopt;
        const bool update = action.op == "update";
        if (update && awaited(own)) return own;

        const Settle::Schema::Rules* lists[] = {rulesOf(schema_.cascade, action.table),
                                                rulesOf(schema_.setNull, action.table)};
        if (lists[0] == nullptr && lists[1] == nullptr) return std::nullopt;
        // The fields as a map only when they are not in the plain form the triggers write;
        // in that form one member is found where it stands.
        std::optional<Settle::Fields> texts;
        bool textsRead = false;
        auto fieldText = [&](const std::string& column) -> std::optional<std::string_view> {
            std::optional<std::string_view> found;
            bool allTexts = true;
            const bool plain = readPlainJsonObject(action.fields, [&](const PlainJsonMember& m) {
                if (!m.text) allTexts = false;
                if (m.key == column) found = m.text;  // a repeated name keeps its last value
            });
            if (plain && allTexts) return found;
            if (!textsRead) {
                texts = Settle::fieldTexts(action.fields);
                textsRead = true;
            }
            if (!texts) return std::nullopt;
            auto text = texts->find(column);
            if (text == texts->end()) return std::nullopt;
            return std::string_view(text->second);
        };
        for (const Settle::Schema::Rules* rules : lists) {
            if (rules == nullptr) continue;
            for (const auto& [column, parent] : *rules) {
                if (update && set != nullptr && !set->contains(column)) continue;
                // Most actions come after their parents: no field text needs reading then.
                auto awaitedCount = awaitedIn_.find(parent);
                if (awaitedCount == awaitedIn_.end() || awaitedCount->second == 0) continue;
                std::optional<std::string_view> text = fieldText(column);
                if (!text) continue;
                std::optional<Uuid> id = Settle::recordID(*text);
                if (!id) continue;
                Target parentTarget{parent, *id};
                if (awaited(parentTarget)) return parentTarget;
            }
        }
        return std::nullopt;
    }

    const std::vector<LoggedAction>& actions_;
    const Settle::Schema& schema_;
    std::vector<const std::set<std::string>*> sets_;
    std::vector<Target> targets_;
    std::unordered_set<Target> pending_;
    std::unordered_set<Target> inserted_;
    // Per table, how many of its pending inserts are not yet placed.
    std::unordered_map<std::string, std::size_t> awaitedIn_;
    std::unordered_map<Target, std::pair<Target, int>> held_;
    std::unordered_map<Target, std::vector<std::size_t>> waiting_;
};

ColumnValue blobOf(const Uuid& id) {
    return Blob(id.bytes().begin(), id.bytes().end());
}

void runStatement(Database& db, const std::string& sql, const std::vector<ColumnValue>& values) {
    Statement statement = db.prepare(sql);
    // The values outlive the statement, which goes back to the cache at the end of this call.
    statement.bindAllInPlace(values);
    statement.run();
}

}  // namespace

std::vector<LoggedAction> applyGroup(std::vector<LoggedAction> actions, const ColumnMap& columns,
                                     const Settle::Schema& schema) {
    // A log read in its own order needs no sort.
    if (!std::is_sorted(actions.begin(), actions.end(), inLogOrder)) {
        std::stable_sort(actions.begin(), actions.end(), inLogOrder);
    }
    const std::vector<std::size_t> order = GroupOrder(actions, columns, schema).order();
    // Put in that order where they stand: a long log is not held in a second list meanwhile.
    putInOrder(actions, order);
    return actions;
}

Applier::Applier(Database& db, const Settle::Schema* schema) : db_(db), given_(schema) {}

const Settle::Schema& Applier::schema() {
    if (given_ != nullptr) return *given_;
    if (!read_) read_ = Settle::Schema::read(db_);
    return *read_;
}

const std::vector<std::string>& Applier::columnsOf(LoggedTable table) {
    auto& known = columns_[static_cast<std::size_t>(table)];
    if (!known) {
        known.emplace(db_.columnNames(tableName(table)));
        std::sort(known->begin(), known->end());
    }
    return *known;
}

bool Applier::parentExists(const std::string& parent, const ColumnValue& id) {
    // The parent table comes from the schema's own foreign keys, never from an action.
    auto sql = existsSql_.find(parent);
    if (sql == existsSql_.end()) {
        sql = existsSql_
                  .emplace(parent, "SELECT EXISTS(SELECT 1 FROM " + quoteIdentifier(parent) +
                                       " WHERE id = ?)")
                  .first;
    }
    Statement statement = db_.prepare(sql->second);
    statement.bind(1, id);
    if (!statement.step()) return false;
    const ColumnValue answer = statement.value(0);
    const auto* flag = std::get_if<std::int64_t>(&answer);
    return flag != nullptr && *flag != 0;
}

void Applier::runOnStoredKey(const std::string& sql, std::vector<ColumnValue>& values,
                             std::string_view table, const Uuid& target) {
    runStatement(db_, sql, values);
    if (db_.changes() != 0) return;
    const ColumnValue blob = blobOf(target);
    std::optional<ColumnValue> stored = storedKey(db_, table, "id", blob);
    if (!stored || *stored == blob) return;
    values.back() = *stored;
    runStatement(db_, sql, values);
}

void Applier::readFields(const LoggedAction& action,
                         std::optional<std::map<std::string, DatabaseValue>>& decoded) {
    fields_.clear();
    // Within a receive the steps before have decoded these fields already.
    const std::map<std::string, DatabaseValue>* memo = nullptr;
    try {
        memo = FieldsMemo::kept(action.fields);
    } catch (const JsonParseError&) {
        throw ReplayError::badFields(action.fields);
    }
    if (memo != nullptr) {
        for (const auto& [name, value] : *memo) fields_.push_back(Field{name, {}, value});
        return;
    }
    // The plain form the triggers write is read in place: no map and no name copied per
    // action. Anything else takes ActionLog::decodeFields, whose answer it must equal.
    bool allTexts = true;
    const bool plain = readPlainJsonObject(action.fields, [&](const PlainJsonMember& member) {
        if (member.text) {
            fields_.push_back(Field{member.key, std::string_view(*member.text), {}});
        } else {
            allTexts = false;
        }
    });
    if (plain && allTexts) {
        // Name order, a repeated name keeping its last value, as decodeFields gives them.
        // An insertion sort: a few names, stable, and no buffer to allocate per action.
        for (std::size_t i = 1; i < fields_.size(); ++i) {
            for (std::size_t j = i; j > 0 && fields_[j].name < fields_[j - 1].name; --j) {
                std::swap(fields_[j], fields_[j - 1]);
            }
        }
        std::size_t kept = 0;
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            if (i + 1 < fields_.size() && fields_[i + 1].name == fields_[i].name) continue;
            fields_[kept++] = fields_[i];
        }
        fields_.resize(kept);
        for (Field& field : fields_) field.value = ActionLog::literalValue(field.text);
        return;
    }
    fields_.clear();
    try {
        decoded = ActionLog::decodeFields(action.fields);
    } catch (const JsonParseError&) {
        throw ReplayError::badFields(action.fields);
    }
    for (auto& [name, value] : *decoded) fields_.push_back(Field{name, {}, std::move(value)});
}

void Applier::apply(const LoggedAction& action, const std::set<std::string>* columns) {
    const std::optional<LoggedTable> table = loggedTableNamed(action.table);
    if (!table) throw ReplayError::unknownTable(action.table, action.id());
    if (columns != nullptr && columns->empty()) return;

    // Views into the action's own text, or into this map when the text is not plain.
    std::optional<std::map<std::string, DatabaseValue>> decoded;
    readFields(action, decoded);
    // Field names become identifiers of the statement, and they may come from another
    // Mac's batch: only the table's own columns get that far. A statement's text depends
    // only on the table, the change, the fields' columns and which of them are kept: it is
    // made once per such shape and found again by that key.
    const std::vector<std::string>& known = columnsOf(*table);
    std::string& shape = shape_;
    shape.assign(1, static_cast<char>(*table));
    for (const Field& field : fields_) {
        auto at = std::lower_bound(known.begin(), known.end(), field.name);
        if (at == known.end() || *at != field.name) throw ReplayError::badFields(action.fields);
        const auto index = static_cast<std::size_t>(at - known.begin());
        shape.push_back(static_cast<char>(index & 0xff));
        shape.push_back(static_cast<char>(index >> 8));
    }

    if (action.op != "delete") {
        if (const Settle::Schema::Rules* rules = rulesOf(schema().setNull, action.table)) {
            for (const auto& [column, parent] : *rules) {
                auto field = std::lower_bound(
                    fields_.begin(), fields_.end(), column,
                    [](const Field& f, const std::string& name) { return f.name < name; });
                if (field == fields_.end() || field->name != column || isNull(field->value)) {
                    continue;
                }
                if (!parentExists(parent, field->value)) field->value = std::monostate{};
            }
        }
    }

    kept_.clear();
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        const bool keep = columns == nullptr || columns->contains(std::string(fields_[i].name));
        if (keep) kept_.push_back(i);
        shape.push_back(keep ? '+' : '-');
    }
    const bool announce = action.kind == "machine.announce";
    shape.push_back(announce ? 'a' : '.');

    try {
        if (action.op == "insert") {
            shape.push_back('i');
            auto sql = sqlOf_.find(shape);
            if (sql == sqlOf_.end()) sql = sqlOf_.emplace(shape, insertSql(*table, announce)).first;
            values_.clear();
            for (Field& field : fields_) values_.push_back(std::move(field.value));
            runStatement(db_, sql->second, values_);
        } else if (action.op == "update") {
            if (kept_.empty()) return;
            shape.push_back('u');
            auto sql = sqlOf_.find(shape);
            if (sql == sqlOf_.end()) sql = sqlOf_.emplace(shape, updateSql(*table, announce)).first;
            values_.clear();
            const bool device = *table == LoggedTable::device;
            for (std::size_t i : kept_) {
                // The smaller of the stored and the new value takes this one twice.
                if (device && fields_[i].name == "forgottenSeq")
                    values_.push_back(fields_[i].value);
                values_.push_back(std::move(fields_[i].value));
            }
            values_.push_back(blobOf(action.target));
            runOnStoredKey(sql->second, values_, tableName(*table), action.target);
        } else if (action.op == "delete") {
            values_.assign(1, blobOf(action.target));
            runOnStoredKey("DELETE FROM " + quoteIdentifier(tableName(*table)) + " WHERE id = ?",
                           values_, tableName(*table), action.target);
        } else {
            throw ReplayError::unknownOp(action.op, action.id());
        }
    } catch (const DatabaseError& error) {
        // A row whose parent is gone stays out; the replay goes on without it.
        if (error.code() == SQLITE_CONSTRAINT_FOREIGNKEY && action.op != "delete") return;
        throw;
    }
}

std::string Applier::insertSql(LoggedTable table, bool announce) const {
    const std::string quotedTable = quoteIdentifier(tableName(table));
    std::string names;
    for (const Field& field : fields_) {
        if (!names.empty()) names += ", ";
        names += quoteIdentifier(field.name);
    }
    std::string conflict;
    if (announce) {
        const bool keepsName = std::any_of(
            kept_.begin(), kept_.end(), [&](std::size_t i) { return fields_[i].name == "name"; });
        if (keepsName) {
            const std::string& t = quotedTable;
            conflict = "DO UPDATE SET name = CASE WHEN " + t + ".name = '' THEN " +
                       "excluded.name ELSE " + t + ".name END,\n    statedBy = COALESCE(" + t +
                       ".statedBy, excluded.statedBy)\nWHERE " + t + ".name = '' OR (" + t +
                       ".statedBy IS NULL AND excluded.statedBy IS NOT NULL)";
        }
    } else {
        std::string assignments;
        for (std::size_t i : kept_) {
            if (fields_[i].name == "id") continue;
            if (!assignments.empty()) assignments += ", ";
            const std::string column = quoteIdentifier(fields_[i].name);
            assignments += column + " = excluded." + column;
        }
        if (!assignments.empty()) conflict = "DO UPDATE SET " + assignments;
    }
    if (conflict.empty()) conflict = "DO NOTHING";
    return "INSERT INTO " + quotedTable + " (" + names + ") VALUES (" + valueMarks(fields_.size()) +
           ")\nON CONFLICT(id) " + conflict;
}

std::string Applier::updateSql(LoggedTable table, bool announce) const {
    std::string assignments;
    const bool device = table == LoggedTable::device;
    for (std::size_t i : kept_) {
        if (!assignments.empty()) assignments += ", ";
        const std::string column = quoteIdentifier(fields_[i].name);
        if (device && fields_[i].name == "forgottenSeq") {
            // The smaller of the stored and the new value: a machine's forgotten tail only
            // grows.
            assignments += column + " = MIN(COALESCE(" + column + ", ?), ?)";
        } else {
            assignments += column + " = ?";
        }
    }
    std::string sql =
        "UPDATE " + quoteIdentifier(tableName(table)) + " SET " + assignments + " WHERE id = ?";
    if (announce) sql += " AND name = ''";
    return sql;
}

void applyAction(const LoggedAction& action, Database& db, const std::set<std::string>* columns,
                 const Settle::Schema* schema) {
    Applier(db, schema).apply(action, columns);
}

void applyReplaying(Database& db, std::vector<LoggedAction> actions, const ColumnMap& columns,
                    const Settle::Schema& schema, const std::function<void(Database&)>& after) {
    ActionScope::quiet(db, QuietReason::replaying, [&] {
        Applier applier(db, &schema);
        std::vector<LoggedAction> ordered = applyGroup(std::move(actions), columns, schema);
        // Each action's texts go once it is applied, making room for the rows it wrote.
        for (LoggedAction& action : ordered) {
            applier.apply(action, columnSetOf(columns, action));
            action = LoggedAction{};
        }
        std::vector<LoggedAction>().swap(ordered);
        if (after) after(db);
    });
}

namespace {

// The scratch schema, made once per process: a replay copies it instead of copying the
// full template and dropping its triggers one statement at a time.
struct ScratchTemplate {
    std::optional<Database> db;
    std::exception_ptr failure;
    // Copies read the template one at a time.
    std::mutex mutex;
};

ScratchTemplate& scratchTemplate() {
    static ScratchTemplate* instance = [] {
        auto* made = new ScratchTemplate();
        try {
            Database scratch = SchemaTemplate::freshSchemaDatabase();
            // The logging triggers stay silent in a replay and the row sync's bookkeeping of
            // a discarded database is read by nobody; without them SQLite need not run
            // either to find that out on every row.
            for (LoggedTable table : allLoggedTables) {
                const std::string name(tableName(table));
                for (const char* suffix : {"_log_insert", "_log_update", "_log_delete",
                                           "_sync_insert", "_sync_update", "_sync_delete"}) {
                    scratch.execute("DROP TRIGGER IF EXISTS " + quoteIdentifier(name + suffix));
                }
            }
            made->db.emplace(std::move(scratch));
        } catch (...) {
            made->failure = std::current_exception();
        }
        return made;
    }();
    return *instance;
}

}  // namespace

namespace {

// The scratch template's tables copied into `scratch`.
void copyScratchTemplate(Database& scratch) {
    ScratchTemplate& made = scratchTemplate();
    if (made.failure) std::rethrow_exception(made.failure);
    std::lock_guard lock(made.mutex);
    made.db->backupTo(scratch);
}

}  // namespace

Database scratchDatabase() {
    Database scratch = Database::openInMemory(true);
    copyScratchTemplate(scratch);
    return scratch;
}

Database scratchDatabaseInFile() {
    // An empty name is SQLite's private temporary database.
    Database scratch = Database::open("", Database::OpenOptions{});
    copyScratchTemplate(scratch);
    // 32 MB of pages: a part's writes stay in memory, the rows already written go to the file.
    scratch.executeScript("PRAGMA cache_size = -32768");
    return scratch;
}

namespace {

// A scratch template made from a live database's schema, kept for the next replay while
// the schema stays the same.
struct LiveTemplate {
    std::string schema;  // every statement of the schema it was made from, in order
    std::optional<Database> db;
    std::mutex mutex;
};

bool droppedInScratch(std::string_view type, std::string_view name) {
    if (type != "trigger") return false;
    for (LoggedTable table : allLoggedTables) {
        const std::string prefix(tableName(table));
        for (std::string_view suffix : {"_log_insert", "_log_update", "_log_delete", "_sync_insert",
                                        "_sync_update", "_sync_delete"}) {
            if (name.size() == prefix.size() + suffix.size() && name.starts_with(prefix) &&
                name.ends_with(suffix)) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

namespace {

struct SchemaObject {
    std::string type;
    std::string table;
    std::string name;
    std::string sql;
};

// Every statement of `live`'s schema in order, the triggers no replay wants left out.
std::vector<SchemaObject> schemaObjects(Database& live) {
    std::vector<SchemaObject> objects;
    Statement read = live.prepare(
        "SELECT type, name, tbl_name, sql FROM sqlite_master WHERE sql IS NOT NULL AND name "
        "NOT LIKE 'sqlite!_%' ESCAPE '!' ORDER BY rowid");
    while (read.step()) {
        const std::string_view type = read.bytes(0).value_or(std::string_view{});
        const std::string_view name = read.bytes(1).value_or(std::string_view{});
        // The dropped triggers' long texts are not even read.
        if (droppedInScratch(type, name)) continue;
        objects.push_back(SchemaObject{std::string(type),
                                       std::string(read.bytes(2).value_or(std::string_view{})),
                                       std::string(name),
                                       std::string(read.bytes(3).value_or(std::string_view{}))});
    }
    return objects;
}

std::vector<std::string> recordedMigrations(Database& live) {
    std::vector<std::string> migrations;
    if (!live.tableExists("schema_migration")) return migrations;
    Statement names = live.prepare("SELECT name FROM schema_migration ORDER BY rowid");
    while (names.step()) migrations.emplace_back(names.bytes(0).value_or(std::string_view{}));
    return migrations;
}

// A copy of the template made from `statements` and `migrations`, made again only when
// they differ from what `kept` was made from.
Database copyOfTemplate(LiveTemplate& kept, const std::vector<std::string>& statements,
                        const std::vector<std::string>& migrations) {
    std::string schema;
    for (const std::string& sql : statements) schema.append(sql).push_back('\0');
    for (const std::string& name : migrations) schema.append(name).push_back('\1');
    const auto make = [&] {
        Database made = Database::openInMemory(true);
        writeTransaction(made, [&] {
            for (const std::string& sql : statements) made.executeScript(sql);
            for (const std::string& name : migrations) {
                made.execute("INSERT INTO schema_migration(name) VALUES (?)", {name});
            }
        });
        return made;
    };
    std::lock_guard lock(kept.mutex);
    if (kept.schema != schema) {
        // The first replay of a schema uses what it made itself: a short process replays
        // once, and copying a template it keeps would cost as much again. The template is
        // kept from the second replay on.
        kept.db.reset();
        kept.schema = std::move(schema);
        return make();
    }
    if (!kept.db) kept.db.emplace(make());
    Database scratch = Database::openInMemory(true);
    kept.db->backupTo(scratch);
    return scratch;
}

std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

Database scratchDatabaseLike(Database& live) {
    std::vector<std::string> statements;
    for (SchemaObject& object : schemaObjects(live)) statements.push_back(std::move(object.sql));
    static LiveTemplate* kept = new LiveTemplate();
    return copyOfTemplate(*kept, statements, recordedMigrations(live));
}

Database settlingScratchLike(Database& live) {
    std::vector<SchemaObject> objects = schemaObjects(live);
    // The logged tables, the quiet stretch's own and the migrations' list, then every table
    // one of those names as a parent.
    std::set<std::string> wanted = {"log_quiet", "log_scope", "log_tx", "schema_migration"};
    for (LoggedTable table : allLoggedTables) wanted.insert(std::string(tableName(table)));
    std::map<std::string, const SchemaObject*> tables;
    for (const SchemaObject& object : objects) {
        if (object.type == "table") tables.emplace(lowered(object.table), &object);
    }
    // The live database knows its own foreign keys; asking it avoids reading CREATE texts
    // whose quoting and names could mislead a hand parser.
    Statement parents = live.prepare("SELECT \"table\" FROM pragma_foreign_key_list(?)");
    std::vector<std::string> open(wanted.begin(), wanted.end());
    while (!open.empty()) {
        const std::string name = std::move(open.back());
        open.pop_back();
        auto table = tables.find(name);
        if (table == tables.end()) continue;
        parents.reset();
        parents.bind(1, table->second->table);
        while (parents.step()) {
            std::optional<std::string_view> parent = parents.bytes(0);
            if (!parent) continue;
            std::string key = lowered(*parent);
            if (wanted.insert(key).second) open.push_back(std::move(key));
        }
    }
    // A few hundred rows are found as fast without their secondary indexes; unique ones
    // stay, they decide conflicts. Only the kept tables' indexes are asked about: the live
    // database's other tables hold most of its indexes.
    std::set<std::string> plainIndexes;
    Statement indexes = live.prepare(
        "SELECT name FROM pragma_index_list(?) WHERE \"unique\" = 0 AND origin = 'c'");
    for (const auto& [key, table] : tables) {
        if (!wanted.count(key)) continue;
        indexes.reset();
        indexes.bind(1, table->table);
        while (indexes.step()) {
            if (std::optional<std::string_view> name = indexes.bytes(0)) {
                plainIndexes.emplace(*name);
            }
        }
    }
    std::vector<std::string> statements;
    for (SchemaObject& object : objects) {
        if (!wanted.count(lowered(object.table))) continue;
        if (object.type == "index" && plainIndexes.count(object.name)) continue;
        statements.push_back(std::move(object.sql));
    }
    std::vector<std::string> migrations;
    if (wanted.count("schema_migration") && tables.count("schema_migration")) {
        migrations = recordedMigrations(live);
    }
    static LiveTemplate* kept = new LiveTemplate();
    return copyOfTemplate(*kept, statements, migrations);
}

std::vector<std::string> deferPlainIndexes(Database& db) {
    auto texts = [&](const std::string& sql, const std::string& argument) {
        std::vector<std::optional<std::string>> result;
        Statement statement = db.prepare(sql);
        statement.bind(1, argument);
        while (statement.step()) {
            std::optional<std::string_view> text = statement.bytes(0);
            result.emplace_back(text ? std::optional<std::string>(*text) : std::nullopt);
        }
        return result;
    };
    struct Index {
        std::string name;
        std::vector<std::optional<std::string>> columns;
    };
    std::vector<std::string> deferred;
    for (LoggedTable table : allLoggedTables) {
        const std::string name(tableName(table));
        std::set<std::string> children;
        for (auto& column : texts("SELECT \"from\" FROM pragma_foreign_key_list(?)", name)) {
            if (column) children.insert(*column);
        }
        std::vector<Index> plain;
        for (auto& index : texts("SELECT name FROM pragma_index_list(?) WHERE \"unique\" = 0 AND "
                                 "origin = 'c' ORDER BY name",
                                 name)) {
            if (!index) continue;
            plain.push_back(
                {*index, texts("SELECT name FROM pragma_index_info(?) ORDER BY seqno", *index)});
        }
        // Per child column of a foreign key, its shortest index stays: a parent's delete
        // finds the children through it.
        std::set<std::string> kept;
        for (const std::string& child : children) {
            const Index* best = nullptr;
            for (const Index& index : plain) {
                if (index.columns.empty() || index.columns.front() != child) continue;
                if (best == nullptr || index.columns.size() < best->columns.size()) best = &index;
            }
            if (best != nullptr) kept.insert(best->name);
        }
        for (const Index& index : plain) {
            if (kept.contains(index.name)) continue;
            std::optional<std::string> sql;
            {
                Statement statement =
                    db.prepare("SELECT sql FROM sqlite_master WHERE type = 'index' AND name = ?");
                statement.bind(1, index.name);
                if (statement.step()) {
                    if (auto text = statement.bytes(0)) sql = std::string(*text);
                }
            }
            if (!sql) continue;
            db.execute("DROP INDEX " + quoteIdentifier(index.name));
            deferred.push_back(std::move(*sql));
        }
    }
    return deferred;
}

ActionSync::SeenPairs seenEntries(const ActionSync::SeenMap& seen) {
    return ActionSync::seenPairs(seen);
}

}  // namespace quib::ActionReplay

/*
 * Reads logged actions from the database and turns their fields text into database values. The
 * query functions and eachAction step a statement and build each action through one ActionColumns,
 * which finds the column positions before the first row. An action's fields stay JSON text until
 * fieldValues or decodeFields is called; each member is then a string holding an SQL literal,
 * which literalValue decodes. encodeFieldsJSON goes the other way, from literals to the JSON text.
 * Malformed literals and fields end in exceptions, not in skipped members.
 */
#include "actionlog/ActionLog.hpp"

#include <array>
#include <charconv>
#include <limits>
#include <regex>

#include "actionlog/ReplayError.hpp"
#include "database/Database.hpp"
#include "support/Json.hpp"
#include "support/NumberText.hpp"
#include "support/PlainJsonObject.hpp"

namespace quib {

namespace {

// The digit's value from 0 to 15, or -1 for any other character, which literalValue turns into
// badLiteral.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The pattern runs first because from_chars alone would also take forms such as "inf", "nan" or
// ".5". A number that fits the pattern but not a double, such as "1e999", fails in from_chars and
// gives none as well.
std::optional<double> readReal(std::string_view text) {
    static const std::regex realPattern("^-?[0-9]+(\\.[0-9]+)?([eE][-+]?[0-9]+)?$");
    if (!std::regex_match(text.begin(), text.end(), realPattern)) return std::nullopt;
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Actions read from a statement's rows by column position, the positions found once: a
// replay reads a whole log, and a row with its names per action would cost more than the
// action itself. A row that does not hold what an action needs is read by
// LoggedAction::fromRow, for its error.
class ActionColumns {
public:
    // Columns are matched by name, so their order in the statement does not matter and extra ones
    // are ignored. When a name occurs twice, the first column wins.
    explicit ActionColumns(const Statement& statement) {
        for (int i = 0; i < statement.columnCount(); ++i) names_.push_back(statement.columnName(i));
        for (std::size_t k = 0; k < wanted.size(); ++k) {
            for (std::size_t i = 0; i < names_.size(); ++i) {
                if (names_[i] == wanted[k]) {
                    at_[k] = static_cast<int>(i);
                    break;
                }
            }
        }
    }

    // The numbers passed to the readers are positions in `wanted`, not in the row, so the two
    // lists must change together. The first reader that returns false ends the chain.
    LoggedAction read(const Statement& statement) {
        statement.readValues(values_);
        LoggedAction action;
        const bool read = text(0, action.machine) && integer(1, action.seq) &&
                          integer(2, action.atWall) && integer(3, action.atCount) &&
                          text(4, action.kind) && optionalText(5, action.group) &&
                          text(6, action.table) && uuid(7, action.target) && text(8, action.op) &&
                          text(9, action.fields) && boolean(10, action.background) &&
                          optionalText(11, action.seen) && integer(12, action.version) &&
                          optionalBoolean(13, action.groupEnd) && optionalText(14, action.origin) &&
                          optionalText(15, action.saw);
        if (!read) return LoggedAction::fromRow(Row(names_, values_));
        return action;
    }

private:
    static constexpr std::array<std::string_view, 16> wanted = {
        "machine", "seq",    "atWall",     "atCount", "kind",    "grp",      "tbl",    "target",
        "op",      "fields", "background", "seen",    "version", "groupEnd", "origin", "saw"};

    const DatabaseValue* column(std::size_t k) const {
        return at_[k] < 0 ? nullptr : &values_[static_cast<std::size_t>(at_[k])];
    }
    // The mutable form lets text() move a string out of the row's values instead of copying it.
    DatabaseValue* column(std::size_t k) {
        return at_[k] < 0 ? nullptr : &values_[static_cast<std::size_t>(at_[k])];
    }
    bool text(std::size_t k, std::string& out) {
        DatabaseValue* v = column(k);
        auto* s = v ? std::get_if<std::string>(v) : nullptr;
        if (!s) return false;
        out = std::move(*s);
        return true;
    }
    // Missing or NULL both read as none.
    bool optionalText(std::size_t k, std::optional<std::string>& out) {
        const DatabaseValue* v = column(k);
        if (!v) return true;
        if (isNull(*v)) return true;
        out.emplace();
        return text(k, *out);
    }
    // Takes only a value stored as an integer; a missing column, a NULL, a real or a text makes it
    // return false.
    bool integer(std::size_t k, std::int64_t& out) const {
        const DatabaseValue* v = column(k);
        const auto* i = v ? std::get_if<std::int64_t>(v) : nullptr;
        if (!i) return false;
        out = *i;
        return true;
    }
    // Any integer but 0 counts as true.
    bool boolean(std::size_t k, bool& out) const {
        std::int64_t value = 0;
        if (!integer(k, value)) return false;
        out = value != 0;
        return true;
    }
    // A missing column or a NULL leaves `out` unset and still succeeds; a value that is no integer
    // fails the read.
    bool optionalBoolean(std::size_t k, std::optional<bool>& out) const {
        const DatabaseValue* v = column(k);
        if (!v || isNull(*v)) return true;
        bool value = false;
        if (!boolean(k, value)) return false;
        out = value;
        return true;
    }
    // An id may be stored as a blob or as text. Any other type, or a value that gives no id,
    // returns false.
    bool uuid(std::size_t k, Uuid& out) const {
        const DatabaseValue* v = column(k);
        if (!v) return false;
        std::optional<Uuid> id;
        if (const auto* b = std::get_if<Blob>(v)) id = Uuid::fromBlob(*b);
        if (const auto* s = std::get_if<std::string>(v)) id = Uuid::parse(*s);
        if (!id) return false;
        out = *id;
        return true;
    }

    std::vector<std::string> names_;
    // -1 marks a wanted column the statement does not have: the required readers then fail, the
    // optional ones read it as none.
    std::array<int, 16> at_ = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    std::vector<DatabaseValue> values_;
};

}  // namespace

// At least two characters are needed, so that a single quote is not taken for both the opening and
// the closing one; literalValue relies on this when it cuts two characters off.
bool ActionLog::isTextLiteral(std::string_view literal) {
    return literal.size() > 1 && literal.front() == '\'' && literal.back() == '\'';
}

// The literal's form picks the stored type: NULL, 'text', X'hex', then integer, then real.
// Integers are tried before reals because the real pattern also matches plain digits, so "5" would
// otherwise become a double. A text matching none of these throws badLiteral.
DatabaseValue ActionLog::literalValue(std::string_view literal) {
    if (literal == "NULL") return std::monostate{};
    if (isTextLiteral(literal)) {
        std::string_view inner = literal.substr(1, literal.size() - 2);
        // A doubled quote stands for one; a lone one is kept as it is. Most texts hold none,
        // and a replay reads millions of them, so the runs between quotes go in whole.
        std::string text;
        text.reserve(inner.size());
        for (std::size_t from = 0;;) {
            const std::size_t quote = inner.find('\'', from);
            if (quote == std::string_view::npos) {
                text.append(inner.substr(from));
                break;
            }
            // The run goes in with its quote, and a second quote right after it is stepped over.
            // For the inner text it''s, "it'" is appended, `from` moves from 3 to 4, and "s"
            // follows, giving it's.
            text.append(inner.substr(from, quote + 1 - from));
            from = quote + 1;
            if (from < inner.size() && inner[from] == '\'') ++from;
        }
        return text;
    }
    // Only a capital X opens a blob. X'0AFF' has the body 0AFF and gives the two bytes 10 and 255;
    // X'' has an empty body and gives an empty blob.
    if (literal.size() >= 3 && literal.starts_with("X'") && literal.back() == '\'') {
        std::string_view body = literal.substr(2, literal.size() - 3);
        if (body.size() % 2 != 0) throw ReplayError::badLiteral(std::string(literal));
        Blob bytes;
        bytes.reserve(body.size() / 2);
        for (std::size_t i = 0; i < body.size(); i += 2) {
            int high = hexDigit(body[i]);
            int low = hexDigit(body[i + 1]);
            if (high < 0 || low < 0) throw ReplayError::badLiteral(std::string(literal));
            bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
        }
        return bytes;
    }
    if (auto integer = parseWholeNumber(literal)) return *integer;
    if (auto real = readReal(literal)) return *real;
    throw ReplayError::badLiteral(std::string(literal));
}

std::map<std::string, DatabaseValue> ActionLog::decodeFields(std::string_view fields) {
    // The triggers write the plain form; a replay reads one per action, so that form is read
    // without the library. Anything else, a member that is no string among it, gets the
    // library's answer below.
    {
        // A repeated name keeps its last value, as the library does.
        std::map<std::string_view, std::string_view> texts;
        // Literals are decoded only after the whole object has been read and found to hold nothing
        // but strings. A value replaced by a later one of the same name is thus never decoded:
        // {"a":"1","a":"2"} gives a = 2.
        bool allTexts = true;
        const bool plain = readPlainJsonObject(fields, [&](const PlainJsonMember& member) {
            if (member.text) {
                texts.insert_or_assign(member.key, *member.text);
            } else {
                allTexts = false;
            }
        });
        if (plain && allTexts) {
            std::map<std::string, DatabaseValue> values;
            for (const auto& [name, text] : texts) {
                // `texts` is already sorted by name, so each new entry belongs at the end and the
                // hint spares the search.
                values.emplace_hint(values.end(), std::string(name), literalValue(text));
            }
            return values;
        }
    }
    Json parsed = parseJson(fields);
    if (!parsed.is_object() && !parsed.is_array()) {
        throw JsonParseError("a fields text must be a JSON object or array");
    }
    // An array is valid JSON of the wrong shape and gives badFields, whereas a bare number or
    // string was refused above with a JsonParseError.
    if (!parsed.is_object()) throw ReplayError::badFields(std::string(fields));
    // All members are checked before one is decoded, so a member that is no string is reported as
    // badFields even when an earlier literal is bad too.
    for (const auto& [name, member] : parsed.items()) {
        if (!member.is_string()) throw ReplayError::badFields(std::string(fields));
    }
    std::map<std::string, DatabaseValue> values;
    for (const auto& [name, member] : parsed.items()) {
        values.emplace(name, literalValue(member.get<std::string>()));
    }
    return values;
}

std::map<std::string, DatabaseValue> ActionLog::fieldValues(const LoggedAction& action) {
    return decodeFields(action.fields);
}

// Both filters are optional and combine with AND; with neither, the whole log is read. The
// placeholders are bound by position, so each condition must add its values in the order of its
// question marks: the table names, the target's bytes, then the machine.
std::vector<LoggedAction> ActionLog::actions(Database& db, std::optional<Uuid> target,
                                             std::optional<std::string> machine) {
    std::vector<std::string> conditions;
    std::vector<DatabaseValue> values;
    if (target) {
        // Only the logged tables' actions enter the log; naming them keeps the lookup on the
        // (tbl, target) index, where the target alone would scan the whole log.
        std::string tables;
        for (const LoggedTable table : allLoggedTables) {
            tables += tables.empty() ? "?" : ", ?";
            values.emplace_back(std::string(tableName(table)));
        }
        conditions.push_back("tbl IN (" + tables + ") AND target = ?");
        values.emplace_back(Blob(target->bytes().begin(), target->bytes().end()));
    }
    if (machine) {
        conditions.push_back("machine = ?");
        values.emplace_back(*machine);
    }
    std::string sql = "SELECT * FROM action";
    for (std::size_t i = 0; i < conditions.size(); ++i) {
        sql += (i == 0 ? " WHERE " : " AND ") + conditions[i];
    }
    // Actions with the same atWall are ordered by atCount, then by machine and seq, so that the
    // order does not depend on how the rows are stored. actionsBefore sorts the same way.
    sql += " ORDER BY atWall, atCount, machine, seq";
    // Row by row: a whole log held as rows and as actions at once would double its memory.
    std::vector<LoggedAction> result;
    Statement statement = db.prepare(sql);
    statement.bindAll(values);
    ActionColumns columns(statement);
    while (statement.step()) result.push_back(columns.read(statement));
    return result;
}

// The bound is strict: an action at exactly `atWall` is left out.
std::vector<LoggedAction> ActionLog::actionsBefore(Database& db, std::int64_t atWall) {
    std::vector<LoggedAction> result;
    Statement statement =
        db.prepare("SELECT * FROM action WHERE atWall < ? ORDER BY atWall, atCount, machine, seq");
    statement.bind(1, atWall);
    ActionColumns columns(statement);
    while (statement.step()) result.push_back(columns.read(statement));
    return result;
}

// The caller prepares and binds the statement, and its ORDER BY, if it has one, sets the order of
// the result.
std::vector<LoggedAction> ActionLog::readActions(Statement& statement) {
    std::vector<LoggedAction> result;
    eachAction(statement, [&](LoggedAction&& action) { result.push_back(std::move(action)); });
    return result;
}

// Hands over one action at a time, so a long log need not be held whole. Each arrives as an rvalue
// that `take` may move from.
void ActionLog::eachAction(Statement& statement, const std::function<void(LoggedAction&&)>& take) {
    ActionColumns columns(statement);
    while (statement.step()) take(columns.read(statement));
}

// The values must already be SQL literals, since nothing is quoted here: the title it's has to
// come in as 'it''s', quotes included, for decodeFields to read it back. An empty map gives {},
// and slashes are written as \/.
std::string encodeFieldsJSON(const std::map<std::string, std::string>& literals) {
    Json object = Json::object();
    for (const auto& [name, literal] : literals) object[name] = literal;
    return writeJson(object, {.pretty = false, .escapeSlashes = true});
}

}  // namespace quib

// Stored questions and their sides: the rows of log_confusion read back as questions.
#include <charconv>
#include <map>

#include "actionlog/ActionLog.hpp"
#include "actionlog/ActionSyncClocks.hpp"
#include "actionlog/SettleRecords.hpp"
#include "database/Database.hpp"
#include "database/Row.hpp"
#include "database/Statement.hpp"
#include "services/ConflictService.hpp"
#include "support/Json.hpp"
#include "support/PlainJsonObject.hpp"

namespace quib {

namespace {

// The sides text is an array of flat objects, and each side's values text one flat object.
constexpr int sidesDepth = 3;
constexpr int sideValuesDepth = 2;

// All four members a side needs are read through here, so a missing or non-text one stops the
// whole column with an error that names the member. An empty text passes; only absence or another
// type is refused.
std::string sidesMember(const Json& element, const char* name) {
    auto at = element.find(name);
    if (at == element.end() || !at->is_string()) {
        throw ColumnDecodeError("log_confusion", "sides",
                                std::string("a side without the text member \"") + name + "\"");
    }
    return at->get<std::string>();
}

// The raw "values" members; empty when the text is not one object of strings.
std::map<std::string, std::string> rawSideValues(const std::string& text) {
    std::map<std::string, std::string> raw;
    // The merge writes plain objects of plain texts: those read without the library.
    bool allTexts = true;
    // The callback stores each text as it is met, so raw can already be partly filled when the
    // reader gives up on the text.
    const bool plain = readPlainJsonObject(text, [&](const PlainJsonMember& member) {
        if (!member.text) {
            allTexts = false;
            return;
        }
        // A repeated key keeps its last value.
        raw.insert_or_assign(std::string(member.key), std::string(*member.text));
    });
    // Once the plain reader has accepted the text its answer is final: a single member that is not
    // a text empties the whole result, so a caller never sees half of a side's values.
    if (plain) return allTexts ? raw : std::map<std::string, std::string>{};
    // Members stored before the plain reader gave up must not mix with what the library parse
    // yields.
    raw.clear();
    try {
        Json parsed = parseJson(text, sideValuesDepth);
        if (!parsed.is_object()) return {};
        // The same all-or-nothing rule as in the plain path: one value of another type discards
        // the names already copied.
        for (const auto& [name, value] : parsed.items()) {
            if (!value.is_string()) return {};
            raw[name] = value.get<std::string>();
        }
    } catch (const JsonParseError&) {
        return {};
    }
    return raw;
}

// An action whose fields cannot be decoded is still listed, with no values; whatever decodeFields
// throws ends here, so one bad log row does not make the question unreadable.
ConflictValues decodedFieldsOrNone(const LoggedAction& action) {
    try {
        return ActionLog::decodeFields(action.fields);
    } catch (...) {
        return {};
    }
}

}  // namespace

// Index 0 gives "a", 25 gives "z", and from 26 on the text is "s" with the one-based position, so
// 26 gives "s27". The letter depends on position alone: readSides and readQuestion both derive it
// here, and the provisional side matches only while the order of the sides is kept.
std::string ConflictService::sideLetter(std::size_t index) {
    if (index < 26) return std::string(1, static_cast<char>('a' + index));
    return "s" + std::to_string(index + 1);
}

// A key that parses as a UUID is looked up by its id text, so another spelling of the same id
// finds the same name. A name in the map wins even for the memory machine; that key otherwise
// stands for itself, and any other unnamed key gets a placeholder.
std::string ConflictService::machineName(std::string_view key, const MachineNameMap& names) {
    const std::optional<Uuid> id = Uuid::parse(key);
    const std::string lookup = id ? id->text() : std::string(key);
    if (auto at = names.find(lookup); at != names.end()) return at->second;
    if (key == ActionLog::memoryMachine) return std::string(key);
    return MachineService::placeholder(key);
}

// Finds the action behind a "machine:seq" reference. A malformed reference and one that matches no
// row both give nullopt, so callers cannot tell the two apart. The exact machine key is tried
// first and other spellings only after it misses.
std::optional<LoggedAction> ConflictService::loggedAction(Database& db,
                                                          std::string_view reference) {
    // The last colon separates the parts, so a machine key may hold colons itself: "x:y:12" is
    // machine "x:y" with seq 12.
    const std::size_t colon = reference.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const std::string_view digits = reference.substr(colon + 1);
    std::int64_t seq = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), seq);
    // The number must fill the rest of the text: "12x" stops early and a value beyond 64 bits sets
    // the error. from_chars accepts a minus sign for a signed type, hence the separate test; the
    // empty check comes first because front() on an empty view is undefined.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() ||
        digits.front() == '-') {
        return std::nullopt;
    }
    const std::string machine(reference.substr(0, colon));
    {
        // The inner scope ends this statement before the spelling lookup uses the same database.
        Statement statement = db.prepare("SELECT * FROM action WHERE machine = ? AND seq = ?");
        statement.bind(1, machine).bind(2, seq);
        if (statement.step()) return LoggedAction::fromRow(statement.row());
    }
    // The key under another spelling, still through the primary key.
    const std::vector<std::string> spellings = ActionSync::keySpellings(db, machine);
    std::string marks;
    // One placeholder for each spelling, so three give "?, ?, ?". Only these marks enter the SQL
    // text; the spellings themselves are bound below.
    for (std::size_t i = 0; i < spellings.size(); ++i) marks += i == 0 ? "?" : ", ?";
    if (marks.empty()) return std::nullopt;
    // Several spellings may each have a row with this seq; the ordering makes the choice the same
    // on every call.
    Statement statement = db.prepare("SELECT * FROM action WHERE machine IN (" + marks +
                                     ") AND seq = ? ORDER BY machine LIMIT 1");
    int at = 1;
    for (const std::string& spelling : spellings) statement.bind(at++, spelling);
    // After the loop, at is one past the last spelling, which is the place of the seq mark: with
    // three spellings it is 4.
    statement.bind(at, seq);
    if (statement.step()) return LoggedAction::fromRow(statement.row());
    return std::nullopt;
}

// Damage to the structure throws ColumnDecodeError: text that does not parse, a value that is not
// an array, an element that is not an object, a missing member. Damage inside a side is tolerated:
// unreadable values are left out, and an action without a log row keeps only its reference.
std::vector<ConflictSide> ConflictService::readSides(Database& db, std::string_view sides,
                                                     std::string_view kind,
                                                     const MachineNameMap& names) {
    Json parsed;
    try {
        parsed = parseJson(sides, sidesDepth);
    } catch (const JsonParseError& error) {
        throw ColumnDecodeError("log_confusion", "sides", error.what());
    }
    if (!parsed.is_array()) throw ColumnDecodeError("log_confusion", "sides", "not an array");
    std::vector<ConflictSide> out;
    // A side's head is, as a rule, one of its actions: each reference is read once.
    std::map<std::string, std::optional<LoggedAction>, std::less<>> read;
    // The returned reference stays valid while later lookups add entries, because std::map does
    // not move its nodes. A reference that finds nothing is cached as well and is not queried
    // again.
    auto lookUp = [&](const std::string& reference) -> const std::optional<LoggedAction>& {
        auto at = read.find(reference);
        if (at == read.end()) at = read.emplace(reference, loggedAction(db, reference)).first;
        return at->second;
    };
    for (const Json& element : parsed) {
        if (!element.is_object()) {
            throw ColumnDecodeError("log_confusion", "sides", "a side that is not an object");
        }
        const std::string head = sidesMember(element, "head");
        const std::string machine = sidesMember(element, "machine");
        const std::string actions = sidesMember(element, "actions");
        const std::string valuesText = sidesMember(element, "values");

        ConflictSide side;
        // The side is not in the list yet, so the list's size is this side's own index.
        side.letter = sideLetter(out.size());
        side.head = head;
        side.machine = machine;
        side.machineName = machineName(machine, names);
        const std::map<std::string, std::string> raw = rawSideValues(valuesText);
        for (const auto& [name, literal] : raw) {
            try {
                side.values[name] = ActionLog::literalValue(literal);
            } catch (...) {
                // Only this value is unreadable; the others stay.
            }
        }
        std::size_t start = 0;
        // Splits at commas and skips empty pieces: "m:1,,m:2" gives two references. For an empty
        // text the loop runs once, finds no piece and ends.
        while (start <= actions.size()) {
            std::size_t comma = actions.find(',', start);
            if (comma == std::string::npos) comma = actions.size();
            if (comma > start) {
                const std::string reference = actions.substr(start, comma - start);
                ConflictAction action{reference};
                if (const std::optional<LoggedAction>& found = lookUp(reference)) {
                    action.at = found->at();
                    action.kind = found->kind;
                    action.op = found->op;
                    action.machine = found->machine;
                    action.machineName = machineName(found->machine, names);
                    action.table = found->table;
                    action.target = found->target;
                    action.values = decodedFieldsOrNone(*found);
                }
                side.actions.push_back(std::move(action));
            }
            start = comma + 1;
        }
        // The name is a second way to pick a side, besides its letter. The raw values are
        // consulted here rather than side.values, so a literal that could not be decoded above
        // still counts as present.
        if (kind == "archived") {
            side.name = raw.count("isArchived") ? "archive" : "time";
        } else if (kind == "overlap") {
            if (auto id = raw.find("id"); id != raw.end()) {
                if (std::optional<Uuid> entry = Settle::recordID(id->second)) {
                    side.name = entry->text();
                }
            }
        }
        // A head without a log row counts as not deleting.
        const std::optional<LoggedAction>& headAction = lookUp(head);
        side.deletes = headAction && headAction->op == "delete";
        out.push_back(std::move(side));
    }
    return out;
}

Conflict ConflictService::readQuestion(Database& db, const Row& row, const MachineNameMap& names) {
    Conflict conflict;
    conflict.id = row.uuid("id");
    conflict.kind = row.text("kind");
    conflict.table = row.text("tbl");
    conflict.record = row.uuid("record");
    conflict.unit = row.text("unit");
    conflict.sides = readSides(db, row.text("sides"), conflict.kind, names);
    if (std::optional<std::int64_t> index = row.optionalInteger("provisional")) {
        // An index outside the sides leaves provisional unset. With two sides, 1 gives "b" and 2
        // gives nothing.
        if (*index >= 0 && static_cast<std::size_t>(*index) < conflict.sides.size()) {
            conflict.provisional = sideLetter(static_cast<std::size_t>(*index));
        }
    }
    conflict.closedBy = row.optionalText("closedBy");
    return conflict;
}

std::vector<Conflict> ConflictService::readQuestions(Database& db, const MachineNameMap& names) {
    // A database without the table simply has no questions; the query below would fail on it.
    if (!db.tableExists("log_confusion")) return {};
    std::vector<Conflict> questions;
    // Questions of one record come out next to each other, and id settles the order between those
    // that share a unit.
    for (const Row& row : db.query("SELECT * FROM log_confusion ORDER BY tbl, record, unit, id")) {
        questions.push_back(readQuestion(db, row, names));
    }
    return questions;
}

}  // namespace quib

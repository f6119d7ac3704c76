/*
 * Reads a snapshot's head from either of its two carriers, the first action of a snapshot or the
 * stored row, into the same struct. The wire path is strict and answers none when a required field
 * does not read. The row path turns a wrongly shaped map into an empty one, but lets a JSON parse
 * error through to the caller. Both treat the folded names as optional, and coversAll then
 * compares two heads however they were read.
 */
#include "actionlog/CompactionHead.hpp"

#include "actionlog/ActionLog.hpp"
#include "actionlog/ReplayError.hpp"
#include "database/Database.hpp"
#include "database/Row.hpp"
#include "support/Utf8Check.hpp"

namespace quib::Compaction {

namespace {

// A text, or a blob holding UTF-8; none for anything else.
std::optional<std::string> headText(const DatabaseValue& value) {
    if (const auto* text = std::get_if<std::string>(&value)) return *text;
    if (const auto* blob = std::get_if<Blob>(&value)) {
        std::string text(blob->begin(), blob->end());
        if (isValidUtf8(text)) return text;
    }
    return std::nullopt;
}

// "{}" reads as an empty map; an empty text or one that is no machine → seq object does
// not read.
std::optional<std::map<std::string, std::int64_t>> headSeqMap(const std::string& text) {
    if (text.empty()) return std::nullopt;
    try {
        // No result from seen becomes an empty map, while an exception makes the text unreadable.
        // The two must stay apart, because fromWire refuses the whole head only for the second.
        return ActionSync::seen(text).value_or(ActionSync::SeenMap{});
    } catch (const JsonParseError&) {
        return std::nullopt;
    } catch (const ReplayError&) {
        return std::nullopt;
    }
}

// All or nothing: one value of the wrong type empties the whole map, so {"A":["x"],"B":3} gives no
// entry for A either. It reports no error, so a caller cannot tell a damaged text from an absent
// one.
std::map<std::string, std::vector<std::string>> headFolded(const std::optional<std::string>& text) {
    std::map<std::string, std::vector<std::string>> folded;
    if (!text) return folded;
    Json json;
    try {
        json = parseJson(*text);
    } catch (const JsonParseError&) {
        return folded;
    }
    if (!json.is_object()) return folded;
    for (const auto& [key, names] : json.items()) {
        if (!names.is_array()) return {};
        // Taking the slot before the loop keeps a key whose list is empty.
        std::vector<std::string>& list = folded[key];
        for (const Json& name : names) {
            if (!name.is_string()) return {};
            list.push_back(name.get<std::string>());
        }
    }
    return folded;
}

// NULL or empty gives an empty map, JSON of another shape too; text that is no JSON
// throws its parse error.
std::map<std::string, std::int64_t> storedSeqMap(const std::optional<std::string>& text) {
    if (!text || text->empty()) return {};
    try {
        return ActionSync::seen(text).value_or(ActionSync::SeenMap{});
    } catch (const ReplayError&) {
        return {};
    }
}

}  // namespace

std::optional<Head> Head::fromWire(const ActionSync::Wire& wire) {
    if (wire.kind != "snapshot.head") return std::nullopt;
    std::map<std::string, DatabaseValue> values;
    try {
        values = ActionLog::decodeFields(wire.fields);
    } catch (const JsonParseError&) {
        return std::nullopt;
    } catch (const ReplayError&) {
        return std::nullopt;
    }
    // The pointer leads into values and holds only while that map is alive and unchanged.
    auto value = [&values](const char* column) -> const DatabaseValue* {
        auto found = values.find(column);
        return found == values.end() ? nullptr : &found->second;
    };
    Head head;
    // The key comes from the action's machine, not from its fields.
    head.key = wire.machine;
    const DatabaseValue* cut = value("cut");
    // Only an integer counts as a cut; a real or a text refuses the head.
    if (cut == nullptr || !std::holds_alternative<std::int64_t>(*cut)) return std::nullopt;
    head.cut = std::get<std::int64_t>(*cut);
    std::optional<std::string> maker, covers, walls;
    if (const DatabaseValue* v = value("maker")) maker = headText(*v);
    if (const DatabaseValue* v = value("covers")) covers = headText(*v);
    if (const DatabaseValue* v = value("walls")) walls = headText(*v);
    if (!maker || !covers || !walls) return std::nullopt;
    head.maker = *maker;
    auto coverMap = headSeqMap(*covers);
    auto wallMap = headSeqMap(*walls);
    if (!coverMap || !wallMap) return std::nullopt;
    head.covers = std::move(*coverMap);
    head.walls = std::move(*wallMap);
    // Folded may be missing or malformed without costing the head; the map then stays empty.
    if (const DatabaseValue* v = value("folded")) head.folded = headFolded(headText(*v));
    return head;
}

bool Head::coversAll(const Head& other) const {
    for (const auto& [machine, seq] : other.covers) {
        // An entry of 0 or less asks for nothing, so a machine missing here satisfies it. With
        // {A:7} here, {A:5, B:0} is covered and {A:8} is not. Machines that only this head names
        // play no part, nor do cut and walls.
        if (seq <= 0) continue;
        auto mine = covers.find(machine);
        if (mine == covers.end() || mine->second < seq) return false;
    }
    return true;
}

std::optional<Head> latestHead(Database& db) {
    std::optional<Row> row = db.queryRow("SELECT * FROM snapshot_head ORDER BY cut DESC LIMIT 1");
    if (!row) return std::nullopt;
    Head head;
    head.key = row->uuid("id").text();
    head.cut = row->integer("cut");
    head.maker = row->text("maker");
    head.covers = storedSeqMap(row->optionalText("covers"));
    head.walls = storedSeqMap(row->optionalText("walls"));
    if (row->has("folded")) {
        const DatabaseValue& folded = row->value("folded");
        // Only a text is read here, whereas fromWire also takes a blob of UTF-8.
        if (const auto* text = std::get_if<std::string>(&folded)) head.folded = headFolded(*text);
    }
    return head;
}

}  // namespace quib::Compaction

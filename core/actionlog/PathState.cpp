#include "actionlog/PathState.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string_view>
#include <utility>
#include <variant>

#include "database/Database.hpp"
#include "model/JsonDecodeError.hpp"
#include "support/Json.hpp"

namespace quib {
namespace {

// Column values of another storage class than the schema's are never written by
// the sync; they read as absent rather than failing the caller's read.
std::optional<std::string> textColumn(const Row& row, std::string_view column) {
    if (!row.has(column)) return std::nullopt;
    if (const auto* text = std::get_if<std::string>(&row.value(column))) return *text;
    return std::nullopt;
}

std::optional<Instant> instantColumn(const Row& row, std::string_view column) {
    auto text = textColumn(row, column);
    if (!text) return std::nullopt;
    return parseStoredInstant(*text);
}

std::optional<bool> boolColumn(const Row& row, std::string_view column) {
    if (!row.has(column)) return std::nullopt;
    if (const auto* value = std::get_if<std::int64_t>(&row.value(column))) return *value != 0;
    return std::nullopt;
}

std::optional<Blob> blobColumn(const Row& row, std::string_view column) {
    if (!row.has(column)) return std::nullopt;
    if (const auto* bytes = std::get_if<Blob>(&row.value(column))) return *bytes;
    return std::nullopt;
}

std::optional<Json> jsonColumn(const Row& row, std::string_view column) {
    auto text = textColumn(row, column);
    if (!text) return std::nullopt;
    try {
        return parseJson(*text);
    } catch (const JsonParseError&) {
        return std::nullopt;
    }
}

// A whole number from JSON: an integer, or a real without a fraction that fits.
std::optional<std::int64_t> wholeNumber(const Json& value) {
    if (value.is_number_integer()) {
        if (value.is_number_unsigned() &&
            value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
            return std::nullopt;
        }
        return value.get<std::int64_t>();
    }
    if (value.is_number_float()) {
        double real = value.get<double>();
        if (std::isfinite(real) && std::trunc(real) == real && real >= -9.2e18 && real <= 9.2e18) {
            return static_cast<std::int64_t>(real);
        }
    }
    return std::nullopt;
}

// Every member must decode, or the whole collection reads as empty.
std::vector<std::string> decodeStrings(const std::optional<Json>& json) {
    if (!json || !json->is_array()) return {};
    std::vector<std::string> list;
    for (const Json& item : *json) {
        if (!item.is_string()) return {};
        list.push_back(item.get<std::string>());
    }
    return list;
}

// Seconds since 1970, fractions kept to the millisecond the rest of the system holds.
std::optional<Instant> instantFromUnixSeconds(const Json& value) {
    if (!value.is_number()) return std::nullopt;
    double seconds = value.get<double>();
    // Years 1 to 9999: anything outside is no time a pass wrote.
    if (!std::isfinite(seconds) || seconds < -62135596800.0 || seconds > 253402300799.0) {
        return std::nullopt;
    }
    return Instant(Milliseconds(std::llround(seconds * 1000.0)));
}

// A JSON object of values, each read by `decodeOne`; one value that does not read makes the
// whole map unreadable, so it reads as empty.
template <class Value, class Decode>
std::map<std::string, Value> decodeMap(const std::optional<Json>& json, Decode decodeOne) {
    if (!json || !json->is_object()) return {};
    std::map<std::string, Value> map;
    for (const auto& [key, value] : json->items()) {
        std::optional<Value> decoded = decodeOne(value);
        if (!decoded) return {};
        map.emplace(key, std::move(*decoded));
    }
    return map;
}

std::map<std::string, Instant> decodeDates(const std::optional<Json>& json) {
    return decodeMap<Instant>(json, instantFromUnixSeconds);
}

std::optional<PathState::Behind> decodeBehind(const Json& json) {
    if (!json.is_object()) return std::nullopt;
    auto from = json.find("from");
    auto path = json.find("path");
    if (from == json.end() || path == json.end()) return std::nullopt;
    PathState::Behind behind;
    auto fromValue = wholeNumber(*from);
    auto pathValue = wholeNumber(*path);
    if (!fromValue || !pathValue) return std::nullopt;
    behind.from = *fromValue;
    behind.path = *pathValue;
    if (auto lost = json.find("lost"); lost != json.end() && !lost->is_null()) {
        auto lostValue = wholeNumber(*lost);
        if (!lostValue) return std::nullopt;
        behind.lost = *lostValue;
    }
    return behind;
}

std::map<std::string, PathState::Behind> decodeBehindMap(const std::optional<Json>& json) {
    return decodeMap<PathState::Behind>(json, decodeBehind);
}

std::optional<PathState::Stamp> decodeStamp(const Json& json) {
    if (!json.is_object()) return std::nullopt;
    PathState::Stamp stamp;
    if (auto size = json.find("size"); size != json.end() && !size->is_null()) {
        auto sizeValue = wholeNumber(*size);
        if (!sizeValue) return std::nullopt;
        stamp.size = *sizeValue;
    }
    if (auto modified = json.find("modified"); modified != json.end() && !modified->is_null()) {
        if (!modified->is_number()) return std::nullopt;
        stamp.modified = modified->get<double>();
    }
    return stamp;
}

std::map<std::string, PathState::Stamp> decodeOwnChecked(const std::optional<Json>& json);

// The stamps as this file writes them: compact, ids in ascending byte order, each an object
// of an optional "modified" and an optional integer "size", ids of printable ASCII with "/"
// escaped and no other escape. A pass reads and writes a stamp per own batch, thousands after
// years, so that form is read straight; anything else goes to the JSON reader, which reads
// the same form to the same map. None when the text is not in that form.
// The bytes an id holds as they stand in that form: printable ASCII but the quote and the
// backslash.
constexpr std::array<bool, 256> plainIdBytes = [] {
    std::array<bool, 256> table{};
    for (int c = 0x20; c <= 0x7e; ++c) table[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
    return table;
}();

std::optional<std::map<std::string, PathState::Stamp>> stampsInOwnForm(std::string_view text) {
    std::map<std::string, PathState::Stamp> stamps;
    std::size_t at = 0;
    const auto take = [&](std::string_view expected) {
        if (text.substr(at, expected.size()) != expected) return false;
        at += expected.size();
        return true;
    };
    // A JSON number's whole text, its grammar checked: from_chars alone accepts more.
    const auto number = [&](bool integral) -> std::optional<std::string_view> {
        const std::size_t start = at;
        if (at < text.size() && text[at] == '-') ++at;
        const std::size_t digits = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
        if (at == digits || (text[digits] == '0' && at - digits > 1)) return std::nullopt;
        if (!integral && at < text.size() && text[at] == '.') {
            const std::size_t fraction = ++at;
            while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
            if (at == fraction) return std::nullopt;
        }
        if (!integral && at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
            ++at;
            if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
            const std::size_t exponent = at;
            while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
            if (at == exponent) return std::nullopt;
        }
        return text.substr(start, at - start);
    };
    if (!take("{")) return std::nullopt;
    if (take("}")) return at == text.size() ? std::optional(std::move(stamps)) : std::nullopt;
    std::string id;
    do {
        if (!take("\"")) return std::nullopt;
        id.clear();
        while (true) {
            // A run of plain characters goes in at once.
            std::size_t run = at;
            while (run < text.size() && plainIdBytes[static_cast<unsigned char>(text[run])]) ++run;
            id.append(text, at, run - at);
            at = run;
            if (at >= text.size()) return std::nullopt;
            const char c = text[at++];
            if (c == '"') break;
            if (c != '\\') return std::nullopt;
            if (!take("/")) return std::nullopt;
            id += '/';
        }
        if (!stamps.empty() && !(stamps.rbegin()->first < id)) return std::nullopt;
        PathState::Stamp stamp;
        if (!take(":{")) return std::nullopt;
        if (take("\"modified\":")) {
            const auto digits = number(false);
            double value = 0;
            if (!digits ||
                std::from_chars(digits->data(), digits->data() + digits->size(), value).ec !=
                    std::errc{}) {
                return std::nullopt;
            }
            stamp.modified = value;
            if (take(",") && text.substr(at, 7) != "\"size\":") return std::nullopt;
        }
        if (take("\"size\":")) {
            const auto digits = number(true);
            std::int64_t value = 0;
            if (!digits ||
                std::from_chars(digits->data(), digits->data() + digits->size(), value).ec !=
                    std::errc{}) {
                return std::nullopt;
            }
            stamp.size = value;
        }
        if (!take("}")) return std::nullopt;
        stamps.emplace_hint(stamps.end(), id, stamp);
    } while (take(","));
    if (!take("}") || at != text.size()) return std::nullopt;
    return stamps;
}

// The same stamps, times compared by their bits: a zero's sign shows in the text.
bool sameStamps(const std::map<std::string, PathState::Stamp>& a,
                const std::map<std::string, PathState::Stamp>& b) {
    if (a.size() != b.size()) return false;
    for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y) {
        if (x->first != y->first || x->second.size != y->second.size) return false;
        const std::optional<double>& p = x->second.modified;
        const std::optional<double>& q = y->second.modified;
        if (p.has_value() != q.has_value()) return false;
        if (p && std::memcmp(&*p, &*q, sizeof(double)) != 0) return false;
    }
    return true;
}

// The stamps last read or written and their text: a pass reads the row, writes its checks
// and then its whole state, most often with the same stamps, thousands of them after years.
// Any text that reads back as the stamps will do, so the row's own text stands for the
// stamps it was read as.
struct WrittenStamps {
    std::map<std::string, PathState::Stamp> stamps;
    std::string text;
};

WrittenStamps& writtenStamps() {
    thread_local WrittenStamps written;
    return written;
}

std::string stampsTextOf(const std::map<std::string, PathState::Stamp>& stamps);

// The text stays until the next read or write of stamps on this thread.
const std::string& stampsText(const std::map<std::string, PathState::Stamp>& stamps) {
    WrittenStamps& written = writtenStamps();
    if (!written.text.empty() && sameStamps(written.stamps, stamps)) return written.text;
    written.text = stampsTextOf(stamps);
    written.stamps = stamps;
    return written.text;
}

// The stored form of the stamps (encodeJson's, byte for byte: ids sorted, "/" as "\/", a
// time JSON cannot carry left out), written straight: the tree cost several times as much.
std::string stampsTextOf(const std::map<std::string, PathState::Stamp>& stamps) {
    std::string out;
    out.reserve(stamps.size() * 140 + 2);
    out += '{';
    bool first = true;
    for (const auto& [id, stamp] : stamps) {
        if (!first) out += ',';
        first = false;
        appendJsonString(out, id, {.slashes = true});
        out += ":{";
        const bool modified = stamp.modified && std::isfinite(*stamp.modified);
        if (modified) {
            out += "\"modified\":";
            appendJsonReal(out, *stamp.modified);
        }
        if (stamp.size) {
            if (modified) out += ',';
            out += "\"size\":";
            std::array<char, 24> digits{};
            const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), *stamp.size);
            out.append(digits.data(), end.ptr);
        }
        out += '}';
    }
    out += '}';
    return out;
}

// Current rows hold a map from file id to stamp; older rows hold only the list
// of ids, which reads as ids with nothing known about them.
std::map<std::string, PathState::Stamp> decodeOwnChecked(const Row& row) {
    if (auto text = textColumn(row, "ownChecked")) {
        if (auto stamps = stampsInOwnForm(*text)) {
            WrittenStamps& read = writtenStamps();
            read.stamps = *stamps;
            read.text = std::move(*text);
            return std::move(*stamps);
        }
    }
    return decodeOwnChecked(jsonColumn(row, "ownChecked"));
}

std::map<std::string, PathState::Stamp> decodeOwnChecked(const std::optional<Json>& json) {
    if (!json) return {};
    if (json->is_object()) return decodeMap<PathState::Stamp>(json, decodeStamp);
    std::map<std::string, PathState::Stamp> map;
    if (!json->is_array()) return map;
    for (const std::string& id : decodeStrings(json)) map.emplace(id, PathState::Stamp{});
    return map;
}

// One undecodable item empties the list: a pass rewrites it whole.
std::vector<Skipped> decodeSkipped(const std::optional<Json>& json) {
    if (!json || !json->is_array()) return {};
    std::vector<Skipped> list;
    try {
        for (const Json& item : *json) list.push_back(Skipped::fromJson(item));
    } catch (const JsonDecodeError&) {
        return {};
    } catch (const Json::exception&) {
        return {};
    }
    return list;
}

std::optional<PathNote> decodePathNote(const Row& row) {
    auto text = textColumn(row, "pathNote");
    if (!text) return std::nullopt;
    try {
        return PathNote::decode(*text);
    } catch (const JsonParseError&) {
        return std::nullopt;
    } catch (const JsonDecodeError&) {
        return std::nullopt;
    } catch (const Json::exception&) {
        return std::nullopt;
    }
}

// One column of row 1; none when the table or the row is missing.
std::optional<Row> stateColumn(Database& db, std::string_view column) {
    if (!db.tableExists("path_state")) return std::nullopt;
    return db.queryRow("SELECT " + std::string(column) + " FROM path_state WHERE id = 1");
}

std::optional<Json> stateJsonColumn(Database& db, std::string_view column) {
    auto row = stateColumn(db, column);
    if (!row) return std::nullopt;
    return jsonColumn(*row, column);
}

// The stored form of every JSON column: compact, keys sorted, "/" as "\/".
std::string encodeJson(const Json& json) {
    return writeJson(json, {.pretty = false, .escapeSlashes = true});
}

DatabaseValue textValue(const std::optional<std::string>& text) {
    if (!text) return std::monostate{};
    return *text;
}

DatabaseValue instantValue(const std::optional<Instant>& instant) {
    if (!instant) return std::monostate{};
    return storedInstantText(*instant);
}

// Times in the two date maps are seconds since 1970, fractions kept.
Json datesJson(const std::map<std::string, Instant>& dates) {
    Json json = Json::object();
    for (const auto& [id, at] : dates) json[id] = fractionalUnixSeconds(at);
    return json;
}

// A file's time comes from the file system and may be anything a double holds; one that
// JSON cannot carry is left out rather than losing the whole column.
std::optional<double> finiteOnly(const std::optional<double>& value) {
    if (value && !std::isfinite(*value)) return std::nullopt;
    return value;
}

Json skippedJson(const std::vector<Skipped>& skipped) {
    Json json = Json::array();
    for (Skipped item : skipped) {
        item.modified = finiteOnly(item.modified);
        json.push_back(item.toJson());
    }
    return json;
}

Json behindJson(const std::map<std::string, PathState::Behind>& behind) {
    Json json = Json::object();
    for (const auto& [key, entry] : behind) {
        Json member = {{"from", entry.from}, {"path", entry.path}};
        if (entry.lost) member["lost"] = *entry.lost;
        json[key] = std::move(member);
    }
    return json;
}

Json stringsJson(const std::vector<std::string>& strings) {
    Json json = Json::array();
    for (const std::string& text : strings) json.push_back(text);
    return json;
}

// NULL stands for empty in the two columns that hold only trouble.
DatabaseValue nullWhenEmpty(bool empty, const Json& json) {
    if (empty) return std::monostate{};
    return encodeJson(json);
}

std::optional<std::string> notePart(const std::optional<PathNote>& note) {
    if (!note) return std::nullopt;
    PathNote finite = *note;
    finite.retryAfter = finiteOnly(finite.retryAfter);
    finite.relisted = finiteOnly(finite.relisted);
    finite.asOf = finiteOnly(finite.asOf);
    return finite.encoded();
}

void ensureStateRow(Database& db, bool ensureRow) {
    if (ensureRow) db.execute("INSERT OR IGNORE INTO path_state(id) VALUES (1)");
}

bool hasColumn(const std::vector<std::string>& columns, std::string_view column) {
    return std::find(columns.begin(), columns.end(), column) != columns.end();
}

// The mark's new value given the stamps about to be written (its one parameter): a fresh
// mark when they differ from the row's, the old one otherwise.
constexpr std::string_view ownCheckedMarkSet =
    "ownCheckedMark = CASE WHEN ownCheckedMark IS NULL OR ownChecked IS NOT ? THEN "
    "lower(hex(randomblob(16))) ELSE ownCheckedMark END";

// Before the stamps are written over: the row itself tells whether they change, so no step
// of a pass that touches them can forget to say so. The mark is random rather than counted,
// so that a row deleted and made again never repeats one.
void markOwnChecked(Database& db, const std::vector<std::string>& columns,
                    const std::string& stamps) {
    if (!hasColumn(columns, "ownCheckedMark")) return;
    // Only a row whose mark changes is written: the stamps make it long, and a write of any
    // of its columns copies them again.
    Statement mark = db.prepare(
        "UPDATE path_state SET ownCheckedMark = lower(hex(randomblob(16))) WHERE id = 1 AND "
        "(ownCheckedMark IS NULL OR ownChecked IS NOT ?)");
    mark.bindInPlace(1, stamps);
    mark.run();
}

}  // namespace

PathState PathState::read(Database& db) {
    PathState state;
    if (!db.tableExists("path_state")) return state;
    std::optional<Row> found = db.queryRow("SELECT * FROM path_state WHERE id = 1");
    if (!found) return state;
    const Row& row = *found;
    state.pathId = textColumn(row, "pathId");
    state.pathFrom = decodeStrings(jsonColumn(row, "pathFrom"));
    state.lastRunAt = instantColumn(row, "lastRunAt");
    state.lastReceiveAt = instantColumn(row, "lastReceiveAt");
    state.lastSendAt = instantColumn(row, "lastSendAt");
    state.lastFoldAt = instantColumn(row, "lastFoldAt");
    state.lastError = textColumn(row, "lastError");
    state.skipped = decodeSkipped(jsonColumn(row, "skipped"));
    state.unreadableSince = decodeDates(jsonColumn(row, "unreadableSince"));
    state.ownChecked = decodeOwnChecked(row);
    state.ownCheckedMark = textColumn(row, "ownCheckedMark");
    state.needsBackup = boolColumn(row, "needsBackup");
    state.snapshotSentAt = instantColumn(row, "snapshotSentAt");
    state.snapshotSentKey = textColumn(row, "snapshotSentKey");
    state.behind = decodeBehindMap(jsonColumn(row, "behind"));
    state.emptySeenAt = instantColumn(row, "emptySeenAt");
    state.backedUpFor = textColumn(row, "backedUpFor");
    state.joinBackedUpFor = textColumn(row, "joinBackedUpFor");
    state.refusedSnapshot = textColumn(row, "refusedSnapshot");
    state.refusedSince = instantColumn(row, "refusedSince");
    state.unverified = decodeDates(jsonColumn(row, "unverified"));
    state.probed = textColumn(row, "probed");
    state.token = blobColumn(row, "token");
    state.pathIndex = textColumn(row, "pathIndex");
    state.pathNote = decodePathNote(row);
    return state;
}

std::optional<std::string> PathState::readPathId(Database& db) {
    auto row = stateColumn(db, "pathId");
    if (!row) return std::nullopt;
    return textColumn(*row, "pathId");
}

std::map<std::string, PathState::Behind> PathState::readBehind(Database& db) {
    return decodeBehindMap(stateJsonColumn(db, "behind"));
}

std::map<std::string, Instant> PathState::readUnverified(Database& db) {
    return decodeDates(stateJsonColumn(db, "unverified"));
}

std::map<std::string, PathState::Stamp> PathState::readOwnChecked(Database& db) {
    const auto row = stateColumn(db, "ownChecked");
    if (!row) return {};
    return decodeOwnChecked(*row);
}

bool PathState::unreadableTooLong(std::string_view fileId, Instant now) const {
    auto since = unverified.find(std::string(fileId));
    if (since == unverified.end() || now - since->second < std::chrono::seconds(3600)) {
        return false;
    }
    for (const Skipped& item : skipped) {
        if (item.id() != fileId) continue;
        return item.why == Skipped::Why::partial && !item.isClaim && item.size &&
               item.claimLength && *item.size < *item.claimLength;
    }
    return false;
}

std::optional<std::string> PathState::forget(Database& db) {
    std::optional<std::string> former = readPathId(db);
    // What this Mac was found behind on is a fact of its own log, not of the path: the other
    // Macs keep the versions it sent first, so the marks stay for the rejoin to settle, and
    // the next path gets none of those numbers from it before then.
    PathState marks;
    marks.behind = readBehind(db);
    marks.unverified = readUnverified(db);
    db.execute("DELETE FROM log_join");
    if (db.tableExists("path_state")) {
        db.execute("DELETE FROM path_state");
        if (!marks.behind.empty() || !marks.unverified.empty()) writePathChecks(db, true, marks);
    }
    if (db.tableExists("path_index")) db.execute("DELETE FROM path_index");
    return former;
}

void writePathState(Database& db, const PathState& state, bool ensureRow) {
    ensureStateRow(db, ensureRow);
    const std::vector<std::string> columns = db.columnNames("path_state");
    // One statement for the whole row: the row carries the stamps and the folder's answers,
    // long texts that SQLite copies again at every UPDATE of any of its columns.
    std::string sql = "UPDATE path_state SET ";
    std::vector<DatabaseValue> values;
    if (hasColumn(columns, "pathNote")) {
        sql += "pathNote = ?, ";
        values.push_back(textValue(notePart(state.pathNote)));
    }
    // The stamps' text is long: SQLite reads it where it stands, at each place it is bound.
    const std::string& stamps = stampsText(state.ownChecked);
    std::vector<int> stampPlaces;
    if (hasColumn(columns, "ownCheckedMark")) {
        // Against the stamps the row holds before this write.
        sql.append(ownCheckedMarkSet).append(", ");
        values.emplace_back(std::monostate{});
        stampPlaces.push_back(int(values.size()));
    }
    sql +=
        "pathId = ?, pathFrom = ?, lastRunAt = ?, lastReceiveAt = ?, "
        "lastSendAt = ?, lastFoldAt = ?,\n    lastError = ?, skipped = ?, unreadableSince = ?, "
        "ownChecked = ?, needsBackup = ?, snapshotSentAt = ?,\n    snapshotSentKey = ?, behind = "
        "?, emptySeenAt = ?, backedUpFor = ?, joinBackedUpFor = ?, refusedSnapshot = ?,\n    "
        "refusedSince = ?, unverified = ?, probed = ? WHERE id = 1";
    for (DatabaseValue& value : std::vector<DatabaseValue>{
             textValue(state.pathId),
             encodeJson(stringsJson(state.pathFrom)),
             instantValue(state.lastRunAt),
             instantValue(state.lastReceiveAt),
             instantValue(state.lastSendAt),
             instantValue(state.lastFoldAt),
             textValue(state.lastError),
             encodeJson(skippedJson(state.skipped)),
             encodeJson(datesJson(state.unreadableSince)),
             std::monostate{},
             state.needsBackup ? DatabaseValue(std::int64_t{*state.needsBackup ? 1 : 0})
                               : DatabaseValue(std::monostate{}),
             instantValue(state.snapshotSentAt),
             textValue(state.snapshotSentKey),
             nullWhenEmpty(state.behind.empty(), behindJson(state.behind)),
             instantValue(state.emptySeenAt),
             textValue(state.backedUpFor),
             textValue(state.joinBackedUpFor),
             textValue(state.refusedSnapshot),
             instantValue(state.refusedSince),
             nullWhenEmpty(state.unverified.empty(), datesJson(state.unverified)),
             textValue(state.probed)}) {
        values.push_back(std::move(value));
    }
    // The stamps follow the row's nine columns from pathId to unreadableSince.
    stampPlaces.push_back(int(values.size()) - 11);
    Statement update = db.prepare(sql);
    update.bindAll(values);
    for (const int place : stampPlaces) update.bindInPlace(place, stamps);
    update.run();
}

void writePathChecks(Database& db, bool ensureRow, const PathState& state) {
    ensureStateRow(db, ensureRow);
    const std::string& stamps = stampsText(state.ownChecked);
    markOwnChecked(db, db.columnNames("path_state"), stamps);
    Statement update = db.prepare(
        "UPDATE path_state SET behind = ?, unverified = ?, ownChecked = ?, skipped = ? WHERE id "
        "= 1");
    update.bind(1, nullWhenEmpty(state.behind.empty(), behindJson(state.behind)));
    update.bind(2, nullWhenEmpty(state.unverified.empty(), datesJson(state.unverified)));
    update.bindInPlace(3, stamps);
    update.bind(4, encodeJson(skippedJson(state.skipped)));
    update.run();
}

void writePathId(Database& db, const std::optional<std::string>& pathId) {
    // Most passes find the id already there; the row is long, so it is left as it stands.
    db.execute("UPDATE path_state SET pathId = ? WHERE id = 1 AND pathId IS NOT ?",
               {textValue(pathId), textValue(pathId)});
}

bool PathState::joined(Database& db) {
    if (!db.tableExists("log_join")) return false;
    return db.scalarInteger("SELECT EXISTS(SELECT 1 FROM log_join)") == 1;
}

}  // namespace quib

#include "actionlog/ActionSyncClocks.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <functional>
#include <unordered_map>

#include "actionlog/ActionLog.hpp"
#include "actionlog/ActionSync.hpp"
#include "actionlog/ActionSyncWire.hpp"
#include "actionlog/ReplayError.hpp"
#include "database/Database.hpp"
#include "database/MachineChain.hpp"
#include "support/Json.hpp"
#include "support/PlainJsonObject.hpp"

namespace quib::ActionSync {

namespace {

std::string withAsciiCase(std::string_view text, bool upper) {
    std::string out(text);
    for (char& c : out) {
        if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// A seen text that does not read is no clock at all.
SeenPairs readableSeen(std::string_view text) {
    try {
        std::optional<SeenMap> map = seen(std::string(text));
        if (map) return seenPairs(*map);
    } catch (const JsonParseError&) {
    } catch (const ReplayError&) {
    }
    return {};
}

// Lets the maps below be searched with a view of the cursor's bytes.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept {
        return std::hash<std::string_view>{}(text);
    }
};

}  // namespace

std::vector<std::string> keySpellings(Database& db, std::string_view key) {
    std::set<std::string> forms{std::string(key), withAsciiCase(key, true),
                                withAsciiCase(key, false)};
    Statement held = db.prepare("SELECT machine FROM log_seen WHERE UPPER(machine) = UPPER(?)");
    held.bind(1, key);
    while (held.step()) {
        if (auto text = held.bytes(0)) forms.emplace(*text);
    }
    return {forms.begin(), forms.end()};
}

Settle::Clocks clocksSince(Database& db, std::int64_t wall) {
    // A machine's actions repeat its key and, between two receives, its seen text: each
    // distinct text is canonicalised or parsed once, and a row that repeats its machine's
    // previous seen text is matched by a comparison, not a look-up.
    static const SeenPairs noSeen;
    struct MachineSeen {
        std::string canonical;
        std::string lastText;
        const SeenPairs* lastPairs = &noSeen;
    };
    std::unordered_map<std::string, MachineSeen, TextHash, std::equal_to<>> machines;
    std::unordered_map<std::string, SeenPairs, TextHash, std::equal_to<>> parsed;
    struct Read {
        std::size_t idEnd;  // in `ids`, where the next id begins
        const std::string* machine;
        std::int64_t seq;
        const SeenPairs* seen;
    };
    std::string ids;  // every stamp's id, one after another
    std::vector<Read> reads;
    Statement cursor = db.prepare(
        "SELECT machine, seq, seen FROM action WHERE atWall >= ? ORDER BY atWall, atCount, "
        "machine, seq");
    cursor.bind(1, wall);
    std::string_view previousKey;
    MachineSeen* previous = nullptr;
    while (cursor.step()) {
        const std::string_view machine = cursor.bytes(0).value_or(std::string_view{});
        // Read in place: a million rows would each build a value only to take its integer.
        if (sqlite3_column_type(cursor.handle(), 1) != SQLITE_INTEGER) {
            throw DatabaseError("an action's seq is not an integer", SQLITE_MISMATCH);
        }
        const std::int64_t seqValue = sqlite3_column_int64(cursor.handle(), 1);
        const std::int64_t* seq = &seqValue;
        if (previous == nullptr || machine != previousKey) {
            auto known = machines.find(machine);
            if (known == machines.end()) {
                known = machines
                            .emplace(std::string(machine), MachineSeen{canonicalMachineKey(machine),
                                                                       std::string(), &noSeen})
                            .first;
            }
            previousKey = known->first;
            previous = &known->second;
        }
        const SeenPairs* seenOfRow = &noSeen;
        if (auto text = cursor.bytes(2); text && !text->empty()) {
            if (*text != previous->lastText) {
                auto at = parsed.find(*text);
                if (at == parsed.end()) {
                    at = parsed.emplace(std::string(*text), readableSeen(*text)).first;
                }
                previous->lastText.assign(*text);
                previous->lastPairs = &at->second;
            }
            seenOfRow = previous->lastPairs;
        }
        ids += machine;
        ids += ':';
        char digits[24];
        auto written = std::to_chars(digits, digits + sizeof digits, *seq);
        ids.append(digits, written.ptr);
        reads.push_back(Read{ids.size(), &previous->canonical, *seq, seenOfRow});
    }
    std::vector<Settle::Clocks::StampView> views;
    views.reserve(reads.size());
    std::size_t idStart = 0;
    for (const Read& read : reads) {
        views.push_back(
            Settle::Clocks::StampView{std::string_view(ids).substr(idStart, read.idEnd - idStart),
                                      *read.machine, read.seq, *read.seen});
        idStart = read.idEnd;
    }
    return Settle::Clocks::build(std::span<const Settle::Clocks::StampView>(views));
}

Settle::Clocks clocksCovering(Database& db, const std::vector<LoggedAction>& actions) {
    if (actions.empty()) return Settle::Clocks::build(std::vector<Settle::Clocks::Stamp>{});
    std::int64_t wall = actions.front().atWall;
    for (const LoggedAction& action : actions) wall = std::min(wall, action.atWall);
    return clocksSince(db, wall);
}

std::shared_ptr<const Settle::Clocks> cachedClocks(Database& db,
                                                   const std::vector<LoggedAction>& actions,
                                                   ClockCache& cache) {
    if (actions.empty()) return std::make_shared<const Settle::Clocks>();
    std::int64_t earliest = actions.front().atWall;
    for (const LoggedAction& action : actions) earliest = std::min(earliest, action.atWall);
    if (cache.clocks && cache.wall && *cache.wall <= earliest) return cache.clocks;
    auto clocks = std::make_shared<const Settle::Clocks>(clocksSince(db, earliest));
    cache.wall = earliest;
    cache.clocks = clocks;
    return clocks;
}

bool canRead(Database& db, const Wire& wire, ColumnCache& columns) {
    if (wire.version > formatVersion) return false;
    if (!loggedTableNamed(wire.table)) return false;
    if (wire.op != "insert" && wire.op != "update" && wire.op != "delete") return false;
    auto knownColumns = [&]() -> const std::set<std::string>& {
        auto known = columns.find(wire.table);
        if (known == columns.end()) {
            std::vector<std::string> names = db.columnNames(wire.table);
            known = columns.emplace(wire.table, std::set<std::string>(names.begin(), names.end()))
                        .first;
        }
        return known->second;
    };
    // The plain form the triggers write is read in place, as decoding it would read it:
    // each member's literal must read and name a column. A repeated name, whose earlier
    // values decoding passes over, and every other form are decoded in full.
    std::vector<std::pair<std::string_view, std::string_view>> members;
    members.reserve(24);
    bool allTexts = true;
    const bool plain = readPlainJsonObject(wire.fields, [&](const PlainJsonMember& member) {
        if (member.text) {
            members.emplace_back(member.key, *member.text);
        } else {
            allTexts = false;
        }
    });
    bool repeated = false;
    for (std::size_t i = 0; i < members.size() && !repeated; ++i) {
        for (std::size_t j = 0; j < i && !repeated; ++j) {
            repeated = members[i].first == members[j].first;
        }
    }
    if (plain && allTexts && !repeated) {
        for (const auto& [name, text] : members) {
            try {
                static_cast<void>(ActionLog::literalValue(text));
            } catch (const ReplayError&) {
                return false;
            }
        }
        const std::set<std::string>& known = knownColumns();
        return std::all_of(members.begin(), members.end(), [&](const auto& member) {
            return known.count(std::string(member.first)) > 0;
        });
    }
    std::map<std::string, DatabaseValue> fields;
    try {
        fields = ActionLog::decodeFields(wire.fields);
    } catch (const JsonParseError&) {
        return false;
    } catch (const ReplayError&) {
        return false;
    }
    const std::set<std::string>& known = knownColumns();
    return std::all_of(fields.begin(), fields.end(),
                       [&](const auto& field) { return known.count(field.first) > 0; });
}

std::map<std::string, std::int64_t> forgottenSeqs(Database& db) {
    std::map<std::string, std::int64_t> forgotten;
    for (const Row& row :
         db.query("SELECT id, forgottenSeq FROM device WHERE forgottenSeq IS NOT NULL")) {
        const std::string key = row.uuid("id").text();
        const std::int64_t seq = row.integer("forgottenSeq");
        auto [at, inserted] = forgotten.emplace(key, seq);
        if (!inserted) at->second = std::min(at->second, seq);
    }
    return forgotten;
}

}  // namespace quib::ActionSync

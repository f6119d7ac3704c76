#include "actionlog/ActionSyncClocks.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>

#include "actionlog/ActionLog.hpp"
#include "actionlog/ActionSync.hpp"
#include "actionlog/ActionSyncWire.hpp"
#include "actionlog/FieldsMemo.hpp"
#include "actionlog/ReplayError.hpp"
#include "database/Database.hpp"
#include "database/DatabaseError.hpp"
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

// A machine's key as the log's rows write it, and the value that selects them.
struct Spelling {
    std::string text;
    DatabaseValue value;
};

// Every text the log's actions stand under, by its canonical machine key: a few steps of
// the primary key per machine, however long the log.
std::map<std::string, std::vector<Spelling>, std::less<>> machineSpellings(Database& db) {
    std::map<std::string, std::vector<Spelling>, std::less<>> forms;
    Statement first = db.prepare("SELECT machine FROM action ORDER BY machine LIMIT 1");
    Statement next =
        db.prepare("SELECT machine FROM action WHERE machine > ? ORDER BY machine LIMIT 1");
    auto spellingAt = [](Statement& statement) {
        return Spelling{std::string(statement.bytes(0).value_or(std::string_view{})),
                        statement.value(0)};
    };
    std::optional<Spelling> at;
    if (first.step()) at = spellingAt(first);
    first.reset();
    while (at) {
        next.bind(1, at->value);
        std::optional<Spelling> following;
        if (next.step()) following = spellingAt(next);
        next.reset();
        forms[canonicalMachineKey(at->text)].push_back(std::move(*at));
        at = std::move(following);
    }
    return forms;
}

// The stamps of the log from a wall on, read through one cursor in log order, and the texts
// their views point into. A machine's actions repeat its key and, between two receives, its
// seen text: each distinct text is canonicalised or parsed once, and a row that repeats its
// machine's previous seen text is matched by a comparison, not a look-up.
class LogStamps {
public:
    struct Read {
        std::size_t idEnd;  // in `ids_`, where the next id begins
        const std::string* machine;
        std::int64_t seq;
        const SeenPairs* seen;
    };

    void read(Database& db, std::int64_t wall) {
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
            const std::int64_t seq = sqlite3_column_int64(cursor.handle(), 1);
            if (previous == nullptr || machine != previousKey) {
                auto known = machines_.find(machine);
                if (known == machines_.end()) {
                    known =
                        machines_
                            .emplace(std::string(machine), MachineSeen{canonicalMachineKey(machine),
                                                                       std::string(), &noSeen_})
                            .first;
                }
                previousKey = known->first;
                previous = &known->second;
            }
            const SeenPairs* seenOfRow = &noSeen_;
            if (auto text = cursor.bytes(2); text && !text->empty()) {
                if (*text != previous->lastText) {
                    auto at = parsed_.find(*text);
                    if (at == parsed_.end()) {
                        at = parsed_.emplace(std::string(*text), readableSeen(*text)).first;
                    }
                    previous->lastText.assign(*text);
                    previous->lastPairs = &at->second;
                }
                seenOfRow = previous->lastPairs;
            }
            ids_ += machine;
            ids_ += ':';
            char digits[24];
            auto written = std::to_chars(digits, digits + sizeof digits, seq);
            ids_.append(digits, written.ptr);
            reads_.push_back(Read{ids_.size(), &previous->canonical, seq, seenOfRow});
        }
    }

    const std::vector<Read>& reads() const { return reads_; }

    // Appends a view of every stamp read, in log order.
    void appendViews(std::vector<Settle::Clocks::StampView>& views) const {
        std::size_t idStart = 0;
        for (const Read& read : reads_) {
            views.push_back(Settle::Clocks::StampView{
                std::string_view(ids_).substr(idStart, read.idEnd - idStart), *read.machine,
                read.seq, *read.seen});
            idStart = read.idEnd;
        }
    }

private:
    struct MachineSeen {
        std::string canonical;
        std::string lastText;
        const SeenPairs* lastPairs = nullptr;
    };
    const SeenPairs noSeen_{};
    std::unordered_map<std::string, MachineSeen, TextHash, std::equal_to<>> machines_;
    std::unordered_map<std::string, SeenPairs, TextHash, std::equal_to<>> parsed_;
    std::string ids_;  // every stamp's id, one after another
    std::vector<Read> reads_;
};

// An action of the stretch before the first seen clock that a later row looks into.
struct EarlierStamp {
    std::string id;
    std::string machine;  // canonical
    std::int64_t seq;
    std::int64_t atWall;
};

// Which actions with atWall in [from, to), a stretch in which no action carries a seen clock,
// the builder would find for the look-ups of `recent` (the actions from `to` on): a machine's
// action before a row's own seq and the action a seen entry names. Every row of that stretch
// holds its own machine's past alone, below what the row looking into it takes anyway, so it
// matters only where leaving it out would let a look-up find an older action of the recent
// part instead: only those are read, through the primary key.
std::vector<EarlierStamp> earlierLookups(Database& db, const LogStamps& recent, std::int64_t from,
                                         std::int64_t to) {
    struct Entry {
        std::int64_t seq;
        std::size_t position;
    };
    std::map<std::string, std::vector<Entry>, std::less<>> byMachine;
    const std::vector<LogStamps::Read>& reads = recent.reads();
    for (std::size_t i = 0; i < reads.size(); ++i) {
        byMachine[*reads[i].machine].push_back({reads[i].seq, i});
    }
    for (auto& [machine, list] : byMachine) {
        std::stable_sort(list.begin(), list.end(),
                         [](const Entry& a, const Entry& b) { return a.seq < b.seq; });
    }
    std::optional<std::map<std::string, std::vector<Spelling>, std::less<>>> spellings;
    std::set<std::tuple<std::string, std::int64_t, std::int64_t>> asked;
    std::map<std::pair<std::string, std::int64_t>, EarlierStamp> found;
    auto lookUp = [&](const std::string& machine, std::int64_t bound, std::size_t position) {
        auto list = byMachine.find(machine);
        if (list == byMachine.end()) return;
        auto after = std::upper_bound(list->second.begin(), list->second.end(), bound,
                                      [](std::int64_t b, const Entry& e) { return b < e.seq; });
        if (after == list->second.begin()) return;
        const Entry& last = *(after - 1);
        // Nothing older can stand between, or the recent action is not taken over anyway.
        if (last.seq == bound || last.position >= position) return;
        if (!asked.emplace(machine, bound, last.seq).second) return;
        if (!spellings) spellings = machineSpellings(db);
        auto forms = spellings->find(machine);
        if (forms == spellings->end()) return;
        Statement highest = db.prepare(
            "SELECT seq, atWall FROM action WHERE machine = ? AND seq > ? AND seq <= ? AND "
            "atWall >= ? AND atWall < ? ORDER BY seq DESC LIMIT 1");
        std::vector<EarlierStamp> best;
        for (const Spelling& form : forms->second) {
            highest.bind(1, form.value).bind(2, last.seq).bind(3, bound).bind(4, from).bind(5, to);
            if (highest.step() && sqlite3_column_type(highest.handle(), 0) == SQLITE_INTEGER) {
                const std::int64_t seq = sqlite3_column_int64(highest.handle(), 0);
                const std::int64_t atWall = sqlite3_column_int64(highest.handle(), 1);
                if (!best.empty() && best.front().seq < seq) best.clear();
                if (best.empty() || best.front().seq == seq) {
                    best.push_back({form.text + ":" + std::to_string(seq), machine, seq, atWall});
                }
            }
            highest.reset();
        }
        for (EarlierStamp& stamp : best) {
            found.try_emplace({stamp.id, stamp.seq}, std::move(stamp));
        }
    };
    for (std::size_t i = 0; i < reads.size(); ++i) {
        const LogStamps::Read& read = reads[i];
        if (read.seq > std::numeric_limits<std::int64_t>::min()) {
            lookUp(*read.machine, read.seq - 1, i);
        }
        for (const auto& [machine, seq] : *read.seen) lookUp(machine, seq, i);
    }
    std::vector<EarlierStamp> out;
    out.reserve(found.size());
    for (auto& [key, stamp] : found) out.push_back(std::move(stamp));
    std::stable_sort(out.begin(), out.end(), [](const EarlierStamp& a, const EarlierStamp& b) {
        return a.atWall < b.atWall;
    });
    return out;
}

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
    LogStamps stamps;
    stamps.read(db, wall);
    std::vector<Settle::Clocks::StampView> views;
    views.reserve(stamps.reads().size());
    stamps.appendViews(views);
    return Settle::Clocks::build(std::span<const Settle::Clocks::StampView>(views));
}

Settle::Clocks clocksCovering(Database& db, const std::vector<LoggedAction>& actions) {
    if (actions.empty()) return Settle::Clocks::build(std::vector<Settle::Clocks::Stamp>{});
    std::int64_t wall = actions.front().atWall;
    for (const LoggedAction& action : actions) wall = std::min(wall, action.atWall);
    return clocksSince(db, wall);
}

Settle::Clocks clocksForSettling(Database& db, const std::vector<LoggedAction>& actions) {
    std::optional<std::int64_t> wall;
    for (const LoggedAction& action : actions)
        wall = std::min(wall.value_or(action.atWall), action.atWall);
    return clocksForSettling(db, wall);
}

Settle::Clocks clocksForSettling(Database& db, std::optional<std::int64_t> earliest) {
    if (!earliest) return Settle::Clocks::build(std::vector<Settle::Clocks::Stamp>{});
    const std::int64_t wall = *earliest;
    // Until the first action with a seen clock, no row can take over another machine's
    // knowledge: each holds its own machine's past alone. Years of one Mac's work before it
    // ever synced are that stretch, and the partial index finds where it ends.
    std::optional<std::int64_t> seenFrom;
    {
        Statement first =
            db.prepare("SELECT MIN(atWall) FROM action WHERE seen IS NOT NULL AND atWall >= ?");
        first.bind(1, wall);
        if (first.step() && sqlite3_column_type(first.handle(), 0) == SQLITE_INTEGER) {
            seenFrom = sqlite3_column_int64(first.handle(), 0);
        }
        first.reset();
    }
    // A wall that is no integer sorts after every integer: such a log is read whole.
    if (!seenFrom) {
        Statement other = db.prepare(
            "SELECT EXISTS(SELECT 1 FROM action WHERE seen IS NOT NULL AND atWall >= ?)");
        other.bind(1, wall);
        const bool any = other.step() && sqlite3_column_int64(other.handle(), 0) != 0;
        other.reset();
        if (any) return clocksSince(db, wall);
        // Nothing from the wall on knows another machine: every action's own clock says it.
        return Settle::Clocks::build(std::vector<Settle::Clocks::Stamp>{});
    }
    if (*seenFrom <= wall) return clocksSince(db, wall);
    LogStamps recent;
    recent.read(db, *seenFrom);
    const std::vector<EarlierStamp> earlier = earlierLookups(db, recent, wall, *seenFrom);
    static const SeenPairs noSeen;
    std::vector<Settle::Clocks::StampView> views;
    views.reserve(earlier.size() + recent.reads().size());
    for (const EarlierStamp& stamp : earlier) {
        views.push_back(Settle::Clocks::StampView{stamp.id, stamp.machine, stamp.seq, noSeen});
    }
    recent.appendViews(views);
    return Settle::Clocks::build(std::span<const Settle::Clocks::StampView>(views));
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
    auto knownColumns = [&]() -> const std::set<std::string, std::less<>>& {
        auto known = columns.find(wire.table);
        if (known == columns.end()) {
            std::vector<std::string> names = db.columnNames(wire.table);
            known = columns
                        .emplace(wire.table,
                                 std::set<std::string, std::less<>>(names.begin(), names.end()))
                        .first;
        }
        return known->second;
    };
    // Within a receive the fields are decoded once for every step that reads them: the
    // answer is the same, a text that decodes with every name a column.
    const FieldsMemo::Fields* memo = nullptr;
    try {
        memo = FieldsMemo::kept(wire.fields);
    } catch (const JsonParseError&) {
        return false;
    } catch (const ReplayError&) {
        return false;
    }
    if (memo != nullptr) {
        const std::set<std::string, std::less<>>& known = knownColumns();
        return std::all_of(memo->begin(), memo->end(),
                           [&](const auto& field) { return known.count(field.first) > 0; });
    }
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
            // Only the forms other than a quoted text are read to be sure.
            if (ActionLog::isTextLiteral(text)) continue;
            try {
                static_cast<void>(ActionLog::literalValue(text));
            } catch (const ReplayError&) {
                return false;
            }
        }
        const std::set<std::string, std::less<>>& known = knownColumns();
        return std::all_of(members.begin(), members.end(),
                           [&](const auto& member) { return known.count(member.first) > 0; });
    }
    std::map<std::string, DatabaseValue> fields;
    try {
        fields = ActionLog::decodeFields(wire.fields);
    } catch (const JsonParseError&) {
        return false;
    } catch (const ReplayError&) {
        return false;
    }
    const std::set<std::string, std::less<>>& known = knownColumns();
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

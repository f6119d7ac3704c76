/*
 * Works out two kinds of question the log leaves open: an entry placed in an archived project or
 * company, and two entries of one to-do whose times intersect. Each search takes candidates from
 * the current rows, traces the values that matter back to the newest action that wrote them, and
 * keeps a candidate only if those actions are concurrent. A later decision may close a question,
 * which is then still returned, with that decision's id. Results go to log_confusion, either all
 * anew or just for the entries some actions can reach. One QuestionCache serves one pass, since it
 * keeps the action lists it has read. For received actions, storedQuestionsBefore gives the state
 * that reworkReceivedQuestions later needs.
 */
#include "actionlog/ActionLogQuestions.hpp"

#include <sqlite3.h>
#include <algorithm>
#include <charconv>
#include <cstring>
#include <set>
#include <unordered_set>

#include "actionlog/ActionSyncClocks.hpp"
#include "actionlog/ActionSyncConfusions.hpp"
#include "actionlog/Settle.hpp"
#include "database/Database.hpp"
#include "database/MachineChain.hpp"
#include "database/Statement.hpp"
#include "support/Instant.hpp"

namespace quib::ActionLog {

namespace {

// SQLite limits the values of one statement; stay well below it.
constexpr std::size_t questionChunk = 900;

// No question of these two kinds stands for one side: both are in the data.
constexpr std::size_t bothSidesStand = static_cast<std::size_t>(-1);

// Tells the kinds that carry earlier state along. keptBothDecision is lenient when both the
// decision and the insert are of such a kind, and lookUpAction turns such decisions away.
bool questionSnapshotKind(std::string_view kind) {
    return kind == "snapshot.head" || kind.ends_with(".baseline") || kind.ends_with(".snapshot");
}

// Log order: wall time, then count, machine and seq. It has to agree with the ORDER BY of the
// queries here, because lists read by SQL and single actions compared in code are mixed.
bool logOrderLess(const LoggedAction& a, const LoggedAction& b) {
    return std::tie(a.atWall, a.atCount, a.machine, a.seq) <
           std::tie(b.atWall, b.atCount, b.machine, b.seq);
}

// SQLite's order of values under the BINARY collation: NULL, numbers, text, blobs.
int storageRank(const DatabaseValue& v) {
    // The cases are positions in the DatabaseValue variant: null, integer, real, text, then blob.
    // Integer and real share a rank so that they compare by value. A new order of the alternatives
    // would change every comparison without a compile error here.
    switch (v.index()) {
        case 0:
            return 0;
        case 1:
        case 2:
            return 1;
        case 3:
            return 2;
        default:
            return 3;
    }
}

// Gives -1, 0 or 1. Integer 2 and real 2.0 give 0, while integer 5 against text '1' gives -1,
// since the rank decides before the value. Two NULLs are equal here, which sorting needs;
// sameStored is the test with SQL's view of NULL.
int compareStored(const DatabaseValue& a, const DatabaseValue& b) {
    int ra = storageRank(a);
    int rb = storageRank(b);
    if (ra != rb) return ra < rb ? -1 : 1;
    if (ra == 0) return 0;
    if (ra == 1) {
        auto asReal = [](const DatabaseValue& v) {
            if (auto* i = std::get_if<std::int64_t>(&v)) return static_cast<long double>(*i);
            return static_cast<long double>(std::get<double>(v));
        };
        // Two integers are compared as integers: where long double is no wider than double,
        // neighbours above 2^53 would turn equal.
        if (a.index() == 1 && b.index() == 1) {
            auto x = std::get<std::int64_t>(a);
            auto y = std::get<std::int64_t>(b);
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        long double x = asReal(a);
        long double y = asReal(b);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    // Only texts or blobs of equal rank arrive here. string_view compares bytes as unsigned and
    // puts a prefix first, which is what BINARY does.
    auto bytesOf = [](const DatabaseValue& v) -> std::string_view {
        if (auto* s = std::get_if<std::string>(&v)) return *s;
        const Blob& blob = std::get<Blob>(v);
        return {reinterpret_cast<const char*>(blob.data()), blob.size()};
    };
    int c = bytesOf(a).compare(bytesOf(b));
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Equality as SQL's = has it: NULL equals nothing, not even NULL. The general sweep relies on this
// to begin a new to-do at its first row.
bool sameStored(const DatabaseValue& a, const DatabaseValue& b) {
    return !isNull(a) && !isNull(b) && compareStored(a, b) == 0;
}

// A literal that does not read matches nothing.
bool literalMatches(const std::string& literal, const DatabaseValue& current) {
    try {
        DatabaseValue value = literalValue(literal);
        // NULL matches NULL here, unlike in SQL: an action that wrote endedAt as NULL is the
        // source of a running entry's missing end.
        if (isNull(value) || isNull(current)) return isNull(value) && isNull(current);
        return compareStored(value, current) == 0;
    } catch (...) {
        return false;
    }
}

// Needs the actions newest first, as recordActions gives them, and returns the first whose literal
// for the column equals the current value. With isArchived written as 1, then 0, then 1 again, the
// last action is the source. Actions that wrote another value are passed over and do not end the
// search. The literal comes back as it was written.
std::optional<std::pair<LoggedAction, std::string>> sourceAmong(
    const std::vector<RecordAction>& actions, const std::string& column,
    const DatabaseValue& current) {
    for (const RecordAction& ra : actions) {
        auto at = ra.fields.find(column);
        if (at == ra.fields.end()) continue;
        if (literalMatches(at->second, current)) return std::make_pair(ra.action, at->second);
    }
    return std::nullopt;
}

// Gives a stored time as milliseconds since the epoch, the unit atWall is compared in. NULL,
// numbers and unreadable texts give none, so callers must test for NULL first where it means a
// running entry.
std::optional<std::int64_t> storedMillis(const DatabaseValue& value) {
    auto* text = std::get_if<std::string>(&value);
    if (!text) return std::nullopt;
    auto instant = parseStoredInstant(*text);
    if (!instant) return std::nullopt;
    return std::chrono::duration_cast<std::chrono::milliseconds>(instant->time_since_epoch())
        .count();
}

// A decision's text member: text, or a blob read as UTF-8.
std::optional<std::string> decisionText(const std::map<std::string, DatabaseValue>& fields,
                                        const std::string& name) {
    auto at = fields.find(name);
    if (at == fields.end()) return std::nullopt;
    if (auto* s = std::get_if<std::string>(&at->second)) return *s;
    if (auto* b = std::get_if<Blob>(&at->second)) return std::string(b->begin(), b->end());
    return std::nullopt;
}

// A decision's record: a blob of 16 bytes or a UUID text.
std::optional<Uuid> decisionRecord(const std::map<std::string, DatabaseValue>& fields) {
    auto at = fields.find("record");
    if (at == fields.end()) return std::nullopt;
    return uuidInValue(at->second);
}

// Unreadable fields give an empty map, so that one bad decision looks like one without members and
// is passed over, and the whole search does not fail.
std::map<std::string, DatabaseValue> decisionFields(const LoggedAction& action) {
    try {
        return decodeFields(action.fields);
    } catch (...) {
        return {};
    }
}

// The log's clocks from the earliest wall met so far serve every later question whose
// actions are no older. Clocks read from an earlier wall hold the same answers for these
// actions: whatever an action had seen came before it in log order, as the hybrid clock
// stamps every group after all it had received.
std::shared_ptr<const Settle::Clocks> clocksFor(Database& db,
                                                const std::vector<LoggedAction>& actions,
                                                QuestionCache& cache) {
    return ActionSync::cachedClocks(db, actions, cache.clocks);
}

// Keeps the first of each id and the order given. The lists joined by the callers can repeat an
// action: an entry's insert is often also the source of its start and its end.
std::vector<LoggedAction> uniqueActions(const std::vector<LoggedAction>& actions) {
    std::vector<LoggedAction> out;
    std::unordered_set<std::string> ids;
    for (const LoggedAction& a : actions) {
        if (ids.insert(a.id()).second) out.push_back(a);
    }
    return out;
}

// Concurrency first over the question's own actions, then with the log's clocks; the
// run with the clocks comes back for closing the question.
std::optional<Settle::Causality> concurrentWithClocks(Database& db,
                                                      const std::vector<LoggedAction>& actions,
                                                      const std::string& x, const std::string& y,
                                                      QuestionCache& cache) {
    // The run without clocks goes first because it needs no read of the log's clocks. A pair it
    // already finds ordered ends here, and only the remaining ones pay for clocksFor.
    if (!Settle::run(actions).concurrent(x, y)) return std::nullopt;
    Settle::Causality withClocks = Settle::run(actions, clocksFor(db, actions, cache));
    if (!withClocks.concurrent(x, y)) return std::nullopt;
    return withClocks;
}

// Gives the id of the decision that closes a question, or none while it is open. The last standing
// decision closes it if it had seen both heads, so a later change to either side, which the
// decision had not seen, opens the question again. `inserts` is null for questions that cannot be
// closed by keeping both.
std::optional<std::string> closingDecision(const Settle::Causality& causality,
                                           const std::vector<LoggedAction>& decisions,
                                           const std::string& headA, const std::string& headB,
                                           const std::vector<LoggedAction>* inserts) {
    std::vector<LoggedAction> standing = standingDecisions(decisions, causality);
    if (!standing.empty()) {
        std::string last = standing.back().id();
        if (causality.sees(last, headA) && causality.sees(last, headB)) return last;
    }
    // A decision to keep both has to have seen just the two inserts, not the heads, so a later
    // change of an entry's times does not reopen the question.
    if (inserts) {
        if (auto both = keptBothDecision(*inserts, decisions, causality)) return both->id();
    }
    return std::nullopt;
}

// `actions` are the ids the side consists of, and `head` is the one whose machine the side is
// shown under and whose id concurrency was tested with.
Settle::Side questionSide(const LoggedAction& head, std::vector<std::string> actions,
                          Settle::Fields values) {
    return {head.id(), canonicalMachineKey(head.machine), std::move(actions), std::move(values)};
}

// Every question of both kinds is about a time_entry row, so the table is fixed. For an archive,
// `record` is the entry and `unit` names the project or company; for an overlap, `record` is the
// lower id and `unit` names the higher.
Settle::Question makeQuestion(Settle::Kind kind, const Uuid& record, std::string unit,
                              std::vector<Settle::Side> sides,
                              std::optional<std::string> closedBy) {
    Settle::Question q;
    // The id is made of record and unit alone, so a question found again keeps its id when its
    // sides or its closing decision change. It must be made before `unit` is moved away.
    q.id = DerivedID::make({"settle-across", record.text(), unit});
    q.kind = kind;
    q.table = "time_entry";
    q.record = record;
    q.unit = std::move(unit);
    q.sides = std::move(sides);
    q.provisional = bothSidesStand;
    q.closedBy = std::move(closedBy);
    return q;
}

// Which questions a search covers: all, or only those whose entry is in a set (the
// entry a question is about, or for an overlap either of its two entries).
struct QuestionReach {
    const std::set<Uuid>* entries = nullptr;
    bool holds(const Uuid& id) const { return !entries || entries->count(id) != 0; }
};

// One archived project or company with the projects it covers: a project covers itself, a company
// all of its projects, archived or not. An entry can therefore raise two questions, one for its
// project and one for the company.
struct ArchivedRecord {
    LoggedTable table;
    Uuid id;
    std::vector<DatabaseValue> projects;  // ids as stored
};

std::vector<DatabaseValue> valuesIn(Database& db, const std::string& sql,
                                    const DatabaseValue& argument) {
    Statement statement = db.prepare(sql);
    statement.bind(1, argument);
    std::vector<DatabaseValue> out;
    while (statement.step()) out.push_back(statement.value(0));
    return out;
}

// The columns stay as stored, so that ids can be bound again and compared without conversion. The
// rows are filled by position, so every SELECT that fills one must list the columns in this order.
struct EntryRow {
    DatabaseValue id;
    DatabaseValue projectId;
    DatabaseValue planItemId;
    DatabaseValue startedAt;
    DatabaseValue endedAt;
};

// The entries, not link copies, whose `column` holds one of `values`, by ascending id;
// `column` is one of this file's fixed names.
std::vector<EntryRow> entriesWhere(Database& db, std::string_view column,
                                   const std::vector<DatabaseValue>& values) {
    std::vector<EntryRow> out;
    // 2000 values take three statements, of 900, 900 and 200. No values means no statement and an
    // empty result. The values should be distinct, since one that falls into two chunks would give
    // its rows twice.
    for (std::size_t from = 0; from < values.size(); from += questionChunk) {
        std::size_t to = std::min(values.size(), from + questionChunk);
        std::string sql =
            "SELECT id, projectId, planItemId, startedAt, endedAt FROM time_entry\n"
            "WHERE linkCopy = 0 AND " +
            std::string(column) + " IN (";
        for (std::size_t i = from; i < to; ++i) sql += i == from ? "?" : ", ?";
        sql += ")";
        Statement statement = db.prepare(sql);
        for (std::size_t i = from; i < to; ++i) {
            statement.bind(static_cast<int>(i - from + 1), values[i]);
        }
        while (statement.step()) {
            out.push_back({statement.value(0), statement.value(1), statement.value(2),
                           statement.value(3), statement.value(4)});
        }
    }
    // Each chunk gives its rows in an order of its own, so the ascending order can only be made
    // over all of them.
    std::sort(out.begin(), out.end(),
              [](const EntryRow& a, const EntryRow& b) { return compareStored(a.id, b.id) < 0; });
    return out;
}

// The entries of a set, not link copies, by ascending id.
std::vector<EntryRow> entriesNamed(Database& db, const std::set<Uuid>& ids) {
    std::vector<DatabaseValue> values;
    values.reserve(ids.size());
    // Ids are bound as 16-byte blobs. SQLite holds a blob and a text unequal, so a row whose id is
    // stored as text is not found.
    for (const Uuid& id : ids) values.emplace_back(Blob(id.bytes().begin(), id.bytes().end()));
    return entriesWhere(db, "id", values);
}

// A strict order in which NULLs are equal to each other, as std::set and std::sort require.
bool storedLess(const DatabaseValue& a, const DatabaseValue& b) {
    return compareStored(a, b) < 0;
}

// Archived projects by ascending id, then archived companies with all their projects.
// With `only`, just those whose list holds a project of one of those entries.
std::vector<ArchivedRecord> archivedRecords(Database& db, const std::vector<EntryRow>* only) {
    std::vector<DatabaseValue> projects;
    std::vector<DatabaseValue> companies;
    if (only) {
        // The entries' own projects and companies, looked up by id: a group end reads no
        // more than what its entries name.
        std::set<DatabaseValue, decltype(&storedLess)> seenProjects(&storedLess);
        std::set<DatabaseValue, decltype(&storedLess)> seenCompanies(&storedLess);
        for (const EntryRow& e : *only) {
            // Entries often share a project. Each project is looked up once, and its company then
            // needs no second look either.
            if (!seenProjects.insert(e.projectId).second) continue;
            Statement statement =
                db.prepare("SELECT isArchived, companyId FROM project WHERE id = ?");
            statement.bind(1, e.projectId);
            if (!statement.step()) continue;
            // Both values are taken out before the reset, which ends the read and with it the row.
            DatabaseValue archived = statement.value(0);
            DatabaseValue company = statement.value(1);
            statement.reset();
            // Only an integer other than zero counts as archived; NULL does not.
            if (auto* flag = std::get_if<std::int64_t>(&archived); flag && *flag != 0) {
                projects.push_back(e.projectId);
            }
            // The company is looked at even if the project itself is not archived, because an
            // archived company covers all of its projects.
            if (!seenCompanies.insert(company).second) continue;
            Statement owner = db.prepare("SELECT isArchived FROM company WHERE id = ?");
            owner.bind(1, company);
            if (!owner.step()) continue;
            DatabaseValue companyArchived = owner.value(0);
            owner.reset();
            if (auto* flag = std::get_if<std::int64_t>(&companyArchived); flag && *flag != 0) {
                companies.push_back(company);
            }
        }
        // Brings the ids into the order that ORDER BY id gives in the other branch, so a search
        // with `only` and one without list their records alike.
        std::sort(projects.begin(), projects.end(), storedLess);
        std::sort(companies.begin(), companies.end(), storedLess);
    } else {
        Statement statement = db.prepare("SELECT id FROM project WHERE isArchived ORDER BY id");
        while (statement.step()) projects.push_back(statement.value(0));
        statement.reset();
        Statement owners = db.prepare("SELECT id FROM company WHERE isArchived ORDER BY id");
        while (owners.step()) companies.push_back(owners.value(0));
    }
    std::vector<ArchivedRecord> records;
    for (const DatabaseValue& id : projects) {
        if (auto uuid = uuidInValue(id)) records.push_back({LoggedTable::project, *uuid, {id}});
    }
    for (const DatabaseValue& company : companies) {
        auto uuid = uuidInValue(company);
        if (!uuid) continue;
        // The whole list of the company is read even with `only`; archivedIn picks the reached
        // entries out of it. A company without projects can hold no entry and is dropped.
        std::vector<DatabaseValue> list =
            valuesIn(db, "SELECT id FROM project WHERE companyId = ? ORDER BY id", company);
        if (list.empty()) continue;
        records.push_back({LoggedTable::company, *uuid, std::move(list)});
    }
    return records;
}

// Entries placed in one of the projects, not link copies, by ascending id.
std::vector<EntryRow> entriesOfProjects(Database& db, const std::vector<DatabaseValue>& projects) {
    return entriesWhere(db, "projectId", projects);
}

// For each archived record, takes the action behind its present isArchived and, for each entry
// under it, the action behind its present projectId. Both must be traceable and concurrent to make
// a question. `reach` limits the entries, and null means every entry.
std::vector<Settle::Question> archivedIn(Database& db, QuestionCache& cache,
                                         const std::set<Uuid>* reach) {
    std::vector<EntryRow> reached;
    if (reach) reached = entriesNamed(db, *reach);
    std::vector<Settle::Question> out;
    for (const ArchivedRecord& record : archivedRecords(db, reach ? &reached : nullptr)) {
        auto archive = valueSource(db, record.table, record.id, "isArchived", cache);
        if (!archive) continue;
        const LoggedAction& archiveAction = archive->first;
        std::vector<EntryRow> entries;
        if (reach) {
            // The reached rows are already in memory, so they are matched against the record's
            // projects without another query. The break adds an entry once, whatever the list
            // holds.
            for (const EntryRow& e : reached) {
                for (const DatabaseValue& p : record.projects) {
                    if (sameStored(e.projectId, p)) {
                        entries.push_back(e);
                        break;
                    }
                }
            }
        } else {
            entries = entriesOfProjects(db, record.projects);
        }
        std::string unit = "archived:" + record.id.text();
        for (const EntryRow& entry : entries) {
            // Work finished by the time of archiving raises no doubt. With an archive stamped
            // 10:00, an entry that ended at 10:00 is skipped, one that ended at 10:05 or still
            // runs goes on, and one with an unreadable end is skipped.
            if (!isNull(entry.endedAt)) {
                auto ended = storedMillis(entry.endedAt);
                if (!ended || *ended <= archiveAction.atWall) continue;
            }
            auto entryId = uuidInValue(entry.id);
            if (!entryId) continue;
            auto placing = valueSource(db, LoggedTable::timeEntry, *entryId, "projectId", cache);
            if (!placing) continue;
            std::vector<LoggedAction> decisions = decisionActions(db, "time_entry", *entryId, unit);
            // The decisions have to take part in the run, because closingDecision asks it what
            // they had seen.
            std::vector<LoggedAction> all{archiveAction, placing->first};
            all.insert(all.end(), decisions.begin(), decisions.end());
            all = uniqueActions(all);
            auto causality =
                concurrentWithClocks(db, all, placing->first.id(), archiveAction.id(), cache);
            if (!causality) continue;
            // These three sources only add detail to the sides. One that cannot be traced leaves
            // its value out, while the question still stands.
            auto started = valueSource(db, LoggedTable::timeEntry, *entryId, "startedAt", cache);
            auto ended = valueSource(db, LoggedTable::timeEntry, *entryId, "endedAt", cache);
            auto archivedAt = valueSource(db, record.table, record.id, "archivedAt", cache);
            Settle::Fields entryValues{{"projectId", placing->second}};
            if (started) entryValues["startedAt"] = started->second;
            if (ended) entryValues["endedAt"] = ended->second;
            Settle::Fields archiveValues{{"isArchived", archive->second}};
            if (archivedAt) archiveValues["archivedAt"] = archivedAt->second;
            Settle::Side entrySide =
                questionSide(placing->first, {placing->first.id()}, std::move(entryValues));
            Settle::Side archiveSide =
                questionSide(archiveAction, {archiveAction.id()}, std::move(archiveValues));
            std::vector<Settle::Side> sides;
            // The side whose head comes first in the log is listed first, whichever of the two it
            // is.
            if (logOrderLess(archiveAction, placing->first)) {
                sides = {std::move(archiveSide), std::move(entrySide)};
            } else {
                sides = {std::move(entrySide), std::move(archiveSide)};
            }
            // No inserts are passed, so here a decision closes the question only if it had seen
            // both the placing and the archiving.
            auto closedBy = closingDecision(*causality, decisions, placing->first.id(),
                                            archiveAction.id(), nullptr);
            out.push_back(makeQuestion(Settle::Kind::archived, *entryId, unit, std::move(sides),
                                       std::move(closedBy)));
        }
    }
    return out;
}

// Two entries of one to-do whose times intersect: a running entry reaches to the end of
// time, and touching ends do not intersect.
bool timesIntersect(const EntryRow& a, const EntryRow& b) {
    // Both starts must lie before the other's end. For 9:00-10:00 and 10:00-11:00 the second start
    // is not less than the first end, so there is no overlap. The texts are compared as they are,
    // which follows time as long as all have one format.
    bool aBeforeBEnd = isNull(b.endedAt) || compareStored(a.startedAt, b.endedAt) < 0;
    bool bBeforeAEnd = isNull(a.endedAt) || compareStored(b.startedAt, a.endedAt) < 0;
    return aBeforeBEnd && bBeforeAEnd;
}

using CandidatePair = std::pair<EntryRow, EntryRow>;  // lower id first

// Makes a pair the same whichever entry was met first; sortPairs and the question's record and
// unit depend on that.
CandidatePair orderedPair(const EntryRow& a, const EntryRow& b) {
    if (compareStored(a.id, b.id) < 0) return {a, b};
    return {b, a};
}

// A stored time "yyyy-MM-dd HH:mm:ss.SSS" as the number its digits spell: for texts of this
// one shape, the order of the numbers is the order of the texts. None for any other text.
std::optional<std::int64_t> storedTimeKey(std::string_view text) {
    if (text.size() != 23 || text[4] != '-' || text[7] != '-' || text[10] != ' ' ||
        text[13] != ':' || text[16] != ':' || text[19] != '.') {
        return std::nullopt;
    }
    std::int64_t key = 0;
    // The digits are strung together: a text ending in 07:08:09.123 gives a number ending in
    // 070809123. The 17 digits fit into 64 bits. Ranges are not checked, so month 13 would pass,
    // as only the order matters.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i == 4 || i == 7 || i == 10 || i == 13 || i == 16 || i == 19) continue;
        char c = text[i];
        if (c < '0' || c > '9') return std::nullopt;
        key = key * 10 + (c - '0');
    }
    return key;
}

// One entry of the sweep in the shape the app writes: ids as 16-byte blobs and times as
// stored texts.
struct SweepEntry {
    // The to-do's 16 bytes as two numbers in the same order, for a cheap sort.
    std::uint64_t todoHigh = 0;
    std::uint64_t todoLow = 0;
    Uuid todo;
    // Keys from storedTimeKey, good for comparing only: the difference of two keys is no duration.
    std::int64_t start = 0;
    std::int64_t end = 0;
    // While this is set, `end` stays 0 and must not be compared; each test of the sweep asks for
    // `running` first.
    bool running = false;
    Uuid id;
};

// The sweep below over entries of that shape, without a value copied per row; none when
// any entry has another shape, which the general sweep then takes.
std::optional<std::vector<std::pair<Uuid, Uuid>>> intersectingIdsFast(Database& db) {
    // NOT INDEXED makes SQLite read the table straight through, without an index. The rows then
    // come in no useful order, which the sort below makes up for.
    Statement statement = db.prepare(
        "SELECT planItemId, startedAt, endedAt, id FROM time_entry NOT INDEXED\n"
        "WHERE linkCopy = 0 AND planItemId IS NOT NULL");
    sqlite3_stmt* raw = statement.handle();
    // The type is asked before the value, since SQLite's column functions may convert a value when
    // another type is requested. The view points into SQLite's memory and ends with the next step,
    // so the loop copies what it keeps.
    auto blobAt = [raw](int column) -> std::optional<std::string_view> {
        if (sqlite3_column_type(raw, column) != SQLITE_BLOB) return std::nullopt;
        const void* data = sqlite3_column_blob(raw, column);
        int size = sqlite3_column_bytes(raw, column);
        return std::string_view(static_cast<const char*>(data), static_cast<std::size_t>(size));
    };
    auto textAt = [raw](int column) -> std::optional<std::string_view> {
        if (sqlite3_column_type(raw, column) != SQLITE_TEXT) return std::nullopt;
        const unsigned char* data = sqlite3_column_text(raw, column);
        int size = sqlite3_column_bytes(raw, column);
        return std::string_view(reinterpret_cast<const char*>(data),
                                static_cast<std::size_t>(size));
    };
    std::vector<SweepEntry> entries;
    while (statement.step()) {
        auto todo = blobAt(0);
        auto start = textAt(1);
        // A NULL end is a running entry. An end that is neither NULL nor text gives up the fast
        // path, as textAt gives none for both cases.
        bool endNull = sqlite3_column_type(raw, 2) == SQLITE_NULL;
        auto end = textAt(2);
        auto id = blobAt(3);
        // One row of another shape ends the whole attempt. Leaving out just that row would lose
        // its pairs without a sign, whereas none sends the caller to the general sweep.
        if (!todo || todo->size() != 16 || !start || !id || id->size() != 16) return std::nullopt;
        if (!endNull && !end) return std::nullopt;
        SweepEntry e;
        Uuid::Bytes bytes{};
        std::memcpy(bytes.data(), todo->data(), 16);
        e.todo = Uuid(bytes);
        // The first byte ends up highest: 01 followed by seven zero bytes becomes
        // 0x0100000000000000. The order of the two numbers is therefore the order of the 16 bytes.
        for (std::size_t k = 0; k < 8; ++k) {
            e.todoHigh = (e.todoHigh << 8) | bytes[k];
            e.todoLow = (e.todoLow << 8) | bytes[k + 8];
        }
        std::memcpy(bytes.data(), id->data(), 16);
        e.id = Uuid(bytes);
        auto startKey = storedTimeKey(*start);
        if (!startKey) return std::nullopt;
        e.start = *startKey;
        if (end) {
            auto endKey = storedTimeKey(*end);
            if (!endKey) return std::nullopt;
            e.end = *endKey;
        } else {
            e.running = true;
        }
        entries.push_back(e);
    }
    // Entries of one to-do become neighbours in start order. Equal starts may come in either
    // order, which does not matter, because each pair is put in id order when it is added.
    std::sort(entries.begin(), entries.end(), [](const SweepEntry& a, const SweepEntry& b) {
        return std::tie(a.todoHigh, a.todoLow, a.start) < std::tie(b.todoHigh, b.todoLow, b.start);
    });
    std::vector<std::pair<Uuid, Uuid>> pairs;
    // Points into `entries`, which must not grow or be sorted again from here on.
    std::vector<const SweepEntry*> open;
    // Take one to-do with A 9-11, B 10-12 and C 11-13. At B, A is open and gives the pair AB. At
    // C, A is dropped because its end 11 is not after 11, and B gives the pair BC.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const SweepEntry& row = entries[i];
        if (i == 0 || entries[i - 1].todoHigh != row.todoHigh ||
            entries[i - 1].todoLow != row.todoLow) {
            open.clear();
        }
        // Starts only rise within a to-do, so an entry that has ended by this start cannot meet
        // this row or a later one. The <= drops touching ends too.
        std::erase_if(open,
                      [&](const SweepEntry* o) { return !o->running && o->end <= row.start; });
        for (const SweepEntry* o : open) {
            // Still needed after the removal above, for a row that ends no later than it starts:
            // with an open entry 9-11 and a row 9-9, the open start is not before the row's end,
            // so there is no pair.
            bool oBeforeRowEnd = row.running || o->start < row.end;
            bool rowBeforeOEnd = o->running || row.start < o->end;
            if (oBeforeRowEnd && rowBeforeOEnd) {
                pairs.emplace_back(std::min(o->id, row.id), std::max(o->id, row.id));
            }
        }
        // Added after the comparison, so that a row is not paired with itself.
        open.push_back(&row);
    }
    return pairs;
}

// Each to-do's entries walked in start order, keeping those still open at the current
// start: every intersecting pair is met exactly once, without a self-join of the table.
std::vector<CandidatePair> intersectingPairs(Database& db) {
    // An empty list is an answer too: it means that no entries intersect. Only a missing one leads
    // to the general sweep below.
    if (auto fast = intersectingIdsFast(db)) {
        // Only the few pairs found are read whole.
        std::vector<CandidatePair> pairs;
        for (const auto& [lo, hi] : *fast) {
            std::set<Uuid> both{lo, hi};
            std::vector<EntryRow> rows = entriesNamed(db, both);
            // entriesNamed sorts by id, so the first row is the lower one, as a CandidatePair
            // requires.
            if (rows.size() == 2) pairs.emplace_back(rows[0], rows[1]);
        }
        return pairs;
    }
    // The same sweep for values of any shape, compared as stored. It relies on SQLite's order
    // matching compareStored; otherwise entries could be dropped from `open` too early.
    Statement statement = db.prepare(
        "SELECT id, projectId, planItemId, startedAt, endedAt FROM time_entry\n"
        "WHERE linkCopy = 0 AND planItemId IS NOT NULL ORDER BY planItemId, startedAt");
    std::vector<CandidatePair> pairs;
    std::vector<EntryRow> open;
    DatabaseValue todo;
    while (statement.step()) {
        EntryRow row{statement.value(0), statement.value(1), statement.value(2), statement.value(3),
                     statement.value(4)};
        if (!sameStored(row.planItemId, todo)) {
            open.clear();
            todo = row.planItemId;
        }
        std::erase_if(open, [&](const EntryRow& o) {
            return !isNull(o.endedAt) && compareStored(o.endedAt, row.startedAt) <= 0;
        });
        for (const EntryRow& o : open) {
            if (timesIntersect(o, row)) pairs.push_back(orderedPair(o, row));
        }
        open.push_back(std::move(row));
    }
    return pairs;
}

// Pairs with at least one entry of the set.
std::vector<CandidatePair> intersectingPairsOf(Database& db, const std::set<Uuid>& reach) {
    std::vector<CandidatePair> pairs;
    for (const EntryRow& entry : entriesNamed(db, reach)) {
        // An entry without a to-do cannot overlap in this sense.
        if (isNull(entry.planItemId)) continue;
        Statement statement = db.prepare(
            "SELECT id, projectId, planItemId, startedAt, endedAt FROM time_entry\n"
            "WHERE linkCopy = 0 AND planItemId = ? AND id <> ?");
        statement.bind(1, entry.planItemId).bind(2, entry.id);
        while (statement.step()) {
            EntryRow other{statement.value(0), statement.value(1), statement.value(2),
                           statement.value(3), statement.value(4)};
            if (!timesIntersect(entry, other)) continue;
            // A pair with both entries in the set is met from each side: keep one.
            if (auto otherId = uuidInValue(other.id);
                otherId && reach.count(*otherId) && compareStored(other.id, entry.id) < 0) {
                continue;
            }
            // If both A and B are in the set and A has the lower id, the pair is added when A is
            // the entry, and the test above skips it when B is.
            pairs.push_back(orderedPair(entry, other));
        }
    }
    return pairs;
}

using CreatorMemo = std::map<Uuid, std::optional<std::string>>;

// The machine of an entry's first insert, upper-cased; none without an insert.
std::optional<std::string> creatorOf(Database& db, const DatabaseValue& id, CreatorMemo& memo) {
    auto uuid = uuidInValue(id);
    if (uuid) {
        // A remembered "none" is an answer as well, so an entry without an insert is not searched
        // for again.
        if (auto at = memo.find(*uuid); at != memo.end()) return at->second;
    }
    // `origin`, where it is set, goes before `machine`. Upper case makes two spellings of one
    // machine equal in sameCreator.
    Statement statement = db.prepare(
        "SELECT UPPER(COALESCE(origin, machine)) FROM action\n"
        "WHERE tbl = 'time_entry' AND target = ? AND op = 'insert'\n"
        "ORDER BY atWall, atCount, machine, seq LIMIT 1");
    statement.bind(1, id);
    std::optional<std::string> by;
    if (statement.step()) {
        DatabaseValue v = statement.value(0);
        if (auto* s = std::get_if<std::string>(&v)) by = *s;
    }
    if (uuid) memo[*uuid] = by;
    return by;
}

// Both first inserts from one machine: the pair is no question. Tested only for pairs
// that intersect, so most entries never have their inserts looked up.
bool sameCreator(Database& db, const EntryRow& lo, const EntryRow& hi, CreatorMemo& memo) {
    auto loBy = creatorOf(db, lo.id, memo);
    auto hiBy = creatorOf(db, hi.id, memo);
    // If either creator is unknown the pair stays in, since nothing shows that one machine made
    // both entries.
    return loBy && hiBy && *loBy == *hiBy;
}

// The fast sweep, the general one and the search by reach meet pairs in different orders. Sorting
// by lower and then higher id makes the result independent of which of them ran.
void sortPairs(std::vector<CandidatePair>& pairs) {
    std::sort(pairs.begin(), pairs.end(), [](const CandidatePair& a, const CandidatePair& b) {
        int c = compareStored(a.first.id, b.first.id);
        if (c != 0) return c < 0;
        return compareStored(a.second.id, b.second.id) < 0;
    });
}

// Starts from pairs whose rows intersect and drops them by ever dearer tests: one creator, times
// that cannot be traced, less than a minute in common, and last, heads that are not concurrent.
// `reach` keeps pairs with at least one entry in it, and null means all pairs.
std::vector<Settle::Question> overlapsIn(Database& db, QuestionCache& cache,
                                         const std::set<Uuid>* reach) {
    std::vector<CandidatePair> pairs =
        reach ? intersectingPairsOf(db, *reach) : intersectingPairs(db);
    sortPairs(pairs);

    CreatorMemo creators;
    EntryTimesMemo memo;
    std::vector<Settle::Question> out;
    for (const auto& [loRow, hiRow] : pairs) {
        if (sameCreator(db, loRow, hiRow, creators)) continue;
        auto lo = uuidInValue(loRow.id);
        auto hi = uuidInValue(hiRow.id);
        if (!lo || !hi) continue;
        auto loTimes = entryTimes(db, *lo, memo, cache);
        auto hiTimes = entryTimes(db, *hi, memo, cache);
        if (!loTimes || !hiTimes) continue;
        // Two running entries overlap without end, so the test of length applies only when at
        // least one of them has ended.
        if (!isNull(loTimes->endedAt) || !isNull(hiTimes->endedAt)) {
            auto loStart = storedMillis(loTimes->startedAt);
            auto hiStart = storedMillis(hiTimes->startedAt);
            if (!loStart || !hiStart) continue;
            std::optional<std::int64_t> end;
            // The common stretch ends at the earlier of the known ends. An unreadable end clears
            // the result and stops the loop, so the other entry's end cannot stand in for it, and
            // the pair is skipped.
            for (const EntryTimes* t : {&*loTimes, &*hiTimes}) {
                if (isNull(t->endedAt)) continue;
                auto ms = storedMillis(t->endedAt);
                if (!ms) {
                    end.reset();
                    break;
                }
                end = end ? std::min(*end, *ms) : *ms;
            }
            if (!end) continue;
            // From the later start to the earlier end. 9:00-10:00 with 9:59:30-11:00 shares 30
            // seconds and is dropped; with a start of 9:59:00 it shares exactly 60 and is kept.
            double seconds = static_cast<double>(*end - std::max(*loStart, *hiStart)) / 1000.0;
            if (!(seconds >= 60.0)) continue;
        }
        std::string unit = "overlap:" + hi->text();
        std::vector<LoggedAction> decisions = decisionActions(db, "time_entry", *lo, unit);
        std::vector<LoggedAction> inserts;
        for (const Uuid& id : {*lo, *hi}) {
            const auto& actions = recordActions(db, LoggedTable::timeEntry, id, cache);
            // The list is newest first, so walking it backwards meets the entry's first insert. An
            // entry without one leaves fewer than two inserts, and keptBothDecision then closes
            // nothing.
            for (auto it = actions.rbegin(); it != actions.rend(); ++it) {
                if (it->action.op == "insert") {
                    inserts.push_back(it->action);
                    break;
                }
            }
        }
        std::vector<LoggedAction> all = loTimes->actions;
        all.insert(all.end(), hiTimes->actions.begin(), hiTimes->actions.end());
        all.insert(all.end(), inserts.begin(), inserts.end());
        all.insert(all.end(), decisions.begin(), decisions.end());
        all = uniqueActions(all);
        std::string loHead = loTimes->head.id();
        std::string hiHead = hiTimes->head.id();
        // Concurrency is tested between the heads, each the later of the actions behind an entry's
        // start and end.
        auto causality = concurrentWithClocks(db, all, loHead, hiHead, cache);
        if (!causality) continue;
        auto sideOf = [](const EntryTimes& t) {
            std::vector<std::string> ids;
            for (const LoggedAction& a : t.actions) ids.push_back(a.id());
            return questionSide(t.head, std::move(ids), t.values);
        };
        std::vector<Settle::Side> sides;
        // The order of the sides goes by each entry's earlier action, not by its head, so the
        // times set first are listed first.
        if (logOrderLess(hiTimes->actions.front(), loTimes->actions.front())) {
            sides = {sideOf(*hiTimes), sideOf(*loTimes)};
        } else {
            sides = {sideOf(*loTimes), sideOf(*hiTimes)};
        }
        auto closedBy = closingDecision(*causality, decisions, loHead, hiHead, &inserts);
        out.push_back(
            makeQuestion(Settle::Kind::overlap, *lo, unit, std::move(sides), std::move(closedBy)));
    }
    return out;
}

// Adds to `entries` every entry of `projects` and of the projects of `companies`.
void addEntriesUnder(Database& db, const std::set<Uuid>& companies, std::set<Uuid> projects,
                     std::set<Uuid>& entries) {
    // The companies' projects join `projects`, which is a copy for that reason, before the entries
    // are read. Link copies are collected too; the searches leave them out later.
    for (const Uuid& company : companies) {
        for (const DatabaseValue& p :
             valuesIn(db, "SELECT id FROM project WHERE companyId = ?", columnValue(company))) {
            if (auto id = uuidInValue(p)) projects.insert(*id);
        }
    }
    for (const Uuid& project : projects) {
        for (const DatabaseValue& e :
             valuesIn(db, "SELECT id FROM time_entry WHERE projectId = ?", columnValue(project))) {
            if (auto id = uuidInValue(e)) entries.insert(*id);
        }
    }
}

// The entries whose questions a group can change: those it wrote, those of projects and
// companies whose archive or set of projects it changed, and those its decisions name.
std::set<Uuid> entriesReached(Database& db, const std::vector<LoggedAction>& group) {
    std::set<Uuid> entries;
    std::set<Uuid> projects;
    std::set<Uuid> companies;
    auto changes = [](const Settle::Fields& fields, std::initializer_list<const char*> names) {
        for (const char* name : names) {
            if (fields.count(name)) return true;
        }
        return false;
    };
    for (const LoggedAction& action : group) {
        auto table = loggedTableNamed(action.table);
        if (!table) continue;
        // Unreadable fields count as none. An update with such fields then reaches nothing for a
        // project or company, while its entry, if it is one, is still reached.
        Settle::Fields fields = Settle::fieldTexts(action.fields).value_or(Settle::Fields{});
        // An insert or a delete concerns the whole row, so it reaches everything below without a
        // look at the fields.
        bool whole = action.op != "update";
        switch (*table) {
            case LoggedTable::timeEntry:
                entries.insert(action.target);
                break;
            case LoggedTable::project:
                // companyId counts because a project moved to another company brings its entries
                // under that company's archive, or out from under the old one's.
                if (whole || changes(fields, {"isArchived", "archivedAt", "companyId"})) {
                    projects.insert(action.target);
                }
                break;
            case LoggedTable::company:
                if (whole || changes(fields, {"isArchived", "archivedAt"})) {
                    companies.insert(action.target);
                }
                break;
            case LoggedTable::decision:
                if (action.op == "insert") {
                    // A decision names one entry. For an overlap that is enough, as the search by
                    // reach finds a pair from either of its entries.
                    if (auto id = decisionRecord(decisionFields(action))) entries.insert(*id);
                }
                break;
            default:
                break;
        }
    }
    addEntriesUnder(db, companies, projects, entries);
    return entries;
}

void deleteReached(Database& db, const std::set<Uuid>& entries) {
    std::vector<Uuid> list(entries.begin(), entries.end());
    // Two values per entry: the record and the overlap unit naming it.
    constexpr std::size_t perStatement = questionChunk / 2;
    for (std::size_t from = 0; from < list.size(); from += perStatement) {
        std::size_t to = std::min(list.size(), from + perStatement);
        std::string records;
        std::string units;
        for (std::size_t i = from; i < to; ++i) {
            records += i == from ? "?" : ", ?";
            units += i == from ? "?" : ", ?";
        }
        // An overlap is stored under its lower entry and names the higher one in its unit. An
        // entry can be in either place, so both are tested; otherwise rows would remain in which
        // it is the higher one.
        Statement statement = db.prepare(
            "DELETE FROM log_confusion WHERE kind IN ('archived', 'overlap') AND (record IN (" +
            records + ")\n    OR (kind = 'overlap' AND unit IN (" + units + ")))");
        // The places are filled in the order of the text, all records first and then all units.
        // With three entries, 1 to 3 are records and 4 to 6 units.
        int at = 1;
        for (std::size_t i = from; i < to; ++i) statement.bind(at++, list[i]);
        for (std::size_t i = from; i < to; ++i) statement.bind(at++, "overlap:" + list[i].text());
        statement.run();
    }
}

}  // namespace

// Replaces all stored questions of the two kinds and leaves other kinds alone. With fewer than two
// machines seen, settledQuestions gives none, so this just empties both kinds.
void clearSettledConfusions(Database& db) {
    if (!db.tableExists("log_confusion")) return;
    // Worked out before the delete, so that a failure while reading leaves the stored rows as they
    // were.
    std::vector<Settle::Question> questions = settledQuestions(db);
    db.execute("DELETE FROM log_confusion WHERE kind IN ('archived', 'overlap')");
    for (const Settle::Question& q : questions) ActionSync::recordConfusion(db, q);
}

namespace {

// The questions of the entries of `reach` (an overlap's when either of its entries is in
// it) worked out again; every other stored question stays as it is.
void reworkEntries(Database& db, const std::set<Uuid>& reach) {
    if (reach.empty()) return;
    // A new cache for each pass: action lists read before the latest change would hide the new
    // actions.
    QuestionCache cache;
    std::vector<Settle::Question> questions = archivedIn(db, cache, &reach);
    std::vector<Settle::Question> overlaps = overlapsIn(db, cache, &reach);
    questions.insert(questions.end(), overlaps.begin(), overlaps.end());
    // The delete covers the same reach as the two searches. A smaller one would leave old rows
    // beside new ones, and a larger one would lose questions that were not worked out again.
    deleteReached(db, reach);
    for (const Settle::Question& q : questions) ActionSync::recordConfusion(db, q);
}

// The entries whose questions a rewritten row can change: a rewritten entry itself, and
// every entry under a rewritten project or company.
std::set<Uuid> entriesUnder(Database& db, const std::set<ActionSync::Record>& rewritten) {
    std::set<Uuid> entries;
    std::set<Uuid> projects;
    std::set<Uuid> companies;
    for (const ActionSync::Record& record : rewritten) {
        if (record.table == LoggedTable::timeEntry) entries.insert(record.id);
        if (record.table == LoggedTable::project) projects.insert(record.id);
        if (record.table == LoggedTable::company) companies.insert(record.id);
    }
    addEntriesUnder(db, companies, projects, entries);
    return entries;
}

// The questions `actions` (this machine's, at the end of the log) can change, and those of
// `alsoEntries`, worked out again; everything while the stored rows may not be current.
void reworkReached(Database& db, std::string_view machine, const std::vector<LoggedAction>& actions,
                   const std::set<Uuid>& alsoEntries) {
    // The group has read the database already: the connection's schema is current.
    if (!db.schemaHasTable("log_confusion")) return;
    // Without log_seen no machine counts as seen, so the full rework ends with no stored question
    // of these kinds.
    if (!db.schemaHasTable("log_seen")) return clearSettledConfusions(db);
    // The stored rows are current only while the log held two machines before this group:
    // other machines two or more, or one other and earlier actions of our own.
    Statement others = db.prepare("SELECT COUNT(*) FROM log_seen WHERE seq > 0 AND machine <> ?");
    others.bind(1, machine);
    others.step();
    std::int64_t otherCount = std::get<std::int64_t>(others.value(0));
    others.reset();
    bool ownBefore = false;
    if (otherCount == 1) {
        std::int64_t first = INT64_MAX;
        // The group is already in the log, so "before" means a seq below its least. With no
        // actions the limit stays at the greatest integer, and any action of this machine counts
        // as earlier.
        for (const LoggedAction& action : actions) first = std::min(first, action.seq);
        Statement earlier =
            db.prepare("SELECT EXISTS(SELECT 1 FROM action WHERE machine = ? AND seq < ?)");
        earlier.bind(1, machine).bind(2, first);
        earlier.step();
        ownBefore = std::get<std::int64_t>(earlier.value(0)) != 0;
    }
    // No other machine, or one other and nothing earlier of our own: everything is worked out,
    // since questions about entries outside this group may stand for the first time now. One other
    // with earlier actions of our own, or two others, allows the partial way.
    if (otherCount < 2 && !(otherCount == 1 && ownBefore)) return clearSettledConfusions(db);

    std::set<Uuid> reach = entriesReached(db, actions);
    reach.insert(alsoEntries.begin(), alsoEntries.end());
    reworkEntries(db, reach);
}


// A group's actions by the group index: the machine's key alone would walk all of this
// Mac's actions.
std::vector<LoggedAction> groupActions(Database& db, std::string_view machine,
                                       std::string_view group) {
    std::vector<LoggedAction> actions;
    // INDEXED BY makes SQLite refuse the statement if it cannot use the index action_group, so
    // that index has to exist under this name.
    Statement statement = db.prepare(
        "SELECT * FROM action INDEXED BY action_group WHERE grp = ? AND machine = ? "
        "ORDER BY seq");
    statement.bind(1, group).bind(2, machine);
    while (statement.step()) actions.push_back(LoggedAction::fromRow(statement.row()));
    return actions;
}

}  // namespace

// To be called once the group's actions are in the log and its rows are written, as both are read
// back from the database.
void reworkGroupQuestions(Database& db, std::string_view machine, std::string_view group) {
    if (!db.schemaHasTable("log_confusion")) return;
    reworkReached(db, machine, groupActions(db, machine, group), {});
}

// Handles several groups in one pass. The least seq of all of them decides whether this machine
// had acted before, so an earlier group of the same call does not count as older history.
void reworkPickQuestions(Database& db, std::string_view machine,
                         const std::vector<std::string>& groups,
                         const std::set<ActionSync::Record>& rewritten) {
    if (!db.schemaHasTable("log_confusion")) return;
    std::vector<LoggedAction> actions;
    for (const std::string& group : groups) {
        std::vector<LoggedAction> of = groupActions(db, machine, group);
        actions.insert(actions.end(), of.begin(), of.end());
    }
    // A rewritten project or company can change the questions of every entry under it.
    reworkReached(db, machine, actions, entriesUnder(db, rewritten));
}

// Has to be asked before the received actions are written. Asked afterwards, the log would already
// hold the new machine, and the answer would no longer describe the stored rows.
StoredQuestions storedQuestionsBefore(Database& db) {
    if (!db.tableExists("log_confusion")) return StoredQuestions::unknown;
    if (seenMachineCount(db) >= 2) return StoredQuestions::current;
    // One machine's actions each see all its earlier ones: no two are concurrent. The
    // primary key finds the least and the greatest machine without a scan.
    const DatabaseValue least = db.scalar("SELECT MIN(machine) FROM action");
    const DatabaseValue greatest = db.scalar("SELECT MAX(machine) FROM action");
    // An empty log gives NULL, and one machine gives equal ends. Two machines in the log with
    // fewer than two counted as seen fit neither case, so the stored rows are held to be unknown.
    if (isNull(least) || compareStored(least, greatest) == 0) {
        return StoredQuestions::noneCanStand;
    }
    return StoredQuestions::unknown;
}

// Brings the stored questions up to date after receiving. It works out just the reached entries
// where the earlier rows can be built on, and everything otherwise.
void reworkReceivedQuestions(Database& db, StoredQuestions before,
                             const std::vector<LoggedAction>& received,
                             const std::set<ActionSync::Record>& rewritten) {
    if (!db.tableExists("log_confusion")) return;
    if (before == StoredQuestions::unknown || seenMachineCount(db) < 2) {
        return clearSettledConfusions(db);
    }
    // A parent the settling deleted took its entries along by the database's cascades,
    // which no list of rewritten rows names.
    for (const ActionSync::Record& record : rewritten) {
        if (record.table != LoggedTable::company && record.table != LoggedTable::project &&
            record.table != LoggedTable::planItem) {
            continue;
        }
        Statement there = db.prepare("SELECT EXISTS(SELECT 1 FROM " +
                                     std::string(tableName(record.table)) + " WHERE id = ?)");
        // The row is gone if its parent was deleted, and its entries can then no longer be found
        // through it. Only the full rework removes their stored questions.
        there.bind(1, record.id);
        there.step();
        const bool exists = std::get<std::int64_t>(there.value(0)) != 0;
        there.reset();
        if (!exists) return clearSettledConfusions(db);
    }
    // Both sources are needed: the received actions, and the rows that settling rewrote, which may
    // belong to records no received action names.
    std::set<Uuid> reach = entriesReached(db, received);
    std::set<Uuid> under = entriesUnder(db, rewritten);
    reach.insert(under.begin(), under.end());
    // Rows left from a time when no question could stand are no answer of the log.
    if (before == StoredQuestions::noneCanStand) {
        db.execute("DELETE FROM log_confusion WHERE kind IN ('archived', 'overlap')");
    }
    reworkEntries(db, reach);
}

// Counts every machine with a seq above zero, this one included if it has a row. reworkReached
// instead counts the others and asks for its own actions separately.
std::int64_t seenMachineCount(Database& db) {
    if (!db.tableExists("log_seen")) return 0;
    return db.scalarInteger("SELECT COUNT(*) FROM log_seen WHERE seq > 0");
}

// With fewer than two machines seen no two actions can be concurrent, so the searches are spared.
// Both searches share one cache, so an entry that comes up in both has its actions read once.
std::vector<Settle::Question> settledQuestions(Database& db) {
    if (seenMachineCount(db) < 2) return {};
    QuestionCache cache;
    std::vector<Settle::Question> out = archivedQuestions(db, cache);
    std::vector<Settle::Question> overlaps = overlapPairs(db, cache);
    out.insert(out.end(), overlaps.begin(), overlaps.end());
    return out;
}

std::vector<Settle::Question> archivedQuestions(Database& db, QuestionCache& cache) {
    return archivedIn(db, cache, nullptr);
}

std::vector<Settle::Question> overlapPairs(Database& db, QuestionCache& cache) {
    return overlapsIn(db, cache, nullptr);
}

// The pairs before the costly tests: neither the length in common nor concurrency is looked at, so
// a pair sharing a few seconds is included. Lower id first, in ascending order.
std::vector<std::pair<Uuid, Uuid>> overlapCandidates(Database& db) {
    std::vector<CandidatePair> pairs = intersectingPairs(db);
    sortPairs(pairs);
    CreatorMemo creators;
    std::vector<std::pair<Uuid, Uuid>> out;
    for (const auto& [lo, hi] : pairs) {
        if (sameCreator(db, lo, hi, creators)) continue;
        auto loId = uuidInValue(lo.id);
        auto hiId = uuidInValue(hi.id);
        if (loId && hiId) out.emplace_back(*loId, *hiId);
    }
    return out;
}

// Gives a record's actions newest first, the order sourceAmong depends on. Deletes are left out.
// The result refers into the cache, so the cache has to outlive it, and actions logged after the
// first call for a record do not show up.
const std::vector<RecordAction>& recordActions(Database& db, LoggedTable table, const Uuid& target,
                                               QuestionCache& cache) {
    auto key = std::make_pair(table, target);
    if (auto at = cache.records.find(key); at != cache.records.end()) return at->second;
    // The table's name is one of the fixed list, written into the text: a bound name would
    // have SQLite plan the statement again on every call.
    Statement statement =
        db.prepare("SELECT * FROM action WHERE tbl = '" + std::string(tableName(table)) +
                   "' AND target = ? AND op <> 'delete'\n"
                   "ORDER BY atWall DESC, atCount DESC, machine DESC, seq DESC");
    statement.bind(1, target);
    std::vector<RecordAction> actions;
    while (statement.step()) {
        RecordAction ra{LoggedAction::fromRow(statement.row()), {}};
        // An action with unreadable fields stays in the list with no values, so it cannot be the
        // source of any column.
        ra.fields = Settle::fieldTexts(ra.action.fields).value_or(Settle::Fields{});
        actions.push_back(std::move(ra));
    }
    return cache.records.emplace(key, std::move(actions)).first->second;
}

// Gives the newest action that wrote the value the column holds now, with its literal. None if the
// row is gone or no action wrote that value, in which case callers either drop the question or
// leave the value out.
std::optional<std::pair<LoggedAction, std::string>> valueSource(Database& db, LoggedTable table,
                                                                const Uuid& id,
                                                                std::string_view column,
                                                                QuestionCache& cache) {
    std::string name(column);
    // Names cannot be bound as values, so the column is quoted into the text.
    Statement statement = db.prepare("SELECT " + quoteIdentifier(name) + " AS value FROM " +
                                     std::string(tableName(table)) + " WHERE id = ?");
    statement.bind(1, id);
    if (!statement.step()) return std::nullopt;
    DatabaseValue current = statement.value(0);
    statement.reset();
    return sourceAmong(recordActions(db, table, id, cache), name, current);
}

// Finds the actions behind an entry's current start and end. Both must be traceable, and NULL
// counts as an end that some action wrote. If an insert set the start and a later update the end,
// `actions` is insert then update, and the update is the head.
std::optional<EntryTimes> entryTimes(Database& db, const Uuid& id, EntryTimesMemo& memo,
                                     QuestionCache& cache) {
    // Failures are remembered too, so an entry that is in many pairs is traced once.
    if (auto at = memo.find(id); at != memo.end()) return at->second;
    std::optional<EntryTimes> result;
    Statement statement = db.prepare("SELECT startedAt, endedAt FROM time_entry WHERE id = ?");
    statement.bind(1, id);
    if (statement.step()) {
        DatabaseValue started = statement.value(0);
        DatabaseValue ended = statement.value(1);
        statement.reset();
        const auto& actions = recordActions(db, LoggedTable::timeEntry, id, cache);
        auto start = sourceAmong(actions, "startedAt", started);
        auto end = sourceAmong(actions, "endedAt", ended);
        if (start && end) {
            EntryTimes times{id, started, ended, {}, {}, {}};
            // One action that wrote both times is listed once, so that the side does not name it
            // twice.
            if (start->first.id() == end->first.id()) {
                times.actions = {start->first};
            } else if (logOrderLess(end->first, start->first)) {
                times.actions = {end->first, start->first};
            } else {
                times.actions = {start->first, end->first};
            }
            times.head = times.actions.back();
            // The values are SQL literals, which is why the id is put in quotes like the two
            // literals from the log.
            times.values = {{"id", "'" + id.text() + "'"},
                            {"startedAt", start->second},
                            {"endedAt", end->second}};
            result = std::move(times);
        }
    }
    memo[id] = result;
    return result;
}

std::vector<LoggedAction> decisionActions(Database& db, std::string_view table, const Uuid& record,
                                          std::string_view unit) {
    const auto forms = ActionSync::idSpellings(record);
    // SQL narrows by record only. Unit and table are compared after decoding, since the members of
    // the fields are literals that may be a text or a blob.
    Statement statement = db.prepare(
        "SELECT * FROM action WHERE tbl = 'decision' AND op = 'insert'\n"
        "AND json_extract(fields, '$.record') IN (?, ?, ?)\n"
        "ORDER BY atWall, atCount, machine, seq");
    for (int i = 0; i < 3; ++i) statement.bind(i + 1, forms[static_cast<std::size_t>(i)]);
    std::vector<LoggedAction> out;
    while (statement.step()) {
        LoggedAction action = LoggedAction::fromRow(statement.row());
        auto fields = decisionFields(action);
        // A missing member compares unequal to any text, so a decision without a unit or table is
        // skipped as well.
        if (decisionText(fields, "unit") != std::string(unit)) continue;
        if (decisionText(fields, "tbl") != std::string(table)) continue;
        out.push_back(std::move(action));
    }
    return out;
}

// Goes through the decisions in log order and keeps one if it had seen all those kept so far. If
// D2 had not seen D1 it is dropped; a D3 that had seen D1 then stands, and the result is D1, D3.
// The last one is the answer in force.
std::vector<LoggedAction> standingDecisions(const std::vector<LoggedAction>& decisions,
                                            const Settle::Causality& causality) {
    std::vector<LoggedAction> kept;
    for (const LoggedAction& decision : decisions) {
        std::string id = decision.id();
        // A decision that did not take part in the run has no known clock and cannot stand, so
        // callers must include the decisions in the actions they run.
        auto at = causality.index.find(id);
        if (at == causality.index.end()) continue;
        // As the decisions pass of settling rules: a decision a snapshot carries restates
        // an answer already settled, so it stands whatever its clock says.
        bool stands = causality.run.items[at->second].isBase ||
                      std::all_of(kept.begin(), kept.end(), [&](const LoggedAction& k) {
                          return causality.sees(id, k.id());
                      });
        if (stands) kept.push_back(decision);
    }
    return kept;
}

// Gives the last standing decision if it chose "both" and had seen both inserts. With fewer than
// two inserts there is nothing to confirm, and the result is none.
std::optional<LoggedAction> keptBothDecision(const std::vector<LoggedAction>& inserts,
                                             const std::vector<LoggedAction>& decisions,
                                             const Settle::Causality& causality) {
    if (inserts.size() != 2) return std::nullopt;
    std::vector<LoggedAction> standing = standingDecisions(decisions, causality);
    if (standing.empty()) return std::nullopt;
    const LoggedAction& last = standing.back();
    if (chosenSide(last) != "both") return std::nullopt;
    for (const LoggedAction& insert : inserts) {
        if (causality.sees(last.id(), insert.id())) continue;
        // Two snapshot actions of one machine may show no sight of each other although they
        // restate earlier state, so seeing is not demanded of them. Any other insert the decision
        // had not seen rules it out.
        bool bothSnapshots =
            questionSnapshotKind(last.kind) && questionSnapshotKind(insert.kind) &&
            canonicalMachineKey(last.machine) == canonicalMachineKey(insert.machine);
        if (!bothSnapshots) return std::nullopt;
    }
    return last;
}

std::optional<std::string> chosenSide(const LoggedAction& decision) {
    return decisionText(decisionFields(decision), "chosen");
}

// Takes an id "machine:seq" and gives the group of that decision, but only if it is an ordinary
// insert that chose "both" for an overlap and its group also inserted one of the two entries.
// Every other id, malformed or unknown, gives none.
std::optional<std::string> lookUpAction(Database& db, std::string_view actionId) {
    if (actionId.empty()) return std::nullopt;
    std::size_t colon = actionId.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string machine(actionId.substr(0, colon));
    std::string_view digits = actionId.substr(colon + 1);
    std::int64_t seq = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), seq);
    // The whole rest must be a number: "M:12" reads as machine M and seq 12, while "M:", "M:12x"
    // and a number beyond 64 bits give none.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    auto row = db.queryRow("SELECT * FROM action WHERE machine = ? AND seq = ?",
                           {DatabaseValue(machine), DatabaseValue(seq)});
    if (!row) return std::nullopt;
    LoggedAction decision = LoggedAction::fromRow(*row);
    if (decision.table != "decision" || decision.op != "insert") return std::nullopt;
    if (questionSnapshotKind(decision.kind) || !decision.group) return std::nullopt;
    auto fields = decisionFields(decision);
    if (decisionText(fields, "chosen") != "both") return std::nullopt;
    auto record = decisionRecord(fields);
    auto unit = decisionText(fields, "unit");
    if (!unit) return std::nullopt;
    // The record is one entry, and the text after the prefix is the other's id, as overlapsIn
    // builds the unit.
    constexpr std::string_view prefix = "overlap:";
    if (!record || !unit->starts_with(prefix)) return std::nullopt;
    auto other = Uuid::parse(std::string_view(*unit).substr(prefix.size()));
    if (!other) return std::nullopt;
    // One insert of either entry in the decision's own group is enough; the other may come from
    // anywhere.
    Statement statement = db.prepare(
        "SELECT EXISTS(SELECT 1 FROM action WHERE machine = ? AND grp = ? AND tbl = "
        "'time_entry' AND op = 'insert'\n"
        "              AND target IN (?, ?))");
    statement.bind(1, decision.machine).bind(2, *decision.group).bind(3, *record).bind(4, *other);
    statement.step();
    if (std::get<std::int64_t>(statement.value(0)) == 0) return std::nullopt;
    return decision.group;
}

}  // namespace quib::ActionLog

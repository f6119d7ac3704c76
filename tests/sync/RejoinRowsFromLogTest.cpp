/*
 * Checks how the rows and tombstones that a rejoin compares are built from a list of logged
 * actions, and the small helpers that turn such rows into links, texts and keys. The larger tests
 * write to a logging database, read its log back and replay it, then hold the result against the
 * database's own rows or against a second way of replaying the same log. Field values are SQL
 * literals throughout, so a text carries its quotes and a null is the word NULL. The tests share
 * constants alone, and random input comes from fixed seeds.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "RejoinLogFixture.hpp"
#include "actionlog/ActionLog.hpp"
#include "actionlog/ActionSyncReplay.hpp"
#include "actionlog/Compaction.hpp"
#include "database/Row.hpp"
#include "sync/ActionSyncClimb.hpp"
#include "sync/RejoinRows.hpp"
#include "sync/RejoinValues.hpp"

namespace quib::rejoinRowsFromLogTest {
namespace {

using ActionSync::Record;
using Rejoin::FieldTexts;
using Rejoin::Rows;

// Both keys are spelled in upper case, so that tests can write the same machine in lower case and
// ask whether the two spellings are matched.
const std::string keyA = "AAAAAAAA-0000-4000-8000-00000000000A";
const std::string keyB = "BBBBBBBB-0000-4000-8000-00000000000B";
// Each literal here must be a well-formed UUID, because the result of the parse is dereferenced
// with no check before any test runs.
const Uuid company1 = *Uuid::parse("C0000000-0000-4000-8000-000000000001");
const Uuid project1 = *Uuid::parse("B0000000-0000-4000-8000-000000000001");
const Uuid entry1 = *Uuid::parse("E0000000-0000-4000-8000-000000000001");
const Uuid entry2 = *Uuid::parse("E0000000-0000-4000-8000-000000000002");
const Record company{LoggedTable::company, company1};
const Record project{LoggedTable::project, project1};
const Record entryA{LoggedTable::timeEntry, entry1};
const Record entryB{LoggedTable::timeEntry, entry2};

// Gives an id the form it has inside a row's fields. Link columns are compared and parsed as SQL
// literals, so a bare id text would not stand for the same value.
std::string blob(const Uuid& id) {
    return Rejoin::sqlLiteral(columnValue(id));
}

// Builds an action by hand, without a database. seq is not set, so the actions of a list differ in
// order only by their place in it. The fields go in as JSON text, which is how an action carries
// them.
LoggedAction act(const std::string& table, const Uuid& target, const std::string& op,
                 const FieldTexts& fields) {
    LoggedAction a;
    a.machine = keyA;
    a.table = table;
    a.target = target;
    a.op = op;
    a.fields = encodeFieldsJSON(fields);
    return a;
}

TEST(RejoinRowsFromLogTest, ReplayedRowsAreTheRecordTablesOnly) {
    auto row = [](const Uuid& id, const std::string& fields) {
        return Row({"id", "fields"}, {columnValue(id), fields});
    };
    ActionSync::TableRows tables;
    // The JSON string holds a whole SQL literal, quotes included, so the name decodes to a text
    // that still has its single quotes.
    tables[LoggedTable::company] = {row(company1, "{\"name\":\"'Acme'\"}")};
    // This row differs in three ways: its id is a text, it has a further column, and its fields
    // are a JSON array where a map of strings is needed. The record must still appear, with an
    // empty field map, and not be dropped.
    tables[LoggedTable::timeEntry] = {Row({"id", "copiedFromId", "fields"},
                                          {DatabaseValue(entry1.text()), DatabaseValue(), "[1]"})};
    // The next three tables are in the log too but hold no records that a rejoin compares, so
    // their well-formed rows must leave no trace in the result.
    tables[LoggedTable::device] = {row(entry2, "{}")};
    tables[LoggedTable::decision] = {row(entry2, "{}")};
    tables[LoggedTable::snapshotHead] = {row(entry2, "{}")};
    const Rows rows = Rows::replayed(tables);
    EXPECT_EQ(rows.rows, (Rejoin::RowMap{{company, {{"name", "'Acme'"}}}, {entryA, {}}}));
    // Table rows say what exists and nothing about what was deleted, so this way of building Rows
    // has no tombstones to give.
    EXPECT_TRUE(rows.tombstones.empty());
}

TEST(RejoinRowsFromLogTest, RowsOfFullRowActions) {
    // The first record is inserted and then deleted, the second inserted and then updated. The
    // last three actions name tables that give no record here, one of them unknown altogether.
    const std::vector<LoggedAction> actions = {
        act("time_entry", entry1, "insert", {{"note", "'a'"}, {"agent", "NULL"}}),
        act("time_entry", entry1, "delete", {}),
        act("time_entry", entry2, "insert", {{"note", "'a'"}, {"agent", "NULL"}}),
        act("time_entry", entry2, "update", {{"note", "'b'"}}),
        act("device", entry1, "delete", {}),
        act("decision", entry2, "insert", {{"x", "1"}}),
        act("nonsense", entry2, "insert", {{"x", "1"}}),
    };
    const Rows rows = Rows::fromActions(actions);
    // A later action's fields replace the earlier ones whole: entryB ends with the note 'b' and
    // has lost agent, which its update did not name. The delete of entryA leaves the fields of its
    // insert in place.
    EXPECT_EQ(rows.rows, (Rejoin::RowMap{{entryA, {{"note", "'a'"}, {"agent", "NULL"}}},
                                         {entryB, {{"note", "'b'"}}}}));
    // A record can be both a row and a tombstone here. The deleted device adds none, since its
    // table is not one of the record tables.
    EXPECT_EQ(rows.tombstones, std::set<Record>{entryA});
    LoggedAction unreadable = act("project", project1, "insert", {});
    // A number where a string is expected makes the fields unreadable. The record is kept with no
    // fields, and no error is raised.
    unreadable.fields = "{\"name\":1}";
    EXPECT_EQ(Rows::fromActions({unreadable}).rows, (Rejoin::RowMap{{project, {}}}));
}

TEST(RejoinRowsFromLogTest, ParentsSkipTablesTheLogDoesNotKnow) {
    // Maps a child table to its link columns and the table each one points at. One link is good,
    // one names a table the log does not know, and one names a known table but will hold a text
    // that is no id.
    const std::map<std::string, Settle::Schema::Rules> cascade = {
        {"time_entry", {{"projectId", "project"}, {"otherId", "elsewhere"}, {"noteId", "company"}}},
    };
    const FieldTexts fields = {
        {"projectId", blob(project1)}, {"otherId", blob(company1)}, {"noteId", "'not an id'"}};
    EXPECT_EQ(Rejoin::parents("time_entry", fields, cascade), std::vector<Record>{project});
    // The overload taking a record finds its fields in the rows and its rules by its table, and
    // must agree with the call above. A record without a row has no parents, which is no error.
    Rows mine;
    mine.rows[entryA] = fields;
    EXPECT_EQ(Rejoin::parents(entryA, mine, cascade), std::vector<Record>{project});
    EXPECT_TRUE(Rejoin::parents(entryB, mine, cascade).empty());
}

TEST(RejoinRowsFromLogTest, SawTextOfAChange) {
    const Rejoin::RowMap own = {{entryA, {{"note", "'mine'"}}}};
    const Rejoin::RowMap theirs = {{entryA,
                                    {{"id", blob(entry1)},
                                     {"createdAt", "'c'"},
                                     {"updatedAt", "'u'"},
                                     {"note", "'theirs'"},
                                     {"endedAt", "NULL"}}}};
    // A delete names the fields of their row, each with a question mark for its value. id,
    // createdAt and updatedAt are left out, while endedAt is listed although its value is NULL.
    EXPECT_EQ(Rejoin::sawText(entryA, "delete", own, theirs), "{\"endedAt\":\"?\",\"note\":\"?\"}");
    EXPECT_EQ(Rejoin::sawText(entryB, "delete", own, theirs), "{}");
    // An update takes the values from the own row, so the text says 'mine' although the other side
    // holds 'theirs'. A record found on neither side gives an empty object, as the entryB lines
    // show.
    EXPECT_EQ(Rejoin::sawText(entryA, "update", own, theirs), "{\"note\":\"'mine'\"}");
    EXPECT_EQ(Rejoin::sawText(entryB, "insert", own, theirs), "{}");
}

TEST(RejoinRowsFromLogTest, ForgetFields) {
    const Instant at = Instant(std::chrono::milliseconds(1'700'000'000'123));
    const std::string date = Rejoin::sqlLiteral(columnValue(at));
    // Without a successor the field is absent, not NULL, so an update made from these fields would
    // leave that column alone. The one instant serves as both forgottenAt and updatedAt.
    EXPECT_EQ(Rejoin::forgetFields(41, std::nullopt, at),
              (FieldTexts{{"forgottenAt", date}, {"forgottenSeq", "41"}, {"updatedAt", date}}));
    // The value of ends is the largest signed 64-bit integer, written out in digits. The successor
    // is quoted as a SQL text, which doubles its apostrophe.
    EXPECT_EQ(Rejoin::forgetFields(Rejoin::ends, std::string("it's"), at),
              (FieldTexts{{"forgottenAt", date},
                          {"forgottenSeq", "9223372036854775807"},
                          {"updatedAt", date},
                          {"successor", "'it''s'"}}));
}

TEST(RejoinRowsFromLogTest, NewKeyIsNeverASnapshotKey) {
    // This seed's first id begins with four zero bytes.
    constexpr std::uint64_t seed = 0x5c4cc4651640387bull;
    {
        Uuid::SeededSource source(seed);
        // This has to hold before the rest means anything: if the seed did not yield such an id
        // first, newKey would pass without having had to refuse one. The inner scope ends this
        // source before the next one is made.
        ASSERT_TRUE(Uuid::random().text().starts_with("00000000-"));
    }
    // The same seed starts the sequence again, so the first id that newKey can draw is the one
    // with the zero prefix, and it must go on to another.
    Uuid::SeededSource source(seed);
    const std::string key = Rejoin::newKey();
    EXPECT_FALSE(key.starts_with("00000000-"));
    ASSERT_TRUE(Uuid::parse(key));
    // The key has to be in the form that text() gives back, letter case included, not merely one
    // that parses.
    EXPECT_EQ(Uuid::parse(key)->text(), key);
}

TEST(RejoinRowsFromLogTest, Covered) {
    Compaction::Head head;
    // One machine is listed twice, in lower case with 7 and in upper case with 5. The answer is 7
    // for any spelling, even for keyA, whose exact spelling stands beside the 5.
    head.covers = {{"aaaaaaaa-0000-4000-8000-00000000000a", 7}, {keyA, 5}, {"k", 3}};
    EXPECT_EQ(Rejoin::covered(head, keyA), 7);
    EXPECT_EQ(Rejoin::covered(head, "aaaaaaaa-0000-4000-8000-00000000000A"), 7);
    // A key that is no UUID is still found by its plain text, and a machine that the head does not
    // list counts as covered up to 0.
    EXPECT_EQ(Rejoin::covered(head, "k"), 3);
    EXPECT_EQ(Rejoin::covered(head, keyB), 0);
}

TEST(RejoinRowsFromLogTest, MovedDeviceKey) {
    const std::string lowerA = "'aaaaaaaa-0000-4000-8000-00000000000a'";
    const std::vector<std::string> keys = {keyA};
    const std::vector<std::string> stated = {keyB};
    const std::string moved = "'CCCCCCCC-0000-4000-8000-00000000000C'";
    struct Case {
        const char* name;
        // Both deviceKey texts are whole SQL literals. No value means that the row has no such
        // field at all, which differs from the literal NULL.
        std::optional<std::string> deviceKey;
        std::optional<Uuid> entry;
        std::optional<std::string> expected;
    };
    // The key is replaced when the quoted text names a chain key in any letter case or a stated
    // key. An entry in the keep set holds on to its key, and so does a row whose value is a
    // number, NULL, a text without a UUID or another machine's key.
    const std::vector<Case> cases = {
        {"a lower-case chain key", lowerA, std::nullopt, moved},
        {"a stated key", "'" + keyB + "'", entry2, moved},
        {"an entry in the keep set", lowerA, entry1, lowerA},
        {"not a quoted text", "42", std::nullopt, "42"},
        {"NULL", "NULL", std::nullopt, "NULL"},
        {"no UUID inside", "'Mac'", std::nullopt, "'Mac'"},
        {"another machine", "'DDDDDDDD-0000-4000-8000-00000000000D'", std::nullopt,
         "'DDDDDDDD-0000-4000-8000-00000000000D'"},
        {"no deviceKey", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        FieldTexts row = {{"note", "'n'"}};
        if (c.deviceKey) row["deviceKey"] = *c.deviceKey;
        // The note is in both maps to show that the other fields pass through untouched.
        FieldTexts expected = {{"note", "'n'"}};
        if (c.expected) expected["deviceKey"] = *c.expected;
        EXPECT_EQ(Rejoin::movedDeviceKey(row, c.entry, {entry1}, keys, stated,
                                         "CCCCCCCC-0000-4000-8000-00000000000C"),
                  expected)
            << c.name;
    }
}

TEST(RejoinRowsFromLogTest, ClimbParents) {
    // company ← project ← entry, and a second parent of the entry in another company.
    const Uuid company2 = *Uuid::parse("C0000000-0000-4000-8000-000000000002");
    const Record otherCompany{LoggedTable::company, company2};
    // The link x points at a table the log does not know. Its value is the second company's id, so
    // that company would turn up among the records looked at if the link were followed.
    const std::map<std::string, Settle::Schema::Rules> links = {
        {"project", {{"companyId", "company"}}},
        {"time_entry", {{"projectId", "project"}, {"billedTo", "company"}, {"x", "nowhere"}}},
    };
    Rows state;
    state.rows[project] = {{"companyId", blob(company1)}};
    state.rows[entryA] = {
        {"projectId", blob(project1)}, {"billedTo", blob(company1)}, {"x", blob(company2)}};
    state.rows[company] = {};
    // The set is captured by value, because the returned predicate is used after the parameter is
    // gone.
    auto in = [](std::set<Record> set) {
        return [set](const Record& r) { return set.contains(r); };
    };
    struct Case {
        const char* name;
        Record start;
        std::set<Record> stop, fail;
        bool answer;
        std::vector<Record> looked;
    };
    // The answer is true when the climb meets a parent that is neither stop nor fail. In the
    // fourth case the project stops its own branch, yet the entry also links to the company
    // directly, so the answer stays true. With the company as a sole parent and a stop, nothing is
    // left and it is false.
    const std::vector<Case> cases = {
        {"two parents neither stop nor fail", entryA, {}, {}, true, {company, project}},
        {"a fail parent", entryA, {}, {company}, false, {}},
        {"the only parent is a stop",
         Record{LoggedTable::project, project1},
         {company},
         {},
         false,
         {company}},
        {"a stop project, the company reached directly",
         entryA,
         {project},
         {},
         true,
         {company, project}},
        {"no parents", otherCompany, {}, {}, false, {}},
    };
    for (const Case& c : cases) {
        std::vector<Record> looked;
        auto stop = [&](const Record& r) {
            looked.push_back(r);
            return c.stop.contains(r);
        };
        const bool answer = ActionSync::climbParents(c.start, stop, in(c.fail), links, state);
        EXPECT_EQ(answer, c.answer) << c.name;
        // The case with a fail record states no list of records looked at, so its answer alone is
        // checked.
        if (!c.fail.empty()) continue;
        // Sorted because the order in which parents are visited is not part of what is tested,
        // while a record looked at twice would still show.
        std::sort(looked.begin(), looked.end());
        // The company is reached through the project and directly, yet looked at once.
        EXPECT_EQ(looked, c.looked) << c.name;
    }
    // A chain that leads back to the start does not visit it again.
    Rows loop;
    loop.rows[project] = {{"companyId", blob(company1)}};
    loop.rows[company] = {{"ownerId", blob(project1)}};
    const std::map<std::string, Settle::Schema::Rules> circular = {
        {"project", {{"companyId", "company"}}}, {"company", {{"ownerId", "project"}}}};
    std::vector<Record> tested;
    ActionSync::climbParents(
        project,
        [&](const Record& r) {
            tested.push_back(r);
            return false;
        },
        in({}), circular, loop);
    // The start is tested neither at the outset nor when the company leads back to it. The stop
    // predicate refuses nothing, so it is the climb itself that has to end the circle.
    EXPECT_EQ(tested, std::vector<Record>{company});
}

TEST(RejoinRowsFromLogTest, ScratchRowsOfTheOwnLogAreTheDatabasesRows) {
    rejoinfixture::LoggingDatabase mac(keyA);
    mac.write(ActionKind::companyCreate,
              "INSERT INTO company(id, name, colorHex, currencyCode, createdAt, updatedAt) "
              "VALUES (?, 'Acme', '#000000', 'EUR', 'c', 'u')",
              {columnValue(company1)});
    mac.write(ActionKind::projectCreate,
              "INSERT INTO project(id, companyId, name, billingType, rateMinor, createdAt, "
              "updatedAt) VALUES (?, ?, 'Site', 'hourly', 150, 'c', 'u')",
              {columnValue(project1), columnValue(company1)});
    for (const Uuid& id : {entry1, entry2}) {
        mac.write(ActionKind::entryStart,
                  "INSERT INTO time_entry(id, projectId, startedAt, note, createdAt, updatedAt) "
                  "VALUES (?, ?, '2026-01-01T10:00:00Z', 'it''s', 'c', 'u')",
                  {columnValue(id), columnValue(project1)});
    }
    // Deleting the second entry gives the log a record that must be missing from the rows and
    // present in the tombstones.
    mac.write(ActionKind::entryDelete, "DELETE FROM time_entry WHERE id = ?",
              {columnValue(entry2)});
    mac.write(ActionKind::companyEdit, "UPDATE company SET name = 'Acme Ltd' WHERE id = ?",
              {columnValue(company1)});

    // With neither bound given, this is the whole log, which a replay from nothing needs.
    const std::vector<LoggedAction> log = ActionLog::actions(mac.db, std::nullopt, std::nullopt);
    const ActionSync::TableRows replayed = ActionSync::scratchRows(log);
    // Each table must be present in the replay even when it has no rows. Sizes are asserted before
    // the loop indexes both lists, and column names are compared in order along with the values.
    for (LoggedTable table : loggedTablesReplayOrder) {
        const std::vector<Row> expected = Compaction::snapshotRowsSQL(mac.db, table);
        ASSERT_TRUE(replayed.contains(table)) << tableName(table);
        const std::vector<Row>& got = replayed.at(table);
        ASSERT_EQ(got.size(), expected.size()) << tableName(table);
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].names(), expected[i].names()) << tableName(table);
            EXPECT_EQ(got[i].values(), expected[i].values()) << tableName(table);
        }
    }
    const Rows own = Rows::read(mac.db);
    // The three are the company, the project and the first entry.
    EXPECT_EQ(own.rows.size(), 3u);
    EXPECT_EQ(own.tombstones, std::set<Record>{entryB});
    // Rows alone are compared, since replayed table rows carry no tombstones while the database's
    // log gives one.
    EXPECT_EQ(Rows::replayed(replayed).rows, own.rows);
}

// A seeded run of writes on two Macs over the same few records: creates, edits with values
// of every kind (quotes, control characters, UTF-8, reals, blobs, nulls), and deletes.
std::vector<LoggedAction> seededLog(std::uint32_t seed) {
    // The standard fixes the output of this generator, and taking a remainder avoids the
    // distributions, whose results differ between libraries. A seed therefore gives the same
    // writes everywhere. The argument of pick must not be zero.
    std::mt19937 random(seed);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    const std::vector<DatabaseValue> values = {
        std::string("Acme"),
        std::string("Ann's 'best'"),
        std::string("tab\there\n\x01\"\\"),
        std::string("Caf\xc3\xa9 \xf0\x9f\x98\x80"),
        0.1,
        1e300,
        std::int64_t{-42},
        Blob{0x00, 0xab},
        Blob{},
        std::monostate{},
        std::string(),
    };
    // A column of integer affinity keeps a real as a real.
    const std::vector<DatabaseValue> numbers = {std::int64_t{3}, 0.1, 1e300, -2.5};
    // The letter must be a hex digit and n a single decimal digit, or the text would not be a
    // UUID. For 'C' and 1 the id starts with C0000000 and ends in 1.
    auto idOf = [](char table, std::size_t n) {
        return *Uuid::parse(std::string(1, table) + "0000000-0000-4000-8000-00000000000" +
                            std::to_string(n));
    };
    std::vector<LoggedAction> log;
    // Each machine has its own database, but both draw from the one generator, so their steps
    // differ.
    for (const std::string& key : {keyA, keyB}) {
        rejoinfixture::LoggingDatabase mac(key);
        // Both machines create the same two companies and projects under the same ids, so the
        // joined log holds two inserts for each. The company's name is the key's first letter,
        // which tells the two apart.
        for (std::size_t n = 0; n < 2; ++n) {
            mac.write(ActionKind::companyCreate,
                      "INSERT INTO company(id, name, colorHex, currencyCode, createdAt, "
                      "updatedAt) VALUES (?, ?, '#000000', 'EUR', 'c', 'u')",
                      {columnValue(idOf('C', n)), key.substr(0, 1)});
            mac.write(ActionKind::projectCreate,
                      "INSERT INTO project(id, companyId, name, billingType, createdAt, "
                      "updatedAt) VALUES (?, ?, 'Site', 'hourly', 'c', 'u')",
                      {columnValue(idOf('B', n)), columnValue(idOf('C', n))});
        }
        for (int step = 0; step < 12; ++step) {
            // The entry and the value are drawn before the branch, also for a delete that has no
            // use for the value.
            const std::size_t n = pick(3);
            const DatabaseValue value = values[pick(values.size())];
            switch (pick(4)) {
                case 0:
                    // Twelve steps share three entry ids, so an id may come up again while its row
                    // exists. The insert then replaces that row.
                    mac.write(ActionKind::entryStart,
                              "INSERT OR REPLACE INTO time_entry(id, projectId, startedAt, note, "
                              "createdAt, updatedAt) VALUES (?, ?, 'now', ?, 'c', ?)",
                              {columnValue(idOf('E', n)), columnValue(idOf('B', pick(2))), value,
                               std::to_string(step)});
                    break;
                case 1:
                    // The entry may never have been started or may be deleted already, in which
                    // case the statement matches no row.
                    mac.write(ActionKind::entryEdit,
                              "UPDATE time_entry SET note = ?, endedAt = ?, updatedAt = ? "
                              "WHERE id = ?",
                              {value, values[pick(values.size())], std::to_string(step),
                               columnValue(idOf('E', n))});
                    break;
                case 2:
                    mac.write(ActionKind::companyEdit,
                              "UPDATE company SET headerValue = ?, sortOrder = ?, updatedAt = ? "
                              "WHERE id = ?",
                              {value, numbers[pick(numbers.size())], std::to_string(step),
                               columnValue(idOf('C', pick(2)))});
                    break;
                default:
                    mac.write(ActionKind::entryDelete, "DELETE FROM time_entry WHERE id = ?",
                              {columnValue(idOf('E', n))});
            }
        }
        for (LoggedAction& action : ActionLog::actions(mac.db, std::nullopt, std::nullopt)) {
            log.push_back(std::move(action));
        }
    }
    // The two Macs' actions interleaved, as a join brings them together.
    std::stable_sort(log.begin(), log.end(),
                     [](const LoggedAction& a, const LoggedAction& b) { return a.seq < b.seq; });
    // The sort is stable, so for equal seq the first machine's action stays ahead. With seq 1 and
    // 2 on both, A1 A2 B1 B2 has become A1 B1 A2 B2.
    return log;
}

TEST(RejoinRowsFromLogTest, ReplayedLogGivesTheRowsItsJsonFieldsGave) {
    std::size_t rowsSeen = 0;
    for (std::uint32_t seed = 1; seed <= 16; ++seed) {
        const std::vector<LoggedAction> log = seededLog(seed);
        std::optional<Rows> throughJson;
        std::string jsonError;
        // A joined log may be one that cannot be replayed. The optional then stays empty, and the
        // direct replay has to refuse the same log.
        try {
            throughJson = Rows::replayed(ActionSync::scratchRows(log));
        } catch (const std::exception& e) {
            jsonError = e.what();
        }
        if (!throughJson) {
            EXPECT_ANY_THROW(Rows::replayed(log)) << "seed " << seed << ": " << jsonError;
            continue;
        }
        const Rows columns = Rows::replayed(log);
        EXPECT_EQ(columns, *throughJson) << "seed " << seed;
        rowsSeen += columns.rows.size();
    }
    // The seeds reach rows of every table they write, not only empty replays.
    EXPECT_GT(rowsSeen, 16u * 4);
}

// A text that is not UTF-8 never reaches the replay's rows: the log's fields cannot carry it,
// and both reads refuse the log with the same error.
TEST(RejoinRowsFromLogTest, ReplayedLogWithTextNotUtf8FailsAlikeEitherWay) {
    rejoinfixture::LoggingDatabase mac(keyA);
    mac.write(ActionKind::companyCreate,
              "INSERT INTO company(id, name, colorHex, currencyCode, createdAt, updatedAt) "
              "VALUES (?, 'Acme', '#000000', 'EUR', 'c', 'u')",
              {columnValue(company1)});
    // The cast makes a text of raw bytes. The last one, E9, opens a longer UTF-8 sequence that
    // never follows, so the text is not valid.
    mac.write(ActionKind::companyEdit,
              "UPDATE company SET headerValue = CAST(X'636166E9' AS TEXT) WHERE id = ?",
              {columnValue(company1)});
    const std::vector<LoggedAction> log = ActionLog::actions(mac.db, std::nullopt, std::nullopt);
    // Turns an outcome into a string, so that two reads with different result types can be
    // compared by their error text.
    auto failure = [](auto&& read) {
        try {
            read();
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
        return std::string("no failure");
    };
    const std::string throughJson =
        failure([&] { return Rows::replayed(ActionSync::scratchRows(log)); });
    // Without this check two reads that both succeeded would compare equal, and the test would
    // pass.
    EXPECT_NE(throughJson, "no failure");
    EXPECT_EQ(failure([&] { return Rows::replayed(log); }), throughJson);
}

}  // namespace
}  // namespace quib::rejoinRowsFromLogTest

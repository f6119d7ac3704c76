// The readers of stored questions, records and typed ids, over hand-made rows of the
// questions table for the shapes the merge never writes, and over records seeded here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ServicesFixture.hpp"
#include "database/RepositoryLink.hpp"
#include "database/Row.hpp"
#include "services/ConflictService.hpp"
#include "support/Json.hpp"

namespace quib {
namespace {

using testing::at;

// One stored side as the merge writes it, members in any order the test likes.
std::string sideJson(const std::string& head, const std::string& machine,
                     const std::string& actions, const Json& values) {
    // A side keeps its values as a text that holds JSON, so an object is written to text first and
    // then escaped again inside the side. A string argument goes in unchanged, which lets a test
    // store values that are not an object or not JSON at all.
    Json side{{"head", head}, {"machine", machine}, {"actions", actions}};
    side["values"] = values.is_string() ? values.get<std::string>() : writeJson(values);
    return writeJson(side);
}

// Questions are inserted straight into log_confusion while companies, projects and entries come
// from the seeding helpers, so a test can pair a malformed question with ordinary records.
class ConflictReadingTest : public testing::ServicesTest {
protected:
    // A fixed present, so a result that takes its time from now, such as the end shown for a
    // running entry under "archive", can be compared exactly.
    Instant now = at("2025-03-10 12:00:00.000");

    // The sides text is stored unchecked, so malformed JSON reaches the reader as written. Without
    // closedBy the column is null and the question reads as open; provisional 0 reads back as the
    // letter a.
    void storeQuestion(const Uuid& id, const std::string& kind, const std::string& table,
                       const Uuid& record, const std::string& unit, const std::string& sides,
                       std::int64_t provisional = 0,
                       std::optional<std::string> closedBy = std::nullopt) {
        db().execute(
            "INSERT INTO log_confusion(id, kind, tbl, record, unit, sides, provisional, closedBy) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
            {columnValue(id), kind, table, columnValue(record), unit, sides, provisional,
             closedBy ? DatabaseValue(*closedBy) : DatabaseValue()});
    }

    // Reads the whole table and insists on one question, so a test that stores several in turn has
    // to clear the table in between. It throws because gtest's ASSERT macros cannot be used in a
    // function that returns a value.
    Conflict readOne() {
        std::vector<Conflict> questions = ConflictService::readQuestions(db(), names());
        if (questions.size() != 1) throw std::runtime_error("not one question");
        return questions.front();
    }
    MachineNameMap names() { return MachineService::names(db(), std::nullopt); }

    // The "memory:seq" reference of the newest action on a record.
    std::string referenceOf(const Uuid& record) {
        // The highest seq is the newest action, so the same call gives a different reference after
        // a further logged change. The record must already have an action, because the row is used
        // without a check.
        auto row = db().queryRow(
            "SELECT machine, seq FROM action WHERE target = ? ORDER BY seq DESC LIMIT 1",
            {columnValue(record)});
        return row->text("machine") + ":" + std::to_string(row->integer("seq"));
    }
};

TEST_F(ConflictReadingTest, SideLettersRunFromAToZThenCountFromOne) {
    // Index 25 is the last with a letter. From 26 on the name is "s" and the index plus one, so 26
    // gives s27.
    const std::vector<std::pair<std::size_t, std::string>> cases{
        {0, "a"}, {1, "b"}, {25, "z"}, {26, "s27"}, {27, "s28"}};
    for (const auto& [index, letter] : cases) {
        EXPECT_EQ(ConflictService::sideLetter(index), letter) << index;
    }
}

TEST_F(ConflictReadingTest, MachinesShowTheirNamesOrAPlaceholderInTheKeysOwnCase) {
    // The map's key is in upper case and the first lookup in lower case, so names are matched
    // without regard to case. An id without a name shows its first 8 characters as they were
    // given, and "memory", which is not an id, shows as itself.
    const MachineNameMap names{{"AAAAAAAA-0000-4000-8000-0000000000A1", "Studio"}};
    EXPECT_EQ(ConflictService::machineName("aaaaaaaa-0000-4000-8000-0000000000a1", names),
              "Studio");
    EXPECT_EQ(ConflictService::machineName("1a2b3c4d-0000-4000-8000-000000000000", names),
              "Unnamed (1a2b3c4d)");
    EXPECT_EQ(ConflictService::machineName("memory", names), "memory");
}

TEST_F(ConflictReadingTest, AStoredSideReadsItsValuesLiteralByLiteral) {
    const Uuid record = Uuid::random();
    // Each value is the text of an SQL literal, not a JSON value: '' inside quotes stands for one
    // quote, and NULL without quotes is the null. The text abc is no literal, so that member is
    // left out while the others are still read.
    const Json values{{"note", "'it''s'"},
                      {"rateMinor", "12"},
                      {"amount", "1.5e3"},
                      {"planItemId", "NULL"},
                      {"bad", "abc"}};
    storeQuestion(Uuid::random(), "time", "time_entry", record, "end",
                  "[" + sideJson("memory:1", "memory", "", values) + "]");
    const Conflict question = readOne();
    ASSERT_EQ(question.sides.size(), 1u);
    const ConflictSide& side = question.sides.front();
    EXPECT_EQ(side.letter, "a");
    EXPECT_EQ(side.machineName, "memory");
    // The kinds of number are kept apart: 12 reads as an integer and 1.5e3 as the real 1500.0. A
    // NULL literal leaves its name in place with a null value, unlike the unreadable member, whose
    // name is missing.
    EXPECT_EQ(side.values, (ConflictValues{{"note", std::string("it's")},
                                           {"rateMinor", std::int64_t{12}},
                                           {"amount", 1500.0},
                                           {"planItemId", DatabaseValue()}}));
    // The stored number 0 comes back as the letter of the first side. The side has no name, since
    // a question of kind "time" is picked by letter or head.
    EXPECT_EQ(question.provisional, "a");
    EXPECT_TRUE(question.isOpen());
    EXPECT_FALSE(side.name);
}

TEST_F(ConflictReadingTest, AValuesTextReadsTheSameInThePlainFormAndOutsideIt) {
    struct Case {
        std::string name;
        std::string values;
        ConflictValues expected;
    };
    // One member that is not a string empties the whole result, even the good note beside it; this
    // is stricter than for a string that is no literal, which loses only itself. When a name is
    // repeated the last value wins, so 'one' then 'two' reads as two.
    const std::vector<Case> cases{
        {"plain",
         R"({"note":"'plain'","rateMinor":"7"})",
         {{"note", std::string("plain")}, {"rateMinor", std::int64_t{7}}}},
        {"an escape", R"({"note":"'say \"hi\"'"})", {{"note", std::string("say \"hi\"")}}},
        {"spaces and a repeated name",
         R"( { "note" : "'one'" , "note" : "'two'" } )",
         {{"note", std::string("two")}}},
        {"a number member", R"({"note":"'kept'","rateMinor":7})", {}},
        {"an escaped number member", R"({"note":"'\u00e9'","rateMinor":7})", {}},
        {"an array", R"(["'a'"])", {}},
        {"empty", "{}", {}},
    };
    const Uuid record = Uuid::random();
    for (const Case& c : cases) {
        // readOne accepts a single stored question, so the one left by the case before has to go
        // first.
        db().execute("DELETE FROM log_confusion");
        // Wrapping the text in Json makes it a string, so sideJson stores it letter for letter.
        // Parsed into an object first, it would lose the spaces and the repeated name that some
        // cases are about.
        storeQuestion(Uuid::random(), "time", "time_entry", record, "end",
                      "[" + sideJson("memory:1", "memory", "", Json(c.values)) + "]");
        const Conflict question = readOne();
        ASSERT_EQ(question.sides.size(), 1u) << c.name;
        EXPECT_EQ(question.sides.front().values, c.expected) << c.name;
    }
}

TEST_F(ConflictReadingTest, SidesAndTheirActionsInEveryShapeTheReaderMeets) {
    const Company company = seedCompany();
    // Taken before the deletion below, because referenceOf gives only the newest action. The log
    // then holds a creating and a deleting action for the same company, each with its own
    // reference.
    const std::string made = referenceOf(company.id);
    app->write([&] {
        ActionScope::scope(db(), ActionKind::companyDelete, [&] {
            db().execute("DELETE FROM company WHERE id = ?", {columnValue(company.id)});
        });
    });
    const std::string deleted = referenceOf(company.id);
    // The log holds no action under this number, so nothing but the reference itself can be read
    // back.
    const std::string folded = "memory:9999";

    // The last three members run in parallel, one element per side. Only the length of actions is
    // checked against the sides, so names and deletes must be given the same length before the
    // loop indexes them.
    struct Case {
        std::string name;
        std::string kind;
        std::string sides;
        std::vector<std::vector<std::string>> actions;  // ids per side
        std::vector<std::optional<std::string>> names;
        // Whether a side deletes follows from its head alone. The side with only commas lists no
        // action but has the deletion as its head, so it deletes; the one beside it lists the
        // deletion under another head, so it does not.
        std::vector<bool> deletes;
    };
    // A side's name depends on the kind. On an archived question it is "archive" when the values
    // set isArchived to 1, and "time" otherwise, also when the values cannot be read. An overlap
    // side takes the id in its values, and the time and money sides here have none. Empty pieces
    // between commas are skipped.
    const std::vector<Case> cases{
        {"no sides", "time", "[]", {}, {}, {}},
        {"values not JSON on an archived question",
         "archived",
         "[" + sideJson(made, "memory", made, Json("not json")) + "]",
         {{made}},
         {"time"},
         {false}},
        {"the archive side",
         "archived",
         "[" + sideJson(made, "memory", "", Json{{"isArchived", "1"}}) + "]",
         {{}},
         {"archive"},
         {false}},
        {"commas only and an empty piece",
         "money",
         "[" + sideJson(deleted, "memory", ",,", Json::object()) + "," +
             sideJson(folded, "memory", made + ",," + deleted, Json::object()) + "]",
         {{}, {made, deleted}},
         {std::nullopt, std::nullopt},
         {true, false}},
        {"an overlap side names its entry",
         "overlap",
         "[" + sideJson(made, "memory", "", Json{{"id", "X'" + std::string(32, 'a') + "'"}}) + "]",
         {{}},
         {"AAAAAAAA-AAAA-AAAA-AAAA-AAAAAAAAAAAA"},
         {false}},
        {"an extra member",
         "time",
         "[{\"actions\":\"\",\"head\":\"x\",\"machine\":\"m\",\"values\":\"{}\",\"more\":3}]",
         {{}},
         {std::nullopt},
         {false}},
    };
    for (const Case& c : cases) {
        db().execute("DELETE FROM log_confusion");
        storeQuestion(Uuid::random(), c.kind, "company", company.id, "name", c.sides);
        const Conflict question = readOne();
        ASSERT_EQ(question.sides.size(), c.actions.size()) << c.name;
        for (std::size_t i = 0; i < question.sides.size(); ++i) {
            const ConflictSide& side = question.sides[i];
            std::vector<std::string> ids;
            for (const ConflictAction& action : side.actions) ids.push_back(action.id);
            EXPECT_EQ(ids, c.actions[i]) << c.name;
            EXPECT_EQ(side.name, c.names[i]) << c.name;
            EXPECT_EQ(side.deletes, c.deletes[i]) << c.name;
        }
    }

    // A found action carries the log's view of it; a folded one its id alone.
    db().execute("DELETE FROM log_confusion");
    storeQuestion(Uuid::random(), "time", "company", company.id, "name",
                  "[" + sideJson(folded, "memory", made + "," + folded, Json::object()) + "]");
    // Copied out by value, because the question that readOne returns is gone at the end of this
    // statement.
    const ConflictSide side = readOne().sides.front();
    ASSERT_EQ(side.actions.size(), 2u);
    EXPECT_EQ(side.actions[0].kind, "company.create");
    EXPECT_EQ(side.actions[0].table, "company");
    EXPECT_EQ(side.actions[0].target, company.id);
    EXPECT_EQ(side.actions[0].machineName, "memory");
    EXPECT_TRUE(side.actions[0].at);
    EXPECT_EQ(side.actions[0].values.at("name"), DatabaseValue(std::string("Acme")));
    // Equality with an action made from the id alone shows that the other fields were left at
    // their defaults.
    EXPECT_EQ(side.actions[1], ConflictAction{folded});
    EXPECT_FALSE(side.deletes);
    // The second action has no time, so the latest time of the question is that of the first.
    EXPECT_EQ(readOne().latest(), side.actions[0].at);
}

TEST_F(ConflictReadingTest, ASideOfTheWrongShapeFailsTheWholeRead) {
    // In turn: no values member, values that are a number, an object where the list should be,
    // nested lists in place of a side, and text that is not JSON. Unreadable text inside the
    // values string is milder: it leaves a side without values and does not fail the read.
    const std::vector<std::string> bad{
        "[{\"actions\":\"\",\"head\":\"x\",\"machine\":\"m\"}]",
        "[{\"actions\":\"\",\"head\":\"x\",\"machine\":\"m\",\"values\":3}]",
        "{\"actions\":\"\"}",
        "[[[[[[\"deep\"]]]]]]",
        "not json",
    };
    for (const std::string& sides : bad) {
        db().execute("DELETE FROM log_confusion");
        storeQuestion(Uuid::random(), "time", "company", Uuid::random(), "name", sides);
        EXPECT_THROW(ConflictService::readQuestions(db(), names()), ColumnDecodeError) << sides;
    }
}

TEST_F(ConflictReadingTest, FindingReadsOnlyTheQuestionsItsPrefixNames) {
    const Uuid good = *Uuid::parse("1234ABCD-0000-4000-8000-000000000001");
    const Uuid broken = *Uuid::parse("5678ABCD-0000-4000-8000-000000000001");
    storeQuestion(good, "time", "company", Uuid::random(), "name", "[]");
    // Decoding this row's sides throws, so the lookup of the good question succeeds only if rows
    // are chosen by id before their sides are decoded.
    storeQuestion(broken, "time", "company", Uuid::random(), "name", "not json");
    const ConflictService service(*app);
    EXPECT_EQ(service.resolve("1234abcd").id, good);
    EXPECT_THROW(service.resolve("5678abcd"), ColumnDecodeError);
}

TEST_F(ConflictReadingTest, AMachineKeyInAnotherCaseFindsItsActionThroughTheLog) {
    const Company company = seedCompany();
    const std::string reference = referenceOf(company.id);
    EXPECT_TRUE(ConflictService::loggedAction(db(), reference));
    // A reference is a machine, a colon and an unsigned number. A missing colon, a missing number,
    // a letter or a minus sign finds no action, and none of them throws.
    EXPECT_FALSE(ConflictService::loggedAction(db(), "memory"));
    EXPECT_FALSE(ConflictService::loggedAction(db(), "memory:"));
    EXPECT_FALSE(ConflictService::loggedAction(db(), "memory:x1"));
    EXPECT_FALSE(ConflictService::loggedAction(db(), "memory:-1"));
    // "memory" has 6 letters, so substr(6) keeps the colon and the number: memory:12 would become
    // MEMORY:12.
    EXPECT_EQ(ConflictService::loggedAction(db(), "MEMORY" + reference.substr(6))->target,
              company.id);
}

TEST_F(ConflictReadingTest, RecordValuesAreTheRowElseWhatTheLogLastSet) {
    const Company company = seedCompany("North");
    const Project project = seedProject(company, "Site");
    // The row wins over the log, whatever the log says.
    db().execute("UPDATE project SET name = 'Quietly' WHERE id = ?", {columnValue(project.id)});
    // The update above ran outside an action scope, so the name read here is the one in the row
    // and not the one given at seeding.
    EXPECT_EQ(ConflictService::recordValues(db(), "project", project.id)->at("name"),
              DatabaseValue(std::string("Quietly")));

    // Two scopes give two actions, an edit and then a deletion. The new name therefore stands in
    // the log on its own, where it can be found once the row is gone.
    app->write([&] {
        ActionScope::scope(db(), ActionKind::projectEdit, [&] {
            db().execute("UPDATE project SET name = 'Renamed' WHERE id = ?",
                         {columnValue(project.id)});
        });
        ActionScope::scope(db(), ActionKind::projectDelete, [&] {
            db().execute("DELETE FROM project WHERE id = ?", {columnValue(project.id)});
        });
    });
    EXPECT_FALSE(ConflictService::currentRow(db(), "project", project.id));
    // With no row left, the values are put together from several actions: the name from the edit,
    // and billingType, which the edit did not touch, from before it. The title is then taken from
    // these values too.
    const auto folded = ConflictService::recordValues(db(), "project", project.id);
    ASSERT_TRUE(folded);
    EXPECT_EQ(folded->at("name"), DatabaseValue(std::string("Renamed")));
    EXPECT_EQ(folded->at("billingType"), DatabaseValue(std::string("hourly")));
    EXPECT_EQ(ConflictService::title(db(), "project", project.id), "Renamed");

    const Uuid nothing = *Uuid::parse("3f2a9c1d-0000-4000-8000-000000000000");
    EXPECT_FALSE(ConflictService::recordValues(db(), "time_entry", nothing));
    // Names outside the logged nine read nothing and build no statement.
    for (const std::string& table : {std::string("log_seen"), std::string("company' --")}) {
        EXPECT_FALSE(ConflictService::currentRow(db(), table, company.id)) << table;
        EXPECT_FALSE(ConflictService::recordValues(db(), table, company.id)) << table;
        // A table without a word of its own shows its plain name, followed by the first 8
        // characters of the id in upper case.
        EXPECT_EQ(ConflictService::title(db(), table, nothing), table + " 3F2A9C1D");
    }
}

TEST_F(ConflictReadingTest, TitlesFallBackFromNamesToTheShortId) {
    const Company company = seedCompany("North");
    // A name made only of spaces counts as no name, just like the empty project name below, so
    // both titles fall back to a word and the short id.
    Company unnamedCompany = testing::newCompany("  ", "EUR", std::nullopt, 1);
    seed(unnamedCompany);
    const Project project = seedProject(company, "Site");
    Project blank = testing::newProject(company, "", BillingType::hourly, 0);
    seed(blank);
    const PlanItem todo = seedTodo(project, "Fix login");
    TimeEntry noted = testing::newEntry(project, at("2025-03-10 09:00:00.000"), std::nullopt,
                                        todo.id, std::nullopt, std::nullopt);
    noted.note = "Call with Ann";
    seed(noted);
    // Each copy removes one source of a title. With its note the entry is "Call with Ann", with a
    // blank note it takes the to-do's "Fix login", and without a to-do it takes the project's
    // "Site". The new id makes each copy a record of its own.
    TimeEntry blanks = noted;
    blanks.id = Uuid::random();
    blanks.note = "   \n";
    seed(blanks);
    TimeEntry onProject = blanks;
    onProject.id = Uuid::random();
    onProject.planItemId.reset();
    seed(onProject);
    RepositoryLink link;
    link.id = Uuid::random();
    link.repository = "github.com/north/site";
    link.createdAt = link.updatedAt = at("2025-01-01 00:00:00.000");
    seed(link);
    // No record is seeded under this id, so a title for it can only be built from the table and
    // the id.
    const Uuid gone = *Uuid::parse("3f2a9c1d-aaaa-4000-8000-000000000000");

    // The fallback word is not always the table's name: a time_entry is an "Entry", a plan_item a
    // "To-do" and a repository_link a "Repository". The device row shows a table that has no such
    // word.
    const std::vector<std::tuple<std::string, Uuid, std::string>> cases{
        {"time_entry", noted.id, "Call with Ann"},
        {"time_entry", blanks.id, "Fix login"},
        {"time_entry", onProject.id, "Site"},
        {"time_entry", gone, "Entry 3F2A9C1D"},
        {"plan_item", todo.id, "Fix login"},
        {"plan_item", gone, "To-do 3F2A9C1D"},
        {"project", project.id, "Site"},
        {"project", blank.id, "Project " + blank.id.text().substr(0, 8)},
        {"project", gone, "Project 3F2A9C1D"},
        {"company", company.id, "North"},
        {"company", unnamedCompany.id, "Company " + unnamedCompany.id.text().substr(0, 8)},
        {"repository_link", link.id, "github.com/north/site"},
        {"repository_link", gone, "Repository 3F2A9C1D"},
        {"device", gone, "device 3F2A9C1D"},
    };
    for (const auto& [table, id, title] : cases) {
        EXPECT_EQ(ConflictService::title(db(), table, id), title) << table << " " << id.text();
    }
    // Hyphens go and letters become lower case, so different spellings of one id give the same
    // text; a text already in that form is unchanged.
    EXPECT_EQ(ConflictService::compactId("1A2B-3C4D"), "1a2b3c4d");
    EXPECT_EQ(ConflictService::compactId("abc123"), "abc123");
}

TEST_F(ConflictReadingTest, OnlyFieldsOfTheUnitChangeIt) {
    // One action serves all the cases with only its fields replaced, because the answer is drawn
    // from the changed field names together with the table and unit passed in.
    LoggedAction action;
    // A unit can cover several columns: "end" takes in both endedAt and stretches, "place"
    // planItemId and "money" rateMinor, while "note" is the column itself. A change of updatedAt
    // alone does not count, even when the unit has that name, and fields that are not JSON change
    // nothing.
    const std::vector<std::tuple<std::string, std::string, std::string, bool>> cases{
        {"{\"updatedAt\":\"'2025-01-01 00:00:00.000'\"}", "time_entry", "updatedAt", false},
        {"{\"endedAt\":\"NULL\",\"updatedAt\":\"'x'\"}", "time_entry", "end", true},
        {"{\"stretches\":\"NULL\"}", "time_entry", "end", true},
        {"{\"planItemId\":\"NULL\"}", "time_entry", "place", true},
        {"{\"planItemId\":\"NULL\"}", "time_entry", "end", false},
        {"{\"rateMinor\":\"100\"}", "project", "money", true},
        {"{\"note\":\"'x'\"}", "time_entry", "note", true},
        {"not json", "time_entry", "end", false},
    };
    for (const auto& [fields, table, unit, changes] : cases) {
        action.fields = fields;
        EXPECT_EQ(ConflictService::changesUnit(action, table, unit), changes)
            << fields << " " << unit;
    }
}

TEST_F(ConflictReadingTest, ValuesUnderASideByKind) {
    const Company company = seedCompany();
    const Project project = seedProject(company);
    const TimeEntry running = seedEntry(project, at("2025-03-10 09:00:00.000"), std::nullopt);
    const TimeEntry stopped =
        seedEntry(project, at("2025-03-10 07:00:00.000"), at("2025-03-10 08:00:00.000"));
    // The record is the entry and the unit names the project after the colon. The two sides below
    // carry no values, so their names alone tell valuesUnder what to show.
    Conflict archived{Uuid::random(), "archived", "time_entry", running.id,
                      "archived:" + project.id.text()};
    ConflictSide archive{"a", "memory:1", "memory", "memory"};
    archive.name = "archive";
    ConflictSide time{"b", "memory:2", "memory", "memory"};
    time.name = "time";
    // "archive" would end the running entry, so endedAt becomes the now that was passed in. Under
    // "time" the entry goes on running and endedAt stays null.
    EXPECT_EQ(ConflictService::valuesUnder(db(), archived, archive, now)->at("endedAt"),
              columnValue(now));
    EXPECT_EQ(ConflictService::valuesUnder(db(), archived, time, now)->at("endedAt"),
              DatabaseValue());

    Conflict overlap{Uuid::random(), "overlap", "time_entry", running.id,
                     "overlap:" + stopped.id.text()};
    // The side is named by the other entry's id, so its values are the row of the stopped entry,
    // although the question's record is the running one. The side named "time" holds no id and
    // gives nothing.
    ConflictSide other{"b", "memory:2", "memory", "memory"};
    other.name = stopped.id.text();
    EXPECT_EQ(ConflictService::valuesUnder(db(), overlap, other, now)->at("id"),
              columnValue(stopped.id));
    EXPECT_FALSE(ConflictService::valuesUnder(db(), overlap, time, now));

    Conflict end{Uuid::random(), "time", "time_entry", stopped.id, "end"};
    ConflictSide later{"a", "memory:1", "memory", "memory"};
    later.values = {{"endedAt", columnValue(at("2025-03-10 08:30:00.000"))}};
    // The side's values are laid over the current row: endedAt moves from 08:00 to 08:30, while
    // startedAt, which the side does not mention, stays at 07:00.
    const auto laid = ConflictService::valuesUnder(db(), end, later, now);
    EXPECT_EQ(laid->at("endedAt"), columnValue(at("2025-03-10 08:30:00.000")));
    EXPECT_EQ(laid->at("startedAt"), columnValue(stopped.startedAt));
    EXPECT_FALSE(ConflictService::endCarriesStart(end));
    // A side that carries the start is shown by itself.
    later.values["startedAt"] = DatabaseValue();
    // endCarriesStart looks at the sides held by the question, so the changed side has to be put
    // there first; handing it to valuesUnder alone would not be enough.
    end.sides = {later};
    // The start is null here and still counts, so what matters is that the side has the name, not
    // what its value is.
    EXPECT_TRUE(ConflictService::endCarriesStart(end));
    EXPECT_EQ(ConflictService::valuesUnder(db(), end, later, now), later.values);

    // A copy that still has its values, which shows that deletes wins over them: under this side
    // no record would be left to show.
    ConflictSide deleting = later;
    deleting.deletes = true;
    EXPECT_FALSE(ConflictService::valuesUnder(db(), end, deleting, now));
    // A record that is gone shows the side's values alone.
    Conflict gone{Uuid::random(), "time", "time_entry", Uuid::random(), "end"};
    EXPECT_EQ(ConflictService::valuesUnder(db(), gone, later, now), later.values);
}

TEST_F(ConflictReadingTest, ATypedIdNamesOneQuestionOrSaysWhyNot) {
    const Company company = seedCompany("North");
    const Uuid one = *Uuid::parse("1234ABCD-0000-4000-8000-000000000001");
    // This id and the next share their first 8 digits and differ at the ninth, 0 against 1. Eight
    // digits are therefore ambiguous and nine are enough.
    const Uuid first = *Uuid::parse("3F2A9C1D-0000-4000-8000-000000000001");
    const Uuid second = *Uuid::parse("3F2A9C1D-1111-4000-8000-000000000002");
    storeQuestion(one, "money", "company", company.id, "currency", "[]");
    storeQuestion(first, "move", "company", company.id, "place", "[]");
    storeQuestion(second, "time", "company", company.id, "name", "[]");
    ConflictService service(*app);

    // Upper and lower case, hyphens in odd places, spaces and a line end all lead to the same
    // question, as does the whole id.
    for (const std::string& typed :
         {std::string("1234ABCD"), std::string("1234abcd"), std::string(" 12-34-ab-cd \n"),
          std::string("1234abcd-0000-4000-8000-000000000001")}) {
        EXPECT_EQ(service.resolve(typed).id, one) << typed;
    }
    // Seven hex digits are too short, but a text with a letter outside hex, or with nothing left
    // once hyphens and spaces are gone, is reported as matching nothing. The quoted text is what
    // was typed, not its cleaned form.
    const std::vector<std::pair<std::string, std::string>> refusals{
        {"1234567",
         "\"1234567\" is too short for a question's id; give at least 8 hex digits of "
         "one"},
        {"1234567g", "No question matches \"1234567g\""},
        {"- -", "No question matches \"- -\""},
        {"", "No question matches \"\""},
        {"99999999", "No question matches \"99999999\""},
        {"3f2a9c1d", "\"3f2a9c1d\" matches more than one question; give more of its id"},
    };
    for (const auto& [typed, sentence] : refusals) {
        try {
            service.resolve(typed);
            ADD_FAILURE() << typed;
        } catch (const ConflictService::ConflictError& error) {
            EXPECT_EQ(std::string(error.what()), sentence);
            EXPECT_EQ(error.typed(), typed);
        }
    }
    const auto ambiguous =
        testing::thrownError<ConflictService::ConflictError>([&] { service.resolve("3f2a9c1d"); });
    ASSERT_TRUE(ambiguous);
    EXPECT_EQ(ambiguous->kind(), ConflictService::ConflictError::Case::ambiguous);
    // In stored order: by table, record, unit ("name" before "place"), id.
    EXPECT_EQ(ambiguous->candidates(), (std::vector<std::string>{second.text() + "  time  North",
                                                                 first.text() + "  move  North"}));
    // Typed without a hyphen, the ninth digit follows directly on the eighth, and 1 picks the
    // second id. The call to show below uses the hyphenated form, where 0 picks the first.
    EXPECT_EQ(service.resolve("3f2a9c1d1").id, second);
    EXPECT_EQ(service.show("3F2A9C1D-0", now).conflict.id, first);

    // Built directly to pin the sentence: the typed text keeps its spaces and its case, the
    // question appears as 8 characters, and the words are joined in the order given.
    const auto side = ConflictService::ConflictError::notASide(" C ", first, {"a", "b", "both"});
    EXPECT_EQ(std::string(side.what()), "\" C \" is not a side of 3F2A9C1D; it has: a, b, both");
}

TEST_F(ConflictReadingTest, WithoutTheQuestionsTableNothingIsAskedAndNothingFails) {
    // A database without this table has to behave like one that holds no questions, so the readers
    // return empty lists and do not pass on a database error.
    db().execute("DROP TABLE log_confusion");
    ConflictService service(*app);
    EXPECT_TRUE(ConflictService::readQuestions(db(), names()).empty());
    EXPECT_TRUE(service.list(true, now).empty());
    EXPECT_TRUE(
        ConflictService::reportQuestions(db(), {now - std::chrono::hours(24), now}).empty());
    const auto missing =
        testing::thrownError<ConflictService::ConflictError>([&] { service.resolve("12345678"); });
    ASSERT_TRUE(missing);
    // A typed id gets the same refusal as one that matches nothing, so a caller need not treat a
    // missing table as a case of its own.
    EXPECT_EQ(missing->kind(), ConflictService::ConflictError::Case::notFound);
}

TEST_F(ConflictReadingTest, GroupsWithADateComeFirstTheLatestFirstThenByKey) {
    // Only b and c have dates. The date of c is a day later, so c comes before b; d and e have
    // none and follow in order of their keys.
    const std::map<std::string, Instant> dates{{"b", at("2025-03-01 00:00:00.000")},
                                               {"c", at("2025-03-02 00:00:00.000")}};
    std::vector<std::string> keys{"e", "b", "d", "c"};
    // std::sort requires a strict order, so groupOrder must return false for two equal keys. The
    // last check below holds it to that for a key without a date, where only the keys are
    // compared.
    std::sort(keys.begin(), keys.end(), [&](const std::string& x, const std::string& y) {
        return ConflictService::groupOrder(x, y, dates);
    });
    EXPECT_EQ(keys, (std::vector<std::string>{"c", "b", "d", "e"}));
    EXPECT_FALSE(ConflictService::groupOrder("d", "d", dates));
}

TEST_F(ConflictReadingTest, AnOverlapWithoutAToDoStandsUnderItsEntryAndUndatedPagesSortByKey) {
    const Company company = seedCompany("North");
    const Project project = seedProject(company, "Site");
    // Neither entry is seeded with a to-do, which is what makes the overlap stand under an entry.
    const TimeEntry loose = seedEntry(project, at("2025-03-10 09:00:00.000"), std::nullopt);
    const TimeEntry other = seedEntry(project, at("2025-03-10 09:30:00.000"), std::nullopt);
    // Sides whose actions the log does not hold: no page has a date.
    storeQuestion(Uuid::random(), "overlap", "time_entry", loose.id, "overlap:" + other.id.text(),
                  "[" + sideJson("memory:900", "memory", "memory:900", Json::object()) + "]");
    storeQuestion(Uuid::random(), "money", "company", company.id, "currency",
                  "[" + sideJson("memory:901", "memory", "memory:901", Json::object()) + "]");
    const std::vector<ConflictGroup> groups = ConflictService(*app).list(false, now);
    ASSERT_EQ(groups.size(), 2u);
    // A group's key is the table, the character 1F and the record's id. With no dates to go by,
    // "company" sorts before "time_entry", though the overlap was stored first.
    EXPECT_EQ(groups[0].key, "company\x1F" + company.id.text());
    EXPECT_EQ(groups[1].key, "time_entry\x1F" + loose.id.text());
    // The entry has neither a note nor a to-do to name it, so the title is that of its project.
    EXPECT_EQ(groups[1].title, "Site");
    EXPECT_FALSE(groups[1].questions[0].conflict.latest());
}

TEST_F(ConflictReadingTest, ReportQuestionsOfShapesTheMergeDoesNotMakeHere) {
    const Company north = seedCompany("North");
    const Company south = seedCompany("South", "EUR", std::nullopt, 1);
    const Project site = seedProject(north, "Site");
    const Project abroad = seedProject(south, "Abroad");
    const PlanItem todo = seedTodo(site, "Move me");
    const Uuid goneEntry = Uuid::random();
    const Uuid moved = Uuid::random();
    const Uuid companyQuestion = Uuid::random();
    const Uuid archived = Uuid::random();
    const Uuid answered = Uuid::random();
    // The side moves the to-do to the other company's project, as a blob literal.
    std::string hex = abroad.id.text();
    // A blob literal holds the id's 32 hex digits alone, so the hyphens are taken out before the
    // text is put between the quotes.
    hex.erase(std::remove(hex.begin(), hex.end(), '-'), hex.end());
    storeQuestion(
        moved, "move", "plan_item", todo.id, "projectId",
        "[" + sideJson("memory:900", "memory", "", Json{{"projectId", "X'" + hex + "'"}}) + "]");
    storeQuestion(companyQuestion, "money", "company", north.id, "currency", "[]");
    // The question is about an entry with no stored row, while its unit names a project that does
    // exist.
    storeQuestion(archived, "archived", "time_entry", goneEntry, "archived:" + site.id.text(),
                  "[]");
    // The last argument fills closedBy, which makes this the one answered question of the four.
    storeQuestion(answered, "money", "company", south.id, "currency", "[]", 0, "memory:3");

    const std::vector<ReportQuestion> questions = ConflictService::reportQuestions(
        db(), {at("2025-03-01 00:00:00.000"), at("2025-04-01 00:00:00.000")});
    // Keyed by id, so the checks do not depend on the order in which the report returns its
    // questions.
    std::map<Uuid, ReportQuestion> byId;
    for (const ReportQuestion& q : questions) byId[q.id] = q;
    // Four questions were stored and three come back, because an answered one no longer concerns a
    // report.
    EXPECT_EQ(byId.size(), 3u);
    EXPECT_FALSE(byId.count(answered));
    // The to-do stands in North's project now, and the side would move it to South's, so the
    // question touches both companies. It touches no entry, since no time was recorded on the
    // to-do.
    EXPECT_EQ(byId.at(moved).companies, (std::set<Uuid>{north.id, south.id}));
    EXPECT_TRUE(byId.at(moved).entries.empty());
    EXPECT_EQ(byId.at(companyQuestion).companies, std::set<Uuid>{north.id});
    // The missing entry is still listed by its id, but there is no row to lead to a company, and
    // the project named in the unit is not used in its place.
    EXPECT_EQ(byId.at(archived).entries, std::vector<Uuid>{goneEntry});
    EXPECT_TRUE(byId.at(archived).companies.empty());
}

}  // namespace
}  // namespace quib

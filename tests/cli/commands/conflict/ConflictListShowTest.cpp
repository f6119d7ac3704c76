// `conflict list` and `conflict show` through `run` on two Macs' real questions: the
// headings and lines of the list, one question in full, the JSON records, and the refusals
// of ids and sides as exit codes and messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "ConflictCommandFixture.hpp"
#include "database/Database.hpp"
#include "model/CaseMapping.hpp"

namespace quib::cli::testing {
namespace {

// The break at the end of the text gives no extra entry, but an empty line in the middle is kept
// as an empty string. The list test relies on this to notice blank lines between groups.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Checks chosen parts of the help texts. A part that contains a line break also fixes where the
// help wraps, so rewording a sentence can fail here even when the checked words are still present.
TEST_F(ConflictCommandTest, TheGroupAndItsCommandsSayWhatTheyDo) {
    const std::string group = ok({"conflict", "--help"});
    EXPECT_TRUE(
        group.starts_with("OVERVIEW: List, show and decide what two machines changed apart.\n"))
        << group;
    EXPECT_NE(group.find("\nEXAMPLES:\n  quib-cli conflict" + std::string(20, ' ') +
                         "# the open questions\n  quib-cli conflict show 3f2a9c1d\n  quib-cli "
                         "conflict pick 3f2a9c1d b\n"),
              std::string::npos);
    EXPECT_NE(group.find("\nUSAGE: quib-cli conflict [<subcommand>]\n"), std::string::npos);
    // The mark "(default)" says that `conflict` without a verb runs `list`. The tests below
    // compare the two.
    EXPECT_NE(group.find("  list (default) "), std::string::npos);

    const std::string list = ok({"conflict", "list", "--help"});
    EXPECT_NE(list.find("  --all                   Include the questions already decided.\n"),
              std::string::npos)
        << list;
    EXPECT_NE(list.find("`summary` and\n`showing`.\n"), std::string::npos);
    const std::string show = ok({"conflict", "show", "--help"});
    EXPECT_NE(show.find("  <id>                    The question: its id, or its first 8 "
                        "characters or\n"),
              std::string::npos)
        << show;
    const std::string pick = ok({"conflict", "pick", "--help"});
    EXPECT_NE(pick.find("USAGE: quib-cli conflict pick <id> <side> [--yes] [--json]"),
              std::string::npos)
        << pick;
    EXPECT_NE(pick.find("  -y, --yes               Pick without asking first. Needed where no "
                        "one can be\n"),
              std::string::npos);
    EXPECT_NE(pick.find("\n  quib-cli conflict pick 3f2a9c1d both -y -j\n"), std::string::npos);
}

TEST_F(ConflictCommandTest, WithoutADatabaseNothingIsMade) {
    const CLIResult result = run({"conflict"});
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_TRUE(result.standardError.starts_with("error: no database at ")) << result.standardError;
    // Listing only reads, so a missing database is reported with code 3 and its folder is not made
    // along the way.
    EXPECT_FALSE(std::filesystem::exists(dataDir));
}

TEST_F(ConflictCommandTest, WithoutQuestionsTheListSaysSo) {
    // Called for its effect: it leaves an empty database behind, without which the commands below
    // would fail as in the test above. The returned handle is dropped at once.
    writable();
    EXPECT_EQ(ok({"conflict"}), "No open questions.\n");
    EXPECT_EQ(ok({"conflict", "list"}), "No open questions.\n");
    // With `--all` the sentence leaves out "open", because decided questions were looked for as
    // well and none were found.
    EXPECT_EQ(ok({"conflict", "list", "--all"}), "No questions.\n");
    // JSON gives an empty array in place of the sentence, so a script always gets a list.
    EXPECT_EQ(ok({"conflict", "list", "--all", "-j"}), "[]\n");
    EXPECT_EQ(ok({"conflict", "-j"}), "[]\n");
}

TEST_F(ConflictCommandTest, TheListHeadsEachRecordAndIndentsItsQuestions) {
    makeQuestions();
    // Fetched from the database, because the ids in the expected text are taken from the stored
    // question and record and not written out by hand.
    const Conflict end = question("time", world->lastMonth.id);
    const std::string text = ok({"conflict"});
    EXPECT_EQ(text, ok({"conflict", "list"}));

    // One piece spans the heading and the line under it, which proves that the question belongs to
    // this entry. Both sides show the same two columns, even `stretches`, which is nil on each.
    EXPECT_NE(text.find("Site  (entry " + id8(world->lastMonth.id) + ")\n  " + id8(end.id) +
                        "  time  end  a: Studio endedAt=2025-02-27 10:30:00 stretches=nil  b: "
                        "Laptop endedAt=2025-03-01 01:00:00 stretches=nil  (a stands for now)\n"),
              std::string::npos)
        << text;
    // The break in front pins the heading to the start of a line, so the text cannot match inside
    // a question.
    EXPECT_NE(text.find("\nFix login  (to-do " + id8(world->fix.id) + ")\n  "), std::string::npos);
    EXPECT_NE(text.find("\nSite  (project " + id8(world->site.id) + ")\n  "), std::string::npos);
    EXPECT_NE(text.find("\nSouth  (company " + id8(world->south.id) + ")\n  "), std::string::npos);
    EXPECT_NE(text.find("  deleteVsChange  existence  a: Studio deletes it  b: Laptop note=kept  "
                        "(a stands for now)\n"),
              std::string::npos);
    // Here neither side is put aside for now, so the line ends with "both stand" and not with "a
    // stands". The project id inside the unit is cut to eight characters, as ids are elsewhere in
    // the list.
    EXPECT_NE(
        text.find("  archived  archived:" + id8(world->old.id) +
                  "  a: Studio archive archivedAt=2025-03-06 09:07:00 isArchived=1  b: "
                  "Laptop time endedAt=2025-03-06 10:00:00 projectId=" +
                  world->old.id.text() + " startedAt=2025-03-06 09:00:00  (both stand for now)\n"),
        std::string::npos);

    // Every line a heading or a question under one; no blank line between groups.
    const std::regex heading(R"(.+  \((entry|to-do|project|company) [0-9A-F]{8}\))");
    // Both patterns must match a whole line. This one asks for the two-space indent, the short id,
    // two words without spaces for kind and unit, the sides, and a closing remark on what stands.
    const std::regex line(R"(  [0-9A-F]{8}  \S+  \S+  a: .*\((both stand|a stands) for now\))");
    const std::vector<std::string> lines = linesOf(text);
    // The first line has to be a heading, otherwise the questions at the top would belong to no
    // record. `at` also throws if the list came out empty.
    ASSERT_TRUE(std::regex_match(lines.at(0), heading)) << lines.at(0);
    std::size_t questions = 0;
    for (const std::string& one : lines) {
        if (one.starts_with("  ")) {
            EXPECT_TRUE(std::regex_match(one, line)) << one;
            ++questions;
        } else {
            EXPECT_TRUE(std::regex_match(one, heading)) << one;
        }
    }
    // The lines are counted against the open questions in the database, so one that is left out or
    // printed twice is noticed even if each line is well formed.
    EXPECT_EQ(questions, openQuestions().size());
    // Overlapping time is listed under its to-do: two under Fix login.
    const std::string fix = "Fix login  (to-do " + id8(world->fix.id) + ")";
    const auto at = std::find(lines.begin(), lines.end(), fix);
    ASSERT_NE(at, lines.end());
    // Must come before `at[1]` and `at[2]` are read. It makes sure that two lines really follow
    // the heading.
    ASSERT_LT(at + 2, lines.end());
    EXPECT_NE(at[1].find("  overlap  overlap:"), std::string::npos);
    EXPECT_NE(at[2].find("  overlap  overlap:"), std::string::npos);
}

TEST_F(ConflictCommandTest, TheListsJSONHoldsRecordsAndQuestionsWithoutDetails) {
    makeQuestions();
    const Json list = okJson({"conflict", "list"});
    ASSERT_TRUE(list.is_array());
    std::size_t questions = 0;
    for (const Json& group : list) {
        // The exact sizes keep further fields from slipping in: a group holds only its record and
        // its questions, and a record only table, id and title.
        EXPECT_EQ(group.size(), 2u);
        const Json& record = group.at("record");
        EXPECT_EQ(record.size(), 3u);
        EXPECT_TRUE(Uuid::parse(record.at("id").get<std::string>()));
        for (const Json& question : group.at("questions")) {
            ++questions;
            // These three are the details that `conflict show` adds for a single question. The
            // list leaves them out and keeps the summary fields checked below.
            for (const char* key : {"under", "now", "timeline"}) {
                EXPECT_FALSE(question.contains(key)) << key;
            }
            for (const char* key : {"provisional", "closedBy", "overruled", "since", "summary",
                                    "showing", "unit", "table", "record", "kind", "id"}) {
                EXPECT_TRUE(question.contains(key)) << key;
            }
            // Without `--all` only open questions are listed, so none can have been closed by
            // anything.
            EXPECT_TRUE(question.at("closedBy").is_null());
        }
    }
    EXPECT_EQ(questions, openQuestions().size());

    // Finds a group by its record, because the order of the groups is not part of this test. It
    // uses `ADD_FAILURE` since a fatal assertion cannot be used in a function that returns a
    // value.
    const auto group = [&](const Uuid& record) {
        for (const Json& one : list) {
            if (one["record"]["id"] == record.text()) return one;
        }
        ADD_FAILURE() << "no group of " << record.text();
        return Json();
    };
    const Json fix = group(world->fix.id);
    EXPECT_EQ(fix["record"],
              (Json{{"table", "plan_item"}, {"id", world->fix.id.text()}, {"title", "Fix login"}}));
    ASSERT_EQ(fix["questions"].size(), 2u);
    const Json& overlap = fix["questions"][0];
    // Null is the JSON form of "both stand for now"; where one side stands, its letter is given,
    // as in the "time" question below.
    EXPECT_TRUE(overlap["provisional"].is_null());
    // The question is about time entries, although it is grouped under the to-do they belong to.
    // The group's record and the question's own table therefore differ.
    EXPECT_EQ(overlap["table"], "time_entry");
    // JSON carries the whole id in the unit: eight characters of "overlap:" and 36 of the id make
    // 44. The text list shortens it.
    EXPECT_EQ(overlap["unit"].get<std::string>().size(), std::string("overlap:").size() + 36);
    // Each side of an overlap is an entry of its own, so the side is named by its id. Sides that
    // are two versions of one record carry no name, as checked below.
    EXPECT_EQ(overlap["sides"][0]["name"], overlap["sides"][0]["values"]["id"]);

    const Json end = group(world->lastMonth.id);
    EXPECT_EQ(end["record"]["table"], "time_entry");
    const Json& question = end["questions"][0];
    EXPECT_EQ(question["provisional"], "a");
    EXPECT_EQ(question["kind"], "time");
    EXPECT_EQ(question["unit"], "end");
    EXPECT_EQ(question["summary"].get<std::string>().empty(), false);
    const Json& side = question["sides"][0];
    EXPECT_FALSE(side.contains("name"));
    EXPECT_FALSE(side.contains("deletes"));
    EXPECT_EQ(side["machineName"], "Studio");
    // Values are given as they are stored, with milliseconds; the text output drops them.
    EXPECT_EQ(side["values"]["endedAt"], "2025-02-27 10:30:00.000");
    // A single action made this side, so that action is also the side's head, and the next check
    // compares the two ids.
    ASSERT_EQ(side["actions"].size(), 1u);
    EXPECT_EQ(side["actions"][0],
              (Json{{"id", side["head"]}, {"at", "2025-03-06T09:00:00Z"}, {"kind", "entry.edit"}}));
}

TEST_F(ConflictCommandTest, ShowPrintsOneQuestionInFull) {
    makeQuestions();
    const Conflict end = question("time", world->lastMonth.id);
    // References into `end`, which lives until the test is over.
    const std::string& headA = end.sides.at(0).head;
    const std::string& headB = end.sides.at(1).head;
    // The line "under it" lists the record's other columns in byte order, which puts `startZone`
    // ahead of `startedAt`, and writes nil for null. It is split around `endedAt`, the only value
    // in which the two sides differ.
    const std::string under =
        "agent=nil agentSession=nil copiedFromId=nil copiesFrozen=0 "
        "createdAt=2025-02-27 09:00:00 deviceKey=nil endedAt=";
    const std::string rest =
        " linkCopy=0 note=nil planItemId=nil projectId=" + world->site.id.text() +
        " startZone=nil startedAt=2025-02-27 09:00:00 stretches=nil";
    // Compared in full, blank lines included. The lengths follow from the dates: 09:00 to 10:30 is
    // 1:30, and 27 February 09:00 to 1 March 01:00 is 15 hours to midnight, 24 for the 28th and
    // one more, which makes 40:00. The closing line offers the two sides that can be picked.
    EXPECT_EQ(ok({"conflict", "show", id8(end.id)}),
              end.id.text() + "  time  entry " + id8(world->lastMonth.id) +
                  "  end\n"
                  "Two machines ended this at different times.\n"
                  "Showing 10:30 · North · Site, 27 Feb\n"
                  "Open: a stands until you pick.\n"
                  "\n"
                  "a: Studio endedAt=2025-02-27 10:30:00 stretches=nil  (head " +
                  headA +
                  ")\n"
                  "  SHOWING NOW: 09:00–10:30 1:30 h\n"
                  "  2025-03-06 09:00  entry.edit  " +
                  headA + "\n  under it: " + under + "2025-02-27 10:30:00" + rest +
                  "\n"
                  "\n"
                  "b: Laptop endedAt=2025-03-01 01:00:00 stretches=nil  (head " +
                  headB +
                  ")\n"
                  "  OTHER: 09:00–01:00 40:00 h\n"
                  "  2025-03-06 09:00  entry.edit  " +
                  headB + "\n  under it: " + under + "2025-03-01 01:00:00" + rest +
                  "\n"
                  "\n"
                  "6 Mar 09:00 · Studio · end set to 10:30\n"
                  "6 Mar 09:00 · Laptop · end set to 01:00\n"
                  "\n"
                  "Your pick syncs to every machine. Until you pick, totals and reports count "
                  "10:30.\n"
                  "Pick with: quib-cli conflict pick " +
                  id8(end.id) + " a|b\n");
    // The whole id, in lower case, names it too.
    EXPECT_EQ(ok({"conflict", "show", casemapping::lower(end.id.text())}),
              ok({"conflict", "show", id8(end.id)}));
}

TEST_F(ConflictCommandTest, ShowSaysWhatEachShapeOfQuestionOffers) {
    makeQuestions();
    // A side that deletes the record has nothing under it.
    const std::string gone =
        ok({"conflict", "show", id8(question("deleteVsChange", world->gone.id).id)});
    EXPECT_NE(gone.find("\na: Studio deletes it  (head "), std::string::npos) << gone;
    EXPECT_NE(gone.find("\n  under it: gone\n"), std::string::npos) << gone;
    // Time on an archived project is picked as time or archive; a pick's asks are shown.
    const Conflict archived = question("archived", world->onOld.id);
    // These sides are called time and archive in the closing line, not a and b, because the choice
    // is between keeping the time and keeping the project archived. Both stand until then.
    const std::string onOld = ok({"conflict", "show", id8(archived.id)});
    EXPECT_NE(onOld.find("\n  Picking it: Unarchives Old.\n"), std::string::npos) << onOld;
    EXPECT_NE(
        onOld.find("\nPick with: quib-cli conflict pick " + id8(archived.id) + " time|archive\n"),
        std::string::npos);
    EXPECT_NE(onOld.find("\nOpen: both stand until you pick.\n"), std::string::npos);
    // Overlapping time adds both.
    const Conflict overlap = question("overlap", world->oA.id, world->oB1.id);
    // An overlap is found by both of its entries, since one entry may overlap several others. Only
    // this shape offers "both" as a third answer.
    const std::string both = ok({"conflict", "show", id8(overlap.id)});
    EXPECT_NE(both.find("\n  Picking it: Deletes the other entry.\n"), std::string::npos) << both;
    // `show` names the entry the question is stored on, whereas the list puts the same question
    // under its to-do.
    EXPECT_NE(both.find("  overlap  entry " + id8(overlap.record) + "  overlap:"),
              std::string::npos);
    EXPECT_NE(both.find("\nPick with: quib-cli conflict pick " + id8(overlap.id) + " a|b|both\n"),
              std::string::npos);
}

TEST_F(ConflictCommandTest, ShowsJSONHasEveryDetail) {
    makeQuestions();
    const Conflict gone = question("deleteVsChange", world->gone.id);
    const Json json = okJson({"conflict", "show", id8(gone.id)});
    EXPECT_EQ(json["id"], gone.id.text());
    EXPECT_EQ(json["record"], world->gone.id.text());
    EXPECT_EQ(json["table"], "time_entry");
    EXPECT_EQ(json["unit"], "existence");
    EXPECT_TRUE(json["closedBy"].is_null());
    EXPECT_EQ(json["provisional"], "a");
    ASSERT_TRUE(json.contains("under"));
    // Keyed by side letter, with an entry for each side even when there is nothing to show. Side a
    // deletes the record, so its value is null, while side b carries the whole row.
    EXPECT_EQ(json["under"].size(), 2u);
    EXPECT_TRUE(json["under"]["a"].is_null());
    EXPECT_EQ(json["under"]["b"]["note"], "kept");
    EXPECT_EQ(json["under"]["b"]["id"], world->gone.id.text());
    ASSERT_TRUE(json.contains("timeline"));
    ASSERT_EQ(json["timeline"].size(), 2u);
    EXPECT_EQ(json["timeline"][0],
              (Json{{"at", "2025-03-06T09:02:00Z"}, {"machine", "Studio"}, {"text", "deleted"}}));
    EXPECT_TRUE(json["since"].is_array());
    EXPECT_TRUE(json["overruled"].is_array());
    // The question is still open, so the field is missing altogether and not null.
    EXPECT_FALSE(json.contains("decided"));
    EXPECT_TRUE(json.contains("showing"));
}

TEST_F(ConflictCommandTest, DatesFollowTheDaysZone) {
    makeQuestions();
    // Changed only after the questions are made, so the stored times are the same as in the other
    // tests. Berlin is one hour ahead of UTC on these winter dates: 10:30 is printed as 11:30 and
    // 09:00 as 10:00.
    zone = "Europe/Berlin";
    const Conflict end = question("time", world->lastMonth.id);
    const std::string text = ok({"conflict", "show", id8(end.id)});
    EXPECT_NE(text.find("a: Studio endedAt=2025-02-27 11:30:00 stretches=nil"), std::string::npos)
        << text;
    EXPECT_NE(text.find("\n  2025-03-06 10:00  entry.edit  "), std::string::npos);
    const Json json = okJson({"conflict", "show", id8(end.id)});
    // JSON times carry the offset of the zone, so they still name the same moment as
    // "2025-03-06T09:00:00Z" in the list test.
    EXPECT_EQ(json["sides"][0]["actions"][0]["at"], "2025-03-06T10:00:00+01:00");
    // The stored values stay as stored.
    EXPECT_EQ(json["sides"][0]["values"]["endedAt"], "2025-02-27 10:30:00.000");
}

TEST_F(ConflictCommandTest, IdsAndSidesThatNameNoQuestionAreRefused) {
    makeQuestions();
    // Two stored questions given ids that begin alike.
    const Conflict end = question("time", world->lastMonth.id);
    const Conflict start = question("time", world->running.id);
    {
        // The inner block closes this database handle before the commands open the folder
        // themselves.
        auto app = writable();
        app->write([&] {
            const std::vector<std::pair<Uuid, std::string>> ids = {
                {end.id, "AB12CD34-0000-4000-8000-000000000001"},
                {start.id, "AB12CD34-0000-4000-8000-000000000002"}};
            for (const auto& [from, to] : ids) {
                // Rewrites the ids in the table directly, as two questions sharing their first
                // eight digits cannot be had by chance. `end` and `start` still hold the old ids,
                // so the cases below write the new ones out.
                app->writer().execute("UPDATE log_confusion SET id = ? WHERE id = ?",
                                      {columnValue(*Uuid::parse(to)), columnValue(from)});
            }
        });
    }
    // Candidates come in stored order: by record.
    std::vector<std::string> lines = {"AB12CD34-0000-4000-8000-000000000001  time  Site",
                                      "AB12CD34-0000-4000-8000-000000000002  time  Site"};
    // `lines` is written as if the record of `end` came first. Which record sorts lower is not
    // fixed, so the two are exchanged when the other one does; otherwise the expected order would
    // hold only for some runs.
    if (start.record < end.record) std::swap(lines[0], lines[1]);
    const std::string candidates = "  " + lines[0] + "\n  " + lines[1] + "\n";
    // A malformed or ambiguous id and an unknown side give code 1, and an id that matches nothing
    // gives 2. "1234567" is one digit short of the eight needed, while "ffffffff" is long enough
    // to be looked up. One pick leaves out `-y` and is still answered about its side, so the side
    // is judged before any confirmation.
    const struct {
        std::vector<std::string> arguments;
        int code;
        std::string error;
    } cases[] = {
        {{"show", "3f"},
         1,
         "error: \"3f\" is too short for a question's id; give at least 8 hex digits of one.\n"},
        {{"show", "1234567"},
         1,
         "error: \"1234567\" is too short for a question's id; give at least 8 hex digits of "
         "one.\n"},
        {{"show", "ffffffff"},
         2,
         "error: No question matches \"ffffffff\". `quib-cli conflict list --all` shows every "
         "question.\n"},
        {{"show", "ab12cd34"},
         1,
         "error: \"ab12cd34\" matches more than one question; give more of its id:\n" + candidates},
        {{"pick", "ab12cd34", "a", "-y"},
         1,
         "error: \"ab12cd34\" matches more than one question; give more of its id:\n" + candidates},
        {{"pick", "AB12CD34-0000-4000-8000-000000000001", "q", "-y"},
         1,
         "error: \"q\" is not a side of AB12CD34; it has: a, b.\n"},
        // The service reads sides in lower case; the escape is shown, not sent.
        {{"pick", "AB12CD34-0000-4000-8000-000000000001", "q\x1b[2J"},
         1,
         "error: \"q\\u{1B}[2j\" is not a side of AB12CD34; it has: a, b.\n"},
        {{"show", "nothing\n"},
         2,
         "error: No question matches \"nothing\\n\". `quib-cli conflict list --all` shows "
         "every question.\n"},
    };
    // Taken after the ids were rewritten, so that the comparison after the loop covers the
    // commands alone. A refused pick must not log an action.
    const std::vector<LoggedAction> before = actions();
    for (const auto& c : cases) {
        std::vector<std::string> arguments = {"conflict"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const CLIResult result = run(arguments);
        EXPECT_EQ(result.exitCode, c.code) << c.arguments[1];
        EXPECT_EQ(result.standardOutput, "");
        EXPECT_EQ(result.standardError, c.error);
    }
    EXPECT_EQ(actions(), before);

    // Under --json the failure is an object, with the candidates of a shared prefix.
    std::vector<std::string> json = {"conflict", "show", "ab12cd34", "-j"};
    const CLIResult ambiguous = run(json);
    EXPECT_EQ(ambiguous.exitCode, 1);
    const Json failure = parseJson(ambiguous.standardError);
    EXPECT_EQ(failure["code"], 1);
    // The array holds the same lines in the same order as the text, without the indent.
    EXPECT_EQ(failure["candidates"], Json(lines));
    const CLIResult missing = run({"conflict", "show", "ffffffff", "-j"});
    EXPECT_EQ(missing.exitCode, 2);
    // The whole object is compared, which shows that a question that was not found brings no
    // "candidates" field with it.
    EXPECT_EQ(parseJson(missing.standardError),
              (Json{{"code", 2},
                    {"error",
                     "No question matches \"ffffffff\". `quib-cli conflict list --all` "
                     "shows every question."}}));
}

}  // namespace
}  // namespace quib::cli::testing

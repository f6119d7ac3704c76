// `conflict pick` through `run` on two Macs' real questions: the question it asks and the
// answers to it, the picks and what they print, decided questions answered without a write,
// the JSON shapes, and a question a sync rewrote while the person was being asked.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "ConflictCommandFixture.hpp"
#include "cli/commands/conflict/ConflictCommand.hpp"
#include "cli/commands/conflict/ConflictPick.hpp"
#include "model/Calendar.hpp"

namespace quib::cli::testing {
namespace {

// Runs the command through QuibCLI::run and checks it from the outside: exit code, printed text,
// the action log, the stored records and how often changed data was announced. Tests on the
// fixture call makeQuestions first and then, as a rule, look a conflict up with question, because
// its id is what gets typed. answered supplies a confirm callback, while counted leaves confirm as
// inputs made it, which plays a run without a terminal. Both add to dataNotices. asked grows from
// run to run within a test, so a test clears it or counts on from there. The two tests at the end
// need no fixture and check wording alone.
class ConflictPickCommandTest : public ConflictCommandTest {
protected:
    // A run whose every question is answered `answer`, each question kept in `asked`.
    CLIResult answered(std::vector<std::string> arguments, bool answer) {
        RunInputs made = inputs(std::move(arguments));
        // The question is stored before the hook runs, so its text is kept as the person saw it
        // even when the hook then changes the data underneath.
        made.confirm = [this, answer](const std::string& question) {
            asked.push_back(question);
            // Empty unless a test sets it, and calling an empty std::function throws, hence the
            // check. It runs between the question being put and the answer going back, the gap in
            // which another machine can decide the same conflict.
            if (whileAsked) whileAsked();
            return answer;
        };
        made.notifier = [this] { ++dataNotices; };
        return QuibCLI::run(made);
    }
    CLIResult counted(std::vector<std::string> arguments) {
        RunInputs made = inputs(std::move(arguments));
        made.notifier = [this] { ++dataNotices; };
        return QuibCLI::run(made);
    }

    // The decisions in this folder's log, by the id of the action that wrote each.
    std::vector<std::string> decisions() const {
        std::vector<std::string> ids;
        for (const LoggedAction& action : actions()) {
            // Other kinds of action are skipped, so a size of 1 means one decision however much
            // else the log holds.
            if (action.kind == "decision.create") ids.push_back(action.id());
        }
        return ids;
    }

    // GoogleTest builds a new fixture object for each test, so this list and the counter below
    // start empty and are shared only by the runs of one test.
    std::vector<std::string> asked;
    std::function<void()> whileAsked;
    int dataNotices = 0;
};

TEST_F(ConflictPickCommandTest, WithoutATerminalNothingIsPickedUnlessYesIsGiven) {
    makeQuestions();
    const Conflict end = question("time", world->lastMonth.id);
    // The whole log is kept for comparison, not its length, so a refused run that swapped or
    // rewrote an action would show up too.
    const std::vector<LoggedAction> before = actions();
    const CLIResult refused = counted({"conflict", "pick", id8(end.id), "b"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.standardOutput, "");
    EXPECT_EQ(refused.standardError,
              "error: Nothing was picked: stdin is not a terminal, so there is no one to ask. Add "
              "--yes (-y) to pick without being asked.\n");
    EXPECT_EQ(actions(), before);
    EXPECT_EQ(dataNotices, 0);

    // The same pick as the refused one with -y added, so the flag alone accounts for the different
    // outcome.
    const CLIResult picked = counted({"conflict", "pick", id8(end.id), "b", "-y"});
    EXPECT_EQ(picked.exitCode, 0) << picked.standardError;
    EXPECT_EQ(picked.standardOutput, "Picked b for " + id8(end.id) + ".\n");
    EXPECT_EQ(dataNotices, 1);
    const std::vector<std::string> decided = decisions();
    ASSERT_EQ(decided.size(), 1u);
    // An action id is the writing machine's key, a colon and a number. The prefix shows that this
    // machine, Mac B, made the decision.
    EXPECT_TRUE(decided[0].starts_with(world->b.key + ":"));
    // The pick has to reach the entry itself and not just the log: side b's end is now the stored
    // one.
    EXPECT_EQ(endOf(world->lastMonth.id), quib::testing::worldTime("2025-03-01 01:00:00.000"));

    // Again, with or without --yes: what decided it, and nothing written.
    const std::vector<LoggedAction> after = actions();
    const std::string decidedLine =
        id8(end.id) + " was decided already (b, by " + decided[0] + "); nothing was written.\n";
    // The first run has neither a terminal nor -y and still exits 0, because a decided question
    // leaves nothing to ask. The second types a, yet the line still says b: a later pick does not
    // replace the decision.
    for (const std::vector<std::string>& again :
         {std::vector<std::string>{"conflict", "pick", id8(end.id), "b"},
          std::vector<std::string>{"conflict", "pick", id8(end.id), "a", "-y"}}) {
        const CLIResult result = counted(again);
        EXPECT_EQ(result.exitCode, 0) << result.standardError;
        EXPECT_EQ(result.standardOutput, decidedLine);
    }
    EXPECT_EQ(actions(), after);
    // Still 1 after three successful runs, since the two that wrote nothing announce nothing.
    EXPECT_EQ(dataNotices, 1);

    // The decided question in the list with --all, and in show.
    const std::string all = ok({"conflict", "list", "--all"});
    EXPECT_NE(all.find("  " + id8(end.id) + "  time  end  "), std::string::npos) << all;
    EXPECT_NE(all.find("  (decided by " + decided[0] + ")\n"), std::string::npos);
    // Without --all a decided question drops out of the list, while show still finds it by id.
    EXPECT_EQ(ok({"conflict", "list"}).find(id8(end.id)), std::string::npos);
    const std::string shown = ok({"conflict", "show", id8(end.id)});
    EXPECT_EQ(shown.find("Pick with: "), std::string::npos) << shown;
    EXPECT_EQ(shown.find("Open: "), std::string::npos);
    EXPECT_NE(shown.find("\nDecided by " + decided[0] + ".\n\n"), std::string::npos);
    const Json json = okJson({"conflict", "show", id8(end.id)});
    EXPECT_EQ(json["closedBy"], decided[0]);
}

TEST_F(ConflictPickCommandTest, ItAsksWhatThePickKeepsAndDoesBesides) {
    makeQuestions();
    const Conflict end = question("time", world->lastMonth.id);
    const std::vector<LoggedAction> before = actions();
    // Answering no exits 1 like the missing terminal does, but with its own shorter message, so
    // the two can be told apart.
    const CLIResult declined = answered({"conflict", "pick", id8(end.id), "b"}, false);
    EXPECT_EQ(declined.exitCode, 1);
    EXPECT_EQ(declined.standardError, "error: Nothing was picked.\n");
    // Comparing the whole vector also proves that one question was put. The kept values show an
    // unset field as nil and the time without its milliseconds.
    EXPECT_EQ(asked, std::vector<std::string>{
                         "Pick b for " + id8(end.id) +
                         " (time, end), keeping endedAt=2025-03-01 01:00:00 stretches=nil? This "
                         "cannot be undone. [y/N] "});
    EXPECT_EQ(actions(), before);

    // Time on an archived project: what the pick does besides, after the question mark.
    asked.clear();
    const Conflict archived = question("archived", world->onOld.id);
    EXPECT_EQ(answered({"conflict", "pick", id8(archived.id), "time"}, false).exitCode, 1);
    ASSERT_EQ(asked.size(), 1u);
    // The beginning and the end are checked apart, which leaves the kept values between them free
    // to vary.
    EXPECT_TRUE(asked[0].starts_with("Pick time for " + id8(archived.id) +
                                     " (archived, archived:" + id8(world->old.id) + ")"))
        << asked[0];
    EXPECT_TRUE(asked[0].ends_with("? Unarchives Old. This cannot be undone. [y/N] ")) << asked[0];

    // An overlap never says what it keeps.
    asked.clear();
    const Conflict overlap = question("overlap", world->oA.id, world->oB1.id);
    EXPECT_EQ(answered({"conflict", "pick", id8(overlap.id), "a"}, false).exitCode, 1);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], "Pick a for " + id8(overlap.id) + " (overlap, " +
                            ConflictCommand::unitText(overlap.unit) +
                            ")? Deletes the other entry. This cannot be undone. [y/N] ");
    // Compared with the log from before the first run, so this covers the three declined picks
    // together.
    EXPECT_EQ(actions(), before);

    // Yes picks it.
    asked.clear();
    // The question declined at the start of the test is picked here: saying no leaves it open.
    const CLIResult yes = answered({"conflict", "pick", id8(end.id), "a"}, true);
    EXPECT_EQ(yes.exitCode, 0) << yes.standardError;
    EXPECT_EQ(yes.standardOutput, "Picked a for " + id8(end.id) + ".\n");
    EXPECT_EQ(asked.size(), 1u);
    // The counter was not reset, so 1 also means the declined runs announced nothing.
    EXPECT_EQ(dataNotices, 1);
}

TEST_F(ConflictPickCommandTest, AQuestionASyncRewroteWhileAskingIsNotPicked) {
    makeQuestions();
    const Conflict end = question("time", world->lastMonth.id);
    // While the person reads the question, Mac A picks the other side and a sync brings it.
    whileAsked = [&] {
        // Both folders are opened while the command is still waiting for its answer, so the pick
        // and the sync land in the database that the run goes on to use.
        quib::testing::QuestionMac a{writableAt(macA), world->a.key};
        quib::testing::QuestionMac b{writable(), world->b.key};
        // Mac A picks b and the person is about to confirm a, so whichever decision took effect
        // can be read from the stored end.
        ConflictService(*a.app).pick(end.id.text(), "b",
                                     quib::testing::worldTime("2025-03-08 11:00:00.000"));
        quib::testing::ship(a, b);
    };
    // The answer is yes and the pick is refused all the same: what the person agreed to no longer
    // matches what is stored.
    const CLIResult changed = answered({"conflict", "pick", id8(end.id), "a"}, true);
    EXPECT_EQ(changed.exitCode, 1);
    EXPECT_EQ(changed.standardError, "error: This question changed. Look again.\n");
    EXPECT_EQ(changed.standardOutput, "");
    EXPECT_EQ(dataNotices, 0);
    // Only Mac A's decision is in the log: none of this Mac's.
    const std::vector<std::string> decided = decisions();
    ASSERT_EQ(decided.size(), 1u);
    EXPECT_TRUE(decided[0].starts_with(world->a.key + ":")) << decided[0];
    // Side b's end, as Mac A chose. Had the confirmed a gone through, another end would stand
    // here.
    EXPECT_EQ(endOf(world->lastMonth.id), quib::testing::worldTime("2025-03-01 01:00:00.000"));

    // Looked at again, it is decided: nothing is asked and nothing written.
    whileAsked = nullptr;
    asked.clear();
    const CLIResult again = answered({"conflict", "pick", id8(end.id), "a"}, true);
    EXPECT_EQ(again.exitCode, 0) << again.standardError;
    EXPECT_EQ(again.standardOutput, id8(end.id) + " was decided already (b, by " + decided[0] +
                                        "); nothing was written.\n");
    EXPECT_TRUE(asked.empty());
}

TEST_F(ConflictPickCommandTest, WithYesNothingIsComparedAfterThePlans) {
    makeQuestions();
    const Conflict end = question("time", world->lastMonth.id);
    // The callback would answer no, so a run that asked in spite of -y would exit 1. Success and
    // an empty asked show that it was not called.
    const CLIResult picked = answered({"conflict", "pick", id8(end.id), "a", "-y"}, false);
    EXPECT_EQ(picked.exitCode, 0) << picked.standardError;
    EXPECT_EQ(picked.standardOutput, "Picked a for " + id8(end.id) + ".\n");
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(decisions().size(), 1u);
}

TEST_F(ConflictPickCommandTest, JSONIsOneObjectForOneQuestionAndAListForAToDo) {
    makeQuestions();
    const Conflict end = question("time", world->lastMonth.id);
    const Json one = okJson({"conflict", "pick", id8(end.id), "b", "-y"});
    ASSERT_TRUE(one.is_object()) << one.dump();
    // The short id was typed, but JSON gives the full one.
    EXPECT_EQ(one["id"], end.id.text());
    EXPECT_EQ(one["picked"], "b");
    EXPECT_EQ(one["alreadyDecided"], false);
    EXPECT_TRUE(one["decision"].is_string());
    const Json again = okJson({"conflict", "pick", id8(end.id), "b", "-y"});
    EXPECT_EQ(again["alreadyDecided"], true);
    // The second run reports the decision that the first one wrote, so a script may repeat a pick
    // and get the same id back.
    EXPECT_EQ(again["decision"], one["decision"]);

    // Both on a to-do's id keeps every overlap of it: a list even of one, spaces and
    // capitals around the word allowed.
    const Json twin = okJson({"conflict", "pick", world->twinA.id.text(), " Both ", "-y"});
    // The shape follows the kind of id typed, not the number of results: one overlap reached
    // through a to-do is still an array of one.
    ASSERT_TRUE(twin.is_array()) << twin.dump();
    ASSERT_EQ(twin.size(), 1u);
    EXPECT_EQ(twin[0]["alreadyDecided"], false);
    const Json fix = okJson({"conflict", "pick", id8(world->fix.id), "both", "-y"});
    ASSERT_TRUE(fix.is_array()) << fix.dump();
    // This to-do has two overlaps, and one command decides them both.
    EXPECT_EQ(fix.size(), 2u);
    // Both on one overlap's own id answers one object.
    const Conflict overlap = question("overlap", world->twinB1.id, world->twinB2.id);
    const Json single = okJson({"conflict", "pick", id8(overlap.id), "both", "-y"});
    EXPECT_TRUE(single.is_object()) << single.dump();
}

// An entry deleted on A while B changed its note, the delete standing for now: keeping B's
// side brings the entry back, which the question says before the pick and the JSON after.
TEST_F(ConflictPickCommandTest, WhatAPickBringsBackIsAskedAndItsJSONSaysIt) {
    makeQuestions();
    const Conflict gone = question("deleteVsChange", world->gone.id);
    ASSERT_EQ(gone.sides.size(), 2u);
    // Which letter the deleting side gets is not assumed. Both references point into gone.sides,
    // so gone must outlive them.
    const ConflictSide& kept = gone.sides[0].deletes ? gone.sides[1] : gone.sides[0];
    const ConflictSide& deleting = gone.sides[0].deletes ? gone.sides[0] : gone.sides[1];
    // If neither side deleted, the choice above would still name sides[1] as the deleting one.
    // This stops the test before it checks the wrong side.
    ASSERT_TRUE(deleting.deletes);
    // A lambda and not a stored value, so that each call reads the entry as it is after the latest
    // run.
    const auto stored = [&] {
        return fetchRecord<TimeEntry>(openDatabase()->writer(), columnValue(world->gone.id));
    };
    ASSERT_FALSE(stored().has_value());
    const std::string back = "Brings back kept (10 Jan 09:00\u201310:00)";

    EXPECT_EQ(answered({"conflict", "pick", id8(gone.id), kept.letter}, false).exitCode, 1);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].ends_with("? " + back + ". This cannot be undone. [y/N] ")) << asked[0];
    // The delete, standing already, deletes nothing more.
    EXPECT_EQ(answered({"conflict", "pick", id8(gone.id), deleting.letter}, false).exitCode, 1);
    // asked was not cleared, so the second run's question sits at index 1.
    ASSERT_EQ(asked.size(), 2u);
    // The closing bracket is followed directly by the question mark and the warning, which leaves
    // no room for a kept value or a consequence.
    EXPECT_TRUE(asked[1].ends_with(")? This cannot be undone. [y/N] ")) << asked[1];

    const Json picked = okJson({"conflict", "pick", id8(gone.id), kept.letter, "-y"});
    // The same words as in the question, without its full stop, as one string in an array.
    EXPECT_EQ(picked["asks"], Json::array({back})) << picked.dump();
    ASSERT_TRUE(stored().has_value());
    EXPECT_EQ(stored()->note, "kept");
    // Decided already: nothing done, nothing said.
    const Json again = okJson({"conflict", "pick", id8(gone.id), kept.letter, "-y"});
    EXPECT_EQ(again["alreadyDecided"], true);
    // The key stays, with an empty array, so a reader of the JSON need not test whether it is
    // there.
    EXPECT_EQ(again["asks"], Json::array());
}

TEST_F(ConflictPickCommandTest, TwoQuestionsPickedAtOnceAreAskedOnceAndPrintTwoLines) {
    makeQuestions();
    const CLIResult result = answered({"conflict", "pick", id8(world->fix.id), "both"}, true);
    EXPECT_EQ(result.exitCode, 0) << result.standardError;
    ASSERT_EQ(asked.size(), 1u);
    // One to-do id gives two plans. Their sentences are joined with a semicolon into a single
    // question, so one yes covers both.
    EXPECT_NE(asked[0].find("); Pick both for "), std::string::npos) << asked[0];
    const std::string& text = result.standardOutput;
    // Two newlines mean two complete lines, the last one ended as well.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
    EXPECT_TRUE(text.starts_with("Picked both for ")) << text;
    EXPECT_NE(text.find("\nPicked both for "), std::string::npos);
}

TEST(ConflictPickText, ResultLines) {
    const Uuid id = *Uuid::parse("3F2A9C1D-0000-4000-8000-000000000001");
    // The final flag chooses the wording: true means this run wrote the pick, and the decision's
    // id is then left out.
    EXPECT_EQ(ConflictPick::resultLine({id, "b", "A:4", true}), "Picked b for 3F2A9C1D.");
    EXPECT_EQ(ConflictPick::resultLine({id, "b", "A:4", false}),
              "3F2A9C1D was decided already (b, by A:4); nothing was written.");
    // With no decision id to name, the line falls back to words in its place.
    EXPECT_EQ(ConflictPick::resultLine({id, "a", std::nullopt, false}),
              "3F2A9C1D was decided already (a, by a pick no longer in the log); nothing was "
              "written.");
}

TEST(ConflictPickText, PlanSentences) {
    ConflictPlan plan;
    plan.conflict.id = *Uuid::parse("3F2A9C1D-0000-4000-8000-000000000001");
    plan.conflict.kind = "time";
    plan.conflict.unit = "end";
    plan.picked = "b";
    // keeps is still empty here, so the sentence has no "keeping" part at all.
    EXPECT_EQ(ConflictPick::planSentence(plan, Calendar::utc()), "Pick b for 3F2A9C1D (time, end)");
    // The id is not repeated among the kept values. UTC leaves 10:30 as it is, so only the
    // milliseconds go.
    plan.keeps = {{"id", std::string("X")}, {"endedAt", std::string("2025-03-03 10:30:00.000")}};
    EXPECT_EQ(ConflictPick::planSentence(plan, Calendar::utc()),
              "Pick b for 3F2A9C1D (time, end), keeping endedAt=2025-03-03 10:30:00");
    // keeps is still filled from the step before. It is the kind overlap that silences it, not an
    // empty list.
    plan.conflict.kind = "overlap";
    plan.conflict.unit = "overlap:0A1B2C3D-0000-4000-8000-000000000002";
    EXPECT_EQ(ConflictPick::planSentence(plan, Calendar::utc()),
              "Pick b for 3F2A9C1D (overlap, overlap:0A1B2C3D)");
}

}  // namespace
}  // namespace quib::cli::testing

/*
 * Checks how deletes in a merged action log are gathered into acts and how an act is weighed
 * against edits made elsewhere without knowledge of it. The tests build a list of Act values,
 * usually the base records plus a few more, turn it into a Run with makeAll and items, and let
 * settleExistence fill in actOf, questions and out. Two tests go through settle or runPasses
 * instead. Expected results are mostly item indexes, that is, positions in the merged log counted
 * from zero, so adding an act or changing its time can shift the numbers a test expects.
 */
#include <gtest/gtest.h>

#include "SettleFixture.hpp"
#include "actionlog/Settle.hpp"
#include "actionlog/SettleExistence.hpp"

namespace quib::Settle {
// A named namespace: unity batches join the test files' anonymous namespaces.
namespace existence_test {

using namespace quib::testing;

// The numbers serve only to keep records apart. The tests also use 60 and 61 for records that no
// log creates, 70 and 71 for decision rows and 100 to 109 for nested to-dos, so a new constant
// should avoid those.
const Uuid company = recordUuid(30);
const Uuid project = recordUuid(31);
const Uuid otherProject = recordUuid(32);
const Uuid todo = recordUuid(33);
const Uuid otherTodo = recordUuid(34);
const Uuid entry = recordUuid(35);
const Uuid otherEntry = recordUuid(36);
const Uuid skipRow = recordUuid(37);

// The app's own cascade rules for the records these logs touch.
Schema appCascades() {
    // Both maps are keyed by the child table, and each entry pairs the child's column with the
    // parent table it points to. link_copy_skip has two parents, so a skip row can be tied to a
    // delete through its project or through its source entry.
    Schema schema;
    schema.cascade["project"] = {{"companyId", "company"}};
    schema.cascade["plan_item"] = {{"projectId", "project"}};
    schema.cascade["time_entry"] = {{"projectId", "project"}};
    schema.cascade["link_copy_skip"] = {{"projectId", "project"}, {"sourceId", "time_entry"}};
    // This link is cleared rather than cascaded, so deleting a to-do leaves its entries in place,
    // and the log carries an unlink action for them instead of a delete.
    schema.setNull["time_entry"] = {{"planItemId", "plan_item"}};
    return schema;
}

std::string idField(const Uuid& id) {
    // Field values are literals held inside JSON strings, so the id literal needs double quotes
    // around it before it can be spliced into the raw JSON text.
    return "\"" + idLiteral(id) + "\"";
}

// A project with a to-do and an entry on it (linked to the to-do), and a second project
// with an entry, all written by A before anything else: items 0 to 4.
std::vector<Act> baseRecords() {
    // Seq 1 to 5 become items 0 to 4, so in a log written by A alone an act with seq n is item n -
    // 1, and the first one a test adds, seq 6, is item 5. otherEntry is deliberately given no
    // planItemId: one case below needs an entry with no earlier to-do in the log.
    return {
        {.machine = machineA,
         .seq = 1,
         .target = project,
         .op = "insert",
         .fields = R"({"id":)" + idField(project) + R"(,"name":"'P'"})",
         .kind = "project.create"},
        {.machine = machineA,
         .seq = 2,
         .table = "plan_item",
         .target = todo,
         .op = "insert",
         .fields = R"({"id":)" + idField(todo) + R"(,"projectId":)" + idField(project) + "}",
         .kind = "todo.create"},
        {.machine = machineA,
         .seq = 3,
         .table = "time_entry",
         .target = entry,
         .op = "insert",
         .fields = R"({"id":)" + idField(entry) + R"(,"projectId":)" + idField(project) +
                   R"(,"planItemId":)" + idField(todo) + R"(,"note":"''"})",
         .kind = "entry.add"},
        {.machine = machineA,
         .seq = 4,
         .target = otherProject,
         .op = "insert",
         .fields = R"({"id":)" + idField(otherProject) + R"(,"name":"'Q'"})",
         .kind = "project.create"},
        {.machine = machineA,
         .seq = 5,
         .table = "time_entry",
         .target = otherEntry,
         .op = "insert",
         .fields = R"({"id":)" + idField(otherEntry) + R"(,"projectId":)" + idField(otherProject) +
                   R"(,"note":"''"})",
         .kind = "entry.add"},
    };
}

// The deletes built here share the group "del" unless a caller says otherwise. Since whole cases
// run inside that one group, a split into several acts comes from how the records are related and
// not from the group name.
Act deleteOf(std::int64_t seq, std::string table, const Uuid& target, std::string kind,
             std::string group = "del") {
    return {.machine = machineA,
            .seq = seq,
            .table = std::move(table),
            .target = target,
            .op = "delete",
            .kind = std::move(kind),
            .group = std::move(group)};
}

// The source and the project are free parameters, so a case can point the row at a deleted record
// or at ids that appear nowhere else in the log.
Act skipCreate(std::int64_t seq, const Uuid& source, const Uuid& onProject) {
    return {.machine = machineA,
            .seq = seq,
            .table = "link_copy_skip",
            .target = skipRow,
            .op = "insert",
            .fields =
                R"({"sourceId":)" + idField(source) + R"(,"projectId":)" + idField(onProject) + "}",
            .kind = "skip.create",
            .group = "del"};
}

// The kind is what sets this apart from an ordinary entry delete. It starts no act of its own and
// joins one only by way of a skip row that came before it: with the skip row at item 7 in act 1,
// the copy delete at item 8 is in act 1 too.
Act skippedCopyDelete(std::int64_t seq) {
    return deleteOf(seq, "time_entry", otherEntry, "entry.skipped");
}

// The action holds only the new NULL, not the to-do it cleared. Which to-do the entry was linked
// to has to be found from earlier actions on the same entry.
Act unlinkOf(std::int64_t seq, const Uuid& target, std::string kind) {
    return {.machine = machineA,
            .seq = seq,
            .table = "time_entry",
            .target = target,
            .fields = R"({"planItemId":"NULL"})",
            .kind = std::move(kind),
            .group = "del"};
}

// Adds a second to-do that no entry links to, so that deleting it and then unlinking an entry from
// the first to-do can be told apart from a matching pair.
Act baseTodo(std::int64_t seq, const Uuid& target, const Uuid& onProject) {
    return {.machine = machineA,
            .seq = seq,
            .table = "plan_item",
            .target = target,
            .op = "insert",
            .fields = R"({"id":)" + idField(target) + R"(,"projectId":)" + idField(onProject) + "}",
            .kind = "todo.create"};
}

// Exercises only the grouping step. A delete joins the act of a parent deleted in the same group
// whichever of the two comes first, while skip rows, copy deletes and unlinks can join an act but
// never start one.
TEST(SettleExistenceTest, DeletesGatherIntoActs) {
    struct Case {
        std::string name;
        std::vector<Act> group;  // A's items from seq 6 on, after the base records
        // Maps an item index to its act number, counted from 0 in order of first delete. An item
        // that belongs to no act is left out of the map.
        std::map<std::size_t, int> actOf;
    };
    // In the third case the entry's project is not deleted, so item 5 is act 0 on its own, while
    // items 6 and 7 are a project and its entry and share act 1. In the double delete, the repeat
    // at item 6 opens act 1, yet the entry at item 7 goes to act 0, because the first delete is
    // the one that counts as its parent.
    const std::vector<Case> cases = {
        {"a project with its to-do and entry deleted together",
         {deleteOf(6, "project", project, "project.delete"),
          deleteOf(7, "plan_item", todo, "todo.delete"),
          deleteOf(8, "time_entry", entry, "entry.delete")},
         {{5, 0}, {6, 0}, {7, 0}}},
        {"children deleted before their parent still join it",
         {deleteOf(6, "time_entry", entry, "entry.delete"),
          deleteOf(7, "project", project, "project.delete")},
         {{5, 0}, {6, 0}}},
        {"two unrelated deletes form two acts in the order of their first delete",
         {deleteOf(6, "time_entry", entry, "entry.delete"),
          deleteOf(7, "project", otherProject, "project.delete"),
          deleteOf(8, "time_entry", otherEntry, "entry.delete")},
         {{5, 0}, {6, 1}, {7, 1}}},
        {"a skip row joins the act that deleted its project, not simply the first",
         {deleteOf(6, "time_entry", entry, "entry.delete"),
          deleteOf(7, "project", otherProject, "project.delete"),
          skipCreate(8, otherEntry, otherProject), skippedCopyDelete(9)},
         {{5, 0}, {6, 1}, {7, 1}, {8, 1}}},
        {"a skip row that names no deleted record joins nothing, nor the copy delete after it",
         {deleteOf(6, "time_entry", entry, "entry.delete"),
          deleteOf(7, "project", otherProject, "project.delete"),
          skipCreate(8, recordUuid(60), recordUuid(61)), skippedCopyDelete(9)},
         {{5, 0}, {6, 1}}},
        {"a single act takes every skip row of its group",
         {deleteOf(6, "project", otherProject, "project.delete"),
          skipCreate(7, recordUuid(60), recordUuid(61)), skippedCopyDelete(8)},
         {{5, 0}, {6, 0}, {7, 0}}},
        {"a skipped copy deleted before any skip row joins no act",
         {deleteOf(6, "project", otherProject, "project.delete"), skippedCopyDelete(7)},
         {{5, 0}}},
        {"a group of skipped-copy deletes alone forms no act",
         {skipCreate(6, entry, project), skippedCopyDelete(7)},
         {}},
        {"an unlink of any kind from the deleted to-do joins its act",
         {deleteOf(6, "plan_item", todo, "todo.delete"), unlinkOf(7, entry, "todo.delete")},
         {{5, 0}, {6, 0}}},
        {"an unlink from a to-do the group did not delete joins nothing",
         {baseTodo(6, otherTodo, project), deleteOf(7, "plan_item", otherTodo, "todo.delete"),
          unlinkOf(8, entry, "entry.unlink")},
         {{6, 0}}},
        {"an unlink whose earlier to-do cannot be read joins nothing",
         {deleteOf(6, "plan_item", todo, "todo.delete"), unlinkOf(7, otherEntry, "entry.unlink")},
         {{5, 0}}},
        {"a record deleted twice: only its first delete is a parent",
         {deleteOf(6, "project", project, "project.delete"),
          deleteOf(7, "project", project, "project.delete"),
          deleteOf(8, "time_entry", entry, "entry.delete")},
         {{5, 0}, {6, 1}, {7, 0}}},
        {"snapshot deletes form no act", {deleteOf(6, "project", project, "project.baseline")}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Act> acts = baseRecords();
        // The group's seqs must carry on from the base records, starting at 6, or the expected
        // indexes no longer match.
        acts.insert(acts.end(), c.group.begin(), c.group.end());
        Settle::Run run = items(makeAll(acts), appCascades());
        settleExistence(run);
        // Comparing the whole map also proves that no unlisted item was put into an act.
        EXPECT_EQ(run.actOf, c.actOf);
        // With nothing concurrent, every act stands unasked.
        EXPECT_TRUE(run.questions.empty());
        // out holds the indexes of items that give way. Being in an act does not put an item
        // there; that takes a conflicting change.
        EXPECT_TRUE(run.out.empty());
    }
}

// B had received A's first n actions when it edited.
Act editBy(std::int64_t seq, std::string table, const Uuid& target, std::string fields,
           std::int64_t at, std::int64_t sawOfA = 5, std::string kind = "project.edit") {
    // The default sawOfA of 5 covers exactly the base records, so an A delete at seq 6 is unknown
    // to B and the two are concurrent. Passing 6 or more makes the edit one that knew of the
    // delete. The time is always given, since it decides whether the edit lands before or after
    // the delete in the log.
    return {.machine = machineB,
            .seq = seq,
            .table = std::move(table),
            .target = target,
            .fields = std::move(fields),
            .kind = std::move(kind),
            .seen = seenOf(machineA, sawOfA),
            .at = at};
}

// Runs the same pair of actions in both log orders. The sides are listed in log order and the
// earlier one stands, so provisional is 0 in both cases while the heads swap places.
TEST(SettleExistenceTest, ADeleteAgainstAConcurrentEdit) {
    struct Case {
        std::string name;
        std::int64_t editAt;
        std::set<std::size_t> out;
        std::vector<std::string> sideHeads;
        // An index into the question's sides, naming the one that stands until somebody picks.
        std::size_t provisional;
    };
    const std::string del = machineA + ":6";
    const std::string edit = machineB + ":1";
    // The delete is at 6000: an edit before it stands, one after it loses.
    const std::vector<Case> cases = {
        {"the delete first", 7000, {6}, {del, edit}, 0},
        {"the edit first", 5500, {6}, {edit, del}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Act> acts = baseRecords();
        acts.push_back(deleteOf(6, "project", otherProject, "project.delete"));
        acts.push_back(
            editBy(1, "project", otherProject, R"({"name":"'R'","updatedAt":"9"})", c.editAt));
        Settle::Run run = items(makeAll(acts), appCascades());
        settleExistence(run);
        // This has to be an ASSERT, because the lines after it index into the vector and would
        // read past its end if no question was raised.
        ASSERT_EQ(run.questions.size(), 1u);
        const Question& question = run.questions[0];
        EXPECT_EQ(question.kind, Kind::deleteVsChange);
        EXPECT_EQ(question.unit, "existence");
        EXPECT_EQ(question.record, otherProject);
        ASSERT_EQ(question.sides.size(), 2u);
        EXPECT_EQ(question.sides[0].head, c.sideHeads[0]);
        EXPECT_EQ(question.sides[1].head, c.sideHeads[1]);
        EXPECT_EQ(question.provisional, c.provisional);
        EXPECT_FALSE(question.closedBy.has_value());
        // Whichever is later in the log gives way; it is item 6 either way.
        EXPECT_EQ(run.out, c.out);
        // The id is derived from the record, the unit and the action at item 5, which is the
        // earlier of the two. That is the delete in the first case and the edit in the second, so
        // the id follows log order and not the kind of action.
        EXPECT_EQ(question.id, DerivedID::make({"settle-question", otherProject.text(), "existence",
                                                run.items[5].id}));
    }
}

// A conflict on a child is raised once, on the topmost deleted record. B touched only the entry,
// yet the question names the project, and its delete side carries the to-do and entry deletes as
// well.
TEST(SettleExistenceTest, AProjectDeleteAgainstAnEntryEdit) {
    std::vector<Act> acts = baseRecords();
    acts.push_back(deleteOf(6, "project", project, "project.delete"));
    acts.push_back(deleteOf(7, "plan_item", todo, "todo.delete"));
    acts.push_back(deleteOf(8, "time_entry", entry, "entry.delete"));
    acts.push_back(editBy(1, "time_entry", entry,
                          R"({"id":)" + idField(entry) + R"(,"note":"'call'","updatedAt":"9"})",
                          9000, 5, "entry.edit"));
    // settle goes from the log to the final Outcome in one call, and its fields are keyed by
    // action id instead of item index.
    Outcome outcome = settle(makeAll(acts), appCascades());

    ASSERT_EQ(outcome.questions.size(), 1u);
    const Question& question = outcome.questions[0];
    EXPECT_EQ(question.kind, Kind::parentDeleted);
    EXPECT_EQ(question.table, "project");
    EXPECT_EQ(question.record, project);
    ASSERT_EQ(question.sides.size(), 2u);
    EXPECT_EQ(question.sides[0].head, machineA + ":6");
    // All three deletes form one act, so a pick for or against this side covers them together.
    EXPECT_EQ(question.sides[0].actions,
              (std::vector<std::string>{machineA + ":6", machineA + ":7", machineA + ":8"}));
    EXPECT_TRUE(question.sides[0].values.empty());
    EXPECT_EQ(question.sides[1].head, machineB + ":1");
    // The edit also carried the entry's id, and that field is left out of the values shown for the
    // side.
    EXPECT_EQ(question.sides[1].values, (Fields{{"note", "'call'"}, {"updatedAt", "9"}}));
    EXPECT_EQ(question.provisional, 0u);
    // The delete came first and stands: the edit applies nothing.
    EXPECT_EQ(outcome.fields.at(machineB + ":1"), std::set<std::string>{});
    // The delete has no entry at all, which is different from the empty set B's edit gets: an
    // empty set says that none of the action's fields apply.
    EXPECT_EQ(outcome.fields.count(machineA + ":6"), 0u);
}

// The log holds only the project's delete, so an edit to the entry meets it through the cascade
// link to the project. Each change is tried alone against that delete, and the expected result is
// either one question or none.
TEST(SettleExistenceTest, WhatCountsAsAChangeAgainstADelete) {
    struct Case {
        std::string name;
        Act change;
        bool counts;
    };
    const std::string note = R"({"note":"'n'"})";
    // At 5500 the edit sits before the delete at 6000, as it must if the delete is to have seen
    // it. The delete's side of that knowledge is added in the loop below.
    Act seenByDelete = editBy(1, "time_entry", entry, note, 5500, 5, "entry.edit");
    // Seeing A up to 8 takes in the delete at seq 6, so this edit was made in full knowledge of it
    // and is not concurrent, even though it is later in the log.
    Act afterSync = editBy(1, "time_entry", entry, note, 7000, 8, "entry.edit");
    // Apart from its kind and field, the timer stop is built like the edits that do count: same
    // entry, same time, same knowledge of A.
    Act stop = editBy(1, "time_entry", entry, R"({"endedAt":"7"})", 7000, 5, "entry.stop");
    Act background = editBy(1, "time_entry", entry, note, 7000, 5, "entry.edit");
    // This differs from a plain entry edit in the flag alone, so the case shows that the flag by
    // itself keeps a change from being weighed against a delete.
    background.background = true;
    Act stretch =
        editBy(1, "time_entry", entry, R"({"stretches":"'[]'"})", 7000, 5, "entry.stretch");
    // Moved out of the deleted project: as the delete saw it, it was still under it.
    Act movedOut = editBy(1, "time_entry", entry, R"({"projectId":)" + idField(otherProject) + "}",
                          7000, 5, "entry.edit");
    // Moved into it: the change's own new project counts too.
    Act movedIn = editBy(1, "time_entry", otherEntry, R"({"projectId":)" + idField(project) + "}",
                         7000, 5, "entry.edit");
    Act elsewhere = editBy(1, "time_entry", otherEntry, note, 7000, 5, "entry.edit");
    const std::vector<Case> cases = {
        {"an edit the deleting Mac had seen", seenByDelete, false},
        {"an edit made after the delete arrived", afterSync, false},
        {"a timer stop", stop, false},
        {"background work", background, false},
        {"an agent stretch", stretch, false},
        {"a move out of the deleted project", movedOut, true},
        {"a move into the deleted project", movedIn, true},
        {"an edit under another project", elsewhere, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Act> acts = baseRecords();
        acts.push_back(deleteOf(6, "project", project, "project.delete"));
        // The delete is acts[5], straight after the five base records. The match is on the case's
        // name, so the two strings must be changed together; without this line the delete would
        // not know of the edit and the pair would be concurrent.
        if (c.name == "an edit the deleting Mac had seen") acts[5].seen = seenOf(machineB, 1);
        acts.push_back(c.change);
        Settle::Run run = items(makeAll(acts), appCascades());
        settleExistence(run);
        EXPECT_EQ(run.questions.size(), c.counts ? 1u : 0u);
        if (c.counts) {
            EXPECT_EQ(run.questions[0].kind, Kind::parentDeleted);
        }
    }
}

// Fixes the limit on the walk from a changed record up to a deleted ancestor. The walk has to stop
// somewhere, and this pins the exact step: eight links are followed, the ninth is not.
TEST(SettleExistenceTest, AncestorsAreFollowedEightLinksUp) {
    // To-dos nested ten deep under one another; A deletes the top one while B edits one
    // eight or nine links below it.
    Schema nested;
    nested.cascade["plan_item"] = {{"parentId", "plan_item"}};
    for (int below : {8, 9}) {
        SCOPED_TRACE(below);
        std::vector<Act> acts;
        for (int k = 0; k < 10; ++k) {
            // Record 100 is the root and record 100 + k names 99 + k as its parent, so record 108
            // is eight links from the root and record 109 is nine.
            std::string fields = R"({"id":)" + idField(recordUuid(100 + k));
            if (k > 0) fields += R"(,"parentId":)" + idField(recordUuid(99 + k));
            acts.push_back({.machine = machineA,
                            .seq = k + 1,
                            .table = "plan_item",
                            .target = recordUuid(100 + k),
                            .op = "insert",
                            .fields = fields + "}",
                            .kind = "todo.create"});
        }
        acts.push_back({.machine = machineA,
                        .seq = 11,
                        .table = "plan_item",
                        .target = recordUuid(100),
                        .op = "delete",
                        .kind = "todo.delete"});
        // Seeing 10 of A's actions covers the ten creates and stops just short of the delete at
        // seq 11, which keeps the two concurrent.
        acts.push_back(editBy(1, "plan_item", recordUuid(100 + below), R"({"title":"'t'"})", 12000,
                              10, "todo.rename"));
        Settle::Run run = items(makeAll(acts), nested);
        settleExistence(run);
        // The edit to record 108 reaches the deleted root and raises a question. The one to record
        // 109 does not, so the delete goes unopposed there.
        EXPECT_EQ(run.questions.size(), below == 8 ? 1u : 0u);
    }
}

// Being earlier does not help a background delete: it is at item 5, well before the edit at 9000,
// and still gives way without a question.
TEST(SettleExistenceTest, ABackgroundDeleteIsWithdrawnSilently) {
    std::vector<Act> acts = baseRecords();
    acts.push_back(deleteOf(6, "plan_item", todo, "todo.delete"));
    acts.back().background = true;
    acts.push_back(unlinkOf(7, entry, "entry.unlink"));
    acts.back().background = true;
    acts.push_back(editBy(1, "plan_item", todo, R"({"title":"'t'"})", 9000, 5, "todo.rename"));
    Settle::Run run = items(makeAll(acts), appCascades());
    settleExistence(run);
    EXPECT_TRUE(run.questions.empty());
    // Item 6 is the unlink that belongs to the delete's act. The two are withdrawn together;
    // otherwise the to-do would be kept while its entry lost the link to it.
    EXPECT_EQ(run.out, (std::set<std::size_t>{5, 6}));
}

TEST(SettleExistenceTest, ADeleteReadsItsParentAsItSawIt) {
    // B moves the entry under the other project without A knowing; A then deletes the
    // entry and the other project together. The entry's delete still finds its parent
    // as A saw it, the first project, so the two deletes form two acts.
    std::vector<Act> acts = baseRecords();
    acts.push_back(editBy(1, "time_entry", entry, R"({"projectId":)" + idField(otherProject) + "}",
                          5500, 5, "entry.edit"));
    acts.push_back(deleteOf(6, "project", otherProject, "project.delete"));
    acts.push_back(deleteOf(7, "time_entry", entry, "entry.delete"));
    Settle::Run run = items(makeAll(acts), appCascades());
    settleExistence(run);
    // Item 5 is B's move, so A's deletes are items 6 and 7. Had the parent been read from the
    // merged log, the entry would sit under the other project and item 7 would be in act 0 too.
    EXPECT_EQ(run.actOf, (std::map<std::size_t, int>{{6, 0}, {7, 1}}));
}

// Runs runPasses on the items where most tests call settleExistence directly. The run is built
// afresh from the acts on each call, so a test can append to its list and settle the longer log
// without anything left from the first run.
Settle::Run runWithPasses(const std::vector<Act>& acts) {
    Settle::Run run = items(makeAll(acts), appCascades());
    runPasses(run);
    return run;
}

TEST(SettleExistenceTest, AChangeAnotherDeleteSawIsLeftToIt) {
    // B edits the entry, then deletes it itself; A deletes the project, unaware of both.
    for (bool bDeletes : {false, true}) {
        // With B's own delete in the log, the entry is gone on both machines and the edit no
        // longer speaks for keeping it, so the project's delete raises no question.
        SCOPED_TRACE(bDeletes ? "B deleted its edited entry" : "B only edited");
        std::vector<Act> acts = baseRecords();
        acts.push_back(deleteOf(6, "project", project, "project.delete"));
        acts.push_back(editBy(1, "time_entry", entry, R"({"note":"'n'"})", 7000, 5, "entry.edit"));
        if (bDeletes) {
            // seen names only A's actions. B's own edit needs no mention, as it has a lower seq on
            // the same machine.
            acts.push_back({.machine = machineB,
                            .seq = 2,
                            .table = "time_entry",
                            .target = entry,
                            .op = "delete",
                            .kind = "entry.delete",
                            .seen = seenOf(machineA, 5),
                            .at = 8000});
        }
        Settle::Run run = items(makeAll(acts), appCascades());
        settleExistence(run);
        EXPECT_EQ(run.questions.size(), bDeletes ? 0u : 1u);
    }
}

// The edit is at 5500 and the delete at 6000, an order in which the edit would normally stand. The
// decision in the delete's group turns this round.
TEST(SettleExistenceTest, ADeleteBesideAPickWinsWhateverTheOrder) {
    std::vector<Act> acts = baseRecords();
    acts.push_back(editBy(1, "project", otherProject, R"({"name":"'R'"})", 5500));
    acts.push_back(deleteOf(6, "project", otherProject, "project.delete"));
    // What ties the decision to the delete is the shared group "del". It concerns the name of the
    // first project, not the existence of the one being deleted, so it does not answer the
    // question raised here.
    acts.push_back({.machine = machineA,
                    .seq = 7,
                    .table = "decision",
                    .target = recordUuid(71),
                    .op = "insert",
                    .fields = R"({"tbl":"'project'","record":)" + idField(project) +
                              R"(,"unit":"'name'","chosen":"'x'"})",
                    .kind = "decision.create",
                    .group = "del"});
    Settle::Run run = items(makeAll(acts), appCascades());
    settleExistence(run);
    ASSERT_EQ(run.questions.size(), 1u);
    EXPECT_EQ(run.questions[0].sides[0].head, machineB + ":1");
    EXPECT_EQ(run.questions[0].provisional, 1u);
    // Item 5 is the edit, which gives way although it came first. Without the decision the
    // expected set would be item 6, the delete.
    EXPECT_EQ(run.out, (std::set<std::size_t>{5}));
}

// The chosen side is named by its head action id. Like the other text values it is a quoted
// literal inside a JSON string, hence both kinds of quotes.
std::string existencePick(const std::string& chosen) {
    return R"({"tbl":"'project'","record":)" + idField(otherProject) +
           R"(,"unit":"'existence'","chosen":)" + "\"" + quoted(chosen) + "\"}";
}

// Covers the life of a pick: it closes the question it had seen, and a later change made without
// knowledge of it opens a new one.
TEST(SettleExistenceTest, APickDecidesAndALaterChangeAsksAgain) {
    const std::string edit = machineB + ":1";
    std::vector<Act> acts = baseRecords();
    acts.push_back(deleteOf(6, "project", otherProject, "project.delete"));
    acts.push_back(editBy(1, "project", otherProject, R"({"name":"'R'"})", 7000));
    // C had seen both when it picked the edit, although the delete came first.
    acts.push_back({.machine = machineC,
                    .seq = 1,
                    .table = "decision",
                    .target = recordUuid(70),
                    .op = "insert",
                    .fields = existencePick(edit),
                    .kind = "decision.create",
                    .seen = R"({")" + machineA + R"(":6,")" + machineB + R"(":1})",
                    .at = 8000});
    Settle::Run run = runWithPasses(acts);
    ASSERT_EQ(run.questions.size(), 1u);
    // closedBy holds the id of the deciding action. The question stays in the list once answered,
    // so its presence alone does not mean that it is still open.
    EXPECT_EQ(run.questions[0].closedBy, machineC + ":1");
    EXPECT_EQ(run.questions[0].provisional, 1u);
    // By log order the delete at item 5 would stand and the edit at item 6 would give way. The
    // pick reverses that.
    EXPECT_EQ(run.out, (std::set<std::size_t>{5}));
    const Uuid closedId = run.questions[0].id;
    EXPECT_EQ(closedId, DerivedID::make({"settle-question", otherProject.text(), "existence",
                                         machineA + ":6"}));

    // B edits again without having seen the pick: asked again under a new id, and the
    // pick still keeps the record.
    acts.push_back(editBy(2, "project", otherProject, R"({"name":"'S'"})", 9000));
    run = runWithPasses(acts);
    ASSERT_EQ(run.questions.size(), 1u);
    EXPECT_FALSE(run.questions[0].closedBy.has_value());
    // The id now comes from B's second edit, the change the pick had not seen, in place of the
    // delete at seq 6. The closed question and the reopened one therefore cannot be mistaken for
    // each other.
    EXPECT_EQ(run.questions[0].id, DerivedID::make({"settle-question", otherProject.text(),
                                                    "existence", machineB + ":2"}));
    EXPECT_EQ(run.out, (std::set<std::size_t>{5}));
}

}  // namespace existence_test
}  // namespace quib::Settle

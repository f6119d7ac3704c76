// The questions two Macs leave after changing records apart: listed with what happened
// since, found again once answered, and those that touch a report.
#include <gtest/gtest.h>

#include <memory>

#include "QuestionWorld.hpp"
#include "ServicesFixture.hpp"
#include "services/ConflictService.hpp"

namespace quib {
namespace {

using testing::QuestionMac;
using testing::QuestionWorld;
using testing::worldTime;

// One fixed reading time for both Macs, later than every change the tests below make, so that two
// listings can be compared whole without the moment of reading making a difference.
const Instant listedAt = worldTime("2025-03-10 12:00:00.000");

// Spells a group's key as the listing is expected to: the table, the separator byte 0x1F, then the
// id's text. The table has to be part of it, since groups of entries, projects, companies and
// to-dos stand side by side in one list.
std::string keyOf(const std::string& table, const Uuid& id) {
    return table + '\x1F' + id.text();
}

// The tests of this fixture share one pair of Macs and reach groups by position, such as groups[6]
// for last month's entry. A test that wrote to the world would change what the others see, so
// anything that edits or picks belongs with PairOfMacs further down, which is built anew for each
// test.
class ConflictListingTest : public ::testing::Test {
protected:
    // Built once: every test here only reads it.
    static void SetUpTestSuite() { world = new QuestionWorld(); }
    // The pointer goes back to null so that nothing can reach the deleted world, and a repeated
    // run of the suite in the same process starts from a fresh one.
    static void TearDownTestSuite() {
        delete world;
        world = nullptr;
    }
    // Static because googletest makes a new fixture object for each test, while the suite's set-up
    // runs without any object.
    static QuestionWorld* world;

    // Asks with the shared reading time, and for open questions alone unless told otherwise.
    static std::vector<ConflictGroup> listOn(QuestionMac& mac, bool includeClosed = false) {
        return ConflictService(*mac.app).list(includeClosed, listedAt);
    }
};
QuestionWorld* ConflictListingTest::world = nullptr;

TEST_F(ConflictListingTest, QuestionsAreGroupedByRecordTheLatestFirstAndAlikeOnBothMacs) {
    const std::vector<ConflictGroup> groups = listOn(world->a);
    EXPECT_EQ(groups, listOn(world->b));

    // Reduces each group to key, title and the kinds of its questions, in the order listed, so
    // that one comparison checks grouping and order together.
    std::vector<std::tuple<std::string, std::string, std::vector<std::string>>> shown;
    for (const ConflictGroup& group : groups) {
        std::vector<std::string> kinds;
        for (const ConflictDetail& detail : group.questions) kinds.push_back(detail.conflict.kind);
        shown.emplace_back(group.key, group.title, kinds);
    }
    using Shown = std::vector<std::tuple<std::string, std::string, std::vector<std::string>>>;
    // The order matters beyond this check: the tests below take groups[2] as the rate question of
    // Site, groups[4] as the deleted entry, groups[6] as last month's end and groups[7] as the
    // overlaps. A question added to the world shifts these positions.
    EXPECT_EQ(shown,
              (Shown{{keyOf("time_entry", world->onOld.id), "Old", {"archived"}},
                     {keyOf("company", world->south.id), "South", {"money"}},
                     {keyOf("project", world->site.id), "Site", {"money"}},
                     {keyOf("time_entry", world->running.id), "Site", {"time"}},
                     {keyOf("time_entry", world->gone.id), "kept", {"deleteVsChange"}},
                     {keyOf("time_entry", world->moved.id), "Site", {"move"}},
                     {keyOf("time_entry", world->lastMonth.id), "Site", {"time"}},
                     // The two overlaps of one to-do make one page under the to-do.
                     {keyOf("plan_item", world->fix.id), "Fix login", {"overlap", "overlap"}}}));
    // An overlap is a question between two time entries, yet its group carries the to-do they
    // share. Table and record are therefore checked on the group itself, besides its key.
    EXPECT_EQ(groups.back().table, "plan_item");
    EXPECT_EQ(groups.back().record, world->fix.id);

    // Nothing was changed after the questions arose, so no side has anything since or overruled.
    // The values under the sides stay empty too, as a plain listing does not fill them.
    for (const ConflictGroup& group : groups) {
        for (const ConflictDetail& detail : group.questions) {
            EXPECT_TRUE(detail.since.empty()) << detail.conflict.kind;
            EXPECT_TRUE(detail.under.empty()) << detail.conflict.kind;
            EXPECT_TRUE(detail.overruled.empty()) << detail.conflict.kind;
            // Has to be an ASSERT: the next two lines index the sides.
            ASSERT_EQ(detail.conflict.sides.size(), 2u);
            EXPECT_EQ(detail.conflict.sides[0].machineName, "Studio");
            EXPECT_EQ(detail.conflict.sides[1].machineName, "Laptop");
        }
    }
}

TEST_F(ConflictListingTest, TheBodyAskedForValuesFillsThemUnderEverySide) {
    // listBody takes the database instead of the app, so the test opens the read around it. The
    // flag set to true is the one that asks for the values under the sides.
    const std::vector<ConflictGroup> groups = world->a.app->read(
        [&] { return ConflictService::listBody(world->a.db(), false, true, listedAt); });
    for (const ConflictGroup& group : groups) {
        for (const ConflictDetail& detail : group.questions) {
            // One item per side is expected even where a side has no row to show, as with the
            // deleted entry below.
            ASSERT_EQ(detail.under.size(), detail.conflict.sides.size()) << detail.conflict.kind;
        }
    }
    // The two sides put the end on either side of a month's border, February 27 at 10:30 and March
    // 1 at 01:00. The report test relies on the same pair of values.
    const ConflictDetail& end = groups[6].questions[0];
    ASSERT_EQ(end.conflict.unit, "end");
    EXPECT_EQ(end.under.at("a")->at("endedAt"), columnValue(worldTime("2025-02-27 10:30:00.000")));
    EXPECT_EQ(end.under.at("b")->at("endedAt"), columnValue(worldTime("2025-03-01 01:00:00.000")));
    // Side a deleted the entry: its letter is present in the map but holds no row, so it must be
    // tested before it is dereferenced. Side b kept the entry with its note.
    const ConflictDetail& deleted = groups[4].questions[0];
    EXPECT_FALSE(deleted.under.at("a"));
    EXPECT_EQ(deleted.under.at("b")->at("note"), DatabaseValue(std::string("kept")));
    // For an overlap a side stands for one of the two entries, not for a version of one record,
    // which is why the row's id is what gets checked.
    const ConflictDetail& overlap = groups[7].questions[0];
    EXPECT_EQ(overlap.under.at("a")->at("id"), columnValue(world->oA.id));
}

TEST_F(ConflictListingTest, ATypedIdFindsAStoredQuestionAndShowsItsValues) {
    // The group at position 2 is Site's money question, with a rate of 7000 on one side and 8000
    // on the other.
    const ConflictGroup group = listOn(world->b)[2];
    const Conflict& money = group.questions[0].conflict;
    ConflictService service(*world->b.app);
    // Eight characters in lower case are enough to find the question, and what comes back equals
    // the conflict as listed.
    EXPECT_EQ(service.resolve(money.id.lowerText().substr(0, 8)), money);
    // Unlike the listing, show fills in the values under each side without being asked.
    const ConflictDetail shown = service.show(money.id.text(), listedAt);
    EXPECT_EQ(shown.conflict, money);
    EXPECT_EQ(shown.under.at("a")->at("rateMinor"), DatabaseValue(std::int64_t{7000}));
    EXPECT_EQ(shown.under.at("b")->at("rateMinor"), DatabaseValue(std::int64_t{8000}));
}

// Keeps the ids in the order given; the February and early checks only need to know which
// questions are there.
std::vector<Uuid> questionIdsOf(const std::vector<ReportQuestion>& questions) {
    std::vector<Uuid> ids;
    for (const ReportQuestion& question : questions) ids.push_back(question.id);
    return ids;
}

TEST_F(ConflictListingTest, AReportHearsOfTheQuestionsThatMayChangeItsFigures) {
    // Keys are the kind, a space and at most eight characters of the unit, hence the cut "time
    // startedA" and "deleteVsChange existenc", while "end" and "place" stay whole. Questions with
    // equal keys overwrite one another, so the overlaps are not looked up here but gathered from
    // the report.
    std::map<std::string, Conflict> byUnit;
    for (const ConflictGroup& group : listOn(world->a)) {
        for (const ConflictDetail& detail : group.questions) {
            byUnit[detail.conflict.kind + " " + detail.conflict.unit.substr(0, 8)] =
                detail.conflict;
        }
    }
    // Runs the report's query on A for the period between two times, inside a read of its own.
    auto report = [&](const std::string& from, const std::string& to) {
        return world->a.app->read([&] {
            return ConflictService::reportQuestions(world->a.db(),
                                                    {worldTime(from), worldTime(to)});
        });
    };
    // The records that every report hears of: the project, the company, the capped
    // project's deleted entry, the archived question.
    const std::vector<ReportQuestion> march =
        report("2025-03-01 00:00:00.000", "2025-04-01 00:00:00.000");
    // Indexed by id because the order of a report's questions is not under test. A lookup with
    // at() throws on a missing id, so counting first gives the clearer failure.
    std::map<Uuid, ReportQuestion> found;
    for (const ReportQuestion& q : march) found[q.id] = q;
    const Conflict& archived = byUnit.at("archived archived");
    const Conflict& currency = byUnit.at("money currency");
    const Conflict& rate = byUnit.at("money money");
    const Conflict& start = byUnit.at("time startedA");
    const Conflict& deleted = byUnit.at("deleteVsChange existenc");
    const Conflict& place = byUnit.at("move place");
    const Conflict& end = byUnit.at("time end");
    ASSERT_TRUE(found.count(archived.id));
    EXPECT_EQ(found.at(archived.id).entries, std::vector<Uuid>{world->onOld.id});
    EXPECT_EQ(found.at(archived.id).companies, std::set<Uuid>{world->north.id});
    EXPECT_EQ(found.at(currency.id).companies, std::set<Uuid>{world->south.id});
    EXPECT_EQ(found.at(rate.id).companies, std::set<Uuid>{world->north.id});
    // A question about a project's rate names no single entry; it reaches the report through the
    // project's company.
    EXPECT_EQ(found.at(rate.id).entries, std::vector<Uuid>{});
    // The deleted entry lies in January, but its project is capped: every report hears of it.
    ASSERT_TRUE(found.count(deleted.id));
    EXPECT_EQ(found.at(deleted.id).entries, std::vector<Uuid>{world->gone.id});
    ASSERT_TRUE(found.count(start.id));  // running since March 4
    ASSERT_TRUE(found.count(place.id));
    // Both overlaps, each with its two entries, the record first.
    std::vector<std::vector<Uuid>> overlaps;
    for (const ReportQuestion& q : march) {
        if (q.kind == "overlap") overlaps.push_back(q.entries);
    }
    ASSERT_EQ(overlaps.size(), 2u);
    for (const std::vector<Uuid>& entries : overlaps) {
        ASSERT_EQ(entries.size(), 2u);
        // Both overlaps involve the entry oA, but it may stand in either place, since the pair is
        // ordered by the text of the ids and not by which entry began first.
        EXPECT_TRUE(entries[0] == world->oA.id || entries[1] == world->oA.id);
        EXPECT_LT(entries[0].text(), entries[1].text());
    }
    // Last month's entry, whose end one side puts into March.
    EXPECT_TRUE(found.count(end.id));
    // Side b ends the entry on March 1 at 01:00, inside this report, and side a on February 27 at
    // 10:30, inside February's. Either report could change with the answer, so the question has to
    // appear in both.
    EXPECT_EQ(found.at(end.id).entries, std::vector<Uuid>{world->lastMonth.id});
    const std::vector<Uuid> february =
        questionIdsOf(report("2025-02-01 00:00:00.000", "2025-03-01 00:00:00.000"));
    EXPECT_NE(std::find(february.begin(), february.end(), end.id), february.end());
    // The running entry began on March 4, so February's figures cannot depend on it.
    EXPECT_EQ(std::find(february.begin(), february.end(), start.id), february.end());
    // A week that none of the entries' versions reaches: only what every report hears of.
    const std::vector<Uuid> early =
        questionIdsOf(report("2025-02-20 00:00:00.000", "2025-02-27 00:00:00.000"));
    // Compared as a whole set, so that an extra question fails the test just as a missing one
    // does.
    std::set<Uuid> earlySet(early.begin(), early.end());
    EXPECT_EQ(earlySet, (std::set<Uuid>{archived.id, currency.id, rate.id, deleted.id}));
}

}  // namespace
}  // namespace quib

namespace quib {
namespace {

// Two Macs with one company, project and entry each knows of, for the tests that change
// what follows a question.
struct PairOfMacs {
    // Declared ahead of the clock and the Macs, because members are initialised in this order and
    // the clock reads it through this. For the same reason a pair must not be copied or moved: the
    // copy's clock would go on reading the old object.
    Instant clockNow = worldTime("2025-03-01 08:00:00.000");
    TestClock clock{[this] { return clockNow; }};
    // The world's keys are reused so that a test can name the Mac behind an action, as the check
    // of aKey below does.
    QuestionMac a{QuestionWorld::aKey};
    QuestionMac b{QuestionWorld::bKey};
    Company company;
    Project project;
    PlanItem todo;
    TimeEntry entry;

    // Moves the clock and returns the same instant, so that the stamp handed to an action and the
    // time the clock tells agree.
    Instant step(const std::string& time) {
        clockNow = worldTime(time);
        return clockNow;
    }
    // Everything is created on A and then swapped, which gives both Macs the same starting point.
    // Without the swap B would have no entry to change apart from A.
    PairOfMacs() {
        company =
            a.add(ActionKind::companyCreate, testing::newCompany("North", "EUR", std::nullopt, 0),
                  step("2025-03-01 08:00:00.000"));
        project = a.add(ActionKind::projectCreate,
                        testing::newProject(company, "Site", BillingType::hourly, 0),
                        step("2025-03-01 08:01:00.000"));
        todo = a.add(ActionKind::todoCreate, testing::newTodo(project, "Fix login", "2025-03-01"),
                     step("2025-03-01 08:02:00.000"));
        entry = a.add(ActionKind::entryAdd,
                      testing::newEntry(project, worldTime("2025-03-01 09:00:00.000"),
                                        worldTime("2025-03-01 10:00:00.000"), std::nullopt,
                                        std::nullopt, std::nullopt),
                      step("2025-03-01 08:03:00.000"));
        testing::swap(a, b);
    }
    // Goes around the services with plain SQL, so that a test decides exactly which columns change
    // and under which kind of action.
    void edit(QuestionMac& mac, ActionKind kind, const std::string& time, const std::string& sql,
              const std::vector<DatabaseValue>& values, bool background = false) {
        mac.exec(kind, step(time), sql, values, background);
    }
    // Both Macs move the end from 10:00, A to 10:30 and B to 10:45, before either hears of the
    // other. That leaves one open question, with A's change the earlier by a second.
    void endsApart() {
        const std::string sql = "UPDATE time_entry SET endedAt = ? WHERE id = ?";
        edit(a, ActionKind::entryEdit, "2025-03-02 09:00:00.000", sql,
             {columnValue(worldTime("2025-03-01 10:30:00.000")), columnValue(entry.id)});
        edit(b, ActionKind::entryEdit, "2025-03-02 09:00:01.000", sql,
             {columnValue(worldTime("2025-03-01 10:45:00.000")), columnValue(entry.id)});
        testing::swap(a, b);
    }
    // Flattens the groups in listed order, for tests that count questions and do not care which
    // record they are listed under.
    std::vector<ConflictDetail> details(QuestionMac& mac, bool includeClosed = false) {
        std::vector<ConflictDetail> out;
        for (const ConflictGroup& group : ConflictService(*mac.app).list(includeClosed, listedAt)) {
            for (const ConflictDetail& detail : group.questions) out.push_back(detail);
        }
        return out;
    }
};

// Each action passed in must carry a kind, as it is dereferenced unchecked.
std::vector<std::string> sinceKinds(const ConflictDetail& detail) {
    std::vector<std::string> kinds;
    for (const ConflictAction& action : detail.since) kinds.push_back(*action.kind);
    return kinds;
}

TEST(ConflictSinceTest, WhatFollowedEverySideInTheUnitShowsAndNoiseDoesNot) {
    PairOfMacs macs;
    macs.endsApart();
    const std::string id = macs.entry.id.text();
    const std::vector<DatabaseValue> entry{columnValue(macs.entry.id)};
    // Only the row's times, a stretch, another unit, then the end in background work and
    // in a trim: the two changes of the end show.
    macs.edit(macs.a, ActionKind::entryEdit, "2025-03-03 09:00:00.000",
              "UPDATE time_entry SET updatedAt = '2025-03-03 09:00:00.000' WHERE id = ?", entry);
    macs.edit(macs.a, ActionKind::entryStretch, "2025-03-03 09:01:00.000",
              "UPDATE time_entry SET note = 'stretched' WHERE id = ?", entry);
    macs.edit(macs.a, ActionKind::entryEdit, "2025-03-03 09:02:00.000",
              "UPDATE time_entry SET note = 'other unit' WHERE id = ?", entry);
    // The last argument marks this as background work. It still counts, because it changes the
    // end, the unit in question.
    macs.edit(macs.a, ActionKind::entryEdit, "2025-03-03 09:03:00.000",
              "UPDATE time_entry SET endedAt = '2025-03-01 11:00:00.000' WHERE id = ?", entry,
              true);
    macs.edit(macs.a, ActionKind::entryTrim, "2025-03-03 09:04:00.000",
              "UPDATE time_entry SET endedAt = '2025-03-01 11:30:00.000' WHERE id = ?", entry);
    // Read on A without another swap: all five later changes were made there, so A's own log is
    // enough.
    std::vector<ConflictDetail> details = macs.details(macs.a);
    ASSERT_EQ(details.size(), 1u) << id;
    // Oldest first: the edit of 09:03, then the trim of 09:04. The question itself stays open,
    // since changing the end again is not an answer to it.
    EXPECT_EQ(sinceKinds(details[0]), (std::vector<std::string>{"entry.edit", "entry.trim"}));
    EXPECT_TRUE(details[0].since[0].at);
    EXPECT_EQ(details[0].since[1].machineName, details[0].conflict.sides[0].machineName);
    EXPECT_EQ(details[0].since[1].machine, QuestionWorld::aKey);
    // The action carries the value it left behind, 11:30, not the 11:00 it replaced.
    EXPECT_EQ(details[0].since[1].values.at("endedAt"),
              DatabaseValue(std::string("2025-03-01 11:30:00.000")));
}

// The to-do timed on both Macs at once: A's entry first, then B's.
struct OverlapPair : PairOfMacs {
    TimeEntry first, second;
    // Worked out from the pair instead of read from a listing, so it is known even when the
    // question is never shown as open.
    Uuid question;

    // Both entries run on with no end, A's from 09:00 and B's from 09:30, and share a to-do, so
    // they overlap. With decideAtStart B already knows of A's entry when it starts its own, and
    // records that both are kept.
    explicit OverlapPair(bool decideAtStart = false) {
        first = a.add(ActionKind::entryStart,
                      testing::newEntry(project, worldTime("2025-03-04 09:00:00.000"), std::nullopt,
                                        todo.id, std::nullopt, std::nullopt),
                      step("2025-03-04 09:00:00.000"));
        if (decideAtStart) testing::ship(a, b);
        second = testing::newEntry(project, worldTime("2025-03-04 09:30:00.000"), std::nullopt,
                                   todo.id, std::nullopt, std::nullopt);
        // Gives the record and unit under which the pair is filed. The decision and the derived id
        // of the question must both use this key, or the answer would not meet its question.
        const auto key = ConflictService::overlapKey(first.id, second.id);
        // The new entry and the decision beside it are written in one scope, so they belong to the
        // same start. By the time the body runs, step has already set clockNow to 09:30, which the
        // decision takes as its time.
        b.scoped(ActionKind::entryStart, step("2025-03-04 09:30:00.000"), [&] {
            insertRecord(b.db(), second);
            // As a timer started beside the other Mac's running one keeps both.
            if (decideAtStart) {
                ConflictService::insertDecision(b.db(), Uuid::random(), key.record, key.unit,
                                                clockNow);
            }
        });
        step("2025-03-04 10:00:00.000");
        testing::swap(a, b);
        question = DerivedID::make({"settle-across", key.record.text(), key.unit});
    }

    // A decision on the pair written in a group of its own, settled as a pick settles.
    void decide(QuestionMac& mac, const std::string& time, const std::string& chosen,
                std::optional<std::string> unit = std::nullopt) {
        // The unit can be replaced to write a decision that misses the pair's question; otherwise
        // it is the pair's own.
        const auto key = ConflictService::overlapKey(first.id, second.id);
        const Uuid id = Uuid::random();
        mac.app->write([&] {
            ScopeSettings settings;
            // The time is fixed once and used for both the scope's clock and the row's createdAt,
            // so the two cannot differ.
            const Instant stamp = step(time);
            settings.clock = [stamp] { return stamp; };
            ActionScope::scope(
                mac.db(), ActionKind::decisionCreate,
                [&] {
                    mac.db().execute(
                        "INSERT INTO decision(id, tbl, record, unit, chosen, createdAt) "
                        "VALUES (?, 'time_entry', ?, ?, ?, ?)",
                        {columnValue(id), columnValue(key.record), unit.value_or(key.unit), chosen,
                         columnValue(stamp)});
                },
                settings);
            // Settling comes after the scope that inserted the row has ended, but within the same
            // write, so it finds the decision in place.
            ConflictService::decisionWrites(mac.db(), {id});
        });
    }
    // Builds the form closedBy has, the machine's key, a colon and the action's sequence number,
    // from the given Mac's own log. It takes the first row found and expects one to exist, so a
    // test should use each choice at most once per pair.
    std::string decisionOf(QuestionMac& mac, const std::string& chosen) {
        auto row = mac.db().queryRow(
            "SELECT a.machine, a.seq FROM action a JOIN decision d ON d.id = a.target "
            "WHERE a.tbl = 'decision' AND d.chosen = ?",
            {chosen});
        return row->text("machine") + ":" + std::to_string(row->integer("seq"));
    }
    // An empty prefix asks for all answered questions; otherwise only ids that begin with it.
    std::vector<Conflict> answered(QuestionMac& mac, const std::string& prefix = "") {
        return mac.app->read([&] { return ConflictService::answeredQuestions(mac.db(), prefix); });
    }
};

TEST(ConflictAnsweredTest, AnOverlapAnsweredApartIsClosedByTheEarlierPick) {
    OverlapPair pair;
    std::vector<ConflictDetail> open = pair.details(pair.a);
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].conflict.id, pair.question);
    EXPECT_TRUE(pair.answered(pair.a).empty());
    // A decision on another unit answers nothing of the recomputed kinds.
    pair.decide(pair.a, "2025-03-04 10:30:00.000", "a", "end");
    // The decision just written names the unit "end" of the same record, so the overlap is still
    // unanswered.
    EXPECT_TRUE(pair.answered(pair.a).empty());

    pair.decide(pair.a, "2025-03-04 11:00:00.000", "first");
    // Made one second after A's pick and before any swap, so neither Mac knew of the other's.
    // After the swap the earlier one, "first", has to stand on both.
    pair.decide(pair.b, "2025-03-04 11:00:01.000", "second");
    testing::swap(pair.a, pair.b);
    for (QuestionMac* mac : {&pair.a, &pair.b}) {
        const std::vector<Conflict> answered = pair.answered(*mac);
        ASSERT_EQ(answered.size(), 1u);
        EXPECT_EQ(answered[0].id, pair.question);
        EXPECT_EQ(answered[0].kind, "overlap");
        EXPECT_EQ(answered[0].table, "time_entry");
        // Answered questions are rebuilt from the log, which gives the id, kind and closing
        // decision but no sides. The two sides that resolve returns below therefore show that it
        // found the kept row.
        EXPECT_TRUE(answered[0].sides.empty());
        EXPECT_EQ(answered[0].closedBy, pair.decisionOf(*mac, "first"));
        // The merge keeps the answered row while the entries still overlap: it is listed
        // among the answered, and a typed id finds it before the rebuilt one.
        EXPECT_TRUE(pair.details(*mac).empty());
        const std::vector<ConflictDetail> listed = pair.details(*mac, true);
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_EQ(listed[0].conflict.closedBy, answered[0].closedBy);
        const Conflict found =
            ConflictService(*mac->app).resolve(pair.question.text().substr(0, 8));
        EXPECT_EQ(found.sides.size(), 2u);
        EXPECT_EQ(found.closedBy, answered[0].closedBy);
    }

    // Once they no longer overlap the row goes; the answer stays in the log.
    pair.edit(pair.a, ActionKind::entryEdit, "2025-03-04 12:00:00.000",
              "UPDATE time_entry SET startedAt = ?, endedAt = ? WHERE id = ?",
              {columnValue(worldTime("2025-03-04 06:00:00.000")),
               columnValue(worldTime("2025-03-04 07:00:00.000")), columnValue(pair.second.id)});
    // B's entry now runs from 06:00 to 07:00, before A's begins at 09:00, so on both Macs the
    // overlap is gone.
    testing::swap(pair.a, pair.b);
    for (QuestionMac* mac : {&pair.a, &pair.b}) {
        EXPECT_EQ(mac->db().scalarInteger("SELECT COUNT(*) FROM log_confusion"), 0);
        const std::vector<Conflict> answered = pair.answered(*mac);
        ASSERT_EQ(answered.size(), 1u);
        // Answered by a pick, not as a timer started: not listed, even among the answered.
        EXPECT_TRUE(pair.details(*mac, true).empty());
        // The id printed while it was open still finds it.
        EXPECT_EQ(ConflictService(*mac->app).resolve(pair.question.text().substr(0, 8)),
                  answered[0]);
        // A lower-case prefix narrows the answered questions in the same way as a typed id.
        EXPECT_EQ(pair.answered(*mac, pair.question.lowerText().substr(0, 8)), answered);
    }
}

TEST(ConflictAnsweredTest, APickMadeAfterSeeingTheOtherClosesTheQuestion) {
    OverlapPair pair;
    pair.decide(pair.a, "2025-03-04 11:00:00.000", "first");
    // The one difference from the test above: B has A's pick before making its own. Its pick is
    // then a change of mind and not a rival, so the later "second" closes the question.
    testing::ship(pair.a, pair.b);
    pair.decide(pair.b, "2025-03-04 11:05:00.000", "second");
    testing::ship(pair.b, pair.a);
    for (QuestionMac* mac : {&pair.a, &pair.b}) {
        const std::vector<Conflict> answered = pair.answered(*mac);
        ASSERT_EQ(answered.size(), 1u);
        EXPECT_EQ(answered[0].closedBy, pair.decisionOf(*mac, "second"));
    }
}

TEST(ConflictAnsweredTest, BothKeptAsATimerStartedIsListedAmongTheAnswered) {
    // B's decision travels with its entry, so the question must not appear open on either Mac,
    // only among the closed.
    OverlapPair pair(true);
    for (QuestionMac* mac : {&pair.a, &pair.b}) {
        EXPECT_TRUE(pair.details(*mac).empty());
        const std::vector<ConflictDetail> listed = pair.details(*mac, true);
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_EQ(listed[0].conflict.id, pair.question);
        EXPECT_EQ(listed[0].conflict.closedBy, pair.decisionOf(*mac, "both"));
        EXPECT_TRUE(listed[0].since.empty());
    }
    // Compares the full listings, closed questions included, so the two Macs must agree on more
    // than the fields checked above.
    EXPECT_EQ(ConflictService(*pair.a.app).list(true, listedAt),
              ConflictService(*pair.b.app).list(true, listedAt));
}

}  // namespace
}  // namespace quib

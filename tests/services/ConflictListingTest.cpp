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

const Instant now = worldTime("2025-03-10 12:00:00.000");

std::string keyOf(const std::string& table, const Uuid& id) {
    return table + '\x1F' + id.text();
}

class ConflictListingTest : public ::testing::Test {
protected:
    // Built once: every test here only reads it.
    static void SetUpTestSuite() { world = new QuestionWorld(); }
    static void TearDownTestSuite() {
        delete world;
        world = nullptr;
    }
    static QuestionWorld* world;

    static std::vector<ConflictGroup> listOn(QuestionMac& mac, bool includeClosed = false) {
        return ConflictService(*mac.app).list(includeClosed, now);
    }
};
QuestionWorld* ConflictListingTest::world = nullptr;

TEST_F(ConflictListingTest, QuestionsAreGroupedByRecordTheLatestFirstAndAlikeOnBothMacs) {
    const std::vector<ConflictGroup> groups = listOn(world->a);
    EXPECT_EQ(groups, listOn(world->b));

    std::vector<std::tuple<std::string, std::string, std::vector<std::string>>> shown;
    for (const ConflictGroup& group : groups) {
        std::vector<std::string> kinds;
        for (const ConflictDetail& detail : group.questions) kinds.push_back(detail.conflict.kind);
        shown.emplace_back(group.key, group.title, kinds);
    }
    using Shown = std::vector<std::tuple<std::string, std::string, std::vector<std::string>>>;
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
    EXPECT_EQ(groups.back().table, "plan_item");
    EXPECT_EQ(groups.back().record, world->fix.id);

    for (const ConflictGroup& group : groups) {
        for (const ConflictDetail& detail : group.questions) {
            EXPECT_TRUE(detail.since.empty()) << detail.conflict.kind;
            EXPECT_TRUE(detail.under.empty()) << detail.conflict.kind;
            EXPECT_TRUE(detail.overruled.empty()) << detail.conflict.kind;
            ASSERT_EQ(detail.conflict.sides.size(), 2u);
            EXPECT_EQ(detail.conflict.sides[0].machineName, "Studio");
            EXPECT_EQ(detail.conflict.sides[1].machineName, "Laptop");
        }
    }
}

TEST_F(ConflictListingTest, TheBodyAskedForValuesFillsThemUnderEverySide) {
    const std::vector<ConflictGroup> groups = world->a.app->read(
        [&] { return ConflictService::listBody(world->a.db(), false, true, now); });
    for (const ConflictGroup& group : groups) {
        for (const ConflictDetail& detail : group.questions) {
            ASSERT_EQ(detail.under.size(), detail.conflict.sides.size()) << detail.conflict.kind;
        }
    }
    const ConflictDetail& end = groups[6].questions[0];
    ASSERT_EQ(end.conflict.unit, "end");
    EXPECT_EQ(end.under.at("a")->at("endedAt"), columnValue(worldTime("2025-02-27 10:30:00.000")));
    EXPECT_EQ(end.under.at("b")->at("endedAt"), columnValue(worldTime("2025-03-01 01:00:00.000")));
    const ConflictDetail& deleted = groups[4].questions[0];
    EXPECT_FALSE(deleted.under.at("a"));
    EXPECT_EQ(deleted.under.at("b")->at("note"), DatabaseValue(std::string("kept")));
    const ConflictDetail& overlap = groups[7].questions[0];
    EXPECT_EQ(overlap.under.at("a")->at("id"), columnValue(world->oA.id));
}

TEST_F(ConflictListingTest, ATypedIdFindsAStoredQuestionAndShowsItsValues) {
    const ConflictGroup group = listOn(world->b)[2];
    const Conflict& money = group.questions[0].conflict;
    ConflictService service(*world->b.app);
    EXPECT_EQ(service.resolve(money.id.lowerText().substr(0, 8)), money);
    const ConflictDetail shown = service.show(money.id.text(), now);
    EXPECT_EQ(shown.conflict, money);
    EXPECT_EQ(shown.under.at("a")->at("rateMinor"), DatabaseValue(std::int64_t{7000}));
    EXPECT_EQ(shown.under.at("b")->at("rateMinor"), DatabaseValue(std::int64_t{8000}));
}

std::vector<Uuid> idsOf(const std::vector<ReportQuestion>& questions) {
    std::vector<Uuid> ids;
    for (const ReportQuestion& question : questions) ids.push_back(question.id);
    return ids;
}

TEST_F(ConflictListingTest, AReportHearsOfTheQuestionsThatMayChangeItsFigures) {
    std::map<std::string, Conflict> byUnit;
    for (const ConflictGroup& group : listOn(world->a)) {
        for (const ConflictDetail& detail : group.questions) {
            byUnit[detail.conflict.kind + " " + detail.conflict.unit.substr(0, 8)] =
                detail.conflict;
        }
    }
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
        EXPECT_TRUE(entries[0] == world->oA.id || entries[1] == world->oA.id);
        EXPECT_LT(entries[0].text(), entries[1].text());
    }
    // Last month's entry, whose end one side puts into March.
    EXPECT_TRUE(found.count(end.id));
    EXPECT_EQ(found.at(end.id).entries, std::vector<Uuid>{world->lastMonth.id});
    const std::vector<Uuid> february =
        idsOf(report("2025-02-01 00:00:00.000", "2025-03-01 00:00:00.000"));
    EXPECT_NE(std::find(february.begin(), february.end(), end.id), february.end());
    EXPECT_EQ(std::find(february.begin(), february.end(), start.id), february.end());
    // A week that none of the entries' versions reaches: only what every report hears of.
    const std::vector<Uuid> early =
        idsOf(report("2025-02-20 00:00:00.000", "2025-02-27 00:00:00.000"));
    std::set<Uuid> earlySet(early.begin(), early.end());
    EXPECT_EQ(earlySet, (std::set<Uuid>{archived.id, currency.id, rate.id, deleted.id}));
}

}  // namespace
}  // namespace quib

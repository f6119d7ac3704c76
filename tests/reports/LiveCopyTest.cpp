/*
 * Checks how a running entry of an agent's repository project is previewed as a copy in the user's
 * project its repository is linked to, and how such previews are put into the day timeline's
 * lanes. The fixture's records are plain members that a test changes before it calls build(),
 * which reads them afresh each time. An entry has to pass through link, target project, company
 * filter and span before a preview comes out. The placing tests make their copies and lanes by
 * hand, so they depend on the fixture's records but not on LiveCopy::build.
 */
#include "reports/LiveCopy.hpp"

#include <gtest/gtest.h>

#include "ReportValues.hpp"
#include "reports/TimelineLane.hpp"
#include "services/RecordBuilders.hpp"

namespace quib {
namespace {

using testing::at;

// An agent's company and repository project, linked to a user's project.
class LiveCopyTest : public ::testing::Test {
protected:
    const InstantRange day{at("2024-03-05 00:00:00.000"), at("2024-03-06 00:00:00.000")};
    // The half second lets tests see that a preview's end is cut to the whole second: 15:00:00.500
    // becomes 15:00:00.000.
    const Instant now = at("2024-03-05 15:00:00.500");

    // Members are initialised in the order they are declared, and each record below is made from
    // one above it, so these lines cannot be reordered freely.
    Company agentCompany = testing::newCompany("Claude", "USD", "claude", 0);
    Project repository = testing::newProject(agentCompany, "quib", BillingType::nonBillable, 0);
    Company client = testing::newCompany("Acme", "EUR", std::nullopt, 1);
    Project target = testing::newProject(client, "Site", BillingType::hourly, 9000);
    PlanItem todo = testing::newTodo(target, "Fix the build", "2024-03-05");
    // Differs from the user's to-do in case and in outer blanks, so the two titles are equal only
    // after folding.
    PlanItem agentTodo = testing::newTodo(repository, "  fix the BUILD ", "2024-03-05");
    std::vector<RepositoryLink> links;
    std::vector<TimeEntry> entries;

    void SetUp() override {
        repository.repository = "github.com/acme/quib";
        // The link finds its entries by the repository text, which must equal the one set on the
        // project above. Its last instant is the update time that a competing rule has to beat.
        links.emplace_back("github.com/acme/quib", "quib", target.id, false, day.lower, day.lower);
    }

    // The returned reference points into entries. Another push_back may move the elements and
    // leave it dangling, so copy what is still needed before adding an entry.
    TimeEntry& running(const char* start) {
        entries.push_back(testing::newEntry(repository, at(start), std::nullopt, std::nullopt,
                                            std::nullopt, "session-1"));
        return entries.back();
    }

    // No value for companyIds means no filter, which differs from an empty set that admits
    // nothing. Both to-dos are in the item map on every call, so linkedToDos alone decides whether
    // a to-do of the target can be matched.
    std::vector<LiveCopy> build(const std::optional<std::set<Uuid>>& companyIds = std::nullopt,
                                const std::vector<PlanItem>& linkedToDos = {}) const {
        return LiveCopy::build(
            day, now, entries, {{repository.id, repository}, {target.id, target}},
            {{agentCompany.id, agentCompany}, {client.id, client}},
            {{todo.id, todo}, {agentTodo.id, agentTodo}}, links, linkedToDos, companyIds);
    }
};

TEST_F(LiveCopyTest, RunningLinkedAgentEntryPreviewsItsCopy) {
    // Starts an hour before the day does, so the preview's start has to be clipped to day.lower.
    const TimeEntry& entry = running("2024-03-04 23:00:00.000");
    const auto copies = build();
    ASSERT_EQ(copies.size(), 1u);
    const LiveCopy& copy = copies[0];
    EXPECT_EQ(copy.entryId, entry.id);
    EXPECT_EQ(copy.projectId, target.id);
    EXPECT_EQ(copy.projectName, "Site");
    EXPECT_EQ(copy.companyId, client.id);
    EXPECT_EQ(copy.place(), "Acme / Site");
    EXPECT_EQ(copy.agentName, "Claude");
    EXPECT_EQ(copy.repositoryName, "quib");
    EXPECT_EQ(copy.start, day.lower);
    EXPECT_EQ(copy.end, at("2024-03-05 15:00:00.000"));
    // The entry has no plan item, so there is no title to carry over.
    EXPECT_EQ(copy.title, std::nullopt);
}

TEST_F(LiveCopyTest, OnlyRunningAgentEntriesOfALiveLink) {
    // This entry stays eligible throughout, so each empty result below comes from the one change
    // made just before it.
    running("2024-03-05 09:00:00.000");
    // Finished, or no session: nothing.
    entries.push_back(testing::newEntry(repository, at("2024-03-05 08:00:00.000"),
                                        at("2024-03-05 08:30:00.000"), std::nullopt, std::nullopt,
                                        "session-0"));
    entries.push_back(testing::newEntry(repository, at("2024-03-05 08:00:00.000"), std::nullopt,
                                        std::nullopt, std::nullopt, std::nullopt));
    EXPECT_EQ(build().size(), 1u);

    // The link updated last decides: an ignoring rule hides the copy.
    links.emplace_back("github.com/acme/quib", "quib", std::nullopt, true, day.lower,
                       day.lower + std::chrono::hours(1));
    EXPECT_TRUE(build().empty());
    // Taking the ignoring rule away restores the single valid link that the following checks start
    // from.
    links.pop_back();

    // A filter without the target company admits nothing; an empty one neither.
    EXPECT_TRUE(build(std::set<Uuid>{agentCompany.id}).empty());
    EXPECT_TRUE(build(std::set<Uuid>{}).empty());
    // The filter is compared with the target's company. The agent's own company, tried above, does
    // not let the copy through.
    EXPECT_EQ(build(std::set<Uuid>{client.id}).size(), 1u);

    // An archived target, an unlinked repository: nothing.
    target.isArchived = true;
    EXPECT_TRUE(build().empty());
    target.isArchived = false;
    // The link still names the old repository, so no rule applies to the project any more.
    repository.repository = "github.com/acme/other";
    EXPECT_TRUE(build().empty());
}

TEST_F(LiveCopyTest, ACopyAlreadyMadeEndsThePreview) {
    const TimeEntry& entry = running("2024-03-05 09:00:00.000");
    TimeEntry copy = testing::newEntry(target, entry.startedAt, std::nullopt, std::nullopt,
                                       std::nullopt, std::nullopt);
    // This id alone ties the copy to its source. The copy is itself still running, but it has no
    // session and so gives no preview of its own.
    copy.copiedFromId = entry.id;
    entries.push_back(copy);
    EXPECT_TRUE(build().empty());
}

TEST_F(LiveCopyTest, EntryStartingAtOrAfterNowHasNoSpan) {
    // The end is now cut to 15:00:00.000, the very instant this entry starts, so the span has no
    // length although now is half a second later.
    running("2024-03-05 15:00:00.000");
    EXPECT_TRUE(build().empty());
}

TEST_F(LiveCopyTest, ToDoMatchedByFoldedTitleOrLeftToCreate) {
    TimeEntry& entry = running("2024-03-05 09:00:00.000");
    entry.planItemId = agentTodo.id;
    auto copies = build(std::nullopt, {todo});
    ASSERT_EQ(copies.size(), 1u);
    // The preview takes the id and the spelling of the target's to-do, not those of the agent's.
    EXPECT_EQ(copies[0].planItemId, todo.id);
    EXPECT_EQ(copies[0].title, "Fix the build");
    EXPECT_FALSE(copies[0].isPending());

    // With no linked to-do to match, the agent's own title is kept, trimmed but in its original
    // case. A title without a to-do id makes the copy pending.
    copies = build(std::nullopt, {});
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].planItemId, std::nullopt);
    EXPECT_EQ(copies[0].title, "fix the BUILD");
    EXPECT_TRUE(copies[0].isPending());
}

TEST_F(LiveCopyTest, OrderedByStartThenId) {
    // The later entry is added first, so the expected order cannot come from the order of
    // insertion.
    const TimeEntry& later = running("2024-03-05 10:00:00.000");
    // Taken by value because the next call to running() may reallocate entries and invalidate the
    // reference.
    const TimeEntry laterCopy = later;
    const TimeEntry& earlier = running("2024-03-05 09:00:00.000");
    const TimeEntry earlierCopy = earlier;
    const auto copies = build();
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(copies[0].entryId, earlierCopy.id);
    EXPECT_EQ(copies[1].entryId, laterCopy.id);
}

// Placing live copies into the day timeline's to-do lanes.
class PlacingTest : public LiveCopyTest {
protected:
    // The index tells apart several rows of one to-do. The item is set on the lane and on its
    // one-hour segment alike.
    TimelineLane lane(const Project& project, std::int64_t index, std::optional<Uuid> item,
                      std::string label) const {
        TimelineLane l;
        l.projectId = project.id;
        l.label = std::move(label);
        l.colorHex = "#123456";
        l.laneIndex = index;
        l.planItemId = item;
        l.segments.push_back({Uuid::random(), project.id, std::nullopt, day.lower,
                              day.lower + std::chrono::hours(1), false, item});
        return l;
    }

    // Fills in only what placing needs, with a fresh entryId for each copy so that two of them can
    // be told apart.
    LiveCopy copy(std::optional<Uuid> item, std::optional<std::string> title,
                  const Project& project) const {
        LiveCopy c;
        c.entryId = Uuid::random();
        c.projectId = project.id;
        c.planItemId = item;
        c.title = std::move(title);
        c.start = day.lower;
        c.end = now;
        return c;
    }

    // Lanes are taken by value, so the caller's vector stays as it was. The project map holds only
    // target and repository: a lane of another project is still kept, but a copy of one is
    // dropped.
    std::vector<TimelineLane> place(const std::vector<LiveCopy>& copies,
                                    std::vector<TimelineLane> lanes) const {
        return TimelineLane::placing(copies, std::move(lanes),
                                     {{target.id, target}, {repository.id, repository}},
                                     {{client.id, client}, {agentCompany.id, agentCompany}});
    }
};

TEST_F(PlacingTest, CopyJoinsTheFirstRowOfItsToDo) {
    const Project other = testing::newProject(client, "Other", BillingType::hourly, 0);
    // Two rows of one to-do, then the project's row without a to-do, then another project.
    std::vector<TimelineLane> lanes{
        lane(target, 0, todo.id, "Site"), lane(target, 1, todo.id, "Site"),
        lane(target, 0, std::nullopt, "Site"), lane(other, 0, std::nullopt, "Other")};
    const LiveCopy onToDo = copy(todo.id, todo.title, target);
    const LiveCopy withoutToDo = copy(std::nullopt, std::nullopt, target);
    const auto placed = place({onToDo, withoutToDo}, lanes);
    ASSERT_EQ(placed.size(), 4u);
    EXPECT_EQ(placed[0].live, std::vector<LiveCopy>{onToDo});
    EXPECT_TRUE(placed[1].live.empty());
    // A copy with neither to-do nor title goes to the project's row that has no to-do, not simply
    // to its first row.
    EXPECT_EQ(placed[2].live, std::vector<LiveCopy>{withoutToDo});
    EXPECT_TRUE(placed[3].live.empty());
}

TEST_F(PlacingTest, UnmatchedCopyGetsItsOwnLaneAfterItsProject) {
    const Project other = testing::newProject(client, "Other", BillingType::hourly, 0);
    std::vector<TimelineLane> lanes{lane(target, 0, std::nullopt, "Acme · Site"),
                                    lane(other, 0, std::nullopt, "Other")};
    const LiveCopy pending = copy(std::nullopt, "Write docs", target);
    const LiveCopy samePending = copy(std::nullopt, "write DOCS", target);
    const auto placed = place({pending, samePending}, lanes);
    // Both copies share one new lane, inserted directly after the row of their project and before
    // the other project.
    ASSERT_EQ(placed.size(), 3u);
    const TimelineLane& added = placed[1];
    EXPECT_EQ(added.projectId, target.id);
    EXPECT_EQ(added.label, "Acme · Site");
    // lane() gave this colour to the project's existing row, and the new lane repeats it.
    EXPECT_EQ(added.colorHex, "#123456");
    EXPECT_EQ(added.pendingTitle, "Write docs");
    EXPECT_EQ(added.planItemTitle, "Write docs");
    EXPECT_TRUE(added.isLiveOnly());
    // The copies run from midnight to 15:00, yet live time is not counted in the lane's seconds.
    EXPECT_EQ(added.seconds(), 0);
    // The second copy of the same pending title, by folded comparison, joins it.
    EXPECT_EQ(added.live, (std::vector<LiveCopy>{pending, samePending}));
    EXPECT_EQ(placed[2].projectId, other.id);
}

TEST_F(PlacingTest, CopyOfAProjectWithoutLanesIsAppended) {
    target.colorHex = " #F97316 ";
    const LiveCopy onToDo = copy(todo.id, todo.title, target);
    // Without a lane of the project to follow, label and colours come from the project and company
    // records, with the blanks around the colour trimmed.
    auto placed = place({onToDo}, {});
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0].label, "Acme · Site");
    EXPECT_EQ(placed[0].colorHex, "#F97316");
    EXPECT_EQ(placed[0].projectColorHex, "#F97316");
    EXPECT_EQ(placed[0].companyName, "Acme");
    EXPECT_EQ(placed[0].companyColorHex, client.colorHex);
    EXPECT_EQ(placed[0].planItemId, todo.id);
    // The lane already has a real to-do id, so no title is waiting to be created.
    EXPECT_EQ(placed[0].pendingTitle, std::nullopt);

    // A copy whose project is unknown is dropped.
    const Project gone = testing::newProject(client, "Gone", BillingType::hourly, 0);
    placed = place({copy(std::nullopt, std::nullopt, gone)}, {});
    EXPECT_TRUE(placed.empty());
}

}  // namespace
}  // namespace quib

// Drags on the reports window's day timeline: which parts may move, the limits taken from
// the entry's neighbours, the pointer followed per minute step, and the one write at the end.
#include <gtest/gtest.h>

#include "actionlog/ActionKind.hpp"
#include "actionlog/ActionScope.hpp"
#include "app/ReportsModelFixture.hpp"
#include "reports/ReportTimelineAxis.hpp"

namespace quib::testing {
namespace {

using Part = TimelineDrag::Part;

// The tests write pointer travel in minutes and let this class supply the scale. Entries must be
// seeded before makeToday, because the axis and the width are taken from the report as it stands
// at that call.
class ReportsModelDragTest : public ReportsModelTest {
protected:
    // Copied once by makeToday and not renewed after a write, so several drags in one test share
    // the same scale.
    ReportTimelineAxis axis;
    double width = 0;

    // Today's report, and a width at which a point of movement is a minute.
    void makeToday() {
        // The loop is run dry before the report is read. A failed ASSERT returns from this helper
        // alone, so axis and width then keep their defaults and the test body goes on.
        make(ReportPeriod::today());
        loop->runAll();
        ASSERT_TRUE(model->report());
        axis = ReportTimelineAxis(*model->report());
        // The width in points equals the length of the axis in minutes. An axis of 24 hours gives
        // 86400 / 60 = 1440 points, so one point is 60 seconds.
        width =
            model->report() ? std::chrono::duration<double>(axis.end - axis.start).count() / 60 : 0;
    }
    bool begin(const Uuid& id, Part part) {
        return model->beginTimelineDrag(id, part, axis, width);
    }
    // Drags by that many minutes at full speed and drops at the fixture's clock.
    bool dragBy(const Uuid& id, Part part, double minutes) {
        // False can mean two things here: the drag was not allowed to begin, or it ended without a
        // write. Tests that must tell them apart call begin themselves.
        if (!begin(id, part)) return false;
        model->moveTimelineDrag(minutes, 0);
        return model->endTimelineDrag(clock);
    }
};

// The entry is finished and lies inside one day, so nothing but the week period can explain the
// refusals.
TEST_F(ReportsModelDragTest, OnlyOneDayReportsAllowDrags) {
    const TimeEntry entry = finished(site, "2025-03-12 09:00:00.000", "2025-03-12 10:00:00.000");
    make(ReportPeriod::thisWeek());
    loop->runAll();
    for (const Part part : {Part::start, Part::end, Part::whole})
        EXPECT_EQ(model->timelineDragPart(entry.id, part), std::nullopt);
    // makeToday was not called, so the members axis and width still hold their defaults. An axis
    // and a width are given on the spot, which keeps a zero width from being the reason for the
    // refusal.
    EXPECT_FALSE(
        model->beginTimelineDrag(entry.id, Part::end, ReportTimelineAxis(*model->report()), 600));
    EXPECT_EQ(model->timelineDrag(), std::nullopt);
}

// An edge can move only when it lies inside the shown day, and a whole entry only when both edges
// do. Agent time and unknown ids offer no part at all.
TEST_F(ReportsModelDragTest, EdgesOutsideTheDayAndAgentTimeStayPut) {
    const TimeEntry overnight =
        finished(site, "2025-03-11 23:00:00.000", "2025-03-12 01:00:00.000");
    const TimeEntry inside = finished(site, "2025-03-12 09:00:00.000", "2025-03-12 10:00:00.000");
    // Neither edge is available: the start lies on the day before, and there is no end yet.
    const TimeEntry runningSince = seedEntry(site, at("2025-03-11 22:00:00.000"), std::nullopt);
    const Company coder = seedCompany("Coder", "USD", "claude", 5);
    const Project repo = seedProject(coder, "quib");
    // Finished and wholly inside the day, just like the entry named inside, so only its being
    // agent time can account for the refusal.
    const TimeEntry agent = seedEntry(repo, at("2025-03-12 08:00:00.000"),
                                      at("2025-03-12 08:30:00.000"), std::nullopt, "session-1");
    defaults->setCountsAgentTime(true);
    makeToday();
    // The answer is a part and not a yes or no, because the model may allow another part than the
    // one asked for, as it does for a running entry.
    struct Case {
        Uuid id;
        Part asked;
        std::optional<Part> allowed;
    };
    // The overnight entry runs from 23:00 to 01:00. Its end at 01:00 is on the shown day and may
    // move, but moving the whole would also shift the start, which is not.
    const std::vector<Case> cases = {
        {overnight.id, Part::start, std::nullopt},  {overnight.id, Part::whole, std::nullopt},
        {overnight.id, Part::end, Part::end},       {inside.id, Part::whole, Part::whole},
        {inside.id, Part::start, Part::start},      {runningSince.id, Part::start, std::nullopt},
        {runningSince.id, Part::end, std::nullopt}, {agent.id, Part::end, std::nullopt},
        {Uuid::random(), Part::end, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(model->timelineDragPart(c.id, c.asked), c.allowed)
            << c.id.text() << " " << TimelineDrag::rawValue(c.asked);
    // Beginning a drag must follow the same rule as the question asked above, or a part shown as
    // fixed could still be moved.
    EXPECT_FALSE(begin(agent.id, Part::whole));
}

// With no end to move, a request for the end or for the whole entry becomes a drag of the start.
TEST_F(ReportsModelDragTest, ARunningEntryIsDraggedByItsStart) {
    // The time is moved on before the report is made. A running start cannot pass the report's
    // now, so this leaves an hour of room for the 15 minutes dragged below.
    moveTo(at("2025-03-12 11:00:00.000"));
    const TimeEntry running = seedEntry(site, at("2025-03-12 10:00:00.000"), std::nullopt);
    makeToday();
    EXPECT_EQ(model->timelineDragPart(running.id, Part::whole), Part::start);
    // The refusal is answered apart from the allowed part: the start can be dragged, and there is
    // still a reason to show for the end that cannot.
    EXPECT_EQ(model->timelineRefusal(running.id), RefusedPress::runningEnd());
    ASSERT_TRUE(begin(running.id, Part::end));
    EXPECT_EQ(model->timelineDrag()->part, Part::start);
    EXPECT_EQ(model->timelineDrag()->end, std::nullopt);
    model->moveTimelineDrag(15, 0);
    EXPECT_TRUE(model->endTimelineDrag(clock));
    const TimeEntry stored = storedEntry(running.id);
    EXPECT_EQ(stored.startedAt, at("2025-03-12 10:15:00.000"));
    EXPECT_EQ(stored.endedAt, std::nullopt) << "the entry keeps running";
}

// The drag begins on an entry without an end. Writing back that state on the drop would set the
// timer running again, so the end must come from the stored entry.
TEST_F(ReportsModelDragTest, ATimerStoppedDuringTheDragKeepsItsEnd) {
    const TimeEntry running = seedEntry(site, at("2025-03-12 10:00:00.000"), std::nullopt);
    makeToday();
    ASSERT_TRUE(begin(running.id, Part::start));
    model->moveTimelineDrag(20, 0);
    // The timer stops on its own Mac while the pointer is down.
    ASSERT_TRUE(model->updateEntry(running.id, site.id, std::nullopt, running.startedAt,
                                   at("2025-03-12 10:50:00.000"), std::nullopt, false, std::nullopt,
                                   std::nullopt, clock));
    EXPECT_TRUE(model->endTimelineDrag(clock));
    const TimeEntry stored = storedEntry(running.id);
    // 10:00 plus 20 points is 10:20, while the end stays at the 10:50 written during the drag.
    EXPECT_EQ(stored.startedAt, at("2025-03-12 10:20:00.000"));
    EXPECT_EQ(stored.endedAt, at("2025-03-12 10:50:00.000"));
}

TEST_F(ReportsModelDragTest, TheRefusalIsForOwnRunningTimeOnly) {
    const TimeEntry done = finished(site, "2025-03-12 09:00:00.000", "2025-03-12 10:00:00.000");
    const Company coder = seedCompany("Coder", "USD", "claude", 5);
    const Project repo = seedProject(coder, "quib");
    // Running and without an end, so it differs from a refused entry only in being agent time.
    const TimeEntry agent =
        seedEntry(repo, at("2025-03-12 10:30:00.000"), std::nullopt, std::nullopt, "session-1");
    defaults->setCountsAgentTime(true);
    makeToday();
    EXPECT_EQ(model->timelineRefusal(done.id), std::nullopt);
    EXPECT_EQ(model->timelineRefusal(agent.id), std::nullopt);
    EXPECT_EQ(model->timelineRefusal(Uuid::random()), std::nullopt);
    EXPECT_EQ(ReportsModel::noToDoText(model->levelNames()), "No To-do");
}

// The dragged entry is surrounded by others that must not count: another project, the same project
// with a to-do, one under a second long, and agent time. Only entries of the same project without
// a to-do limit it.
TEST_F(ReportsModelDragTest, NeighboursOfTheSamePlaceHoldTheDrag) {
    const PlanItem design = seedTodo(site, "Design");
    const Project other = seedProject(acme, "Other");
    const TimeEntry first = finished(site, "2025-03-12 09:00:00.000", "2025-03-12 10:00:00.000");
    const TimeEntry next = finished(site, "2025-03-12 10:30:00.000", "2025-03-12 10:45:00.000");
    finished(other, "2025-03-12 10:10:00.000", "2025-03-12 10:20:00.000");
    // Same project, but it belongs to a to-do, which makes it another place. If it counted, the
    // drag would stop at 10:12.
    finished(site, "2025-03-12 10:12:00.000", "2025-03-12 10:22:00.000", design.id);
    // Shorter than a whole second: no limit.
    finished(site, "2025-03-12 10:05:00.100", "2025-03-12 10:05:00.900");
    const TimeEntry earlier = finished(site, "2025-03-12 08:00:00.000", "2025-03-12 08:40:00.000");
    const Company coder = seedCompany("Coder", "USD", "claude", 5);
    const Project repo = seedProject(coder, "quib");
    // Ends at 08:55, closer to the dragged entry than the 08:40 of the real neighbour, so a search
    // that let agent time in would show up in previousEnd.
    seedEntry(repo, at("2025-03-12 08:50:00.000"), at("2025-03-12 08:55:00.000"), std::nullopt,
              "session-1");
    defaults->setCountsAgentTime(true);
    makeToday();

    ASSERT_TRUE(begin(first.id, Part::end));
    EXPECT_EQ(model->selectedEntryIds(), std::set<Uuid>{first.id});
    EXPECT_EQ(model->timelineDrag()->nextStart, next.startedAt);
    // Both limits are filled in even though only the end is dragged.
    EXPECT_EQ(model->timelineDrag()->previousEnd, earlier.endedAt);
    EXPECT_EQ(model->timelineDrag()->bounds, (InstantRange{axis.start, axis.end}));
    EXPECT_DOUBLE_EQ(model->timelineDrag()->secondsPerPoint, 60);
    // 90 minutes would take the end from 10:00 to 11:30. It is held at 10:30, where the next entry
    // starts, so the two touch without overlapping.
    model->moveTimelineDrag(90, 0);
    EXPECT_TRUE(model->endTimelineDrag(clock));
    EXPECT_EQ(storedEntry(first.id).endedAt, next.startedAt);
    EXPECT_EQ(model->savedEntryId(), first.id);
    EXPECT_EQ(model->lastError(), std::nullopt);
    // A finished drag has to clear both the published state and the carry, or the next one could
    // not begin cleanly.
    EXPECT_EQ(model->timelineDrag(), std::nullopt);
    EXPECT_EQ(model->timelineDragCarry(), std::nullopt);
    EXPECT_EQ(model->reportEntry(first.id)->endedAt, next.startedAt) << "the report is read again";
}

// Only one drag can run at a time. The second request is turned down and must not change the
// entry, the part or the distance of the first.
TEST_F(ReportsModelDragTest, ASecondBeginLeavesTheRunningDrag) {
    const TimeEntry a = finished(site, "2025-03-12 09:00:00.000", "2025-03-12 10:00:00.000");
    const TimeEntry b = finished(site, "2025-03-12 10:30:00.000", "2025-03-12 10:45:00.000");
    makeToday();
    ASSERT_TRUE(begin(a.id, Part::whole));
    model->moveTimelineDrag(3, 0);
    // A copy of the whole state is compared, so a change to any compared field shows and not just
    // a change of entry.
    const std::optional<TimelineDrag> running = model->timelineDrag();
    EXPECT_FALSE(begin(b.id, Part::start));
    EXPECT_EQ(model->timelineDrag(), running);
    EXPECT_EQ(model->timelineDrag()->entryId, a.id);
    model->cancelTimelineDrag();
    EXPECT_EQ(model->timelineDrag(), std::nullopt);
    EXPECT_EQ(model->timelineDragCarry(), std::nullopt);
    EXPECT_EQ(storedEntry(a.id).startedAt, a.startedAt) << "a cancelled drag writes nothing";
    EXPECT_FALSE(model->endTimelineDrag(clock)) << "no drag, nothing to end";
}

// Travel is rounded to whole minutes. 20 seconds round to none, so the drop returns false and
// saves nothing, yet it still ends the drag; 40 seconds round to one minute.
TEST_F(ReportsModelDragTest, UnderHalfAMinuteWritesNothing) {
    const TimeEntry entry = finished(site, "2025-03-12 09:00:00.000", "2025-03-12 10:00:00.000");
    const TimeEntry seconds = finished(site, "2025-03-12 07:12:40.000", "2025-03-12 08:00:00.000");
    makeToday();
    EXPECT_FALSE(dragBy(entry.id, Part::start, 20.0 / 60));
    EXPECT_EQ(model->timelineDrag(), std::nullopt);
    EXPECT_EQ(model->savedEntryId(), std::nullopt);
    EXPECT_TRUE(dragBy(entry.id, Part::start, 40.0 / 60));
    EXPECT_EQ(storedEntry(entry.id).startedAt, at("2025-03-12 09:01:00.000"));
    // An edge that carries seconds lands on a full minute: 07:12:40 becomes 07:13:00, not 07:13:20
    // or 07:13:40.
    EXPECT_TRUE(dragBy(seconds.id, Part::start, 40.0 / 60));
    EXPECT_EQ(storedEntry(seconds.id).startedAt, at("2025-03-12 07:13:00.000"));
}

// Only the dragged edge comes from the drag. Writing the 09:00 start known at the beginning would
// undo the other change, so 08:30 has to survive beside the new end of 10:10.
TEST_F(ReportsModelDragTest, TheUndraggedEdgeIsWrittenAsStoredNow) {
    const TimeEntry entry = finished(site, "2025-03-12 09:00:00.000", "2025-03-12 10:00:00.000");
    makeToday();
    ASSERT_TRUE(begin(entry.id, Part::end));
    model->moveTimelineDrag(10, 0);
    // Another Mac moves the start while the pointer is down.
    ASSERT_TRUE(model->updateEntry(entry.id, site.id, std::nullopt, at("2025-03-12 08:30:00.000"),
                                   entry.endedAt, std::nullopt, false, std::nullopt, std::nullopt,
                                   clock));
    EXPECT_TRUE(model->endTimelineDrag(clock));
    const TimeEntry stored = storedEntry(entry.id);
    EXPECT_EQ(stored.startedAt, at("2025-03-12 08:30:00.000"));
    EXPECT_EQ(stored.endedAt, at("2025-03-12 10:10:00.000"));
}

// Two hours of travel ask for 12:00. The limit is the now of the report on screen, not the later
// clock passed at the drop, so the entry ends up where the user saw it stop.
TEST_F(ReportsModelDragTest, TheReportsOwnNowLimitsARunningStart) {
    const TimeEntry running = seedEntry(site, at("2025-03-12 10:00:00.000"), std::nullopt);
    makeToday();
    const Instant shown = model->report()->now;
    ASSERT_TRUE(begin(running.id, Part::start));
    model->moveTimelineDrag(120, 0);
    // Dropped a few seconds after the report was computed.
    EXPECT_TRUE(model->endTimelineDrag(shown + std::chrono::seconds(20)));
    EXPECT_EQ(storedEntry(running.id).startedAt, shown);
}

TEST_F(ReportsModelDragTest, MovementInsideAMinuteIsNotPublished) {
    const TimeEntry entry = finished(site, "2025-03-12 09:00:00.000", "2025-03-12 10:00:00.000");
    makeToday();
    ASSERT_TRUE(begin(entry.id, Part::whole));
    // Notifications from loading and from beginning the drag are dropped, so the counts below
    // cover movement alone.
    told.clear();
    // 600 events of a hundredth of a point: six minutes, in steps of 0.6 seconds.
    for (int i = 0; i < 600; ++i) model->moveTimelineDrag(0.01, 0);
    // The rounded minute changes at 30, 90, 150, 210, 270 and 330 seconds of travel, which makes
    // six notifications for 600 events.
    EXPECT_EQ(toldOf(ReportsModel::Property::timelineDrag), 6u);
    EXPECT_EQ(model->timelineDrag()->minutes(), model->timelineDragCarry()->minutes());
    EXPECT_EQ(model->timelineDrag()->minutes(), 6);
    // The carry takes in each event, while the published drag stays at the last minute step. They
    // agree in minutes and differ in the exact distance.
    EXPECT_NE(model->timelineDrag()->carried, model->timelineDragCarry()->carried);
    // No sideways travel, so the minutes stay at six. The new gain alone is enough to publish.
    model->moveTimelineDrag(0, 50);
    EXPECT_EQ(toldOf(ReportsModel::Property::timelineDrag), 7u) << "a change of speed is shown";
    EXPECT_EQ(model->timelineDrag()->gain, 0.5);
    EXPECT_TRUE(model->endTimelineDrag(clock));
    EXPECT_EQ(storedEntry(entry.id).startedAt, at("2025-03-12 09:06:00.000"));
    EXPECT_EQ(storedEntry(entry.id).endedAt, at("2025-03-12 10:06:00.000"));
}

// The row is gone by the time of the drop. The drag must still be cleared when its write fails, or
// it would block the next one.
TEST_F(ReportsModelDragTest, ADeletedEntryEndsTheDragWithAnError) {
    const TimeEntry entry = finished(site, "2025-03-12 09:00:00.000", "2025-03-12 10:00:00.000");
    makeToday();
    ASSERT_TRUE(begin(entry.id, Part::start));
    model->moveTimelineDrag(5, 0);
    ASSERT_TRUE(model->deleteEntry(entry.id));
    EXPECT_FALSE(model->endTimelineDrag(clock));
    EXPECT_EQ(model->lastError(), "That entry no longer exists.");
    EXPECT_EQ(model->timelineDrag(), std::nullopt);
    EXPECT_EQ(model->timelineDragCarry(), std::nullopt);
}

TEST_F(ReportsModelDragTest, ARefusedWriteIsWordedAndKeepsTheReport) {
    const TimeEntry running = seedEntry(site, at("2025-03-12 10:00:00.000"), std::nullopt);
    makeToday();
    ASSERT_TRUE(begin(running.id, Part::start));
    model->moveTimelineDrag(10, 0);
    // The project is archived meanwhile: no timer may be left running on it.
    app->write([&] {
        // The project row is changed directly while the timer keeps running, which sets up the
        // state that the drop's write has to refuse.
        ActionScope::scope(db(), ActionKind::projectArchive, [&] {
            db().execute("UPDATE project SET isArchived = 1 WHERE id = ?", {columnValue(site.id)});
        });
    });
    // Copied after the archiving and just before the drop, so a difference could come only from
    // ending the drag.
    const std::optional<Report> before = model->report();
    EXPECT_FALSE(model->endTimelineDrag(clock));
    EXPECT_EQ(model->lastError(), "Site is archived, so a timer cannot be left running on it.");
    EXPECT_EQ(model->report(), before) << "a failed write reads nothing again";
    EXPECT_EQ(storedEntry(running.id).startedAt, running.startedAt);
    EXPECT_EQ(model->timelineDrag(), std::nullopt);
}

}  // namespace
}  // namespace quib::testing

/*
 * Checks how a day's entries become the rows of a timeline. `DayTimeline::build` takes entries,
 * project slices, a range and now, and gives two sets of lanes: `lanes`, which packs a project's
 * blocks into as few rows as the overlaps here allow, and `taskLanes`, which splits them by to-do.
 * The helpers make slices and entries that share a project id, and `rows` reduces lanes to entry
 * ids so that a whole layout can be compared at once.
 */
#include "reports/DayTimeline.hpp"

#include <gtest/gtest.h>

#include "ReportValues.hpp"
#include "reports/ProjectSlice.hpp"

namespace quib {
namespace {

using testing::at;
using testing::reportEntry;

const InstantRange timelineDay{at("2024-03-05 00:00:00.000"), at("2024-03-06 00:00:00.000")};
// Now lies inside the day, so entries can be placed before it, across it and after it.
const Instant timelineNow = at("2024-03-05 15:00:00.000");

// The three colours differ, so a check can tell which one a lane took. `own` is the project's own
// colour and may be missing.
ProjectSlice slice(const char* name, std::optional<std::string> own = std::nullopt) {
    ProjectSlice s;
    s.projectId = Uuid::random();
    s.companyId = Uuid::random();
    s.projectName = name;
    s.companyName = "Acme";
    s.label = name;
    s.colorHex = "#3DBFB0";
    s.companyColorHex = "#3B82F6";
    s.projectColorHex = std::move(own);
    return s;
}

// The to-do's id and title are separate, so that a test can give an id without a title.
ReportEntry entry(const ProjectSlice& project, const char* start, std::optional<const char*> end,
                  std::optional<Uuid> todo = std::nullopt,
                  std::optional<std::string> title = std::nullopt) {
    auto e = reportEntry(project.projectId, at(start),
                         end ? std::optional<Instant>(at(*end)) : std::nullopt, timelineNow);
    e.planItemId = todo;
    e.planItemTitle = std::move(title);
    return e;
}

// One inner list for each lane, with the entry ids in the order of its segments.
std::vector<std::vector<Uuid>> rows(const std::vector<TimelineLane>& lanes) {
    std::vector<std::vector<Uuid>> result;
    for (const auto& lane : lanes) {
        result.emplace_back();
        for (const auto& segment : lane.segments) result.back().push_back(segment.entryId);
    }
    return result;
}

// A slice alone opens no lane, and the result equals `DayTimeline::empty()`, with no first or last
// time.
TEST(DayTimeline, NoEntriesNoLanes) {
    const auto timeline = DayTimeline::build({}, {slice("Site")}, timelineDay, timelineNow);
    EXPECT_TRUE(timeline.isEmpty());
    EXPECT_TRUE(timeline.taskLanes.empty());
    EXPECT_EQ(timeline.first, std::nullopt);
    EXPECT_EQ(timeline, DayTimeline::empty());
}

TEST(DayTimeline, TouchingBlocksShareARowAndOverlapsOpenRows) {
    const auto site = slice("Site");
    const auto a = entry(site, "2024-03-05 09:00:00.000", "2024-03-05 12:00:00.000");
    const auto b = entry(site, "2024-03-05 10:00:00.000", "2024-03-05 11:00:00.000");
    const auto c = entry(site, "2024-03-05 11:00:00.000", "2024-03-05 13:00:00.000");
    const auto d = entry(site, "2024-03-05 12:00:00.000", "2024-03-05 12:30:00.000");
    // The entries are given out of order, yet are laid out by start. B starts at 10:00 while A
    // still runs and opens the second row, and at 11:00 C takes that row because B has just ended.
    const auto timeline = DayTimeline::build({c, d, b, a}, {site}, timelineDay, timelineNow);
    // C goes below A, which still runs at 11:00; D touches A's end.
    EXPECT_EQ(rows(timeline.lanes), (std::vector<std::vector<Uuid>>{{a.id, d.id}, {b.id, c.id}}));
    EXPECT_EQ(timeline.lanes[0].laneIndex, 0);
    EXPECT_EQ(timeline.lanes[1].laneIndex, 1);
    EXPECT_EQ(timeline.lanes[1].label, "Site");
    EXPECT_EQ(timeline.lanes[1].colorHex, "#3DBFB0");
    // Three hours of A and half an hour of D.
    EXPECT_EQ(timeline.lanes[0].seconds(), 3 * 3600 + 1800);
    EXPECT_EQ(timeline.first, at("2024-03-05 09:00:00.000"));
    // The end comes from C in the second row, although the first row already stops at 12:30.
    EXPECT_EQ(timeline.last, at("2024-03-05 13:00:00.000"));
}

TEST(DayTimeline, SegmentsAreCutToTheRangeAndNow) {
    const auto site = slice("Site");
    const auto overnight = entry(site, "2024-03-04 21:00:00.000", "2024-03-05 09:30:00.000");
    const auto running = entry(site, "2024-03-05 14:00:00.500", std::nullopt);
    // Starts an hour after now, so a running block would end before it began; it gets no segment.
    const auto future = entry(site, "2024-03-05 16:00:00.000", std::nullopt);
    // Both ends lie within one second, so nothing remains in whole seconds.
    const auto blink = entry(site, "2024-03-05 10:00:00.100", "2024-03-05 10:00:00.900");
    const auto timeline =
        DayTimeline::build({overnight, running, future, blink}, {site}, timelineDay, timelineNow);
    ASSERT_EQ(timeline.lanes.size(), 1u);
    const auto& segments = timeline.lanes[0].segments;
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0].start, timelineDay.lower);
    EXPECT_EQ(segments[0].end, at("2024-03-05 09:30:00.000"));
    EXPECT_FALSE(segments[0].isRunning);
    // The start is cut from 14:00:00.500 down to 14:00:00, which is why the length up to now is a
    // full 3600 seconds.
    EXPECT_EQ(segments[1].start, at("2024-03-05 14:00:00.000"));
    EXPECT_EQ(segments[1].end, timelineNow);
    EXPECT_TRUE(segments[1].isRunning);
    EXPECT_EQ(segments[1].seconds(), 3600);
}

TEST(DayTimeline, ToDoLanesByFirstStartThenTitleThenId) {
    const auto site = slice("Site", "#F97316");
    // The id of Write sorts between the two ids of Read. Ordering by id before title would put
    // Write between them and fail the check.
    const Uuid writeId = *Uuid::parse("BBBBBBBB-0000-4000-8000-000000000000");
    const Uuid readId = *Uuid::parse("AAAAAAAA-0000-4000-8000-000000000000");
    const Uuid sameTitleId = *Uuid::parse("CCCCCCCC-0000-4000-8000-000000000000");
    const auto write1 =
        entry(site, "2024-03-05 09:00:00.000", "2024-03-05 10:00:00.000", writeId, "Write");
    const auto read =
        entry(site, "2024-03-05 09:00:00.000", "2024-03-05 09:30:00.000", readId, "Read");
    const auto again =
        entry(site, "2024-03-05 09:00:00.000", "2024-03-05 09:20:00.000", sameTitleId, "Read");
    const auto write2 =
        entry(site, "2024-03-05 09:30:00.000", "2024-03-05 10:30:00.000", writeId, "Write");
    // A to-do id without its title counts as no to-do.
    const auto untitled =
        entry(site, "2024-03-05 08:00:00.000", "2024-03-05 08:30:00.000", Uuid::random());
    const auto timeline = DayTimeline::build({write1, read, again, write2, untitled}, {site},
                                             timelineDay, timelineNow);
    ASSERT_EQ(timeline.taskLanes.size(), 5u);
    // The untitled entry starts first, at 08:00. The other to-dos all start at 09:00, so title
    // puts Read before Write, and id orders the two Reads. The second Write block overlaps the
    // first from 09:30 to 10:00 and so needs a second row, which stays next to its to-do's first.
    EXPECT_EQ(rows(timeline.taskLanes),
              (std::vector<std::vector<Uuid>>{
                  {untitled.id}, {read.id}, {again.id}, {write1.id}, {write2.id}}));
    EXPECT_EQ(timeline.taskLanes[0].planItemId, std::nullopt);
    EXPECT_EQ(timeline.taskLanes[0].segments[0].planItemId, std::nullopt);
    EXPECT_EQ(timeline.taskLanes[1].planItemId, readId);
    EXPECT_EQ(timeline.taskLanes[2].planItemId, sameTitleId);
    EXPECT_EQ(timeline.taskLanes[3].planItemTitle, "Write");
    // Row numbers count within one to-do, so Write begins at 0 again although three lanes stand
    // above it.
    EXPECT_EQ(timeline.taskLanes[3].laneIndex, 0);
    EXPECT_EQ(timeline.taskLanes[4].laneIndex, 1);
    EXPECT_EQ(timeline.taskLanes[4].projectColorHex, "#F97316");
}

TEST(DayTimeline, ProjectsWithoutASliceGetNoLane) {
    const auto site = slice("Site", std::nullopt);
    const auto other = slice("Other");
    const auto kept = entry(site, "2024-03-05 10:00:00.000", "2024-03-05 11:00:00.000");
    // Starts earlier and ends later than the kept entry, so the first and last times below would
    // show it if it were counted.
    const auto dropped = entry(other, "2024-03-05 07:00:00.000", "2024-03-05 12:00:00.000");
    const auto timeline = DayTimeline::build({dropped, kept}, {site}, timelineDay, timelineNow);
    ASSERT_EQ(timeline.lanes.size(), 1u);
    ASSERT_EQ(timeline.taskLanes.size(), 1u);
    EXPECT_EQ(timeline.first, at("2024-03-05 10:00:00.000"));
    EXPECT_EQ(timeline.last, at("2024-03-05 11:00:00.000"));
    // The plain colour ignores the report's colour.
    EXPECT_EQ(timeline.lanes[0].plainColorHex(), "#3B82F6");
    EXPECT_EQ(timeline.lanes[0].id(), (TimelineLaneID{site.projectId, 0, std::nullopt, {}}));
}

}  // namespace
}  // namespace quib

/*
 * Checks the time axis of a day's timeline, from the hour formatters up to hit testing. An axis
 * built from a Report picks its window, stride and ticks from the range, the timeline's first and
 * last instants and the agent entries; axisReport supplies such reports. The geometry tests skip
 * that step and set only start and end by hand, so that positions come out as round numbers.
 * Positions, spans and hits all take the drawn width as an argument, and the same width must be
 * used for drawing and hitting if the two are to agree.
 */
#include "reports/ReportTimelineAxis.hpp"

#include <gtest/gtest.h>

#include "ReportValues.hpp"
#include "reports/Report.hpp"

namespace quib {
namespace {

using testing::at;
using testing::days;

TEST(ReportTimelineAxisTest, OneFormatterPerCalendarZoneAndLocale) {
    const Calendar london("Europe/London");
    const Calendar tokyo("Asia/Tokyo");
    const auto first = ReportTimelineAxis::hourFormatter(london, "en_GB");
    // The formatters are kept for the whole process, so the count is read after the first request
    // and only its growth is checked. The rise by two below holds only if neither of the two other
    // pairs was requested earlier in the process.
    const std::size_t count = ReportTimelineAxis::hourFormatterCount();
    // A second Calendar object with the same zone finds the same formatter, so the lookup goes by
    // value and not by object.
    EXPECT_EQ(ReportTimelineAxis::hourFormatter(Calendar("Europe/London"), "en_GB"), first);
    EXPECT_EQ(ReportTimelineAxis::hourFormatterCount(), count);
    EXPECT_NE(ReportTimelineAxis::hourFormatter(tokyo, "en_GB"), first);
    EXPECT_NE(ReportTimelineAxis::hourFormatter(london, "en_US"), first);
    EXPECT_EQ(ReportTimelineAxis::hourFormatterCount(), count + 2);
}

TEST(ReportTimelineAxisTest, TheLocalesPreferredClockWritesTheHour) {
    const Calendar utc = Calendar::utc();
    const Instant two = *utc.instant(2025, 3, 4, 14, 0);
    EXPECT_EQ(ReportTimelineAxis::hourFormatter(utc, "en_GB")->format(two), "14");
    std::string us = ReportTimelineAxis::hourFormatter(utc, "en_US")->format(two);
    // The locale data may put a narrow or an ordinary no-break space before "PM", depending on its
    // version. Both are replaced by a plain space; odd.size() counts bytes, three and two in
    // UTF-8, so the whole character goes. The inner loop ends because the replacement never
    // contains what is searched for.
    for (const std::string_view odd : {std::string_view("\u202F"), std::string_view("\u00A0")})
        for (std::size_t at = us.find(odd); at != std::string::npos; at = us.find(odd))
            us.replace(at, odd.size(), " ");
    EXPECT_EQ(us, "2 PM");
}

// A day report of the given range with the timeline's bounds set as the builder sets them;
// one project lane stands for any content.
Report axisReport(InstantRange range, std::optional<Instant> first = std::nullopt,
                  std::optional<Instant> last = std::nullopt,
                  const Calendar& calendar = Calendar::utc(), Instant now = Instant{}) {
    Report report;
    report.range = range;
    report.calendar = calendar;
    report.now = now;
    report.timeline.first = first;
    report.timeline.last = last;
    // A report without a first instant keeps an empty timeline, with no lane at all. The "nothing
    // shown" case of the now test relies on this.
    if (first) report.timeline.lanes.push_back(TimelineLane{});
    return report;
}

std::vector<std::string> tickTexts(const ReportTimelineAxis& axis) {
    std::vector<std::string> texts;
    // The first 16 characters are the date, hour and minute, as in "2024-03-05 09:00", which is
    // the form the expected ticks are written in.
    for (const Instant tick : axis.ticks) texts.push_back(storedInstantText(tick).substr(0, 16));
    return texts;
}

TEST(ReportTimelineAxisTest, WindowStrideAndTicksFollowTheContent) {
    const InstantRange day = days("2024-03-05 00:00:00.000", 1);
    struct Case {
        const char* name;
        InstantRange range;
        // Without first and last the timeline has no content, and the window comes from the range
        // alone.
        std::optional<const char*> first;
        std::optional<const char*> last;
        const char* start;
        const char* end;
        std::int64_t stride;
        // Ticks fall on whole hours, so the first can lie before the window: a range from 09:30 is
        // ticked from 09:00.
        std::vector<std::string> ticks;
    };
    // Content from 09:10 to 09:40 starts the window at 09:00 and gets at least three hours, up to
    // 12:00. From 22:10 those three hours would pass midnight, so the window moves back to 21:00
    // instead. Content that ends exactly at 17:00 still gets the hour after it, up to 18:00. With
    // no content the range is taken as it is, even at an hour and a half, but ten minutes are
    // stretched to one hour.
    const std::vector<Case> cases = {
        {"empty day",
         day,
         std::nullopt,
         std::nullopt,
         "2024-03-05 00:00",
         "2024-03-06 00:00",
         4,
         {"2024-03-05 00:00", "2024-03-05 04:00", "2024-03-05 08:00", "2024-03-05 12:00",
          "2024-03-05 16:00", "2024-03-05 20:00", "2024-03-06 00:00"}},
        {"short morning",
         day,
         "2024-03-05 09:10:00.000",
         "2024-03-05 09:40:00.000",
         "2024-03-05 09:00",
         "2024-03-05 12:00",
         1,
         {"2024-03-05 09:00", "2024-03-05 10:00", "2024-03-05 11:00", "2024-03-05 12:00"}},
        {"late evening",
         day,
         "2024-03-05 22:10:00.000",
         "2024-03-05 23:30:00.000",
         "2024-03-05 21:00",
         "2024-03-06 00:00",
         1,
         {"2024-03-05 21:00", "2024-03-05 22:00", "2024-03-05 23:00", "2024-03-06 00:00"}},
        {"ends on the hour",
         day,
         "2024-03-05 08:20:00.000",
         "2024-03-05 17:00:00.000",
         "2024-03-05 08:00",
         "2024-03-05 18:00",
         2,
         {"2024-03-05 08:00", "2024-03-05 10:00", "2024-03-05 12:00", "2024-03-05 14:00",
          "2024-03-05 16:00", "2024-03-05 18:00"}},
        {"empty week",
         days("2024-03-04 00:00:00.000", 7),
         std::nullopt,
         std::nullopt,
         "2024-03-04 00:00",
         "2024-03-11 00:00",
         24,
         {"2024-03-04 00:00", "2024-03-05 00:00", "2024-03-06 00:00", "2024-03-07 00:00"}},
        {"custom range",
         {at("2024-03-05 09:30:00.000"), at("2024-03-05 11:00:00.000")},
         std::nullopt,
         std::nullopt,
         "2024-03-05 09:30",
         "2024-03-05 11:00",
         1,
         {"2024-03-05 09:00", "2024-03-05 10:00", "2024-03-05 11:00"}},
        {"range of minutes",
         {at("2024-03-05 09:30:00.000"), at("2024-03-05 09:40:00.000")},
         std::nullopt,
         std::nullopt,
         "2024-03-05 09:30",
         "2024-03-05 10:30",
         1,
         {"2024-03-05 09:00", "2024-03-05 10:00"}},
    };
    for (const Case& c : cases) {
        // The text is parsed only when there is one, since at() fails the test on text it cannot
        // read.
        const auto first = c.first ? std::optional<Instant>(at(*c.first)) : std::nullopt;
        const auto last = c.last ? std::optional<Instant>(at(*c.last)) : std::nullopt;
        const ReportTimelineAxis axis(axisReport(c.range, first, last));
        EXPECT_EQ(storedInstantText(axis.start).substr(0, 16), c.start) << c.name;
        EXPECT_EQ(storedInstantText(axis.end).substr(0, 16), c.end) << c.name;
        EXPECT_EQ(axis.strideHours, c.stride) << c.name;
        EXPECT_EQ(tickTexts(axis), c.ticks) << c.name;
    }
}

TEST(ReportTimelineAxisTest, StrideKeepsAtMostSevenIntervals) {
    const Instant nine = at("2024-03-05 09:00:00.000");
    // The stride is the smallest that leaves at most seven intervals. 420 minutes are exactly
    // seven hours and keep a stride of 1, while 450 need 2. For 1440 minutes a stride of 3 would
    // give eight intervals, so it is 4, which gives six.
    for (const auto& [minutes, stride] : std::vector<std::pair<int, std::int64_t>>{
             {180, 1}, {420, 1}, {450, 2}, {840, 2}, {900, 3}, {1440, 4}, {1500, 4}}) {
        const ReportTimelineAxis axis(axisReport({nine, nine + std::chrono::minutes(minutes)}));
        EXPECT_EQ(axis.strideHours, stride) << minutes;
    }
}

TEST(ReportTimelineAxisTest, AgentTimeWidensTheWindow) {
    Report report = axisReport(days("2024-03-05 00:00:00.000", 1), at("2024-03-05 10:15:00.000"),
                               at("2024-03-05 11:00:00.000"));
    // The agent entry ends at 14:10, after the timeline's own content, so the window's end moves
    // to the next full hour, 15:00, while its start still follows the timeline.
    report.agentEntries.push_back(testing::reportEntry(
        Uuid::random(), at("2024-03-05 13:05:00.000"), at("2024-03-05 14:10:00.000")));
    const ReportTimelineAxis withAgents(report);
    EXPECT_EQ(withAgents.start, at("2024-03-05 10:00:00.000"));
    EXPECT_EQ(withAgents.end, at("2024-03-05 15:00:00.000"));

    // Clearing the timeline leaves the agent entry as the only content. Its hours, 13:00 to 15:00,
    // are then widened to the minimum of three.
    report.timeline = DayTimeline{};
    const ReportTimelineAxis agentsOnly(report);
    EXPECT_EQ(agentsOnly.start, at("2024-03-05 13:00:00.000"));
    EXPECT_EQ(agentsOnly.end, at("2024-03-05 16:00:00.000"));
}

TEST(ReportTimelineAxisTest, ClockChangesGiveOneTickPerExistingHour) {
    const Calendar berlin("Europe/Berlin");
    // Turns a Berlin wall-clock time of 2024 into an instant. The optional is dereferenced
    // unchecked, so the time must be one the calendar can resolve.
    const auto wall = [&](int month, int day, int hour, int minute = 0) {
        return *berlin.instant(2024, month, day, hour, minute);
    };
    // Reads the ticks back as Berlin hours, so that skipped and repeated hours show up in the
    // list.
    const auto hours = [&](const ReportTimelineAxis& axis) {
        std::vector<int> shown;
        for (const Instant tick : axis.ticks) shown.push_back(berlin.fields(tick).hour);
        return shown;
    };
    // 31 March: 02:00 does not exist; 27 October: 02:00 comes twice.
    const ReportTimelineAxis forward(axisReport({wall(3, 31, 0), wall(4, 1, 0)}, wall(3, 31, 1, 10),
                                                wall(3, 31, 2 + 1, 20), berlin));
    EXPECT_EQ(forward.start, wall(3, 31, 1));
    // The window is three elapsed hours long. Since the clock jumps from 02:00 to 03:00, they end
    // at 05:00 and not at 04:00.
    EXPECT_EQ(hours(forward), (std::vector<int>{1, 3, 4, 5}));
    EXPECT_EQ(forward.ticks[1], forward.start + std::chrono::hours(1));

    const ReportTimelineAxis back(axisReport({wall(10, 27, 0), wall(10, 28, 0)},
                                             wall(10, 27, 1, 10), wall(10, 27, 1, 40), berlin));
    EXPECT_EQ(hours(back), (std::vector<int>{1, 2, 3}));
    // The repeated hour is ticked at its first occurrence, an hour after 01:00.
    EXPECT_EQ(back.ticks[1], back.ticks[0] + std::chrono::hours(1));
    // Between the ticks at 02:00 and 03:00 lie two elapsed hours, so three ticks already cover the
    // three-hour minimum.
    EXPECT_EQ(back.end - back.start, std::chrono::hours(3));

    const ReportTimelineAxis shortDay(
        axisReport({wall(3, 31, 0), wall(4, 1, 0)}, std::nullopt, std::nullopt, berlin));
    EXPECT_EQ(shortDay.end - shortDay.start, std::chrono::hours(23));
    EXPECT_EQ(shortDay.strideHours, 4);
    // Ticks follow the wall clock and not the elapsed time: from 0 to 4 only three hours pass on
    // this day. The last 0 is the next midnight, which closes the axis.
    EXPECT_EQ(hours(shortDay), (std::vector<int>{0, 4, 8, 12, 16, 20, 0}));
}

TEST(ReportTimelineAxisTest, NowIsMarkedOnlyWhenTheAxisShowsIt) {
    const InstantRange day = days("2024-03-05 00:00:00.000", 1);
    const Instant first = at("2024-03-05 09:10:00.000");
    const Instant last = at("2024-03-05 09:40:00.000");
    const Instant during = at("2024-03-05 10:30:00.000");
    struct Case {
        const char* name;
        Report report;
        std::optional<Instant> now;
    };
    // The content gives a window from 09:00 to 12:00. Its end belongs to the axis, so 12:00:00 is
    // marked and one second later is not. A report that shows nothing gets no mark, even though
    // the instant lies within its range.
    const std::vector<Case> cases = {
        {"on the axis", axisReport(day, first, last, Calendar::utc(), during), during},
        {"a past day", axisReport(day, first, last, Calendar::utc(), at("2024-03-07 10:00:00.000")),
         std::nullopt},
        {"nothing shown", axisReport(day, std::nullopt, std::nullopt, Calendar::utc(), during),
         std::nullopt},
        {"after the axis",
         axisReport(day, first, last, Calendar::utc(), at("2024-03-05 12:00:01.000")),
         std::nullopt},
        {"at the axis end",
         axisReport(day, first, last, Calendar::utc(), at("2024-03-05 12:00:00.000")),
         at("2024-03-05 12:00:00.000")},
    };
    for (const Case& c : cases) EXPECT_EQ(ReportTimelineAxis(c.report).now, c.now) << c.name;
}

// At the 600 points used below, an hour is 200 points wide and a minute is 10 / 3.
ReportTimelineAxis threeHours() {
    ReportTimelineAxis axis;
    axis.start = at("2024-03-05 09:00:00.000");
    axis.end = at("2024-03-05 12:00:00.000");
    return axis;
}

TEST(ReportTimelineAxisTest, PositionsAndDatesStayOnTheAxis) {
    const ReportTimelineAxis axis = threeHours();
    EXPECT_DOUBLE_EQ(axis.position(at("2024-03-05 10:30:00.000"), 600), 300);
    // Instants outside the axis are held at its nearest edge, 0 or the full width.
    EXPECT_DOUBLE_EQ(axis.position(at("2024-03-05 08:00:00.000"), 600), 0);
    EXPECT_DOUBLE_EQ(axis.position(at("2024-03-05 13:00:00.000"), 600), 600);
    // A quarter of the width is a quarter of three hours, 45 minutes after 09:00.
    EXPECT_EQ(axis.date(150, 600), at("2024-03-05 09:45:00.000"));
    EXPECT_EQ(axis.date(700, 600), axis.end);
    EXPECT_EQ(axis.date(-5, 600), axis.start);
    // With no width there is nothing to divide by, and the start is returned.
    EXPECT_EQ(axis.date(150, 0), axis.start);

    ReportTimelineAxis reversed = axis;
    // An axis that ends before it starts places every instant at 0, and a span on it still gets
    // the minimum width.
    reversed.end = reversed.start - std::chrono::hours(1);
    EXPECT_DOUBLE_EQ(reversed.position(at("2024-03-05 10:30:00.000"), 600), 0);
    EXPECT_EQ(reversed.span(axis.start, axis.end, 600), (ReportTimelineAxis::Extent{0, 5}));
}

TEST(ReportTimelineAxisTest, ShortBlocksAreWidenedInsideTheAxis) {
    const ReportTimelineAxis axis = threeHours();
    using Extent = ReportTimelineAxis::Extent;
    const Instant mid = at("2024-03-05 10:30:00.000");
    EXPECT_EQ(axis.span(mid, mid + std::chrono::seconds(1), 600).width, 5);
    // One second is 600 / 10800 = 1/18 of a point. The block's middle is therefore 300 + 1/36, and
    // the widened box starts 2.5 points to its left.
    EXPECT_NEAR(axis.span(mid, mid + std::chrono::seconds(1), 600).x, 300 - 2.5 + 1.0 / 36, 1e-9);
    EXPECT_EQ(axis.span(axis.start, axis.start + std::chrono::seconds(1), 600), (Extent{0, 5}));
    // Centred on its middle the box would stick out past 600, so it is moved left until it ends
    // there: 600 - 5 = 595.
    EXPECT_EQ(axis.span(axis.end - std::chrono::seconds(1), axis.end, 600), (Extent{595, 5}));
    // A block that ends before it starts is drawn at the minimum width and never gets a negative
    // one.
    EXPECT_EQ(axis.span(mid, mid - std::chrono::minutes(5), 600).width, 5);
    EXPECT_EQ(axis.span(axis.start, mid, 600), (Extent{0, 300}));
    TimelineSegment segment;
    segment.start = axis.start;
    segment.end = mid;
    EXPECT_EQ(axis.block(segment, 600), (Extent{0, 300}));
}

// 4,096 points for 4,096 seconds: a point is a second, and every position is exact.
ReportTimelineAxis secondAxis() {
    ReportTimelineAxis axis;
    axis.start = at("2024-03-05 09:00:00.000");
    axis.end = axis.start + std::chrono::seconds(4096);
    return axis;
}

TEST(ReportTimelineAxisTest, TheHitTestPrefersTheBlockUnderThePointer) {
    const ReportTimelineAxis axis = secondAxis();
    // Each block lasts two seconds, so it is 2 points wide before the widening to 5.
    const auto segmentAt = [&](int x) {
        TimelineSegment segment;
        segment.entryId = Uuid::random();
        segment.start = axis.start + std::chrono::seconds(x);
        segment.end = segment.start + std::chrono::seconds(2);
        return segment;
    };
    // Two 2-point blocks 6 points apart, drawn 5 wide: 98.5-103.5 and 106.5-111.5, middles
    // 101 and 109, each within reach 8 points either side of its middle.
    TimelineLane lane;
    lane.segments = {segmentAt(100), segmentAt(108)};
    const Uuid& earlier = lane.segments[0].entryId;
    const Uuid& later = lane.segments[1].entryId;
    struct Case {
        double x;
        std::optional<Uuid> hit;
    };
    // Outside both boxes the nearer middle wins: 104 is 3 from the earlier and 5 from the later,
    // and 105.5 is 4.5 and 3.5 away. At 105 both are 4 away and the earlier block is taken. The
    // reach includes its limit, so 93 and 117 hit while 92.5 and 117.5 do not.
    const std::vector<Case> cases = {
        {103, earlier}, {106.75, later},      {104, earlier},        {105.5, later}, {105, earlier},
        {93, earlier},  {92.5, std::nullopt}, {117.5, std::nullopt}, {117, later},
    };
    for (const Case& c : cases) EXPECT_EQ(axis.entry(c.x, lane, 4096), c.hit) << c.x;
    EXPECT_EQ(axis.entry(100, TimelineLane{}, 4096), std::nullopt);
}

TEST(ReportTimelineAxisTest, TickLabelsUsePlainSpaces) {
    ReportTimelineAxis axis = threeHours();
    // The label has a plain space, whichever space the formatter itself writes before "AM".
    EXPECT_EQ(axis.label(axis.start, "en_US"), "9 AM");
    EXPECT_EQ(axis.label(axis.start, "en_GB"), "09");
    // The hour is written in the axis's calendar: 09:00 UTC is 18:00 in Tokyo. The calendar is
    // read at each call, so changing it takes effect at once.
    axis.calendar = Calendar("Asia/Tokyo");
    EXPECT_EQ(axis.label(axis.start, "en_GB"), "18");
}

TEST(ReportTimelineAxisTest, EqualAxesHashAlike) {
    const ReportTimelineAxis a(axisReport(days("2024-03-05 00:00:00.000", 1)));
    ReportTimelineAxis b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<ReportTimelineAxis>{}(a), std::hash<ReportTimelineAxis>{}(b));
    // The instant marked as now takes part in both equality and the hash. Unequal values may share
    // a hash in general, so the last check shows that this member is mixed in.
    b.now = a.start;
    EXPECT_NE(a, b);
    EXPECT_NE(std::hash<ReportTimelineAxis>{}(a), std::hash<ReportTimelineAxis>{}(b));
}

}  // namespace
}  // namespace quib

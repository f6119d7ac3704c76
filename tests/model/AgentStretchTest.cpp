/*
 * Checks how agent stretches turn into compact JSON and back, how they are clipped to a time entry
 * or moved with it, and how plain date ranges are united, subtracted, intersected and measured.
 * The stretch tests go from text to list, then to the entry that holds the encoded column. The
 * range tests build their input with a helper in whole seconds. Both halves treat a range that
 * ends where it starts as empty, so such ranges vanish from the results.
 */
#include "model/AgentStretch.hpp"

#include <gtest/gtest.h>

#include "model/DateSpans.hpp"

namespace quib {
namespace {

Instant ms(std::int64_t milliseconds) {
    return Instant{Milliseconds{milliseconds}};
}
Instant sec(std::int64_t seconds) {
    return ms(seconds * 1000);
}

using Kind = AgentStretch::Kind;

TEST(AgentStretchTest, EncodesSortedCompactJsonAndNothingForAnEmptyList) {
    // An empty list has no text at all, not "[]", which is what lets an entry without stretches
    // keep its column unset.
    EXPECT_FALSE(AgentStretch::encode({}).has_value());
    const std::vector<AgentStretch> list{{Kind::unattended, ms(900), std::nullopt},
                                         {Kind::waiting, ms(100), ms(600)}};
    // The list is given out of order and comes out sorted by start, 100 before 900. Keys stand in
    // alphabetical order, and an open stretch leaves out "e" instead of writing null.
    EXPECT_EQ(AgentStretch::encode(list),
              std::optional<std::string>(R"([{"e":600,"k":"w","s":100},{"k":"u","s":900}])"));
    EXPECT_EQ(AgentStretch::encode({{Kind::waiting, ms(-2), ms(5)}}),
              std::optional<std::string>(R"([{"e":5,"k":"w","s":-2}])"));
}

TEST(AgentStretchTest, DecodingNeverFails) {
    // The last text holds one good object next to a bare 2. The element that is no object voids
    // the whole list, while a bad object is only skipped, as the next test shows.
    for (const char* text :
         {"", "null", "{}", "[1]", "not json", "[]", "[{\"k\":\"u\",\"s\":1},2]"}) {
        EXPECT_TRUE(AgentStretch::decode(std::string(text)).empty()) << text;
    }
    EXPECT_TRUE(AgentStretch::decode(std::nullopt).empty());
}

TEST(AgentStretchTest, DecodingSkipsObjectsThatMakeNoStretch) {
    // An unknown kind, a missing kind, a missing start and a start given as text each drop their
    // object. An end of null or "soon" only leaves the stretch open. An end at or before the start
    // (7000 to 7000, 9000 to 8000) drops it, and the extra key "x" is ignored.
    const std::string text = R"([{"k":"x","s":1},{"s":2},{"k":"u"},{"k":"u","s":"3"},)"
                             R"({"k":"w","s":5000,"e":null},{"k":"u","s":4000,"e":"soon"},)"
                             R"({"k":"u","s":7000,"e":7000},{"k":"u","s":9000,"e":8000},)"
                             R"({"k":"w","s":1000,"e":2000,"x":1}])";
    const std::vector<AgentStretch> decoded = AgentStretch::decode(text);
    // Sorted by start, although the text has them as 5000, 4000, 1000.
    const std::vector<AgentStretch> expected{{Kind::waiting, ms(1000), ms(2000)},
                                             {Kind::unattended, ms(4000), std::nullopt},
                                             {Kind::waiting, ms(5000), std::nullopt}};
    EXPECT_EQ(decoded, expected);
    EXPECT_EQ(AgentStretch::decode(AgentStretch::encode(expected)), expected);
}

TEST(AgentStretchTest, FittingClipsToTheEntry) {
    EXPECT_EQ(AgentStretch::fitted({{Kind::waiting, sec(10), sec(20)}}, sec(12), sec(15)),
              (std::vector<AgentStretch>{{Kind::waiting, sec(12), sec(15)}}));
    // An entry still running leaves an open stretch open and moves only its start, from 10 to 12.
    EXPECT_EQ(
        AgentStretch::fitted({{Kind::unattended, sec(10), std::nullopt}}, sec(12), std::nullopt),
        (std::vector<AgentStretch>{{Kind::unattended, sec(12), std::nullopt}}));
    // A finished entry closes an open stretch at its own end, 15.
    EXPECT_EQ(AgentStretch::fitted({{Kind::unattended, sec(10), std::nullopt}}, sec(12), sec(15)),
              (std::vector<AgentStretch>{{Kind::unattended, sec(12), sec(15)}}));
    // The stretch ends exactly where the entry starts, so clipping would leave 12 to 12, which is
    // empty and dropped.
    EXPECT_TRUE(
        AgentStretch::fitted({{Kind::waiting, sec(5), sec(12)}}, sec(12), std::nullopt).empty());
    EXPECT_TRUE(
        AgentStretch::fitted({{Kind::waiting, sec(20), std::nullopt}}, sec(12), sec(15)).empty());
}

TEST(AgentStretchTest, ShiftingMovesStartsAndPresentEnds) {
    // The shift is in seconds and may be a fraction: 10 s less 2.5 s is 7500 ms. An open end has
    // nothing to move and stays open.
    EXPECT_EQ(
        AgentStretch::shifted(
            {{Kind::waiting, sec(10), sec(20)}, {Kind::unattended, sec(30), std::nullopt}}, -2.5),
        (std::vector<AgentStretch>{{Kind::waiting, ms(7500), ms(17500)},
                                   {Kind::unattended, ms(27500), std::nullopt}}));
}

TEST(AgentStretchTest, FittingAnEntryWhoseStretchesFallOutsideClearsTheColumn) {
    TimeEntry entry;
    entry.startedAt = sec(100);
    entry.endedAt = sec(200);
    // Assigning does not clip. One stretch ends before the entry starts at 100 and the other
    // starts after it ends at 200, yet the column is set until the fitting call below.
    AgentStretch::assign(
        entry, {{Kind::waiting, sec(10), sec(20)}, {Kind::unattended, sec(250), std::nullopt}});
    ASSERT_TRUE(entry.stretches);
    AgentStretch::fitStretches(entry);
    EXPECT_FALSE(entry.stretches);
    AgentStretch::assign(entry, {});
    EXPECT_FALSE(entry.stretches);
    AgentStretch::fitStretches(entry);
    EXPECT_FALSE(entry.stretches);
}

std::vector<InstantRange> spans(std::initializer_list<std::pair<int, int>> pairs) {
    std::vector<InstantRange> list;
    for (auto [a, b] : pairs) list.push_back({sec(a), sec(b)});
    return list;
}

TEST(DateSpansTest, UnionMergesTouchingAndDropsEmptyRanges) {
    EXPECT_TRUE(DateSpans::unionOf({}).empty());
    EXPECT_TRUE(DateSpans::unionOf(spans({{1, 1}, {3, 3}})).empty());
    EXPECT_EQ(DateSpans::unionOf(spans({{3, 4}, {1, 2}, {2, 3}})), spans({{1, 4}}));
    // A range inside another must not pull the end back: the result ends at 5, not at 3.
    EXPECT_EQ(DateSpans::unionOf(spans({{1, 5}, {2, 3}})), spans({{1, 5}}));
    // The gap from 2 s to 2.5 s survives, so touching is judged to the millisecond and not by
    // whole seconds.
    EXPECT_EQ(DateSpans::unionOf({{sec(1), sec(2)}, {ms(2500), sec(3)}}),
              (std::vector<InstantRange>{{sec(1), sec(2)}, {ms(2500), sec(3)}}));
}

TEST(DateSpansTest, Subtraction) {
    struct Case {
        std::vector<InstantRange> removed;
        std::vector<InstantRange> base;
        std::vector<InstantRange> expected;
    };
    // Removing nothing still tidies the base: it is sorted and the empty 5 to 5 goes. Taking 2 to
    // 3 out of 1 to 5 leaves a piece on each side.
    const std::vector<Case> cases{
        {{}, spans({{3, 4}, {1, 2}, {5, 5}}), spans({{1, 2}, {3, 4}})},
        {spans({{1, 2}}), {}, {}},
        {spans({{2, 3}}), spans({{1, 5}}), spans({{1, 2}, {3, 5}})},
        {spans({{0, 2}, {4, 6}}), spans({{1, 5}}), spans({{2, 4}})},
        {spans({{1, 5}}), spans({{1, 5}}), {}},
        {spans({{5, 6}}), spans({{1, 5}}), spans({{1, 5}})},
        {spans({{2, 3}, {3, 4}}), spans({{1, 5}}), spans({{1, 2}, {4, 5}})},
    };
    // The ranges to remove come first and the base second; swapped arguments would still compile.
    for (const Case& c : cases) EXPECT_EQ(DateSpans::subtracting(c.removed, c.base), c.expected);
}

TEST(DateSpansTest, IntersectionAndSeconds) {
    EXPECT_EQ(DateSpans::intersection({sec(1), sec(3)}, {sec(2), sec(5)}),
              std::optional<InstantRange>(InstantRange{sec(2), sec(3)}));
    // The two ranges share only the point 2, which is no time at all, so there is no intersection.
    EXPECT_FALSE(DateSpans::intersection({sec(1), sec(2)}, {sec(2), sec(3)}));
    EXPECT_FALSE(DateSpans::intersection({sec(1), sec(1)}, {sec(0), sec(5)}));
    // Lengths are summed as they stand, so the overlap from 5 to 10 counts twice: 10 + 10 = 20,
    // not 15. Unite the ranges first to count it once.
    EXPECT_EQ(DateSpans::seconds(spans({{0, 10}, {5, 15}})), 20.0);
    EXPECT_EQ(DateSpans::seconds({}), 0.0);
}

}  // namespace
}  // namespace quib

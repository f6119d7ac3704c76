// The agent band's lanes, folds and strips, and the cards of its blocks and folds, over
// hand-made blocks.
#include "reports/AgentBandLayout.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "reports/AgentBand.hpp"
#include "reports/AgentBandStrip.hpp"
#include "reports/Report.hpp"
#include "reports/ReportTimelineAxis.hpp"
#include "reports/ReportValues.hpp"
#include "settings/LevelNames.hpp"

namespace quib::testing {
namespace {

// Minutes after 09:00 on a fixed day.
Instant minute(int m) {
    return at("2025-03-12 09:00:00.000") + std::chrono::minutes(m);
}

AgentBandBlock bandBlock(int from, int to) {
    AgentBandBlock block;
    block.entryId = Uuid::random();
    block.start = minute(from);
    block.end = minute(to);
    return block;
}

// `count` blocks that all overlap, the first starting first.
std::vector<AgentBandBlock> overlapping(int count) {
    std::vector<AgentBandBlock> blocks;
    // Each block starts a minute after the one before and ends at minute 60, so block i lands in
    // lane i: four blocks run 0 to 60, 1 to 60, 2 to 60 and 3 to 60. A count above 60 would add
    // blocks that end no later than they start.
    for (int i = 0; i < count; ++i) blocks.push_back(bandBlock(i, 60));
    return blocks;
}

TEST(AgentBandLayoutTest, NoBlocksGiveAnEmptyStripOfTheLeastHeight) {
    const AgentBandLayout layout = AgentBandLayout::build({}, true);
    EXPECT_TRUE(layout.places.empty());
    EXPECT_TRUE(layout.folds.empty());
    EXPECT_TRUE(layout.unfoldedEnds.empty());
    // The least height is 4 points above, 18 points of lane room and 4 below, even with nothing to
    // draw.
    EXPECT_EQ(layout.height, 26);
    EXPECT_FALSE(layout.isFolded());
    EXPECT_FALSE(layout.isUnfolded());
}

TEST(AgentBandLayoutTest, OverlappingBlocksShareTheLaneRoomOfOneStrip) {
    struct Case {
        int blocks;
        double laneHeight;
        std::vector<double> tops;
    };
    // Lanes split the 18 points with 1 point between neighbours. Two lanes get (18 - 1) / 2 = 8.5
    // each, so the second starts at 4 + 8.5 + 1 = 13.5; three get (18 - 2) / 3 = 16 / 3 each.
    const std::vector<Case> cases{
        {1, 18, {4}},
        {2, 8.5, {4, 13.5}},
        {3, 16.0 / 3, {4, 4 + (16.0 / 3 + 1), 4 + 2 * (16.0 / 3 + 1)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blocks);
        const AgentBandLayout layout = AgentBandLayout::build(overlapping(c.blocks), false);
        ASSERT_EQ(layout.places.size(), c.tops.size());
        for (std::size_t lane = 0; lane < c.tops.size(); ++lane) {
            EXPECT_EQ(layout.places[lane].lane, static_cast<std::int64_t>(lane));
            EXPECT_EQ(layout.places[lane].lanes, c.blocks);
            EXPECT_DOUBLE_EQ(layout.places[lane].top, c.tops[lane]);
            EXPECT_DOUBLE_EQ(layout.places[lane].height, c.laneHeight);
        }
        EXPECT_EQ(layout.height, 26);
        EXPECT_FALSE(layout.isFolded());
    }
}

TEST(AgentBandLayoutTest, ABlockStartingAtTheClusterEndBeginsANewCluster) {
    // The later block is given first, so sorting is tested too. The earlier one ends at 30, just
    // as the other starts: touching ends do not overlap, and each block gets a lane of the full 18
    // points.
    const std::vector<AgentBandBlock> blocks{bandBlock(30, 60), bandBlock(0, 30)};
    const AgentBandLayout layout = AgentBandLayout::build(blocks, false);
    ASSERT_EQ(layout.places.size(), 2u);
    EXPECT_EQ(layout.places[0].entryId, blocks[1].entryId) << "sorted by start";
    for (const AgentBandLayout::Place& place : layout.places) {
        EXPECT_EQ(place.lane, 0);
        EXPECT_EQ(place.lanes, 1);
        EXPECT_EQ(place.height, 18);
    }
}

TEST(AgentBandLayoutTest, AFourthLaneFoldsIntoARowWithACount) {
    const std::vector<AgentBandBlock> blocks = overlapping(4);
    const AgentBandLayout layout = AgentBandLayout::build(blocks, false);
    ASSERT_EQ(layout.places.size(), 3u);
    // Four rows share the room: (18 - 3) / 4 = 3.75 each, so the tops lie 4.75 apart. The first
    // three rows hold blocks and the fourth, at 4 + 3 * 4.75 = 18.25, holds the fold.
    const std::vector<double> tops{4, 8.75, 13.5};
    for (std::size_t lane = 0; lane < 3; ++lane) {
        EXPECT_EQ(layout.places[lane].lanes, 4);
        EXPECT_DOUBLE_EQ(layout.places[lane].height, 3.75);
        EXPECT_DOUBLE_EQ(layout.places[lane].top, tops[lane]);
    }
    ASSERT_EQ(layout.folds.size(), 1u);
    const AgentBandLayout::Fold& fold = layout.folds[0];
    EXPECT_DOUBLE_EQ(fold.top, 18.25);
    EXPECT_DOUBLE_EQ(fold.height, 3.75);
    EXPECT_EQ(fold.count(), 1);
    EXPECT_EQ(fold.text(), "+1");
    EXPECT_EQ(fold.start, minute(3));
    // A fold is known by its start, which is the start of its first hidden block, here blocks[3]
    // at minute 3.
    EXPECT_EQ(fold.id(), minute(3));
    // A hidden block has no place, so whoever looks one up must be ready for null.
    EXPECT_EQ(layout.place(blocks[3].entryId), nullptr);
    ASSERT_NE(layout.place(blocks[2].entryId), nullptr);
    EXPECT_EQ(layout.place(blocks[2].entryId)->lane, 2);
    EXPECT_EQ(layout.height, 26);
}

TEST(AgentBandLayoutTest, OnlyBlocksWhoseFirstFreeLaneIsTheFourthAreHidden) {
    // Lane 0 ends at 10 and is taken again at 11 and 16; the fold runs from the first
    // hidden start to the last hidden end, far apart in time.
    std::vector<AgentBandBlock> blocks{bandBlock(0, 10), bandBlock(1, 20),  bandBlock(2, 20),
                                       bandBlock(3, 20), bandBlock(11, 15), bandBlock(16, 30),
                                       bandBlock(17, 25)};
    const AgentBandLayout layout = AgentBandLayout::build(blocks, false);
    ASSERT_EQ(layout.folds.size(), 1u);
    // At minute 17 lanes 0, 1 and 2 are taken until 30, 20 and 20, so blocks[6] is hidden just as
    // blocks[3] was at minute 3. Both go into the one fold, because the blocks between them keep
    // the cluster unbroken.
    EXPECT_EQ(layout.folds[0].entryIds, (std::vector<Uuid>{blocks[3].entryId, blocks[6].entryId}));
    EXPECT_EQ(layout.folds[0].start, minute(3));
    EXPECT_EQ(layout.folds[0].end, minute(25));
    ASSERT_NE(layout.place(blocks[4].entryId), nullptr);
    EXPECT_EQ(layout.place(blocks[4].entryId)->lane, 0);
    EXPECT_EQ(layout.place(blocks[5].entryId)->lane, 0);
}

TEST(AgentBandLayoutTest, AnUnfoldedStripShowsEveryLaneAndGrows) {
    const AgentBandLayout four = AgentBandLayout::build(overlapping(4), true);
    ASSERT_EQ(four.places.size(), 4u);
    for (std::size_t lane = 0; lane < 4; ++lane) {
        EXPECT_EQ(four.places[lane].height, 6);
        // Unfolded lanes are 6 high with 1 between them instead of sharing 18 points. Four lanes
        // take 4 * 6 + 3 = 27, and with 4 above and below the strip is 35 high.
        EXPECT_EQ(four.places[lane].top, 4 + 7.0 * static_cast<double>(lane));
        EXPECT_EQ(four.places[lane].lanes, 4);
    }
    EXPECT_TRUE(four.folds.empty());
    EXPECT_EQ(four.unfoldedEnds, std::vector<Instant>{minute(60)});
    EXPECT_EQ(four.height, 35);

    // The tallest cluster decides; an uncrowded cluster stays as it is.
    std::vector<AgentBandBlock> blocks = overlapping(5);
    blocks.push_back(bandBlock(90, 100));
    const AgentBandLayout five = AgentBandLayout::build(blocks, true);
    // Five lanes take 5 * 6 + 4 = 34, plus 8 for the margins. The lone block at minute 90 is a
    // cluster of its own: it keeps the 18 point lane and adds no unfolded end.
    EXPECT_EQ(five.height, 42);
    EXPECT_EQ(five.places.back().height, 18);
    EXPECT_EQ(five.unfoldedEnds.size(), 1u);
}

AgentBand bandOfRows(std::vector<std::vector<AgentBandBlock>> rows) {
    AgentBand band;
    band.name = "Claude";
    for (auto& blocks : rows) {
        AgentBandRow row;
        row.id.projectId = Uuid::random();
        row.blocks = blocks;
        // The band's own list repeats the blocks of its rows, in row order and with the same ids,
        // since the bar is laid out from this list and each row's strip from the row.
        band.blocks.insert(band.blocks.end(), blocks.begin(), blocks.end());
        band.rows.push_back(std::move(row));
    }
    return band;
}

TEST(AgentBandLayoutTest, StripsStackBelowTheBarWithAGapAndOnlyWhenOpen) {
    const AgentBand band = bandOfRows({{bandBlock(0, 10)}, overlapping(4)});
    EXPECT_EQ(band.strips(false, {}).size(), 1u);

    const std::vector<AgentBandStrip> strips = band.strips(true, {band.rows[1].id});
    ASSERT_EQ(strips.size(), 3u);
    EXPECT_TRUE(strips[0].isBar());
    EXPECT_EQ(strips[0].id(), std::nullopt);
    EXPECT_EQ(strips[0].blocks.size(), 5u);
    // Two blocks start at minute 0 and three more soon after, so the bar needs five lanes and
    // folds. Unfolding the second row changes that row's strip alone.
    EXPECT_TRUE(strips[0].layout.isFolded()) << "the bar never unfolds";
    EXPECT_EQ(strips[1].id(), band.rows[0].id);
    EXPECT_EQ(strips[2].height(), 35);
    EXPECT_EQ(strips[0].top, 0);
    // Strips lie 6 points apart: the bar ends at 26, so the next starts at 32 and the one after at
    // 32 + 26 + 6 = 64. The total is 64 + 35 = 99, with no gap after the last.
    EXPECT_EQ(strips[1].top, 32);
    EXPECT_EQ(strips[2].top, 64);
    EXPECT_EQ(AgentBand::height(strips), 99);
    EXPECT_EQ(AgentBand::height({}), 0);

    EXPECT_EQ(band.strips(true, {})[2].height(), 26) << "folded unless its row is unfolded";

    struct Case {
        double y;
        int strip;  // -1: none
    };
    // A gap belongs to the strip above it: 30 lies between the bar's end at 26 and the next top at
    // 32 and gives the bar. Above the first strip there is none, while any y past the last top,
    // such as 500, gives the last strip.
    for (const Case c : {Case{30, 0}, Case{-1, -1}, Case{0, 0}, Case{32, 1}, Case{500, 2}}) {
        SCOPED_TRACE(c.y);
        const AgentBandStrip* found = AgentBand::strip(c.y, strips);
        if (c.strip < 0) {
            EXPECT_EQ(found, nullptr);
        } else {
            EXPECT_EQ(found, &strips[static_cast<std::size_t>(c.strip)]);
        }
    }
}

TEST(AgentBandLayoutTest, ABlockCardGivesItsTimesItsPlaceAndItsNotes) {
    AgentBand band;
    band.name = "Claude";
    AgentBandBlock block = bandBlock(0, 95);
    block.title = "Fix login";
    block.repositoryName = "quib";
    block.colorHex = "#FF9500";
    block.amounts = AgentAmounts{5000, 700, 0};
    const Calendar utc = Calendar::utc();
    AgentBandCard card = band.card(block, LevelNames::freelancer(), utc, "en_GB");
    EXPECT_EQ(card.title, "Fix login");
    EXPECT_EQ(card.subtitle, "Claude \u00B7 quib");
    EXPECT_EQ(card.rangeText, "09:00\u201310:35");
    EXPECT_EQ(card.durationText, "1h 35m");
    EXPECT_EQ(card.amounts, block.amounts);
    EXPECT_EQ(card.colorHex, "#FF9500");
    EXPECT_TRUE(card.notes.empty());

    // en_US writes a narrow no-break space before the day period; the card a plain one.
    block.isRunning = true;
    block.title.reset();
    block.copiedTo.push_back({Uuid::random(), block.entryId, Uuid::random(), "Website", "Acme"});
    LevelNames tasks;
    tasks.preset = LevelNames::Preset::custom;
    tasks.custom[LevelNames::Level::todo] = {"Task", "Tasks"};
    card = band.card(block, tasks, utc, "en_US");
    EXPECT_EQ(card.title, "No Task");
    // The end is still minute 95, but a running block shows now in its place.
    EXPECT_EQ(card.rangeText, "9:00 AM\u2013now");
    // The note turns the copy's last two values round, so Website and Acme read as Acme / Website.
    // Notes about copies come before the running note.
    EXPECT_EQ(card.notes, (std::vector<std::string>{"Copied to Acme / Website",
                                                    std::string(AgentBandCard::runningNote)}));
}

TEST(AgentBandLayoutTest, FoldCardsCountTheirSessionsAndFoldAgainIsOneFixedCard) {
    AgentBandLayout::Fold fold;
    fold.entryIds = {Uuid::random(), Uuid::random(), Uuid::random(), Uuid::random()};
    const AgentBandCard inBar = AgentBand::card(fold, true);
    EXPECT_EQ(inBar.title, "4 more at the same time");
    EXPECT_EQ(inBar.notes, std::vector<std::string>{"Open the band to see each one."});
    // A fold's card leaves these five optional fields unset, so code that shows a card has to
    // allow for their absence.
    EXPECT_FALSE(inBar.subtitle || inBar.rangeText || inBar.durationText || inBar.amounts ||
                 inBar.colorHex);
    EXPECT_EQ(AgentBand::card(fold, false).notes,
              std::vector<std::string>{"Click to give each session its own lane."});

    const AgentBandCard& again = AgentBand::foldAgainCard();
    EXPECT_EQ(again.title, "Show three lanes");
    EXPECT_EQ(again.notes, std::vector<std::string>{"The rest fold back into one lane."});
    // The same object comes back on each call, so a reference to it may be compared by address.
    EXPECT_EQ(&again, &AgentBand::foldAgainCard());
}

TEST(AgentBandLayoutTest, TheAgentNoteSaysWhereAgentTimeWentOrCameFrom) {
    const Report report;
    ReportEntry own = reportEntry(Uuid::random(), minute(0), minute(10));
    EXPECT_EQ(agentNote(report, own), std::nullopt);

    ReportEntry agent = own;
    agent.isAgentTime = true;
    EXPECT_EQ(agentNote(report, agent), std::nullopt) << "no copies yet";
    agent.copiedTo.push_back({Uuid::random(), agent.id, Uuid::random(), "Website", "Acme"});
    EXPECT_EQ(agentNote(report, agent), "Copied to Acme / Website");

    ReportEntry copy = own;
    copy.copiedFromId = agent.id;
    copy.agentName = "Claude Code";
    // The report is default-built and holds no entry to look up, so the name in the note comes
    // from the copy's own agentName.
    EXPECT_EQ(agentNote(report, copy), "From Claude Code");
}

// 1,024 minutes from 09:00 drawn 1,024 points wide: a point a minute, exactly.
ReportTimelineAxis minuteAxis() {
    ReportTimelineAxis axis;
    axis.start = minute(0);
    axis.end = minute(1024);
    return axis;
}

AgentBandStrip stripOf(std::vector<AgentBandBlock> blocks, bool unfolded) {
    AgentBandStrip strip;
    // The layout must be built before the blocks are moved into the strip; after the move there
    // would be nothing to lay out.
    strip.layout = AgentBandLayout::build(blocks, unfolded);
    strip.blocks = std::move(blocks);
    return strip;
}

TEST(AgentBandLayoutTest, TheBadgeOfAFoldWinsOverABlockAndItsRowOnlyWhereNoBlockIsInReach) {
    const AgentBandStrip strip = stripOf(overlapping(4), false);
    const ReportTimelineAxis axis = minuteAxis();
    ASSERT_EQ(strip.layout.folds.size(), 1u);
    const AgentBandHit fold = AgentBandHit::fold(strip.layout.folds[0]);
    struct Case {
        const char* name;
        double x, y;
        AgentBandHit hit;
    };
    // The fold ends at x 60 and its badge covers the 22 points before that, from 38, over the full
    // lane room. Away from the badge a block comes first: lane 2 spans 13.5 to 17.25 and reaches
    // half a point further, so y 17.75 still gives its block, while y 20 gives the fold.
    const std::vector<Case> cases{
        {"badge over lane 1's block", 50, 11, fold},
        {"badge's left edge", 38, 22, fold},
        {"left of the badge in lane 1", 37.9, 11, AgentBandHit::block(strip.blocks[1].entryId)},
        {"fold row away from every block", 10, 20, fold},
        {"fold row's top edge, within lane 2's half point", 10, 17.75,
         AgentBandHit::block(strip.blocks[2].entryId)},
        {"past the fold's end", 70, 20, AgentBandHit::nothing()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(strip.hit(c.x, c.y, axis, 1024), c.hit);
    }
}

TEST(AgentBandLayoutTest, NarrowBlocksReachEightPointsAndTheBlockUnderThePointerWins) {
    const ReportTimelineAxis axis = minuteAxis();
    const AgentBandStrip alone = stripOf({bandBlock(200, 204)}, false);
    const Uuid narrow = alone.blocks[0].entryId;
    // The block is 4 points wide with its middle at 202, and can be hit up to 8 points either side
    // of that: from 194 to 210, both included.
    EXPECT_EQ(alone.hit(210, 10, axis, 1024), AgentBandHit::block(narrow));
    EXPECT_EQ(alone.hit(194, 10, axis, 1024), AgentBandHit::block(narrow));
    EXPECT_EQ(alone.hit(210.5, 10, axis, 1024), AgentBandHit::nothing());
    EXPECT_EQ(alone.hit(202, 23, axis, 1024), AgentBandHit::nothing()) << "below the lane";

    // Two lanes meet at y 13 within half a point: both blocks are candidates there.
    const AgentBandStrip pair = stripOf({bandBlock(300, 400), bandBlock(360, 362)}, false);
    // Lane 0 spans 4 to 12.5 and lane 1 spans 13.5 to 22, so y 13 is half a point from both. At x
    // 365 only the wide block is under the pointer, although the small one's middle at 361 is
    // nearer than 350. At x 362 both are under it, and the nearer middle decides for the small
    // one.
    const Uuid wide = pair.blocks[0].entryId;
    const Uuid small = pair.blocks[1].entryId;
    EXPECT_EQ(pair.hit(365, 13, axis, 1024), AgentBandHit::block(wide))
        << "under the pointer beats a nearer middle";
    EXPECT_EQ(pair.hit(362, 13, axis, 1024), AgentBandHit::block(small));
    EXPECT_EQ(pair.hit(362, 20, axis, 1024), AgentBandHit::block(small)) << "lane 1 alone";
    EXPECT_EQ(pair.hit(362, 8, axis, 1024), AgentBandHit::block(wide)) << "lane 0 alone";

    // The strip's blocks in another order than its places find the same blocks.
    AgentBandStrip reversed = pair;
    // Only the blocks change order; the layout's places stay as they were. Places and blocks must
    // therefore be matched by entry id, not by index.
    std::reverse(reversed.blocks.begin(), reversed.blocks.end());
    for (const double x : {365.0, 362.0}) {
        SCOPED_TRACE(x);
        EXPECT_EQ(reversed.hit(x, 13, axis, 1024), pair.hit(x, 13, axis, 1024));
    }
}

TEST(AgentBandLayoutTest, TheFoldAgainButtonComesFirstAndSitsAtFourOnAnAxisOfNoLength) {
    ReportTimelineAxis flat;
    flat.start = flat.end = minute(0);
    const AgentBandStrip strip = stripOf(overlapping(4), true);
    ASSERT_TRUE(strip.layout.isUnfolded());
    struct Case {
        double x, y;
        AgentBandHit hit;
    };
    // The button covers 4 to 16 in both directions, edges included, and wins over the lanes
    // beneath it. Just left of it, at 3.9, the first block is hit through its widened reach, since
    // on this axis the blocks have no width of their own.
    for (const Case& c :
         {Case{4, 4, AgentBandHit::unfolded()}, Case{16, 16, AgentBandHit::unfolded()},
          Case{10, 10, AgentBandHit::unfolded()},
          Case{3.9, 8, AgentBandHit::block(strip.blocks[0].entryId)},
          Case{16.1, 10, AgentBandHit::nothing()}}) {
        SCOPED_TRACE(::testing::Message() << c.x << ", " << c.y);
        EXPECT_EQ(strip.hit(c.x, c.y, flat, 300), c.hit);
    }

    // On a real axis the button follows the cluster's end.
    const ReportTimelineAxis axis = minuteAxis();
    // The cluster ends at minute 60, which is x 60 on this axis. The button starts 4 points after
    // it and is 12 wide, so it covers 64 to 76 and x 76.5 misses it.
    EXPECT_EQ(strip.hit(64, 4, axis, 1024), AgentBandHit::unfolded());
    EXPECT_EQ(strip.hit(76.5, 4, axis, 1024), AgentBandHit::nothing());
}

}  // namespace
}  // namespace quib::testing

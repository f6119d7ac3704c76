// The cards of live copies and of plain timeline blocks.
#include "reports/LiveCopyCard.hpp"

#include <gtest/gtest.h>

#include "reports/LiveCopy.hpp"
#include "reports/Report.hpp"
#include "reports/ReportCard.hpp"
#include "reports/ReportValues.hpp"
#include "settings/LevelNames.hpp"

namespace quib::testing {
namespace {

// The name fields are fixed, so the checks below can spell out whole sentences; the ids are new on
// each call.
LiveCopy liveCopy(const char* start, const char* end) {
    LiveCopy copy;
    copy.entryId = Uuid::random();
    copy.projectId = Uuid::random();
    copy.projectName = "Website";
    copy.companyId = Uuid::random();
    copy.companyName = "Acme";
    copy.agentName = "Claude";
    copy.repositoryName = "quib";
    copy.start = at(start);
    copy.end = at(end);
    return copy;
}

// The range ends in the word now whatever `end` holds, because a live copy runs by definition.
// Only the start is formatted, by the given calendar and locale.
TEST(LiveCopyCardTest, TheCardNamesThePlaceTheAgentAndEndsInNow) {
    const LiveCopy copy = liveCopy("2025-03-12 09:05:00.000", "2025-03-12 10:00:00.000");
    const LiveCopyCard card = copy.card(Calendar::utc(), "en_US");
    EXPECT_EQ(LiveCopyCard::title, "Live copy");
    EXPECT_EQ(card.place, "Acme / Website");
    EXPECT_EQ(card.rangeText, "9:05 AM\u2013now") << "a plain space before the day period";
    EXPECT_EQ(card.sourceText, "from Claude");
    EXPECT_EQ(card.note,
              "Claude is working in quib, which is linked to Acme / Website. The copy is made when "
              "the agent stops. Until then this counts in nothing and cannot be moved.");
    // The spoken text is the place, the range and the source, without the long note.
    EXPECT_EQ(card.spokenText(), "Acme / Website, 9:05 AM\u2013now, from Claude");

    // A copy clipped at the end of a past day still runs.
    const LiveCopy clipped = liveCopy("2025-03-11 23:00:00.000", "2025-03-12 00:00:00.000");
    EXPECT_EQ(clipped.card(Calendar::utc(), "en_GB").rangeText, "23:00\u2013now");

    // The same card in the shape that agent bands use. The source takes the place of the length,
    // and there are no amounts, since a live copy counts in nothing yet.
    const AgentBandCard band = card.bandCard();
    EXPECT_EQ(band.title, "Live copy");
    EXPECT_EQ(band.subtitle, card.place);
    EXPECT_EQ(band.rangeText, card.rangeText);
    EXPECT_EQ(band.durationText, card.sourceText);
    EXPECT_EQ(band.amounts, std::nullopt);
    EXPECT_EQ(band.colorHex, std::nullopt);
    EXPECT_EQ(band.notes, std::vector<std::string>{card.note});
}

// The title is looked up in three steps: the block's own to-do, then the lane's, then the text for
// none. Each part of the test removes one more of them.
TEST(LiveCopyCardTest, ABlockCardNamesItsToDoPlaceTimesAndLength) {
    Report report;
    report.calendar = Calendar::utc();
    TimelineLane lane;
    lane.companyId = Uuid::random();
    lane.companyName = "Acme";
    lane.projectName = "Website";
    TimelineSegment segment;
    segment.start = at("2025-03-12 09:00:00.000");
    segment.end = at("2025-03-12 10:35:00.000");
    segment.planItemTitle = "Design";

    // The namespace is needed: the variable `card` is already in scope in its own initialiser and
    // hides the function.
    AgentBandCard card = quib::card(report, segment, lane, LevelNames::freelancer(), "en_GB");
    EXPECT_EQ(card.title, "Design");
    EXPECT_EQ(card.subtitle, "Acme \u00B7 Website");
    EXPECT_EQ(card.rangeText, "09:00\u201310:35");
    EXPECT_EQ(card.durationText, "1h 35m");
    EXPECT_EQ(card.amounts, std::nullopt);
    EXPECT_EQ(card.colorHex, std::nullopt);
    EXPECT_TRUE(card.notes.empty());

    // One company shown: the project alone; the lane's to-do, then the no-to-do text.
    report.companyIds = std::set<Uuid>{lane.companyId};
    segment.planItemTitle.reset();
    lane.planItemTitle = "Copy";
    // Only the range text changes to now. The segment's end stays at 10:35, so the length is still
    // counted from 09:00 to there.
    segment.isRunning = true;
    card = quib::card(report, segment, lane, LevelNames::freelancer(), "en_GB");
    EXPECT_EQ(card.title, "Copy");
    EXPECT_EQ(card.subtitle, "Website");
    EXPECT_EQ(card.rangeText, "09:00\u2013now");
    EXPECT_EQ(card.durationText, "1h 35m") << "a running block's length still runs to its end";

    lane.planItemTitle.reset();
    // Still a filter of one company, which shows that the lane's company is compared and the size
    // of the set alone does not decide.
    report.companyIds = std::set<Uuid>{Uuid::random()};
    card = quib::card(report, segment, lane, LevelNames::freelancer(), "en_GB");
    EXPECT_EQ(card.title, "No To-do");
    EXPECT_EQ(card.subtitle, "Acme \u00B7 Website") << "another company is the sole one";
}

}  // namespace
}  // namespace quib::testing

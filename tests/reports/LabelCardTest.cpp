/*
 * Checks the hover cards of timeline labels from start to finish. `CutLabel` decides whether a
 * label is cut off and whether a card should be asked for, and `LabelHover::update` keeps the
 * single card on show and who owns it. `labelCard` then makes the text for lanes, entries, agent
 * bands and band rows. The report passed in matters, because its company filter decides whether a
 * company's name is shown.
 */
#include "reports/LabelCard.hpp"

#include <gtest/gtest.h>

#include "ReportValues.hpp"
#include "model/EntrySheetCopy.hpp"
#include "reports/AgentBand.hpp"
#include "reports/CutLabel.hpp"
#include "reports/ExistingAgentCopy.hpp"
#include "reports/LabelHover.hpp"
#include "reports/Report.hpp"
#include "reports/ReportWording.hpp"
#include "reports/TimelineLane.hpp"

namespace quib {
namespace {

using testing::at;

// An overflow of exactly 0.5 still counts as fitting and 0.6 does not, so small differences in
// measured width raise no card.
TEST(CutLabelTest, HalfAPointOfOverflowIsNoCut) {
    EXPECT_FALSE(CutLabel::isCut(100.5, 100));
    EXPECT_TRUE(CutLabel::isCut(100.6, 100));
    EXPECT_FALSE(CutLabel::isCut(80, 100));
}

TEST(CutLabelTest, ACardIsAskedForOnlyOverACutLabel) {
    struct Case {
        bool hovered;
        bool shown;
        double whole;
        // True asks for the card, false takes it down, and null means there is nothing to report.
        std::optional<bool> report;
    };
    // The width is 100 throughout. In the fourth case the label fits again at 80 while its card is
    // up, so the card must go although the pointer is still there. In the last two no card is up
    // and none is needed.
    for (const Case& c : std::vector<Case>{{true, false, 120, true},
                                           {true, true, 120, true},
                                           {false, true, 120, false},
                                           {true, true, 80, false},
                                           {false, false, 120, std::nullopt},
                                           {true, false, 80, std::nullopt}})
        EXPECT_EQ(CutLabel::report(c.hovered, c.shown, c.whole, 100), c.report)
            << c.hovered << c.shown << c.whole;
}

TEST(LabelHoverTest, OnlyTheLabelOnShowTakesItsCardDown) {
    const Uuid entry = Uuid::random();
    // An id may be an entry's or a lane's, so labels of both kinds share one slot.
    const LabelHover::ID lane = TimelineLaneID{Uuid::random(), 0, std::nullopt, std::nullopt};
    const LabelHover entryCard{entry, {"Design", {}}, {10, 20, 30, 40}};
    const LabelHover laneCard{lane, {"Acme · Site", {}}, {0, 0, 80, 16}};

    std::optional<LabelHover> shown = entryCard;
    LabelHover::update(shown, lane, laneCard);
    EXPECT_EQ(shown, laneCard) << "a new card replaces another label's";
    // The entry's label reports late that it has no card. Clearing without comparing ids would
    // remove the lane's card, which has since replaced it.
    LabelHover::update(shown, entry, std::nullopt);
    EXPECT_EQ(shown, laneCard) << "a label that lost the card leaves the other's alone";
    LabelHover::update(shown, lane, std::nullopt);
    EXPECT_EQ(shown, std::nullopt);
    // A second removal finds nothing on show and changes nothing.
    LabelHover::update(shown, lane, std::nullopt);
    EXPECT_EQ(shown, std::nullopt);
}

TimelineLane cardLane(const Uuid& companyId, std::optional<std::string> todo) {
    TimelineLane lane;
    lane.companyId = companyId;
    lane.companyName = "Acme";
    lane.projectName = "Website";
    lane.planItemTitle = std::move(todo);
    return lane;
}

TEST(LabelCardTest, RowNamesLeaveOutTheCompanyOfAOneCompanyReport) {
    const Uuid acme = Uuid::random();
    // Without a filter the report may hold several companies, so their names are shown.
    Report several;
    Report acmeAlone;
    acmeAlone.companyIds = std::set<Uuid>{acme};
    EXPECT_EQ(rowName(several, cardLane(acme, "Design")), "Design \u00B7 Acme \u00B7 Website");
    EXPECT_EQ(rowName(acmeAlone, cardLane(acme, "Design")), "Design \u00B7 Website");
    EXPECT_EQ(rowName(several, cardLane(acme, std::nullopt)), "Acme \u00B7 Website");
    // The filter names one company, but not this lane's, so the name stays.
    EXPECT_EQ(rowName(acmeAlone, cardLane(Uuid::random(), std::nullopt)), "Acme \u00B7 Website");
    EXPECT_EQ(labelCard(several, cardLane(acme, "Design")),
              (LabelCard{"Design \u00B7 Acme \u00B7 Website", {}}));
}

TEST(LabelCardTest, AnEntrysCardShowsWhatIsKnownOfIt) {
    const Report report;
    const Calendar london("Europe/London");
    const LevelNames names = LevelNames::freelancer();
    ReportEntry plain = testing::reportEntry(Uuid::random(), at("2024-03-05 09:00:00.000"),
                                             at("2024-03-05 10:00:00.000"));
    // The same zone as the calendar's, so there is no separate recorded time to show and the card
    // has no lines.
    plain.startZone = "Europe/London";
    EXPECT_EQ(labelCard(report, plain, names, london, "en_GB"), (LabelCard{"No To-do", {}}));

    ReportEntry copied = plain;
    copied.planItemTitle = "Design";
    copied.copiedFromId = Uuid::random();
    copied.agentName = "Coder";
    copied.note = "Reviewed the layout";
    copied.startZone = "Europe/Berlin";
    // The expected line is taken from the same function and not spelled out, so the check covers
    // its place on the card and not its wording.
    const std::optional<std::string> recorded =
        EntrySheetCopy::recordedTime(copied.startedAt, london, copied.startZone, "en_GB");
    ASSERT_TRUE(recorded);
    // The lines keep a fixed order: the agent, then the note, then the time as recorded in the
    // other zone.
    EXPECT_EQ(labelCard(report, copied, names, london, "en_GB"),
              (LabelCard{"Design", {"From Coder", "Reviewed the layout", *recorded}}));

    ReportEntry agent = plain;
    agent.isAgentTime = true;
    // An empty note adds no line, just like a missing one; the only line left tells where the time
    // was copied to.
    agent.note = "";
    agent.copiedTo = {ExistingAgentCopy{Uuid::random(), agent.id, Uuid::random(), "Site", "Acme"}};
    EXPECT_EQ(labelCard(report, agent, names, london, "en_GB").lines,
              std::vector<std::string>{*ReportWording::copiedToText(agent.copiedTo)});
    agent.copiedTo.clear();
    EXPECT_TRUE(labelCard(report, agent, names, london, "en_GB").lines.empty());
}

TEST(LabelCardTest, AgentBandsAndRowsAreNamedWithTheirTime) {
    AgentBand band;
    band.name = "Coder";
    const Instant nine = at("2024-03-05 09:00:00.000");
    AgentBandBlock first;
    first.start = nine;
    first.end = nine + std::chrono::minutes(60);
    AgentBandBlock second;
    // Starts half an hour after the first block ends. The title's 1h 35m is 60 and 35 minutes,
    // without the gap between them.
    second.start = nine + std::chrono::minutes(90);
    second.end = second.start + std::chrono::minutes(35);
    band.blocks = {first, second};
    band.isCounted = false;
    EXPECT_EQ(labelCard(band), (LabelCard{"Coder 1h 35m", {"not in tracked"}}));
    band.blocks = {second};
    band.blocks[0].end = second.start + std::chrono::minutes(40);
    // A band that counts has no line under its title; only an uncounted one says that it is not in
    // the tracked time.
    band.isCounted = true;
    EXPECT_EQ(labelCard(band), (LabelCard{"Coder 40m", {}}));

    // Without a to-do title the row is named by its repository alone; with one, the title comes
    // first.
    AgentBandRow row;
    row.repositoryName = "quib";
    EXPECT_EQ(labelCard(row), (LabelCard{"quib", {}}));
    row.title = "Fix the build";
    EXPECT_EQ(labelCard(row), (LabelCard{"Fix the build \u00B7 quib", {}}));
}

}  // namespace
}  // namespace quib

/*
 * Takes ExportOptions through a series of edits and checks the state it derives: the matching
 * preset, the chosen areas, and whether and why an export is blocked. Setters and toggles may turn
 * the preset custom, so the order of calls within a test matters. noteBuilt stores facts about a
 * built report together with the options it was built for, and later answers use them only while
 * the options still fit. ExportFailure ties a message to its options in a similar way.
 */
#include <gtest/gtest.h>

#include "ExportFixture.hpp"
#include "export/ExportFailure.hpp"
#include "export/ExportOptions.hpp"

namespace quib {
namespace {

using namespace exporttest;

const Company kNorth = company("North");
const Company kSouth = company("South");
const Company kBot = company("Claude", true);

TEST(ExportOptions, ClientReportMatchesAtCreationForOneOwnCompany) {
    // No preset is applied here. The company id limits the options to North, and those starting
    // values already match the client report.
    ExportOptions one(context({area(kNorth), area(kSouth)}, true, kNorth.id), ExportFormat::pdf);
    EXPECT_EQ(one.preset(), ExportPreset::clientReport);
    EXPECT_EQ(one.colorBy(), ExportColorBy::project);

    ExportOptions all(context({area(kNorth), area(kSouth)}), ExportFormat::pdf);
    EXPECT_EQ(all.preset(), ExportPreset::custom);
    EXPECT_EQ(all.colorBy(), std::nullopt);
}

TEST(ExportOptions, ApplyStoresThePresetsValuesWithBillingOnAndOff) {
    for (bool billing : {true, false}) {
        ExportOptions options(context({area(kNorth), area(kSouth)}, billing), ExportFormat::pdf);
        options.apply(ExportPreset::clientReport);
        EXPECT_EQ(options.preset(), ExportPreset::clientReport);
        // A client report covers one company. None was chosen and the fixture names no area with
        // most time, so the first area, North, is taken.
        EXPECT_EQ(options.areaIds(), ExportOptions::AreaSet{kNorth.id});
        // With billing off the preset's money stays false, and the options still count as matching
        // it.
        EXPECT_EQ(options.money(), billing);
        EXPECT_TRUE(options.timeEntries());

        options.apply(ExportPreset::whereMyTimeGoes);
        EXPECT_EQ(options.preset(), ExportPreset::whereMyTimeGoes);
        EXPECT_EQ(options.areaIds(), std::nullopt);
        EXPECT_FALSE(options.money());
        EXPECT_FALSE(options.timeEntries());
        EXPECT_EQ(options.colorBy(), ExportColorBy::company);

        // Custom has no values of its own, so applying it must leave everything as it was,
        // including the preset's name.
        const ExportOptions before = options;
        options.apply(ExportPreset::custom);
        EXPECT_EQ(options, before);
    }
}

TEST(ExportOptions, ApplyingWhileTitlesAreHiddenStoresToDosBehindTheGuard) {
    ExportOptions options(context({area(kNorth)}), ExportFormat::pdf);
    options.hideTodoTitles = true;
    options.apply(ExportPreset::whereMyTimeGoes);
    EXPECT_FALSE(options.todos());
    options.hideTodoTitles = false;
    EXPECT_TRUE(options.todos());
}

TEST(ExportOptions, OnlyARealChangeOfColourTurnsThePresetCustom) {
    ExportOptions options(context({area(kNorth)}), ExportFormat::pdf);
    options.apply(ExportPreset::personalFocus);
    // Personal focus already colours by project, so this write changes nothing and the name stays.
    options.setColorBy(ExportColorBy::project);
    EXPECT_EQ(options.preset(), ExportPreset::personalFocus);
    options.setColorBy(ExportColorBy::company);
    EXPECT_EQ(options.preset(), ExportPreset::custom);
    // Going back to the preset's own colour does not bring its name back; once custom, the options
    // stay so until a preset is applied.
    options.setColorBy(ExportColorBy::project);
    EXPECT_EQ(options.preset(), ExportPreset::custom);
}

TEST(ExportOptions, MoneyWritesAreIgnoredWhileBillingIsOff) {
    ExportOptions options(context({area(kNorth)}, false), ExportFormat::pdf);
    options.apply(ExportPreset::whereMyTimeGoes);
    // The write is dropped before it can touch the preset, so both the value and the name are
    // unchanged.
    options.setMoney(true);
    EXPECT_FALSE(options.money());
    EXPECT_EQ(options.preset(), ExportPreset::whereMyTimeGoes);
}

TEST(ExportOptions, ToggleAreaWalksBetweenAllAndAChosenSet) {
    ExportOptions options(context({area(kNorth), area(kSouth), area(kBot)}), ExportFormat::pdf);
    options.apply(ExportPreset::whereMyTimeGoes);
    EXPECT_FALSE(options.agentTime);

    // An agent is not part of "all companies". While all are chosen, its toggle switches agentTime
    // and leaves the area set at nullopt, which also keeps the preset.
    options.toggleArea(kBot.id);
    EXPECT_TRUE(options.agentTime);
    EXPECT_EQ(options.areaIds(), std::nullopt);
    EXPECT_EQ(options.preset(), ExportPreset::whereMyTimeGoes);
    EXPECT_EQ(options.areasLabel(), "All Companies + Claude");

    // Taking South out of "all plus Claude" needs an explicit set, so the remaining areas, North
    // and the agent, are written out.
    options.toggleArea(kSouth.id);
    EXPECT_EQ(options.areaIds(), (ExportOptions::AreaSet{kNorth.id, kBot.id}));
    EXPECT_EQ(options.preset(), ExportPreset::custom);
    EXPECT_EQ(options.areasLabel(), "2 Companies");

    // Adding South completes the set, which folds back into nullopt, with the agent remembered in
    // agentTime.
    options.toggleArea(kSouth.id);
    EXPECT_EQ(options.areaIds(), std::nullopt);
    EXPECT_TRUE(options.agentTime);
}

TEST(ExportOptions, ToggleTheOnlyCompanyOffAndOnAgain) {
    ExportOptions options(context({area(kNorth)}), ExportFormat::pdf);
    options.toggleArea(kNorth.id);
    // An empty set means no company and blocks the export, whereas nullopt means all of them. The
    // two must not be mixed up.
    EXPECT_EQ(options.areaIds(), ExportOptions::AreaSet{});
    EXPECT_FALSE(options.canExport());
    EXPECT_EQ(options.exportBlockedReason("en_GB"), "No Companies chosen");
    options.toggleArea(kNorth.id);
    EXPECT_EQ(options.areaIds(), std::nullopt);
}

TEST(ExportOptions, HoldsOneAreaFromTheNoteTheContextAndTheSet) {
    ExportOptions all(context({area(kNorth), area(kSouth)}), ExportFormat::pdf);
    EXPECT_FALSE(all.holdsOneArea());
    // In the note, the first value says whether the report held one area, the second whether it
    // was empty, and the third how many short entries were skipped.
    all.noteBuilt({true, false, 0, 0}, all);
    EXPECT_TRUE(all.holdsOneArea());
    all.period = ReportPeriod::thisMonth();
    EXPECT_FALSE(all.holdsOneArea());  // the note is for another period

    ExportContext oneCompany = context({area(kNorth), area(kSouth)}, true, kNorth.id);
    // The flag now contradicts the company id, which shows which of them is asked. For the
    // context's own period the flag wins; for another period the chosen set decides.
    oneCompany.holdsOneArea = false;
    ExportOptions limited(oneCompany, ExportFormat::pdf);
    EXPECT_FALSE(limited.holdsOneArea());  // the context says so for its own report
    limited.period = ReportPeriod::thisMonth();
    EXPECT_TRUE(limited.holdsOneArea());
    limited.setAreaIds(ExportOptions::AreaSet{kNorth.id, kSouth.id});
    EXPECT_FALSE(limited.holdsOneArea());
    limited.setAreaIds(std::nullopt);
    EXPECT_FALSE(limited.holdsOneArea());

    ExportOptions csv(context({area(kNorth), area(kSouth)}), ExportFormat::csv);
    csv.noteBuilt({true, false, 0, 0}, csv);
    EXPECT_FALSE(csv.holdsOneArea());  // never from the note for CSV
}

TEST(ExportOptions, BlockedReasonsNameTheAreasAndThePeriod) {
    ExportOptions options(context({area(kNorth)}), ExportFormat::pdf);
    EXPECT_EQ(options.exportBlockedReason("en_GB"), std::nullopt);
    options.period = ReportPeriod::custom(*DayKey::parse("2024-05-04"), *DayKey::parse("2024-05-10"));
    const std::string period = options.periodText("en_GB");
    // Both days lie in May, so the dash joins them without spaces around it.
    EXPECT_EQ(period.find(" \u2013 "), std::string::npos);
    EXPECT_NE(period.find("\u2013"), std::string::npos) << period;

    // Skipped entries choose the sentence: none gives "Nothing tracked", one gives "the one
    // entry", and three give "all 3 entries".
    options.noteBuilt({false, true, 0, 0}, options);
    EXPECT_EQ(options.exportBlockedReason("en_GB"), "Nothing tracked for All Companies in " + period);
    options.noteBuilt({false, true, 1, 0}, options);
    EXPECT_EQ(options.exportBlockedReason("en_GB"),
              "Nothing over a minute tracked for All Companies in " + period +
                  ": the one entry is under a minute");
    EXPECT_EQ(options.blockedBySkippedEntries(), 1);
    options.noteBuilt({false, true, 3, 0}, options);
    EXPECT_EQ(options.exportBlockedReason("en_GB"),
              "Nothing over a minute tracked for All Companies in " + period +
                  ": all 3 entries are under a minute");
}

TEST(ExportOptions, TheNoteSurvivesAColourChangeAndIsLostOnAPeriodChange) {
    ExportOptions options(context({area(kNorth)}), ExportFormat::pdf);
    options.noteBuilt({false, true, 0, 0}, options);
    // Colour, names and a change from PDF to HTML leave the report's emptiness as it was, so the
    // note still applies. Another period means other entries, and the note is lost.
    options.setColorBy(ExportColorBy::project);
    options.replaceNames = true;
    options.format = ExportFormat::html;
    EXPECT_TRUE(options.isReportEmpty());
    options.period = ReportPeriod::lastMonth();
    EXPECT_FALSE(options.isReportEmpty());
    EXPECT_EQ(options.builtReport(), std::nullopt);
    // Without a note it is unknown whether the report is empty, and that does not block an export.
    EXPECT_TRUE(options.canExport());
}

TEST(ExportFailure, GivesTheMessageOnlyForTheSameOptions) {
    ExportOptions options(context({area(kNorth)}), ExportFormat::pdf);
    ExportFailure failure;
    EXPECT_EQ(failure.message(options), std::nullopt);
    failure.record("Disk full", options);
    ExportOptions built = options;
    // The note is not part of the comparison, so building a report for the same options keeps the
    // message.
    built.noteBuilt({false, false, 0, 0}, built);
    EXPECT_EQ(failure.message(built), "Disk full");
    ExportOptions other = options;
    other.format = ExportFormat::html;
    EXPECT_EQ(failure.message(other), std::nullopt);
    ExportContext later = context({area(kNorth)});
    // Only the context's now differs, by one day, and that is enough for the message to be
    // withheld.
    later.now = at(2024, 6, 11);
    EXPECT_EQ(failure.message(ExportOptions(later, ExportFormat::pdf)), std::nullopt);
    failure.clear();
    EXPECT_EQ(failure.message(options), std::nullopt);
}

}  // namespace
}  // namespace quib

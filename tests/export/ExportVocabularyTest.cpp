/*
 * Pins the fixed wording and raw values of the export options, and the placeholder names that
 * replace real ones. Descriptions are checked against several LevelNames presets, so the same call
 * speaks of a Company under one and a Channel or Area under another. ExportAnonymiser turns a
 * position into a placeholder, and ExportNames hands positions out in the order ids are met, which
 * the last test follows through next().
 */
#include <gtest/gtest.h>

#include "ExportFixture.hpp"
#include "export/ExportAnonymiser.hpp"
#include "export/ExportArea.hpp"
#include "export/ExportCSVContents.hpp"
#include "export/ExportFormat.hpp"
#include "export/ExportNames.hpp"
#include "export/ExportPreset.hpp"
#include "export/ExportRow.hpp"

namespace quib {
namespace {

using namespace exporttest;
using Preset = LevelNames::Preset;

TEST(ExportVocabulary, PresetDescriptionsUseTheLevelWords) {
    const LevelNames freelancer = LevelNames::freelancer();
    EXPECT_EQ(ExportPresets::description(ExportPreset::whereMyTimeGoes, freelancer, true),
              "Every Company, coloured by Company. No money.");
    EXPECT_EQ(ExportPresets::description(ExportPreset::clientReport, freelancer, true),
              "One Company. Each Project gets its own colour. Billed time and money.");
    // With the last argument false the money sentence is dropped, while the rest of the
    // description stays the same.
    EXPECT_EQ(ExportPresets::description(ExportPreset::clientReport, freelancer, false),
              "One Company. Each Project gets its own colour.");
    EXPECT_EQ(ExportPresets::description(ExportPreset::personalFocus, wordsOf(Preset::creator), true),
              "Videos down to Tasks. No money.");
    EXPECT_EQ(ExportPresets::description(ExportPreset::custom, freelancer, true), std::nullopt);
}

TEST(ExportVocabulary, RawValuesMatchExactly) {
    EXPECT_EQ(ExportFormats::fromRawValue("PDF"), std::nullopt);
    EXPECT_EQ(ExportFormats::fromRawValue("pdf"), ExportFormat::pdf);
    EXPECT_EQ(ExportPresets::fromRawValue("clientReport"), ExportPreset::clientReport);
    EXPECT_EQ(ExportCSVContentsTexts::fromRawValue("Summary"), std::nullopt);
    EXPECT_EQ(ExportRows::fromRawValue("csvNote"), ExportRow::csvNote);
    // The sizes are pinned, so adding or removing a row or a choice has to change these numbers
    // too.
    EXPECT_EQ(ExportRows::allCases.size(), 13u);
    EXPECT_EQ(ExportPresets::choices.size(), 3u);
    EXPECT_EQ(ExportCSVContentsTexts::helper(ExportCSVContents::summary, wordsOf(Preset::creator)),
              "One row per Video");
}

TEST(ExportVocabulary, AnAgentsCompanyIsAnAgentArea) {
    // The flag passed to company() decides, not the name: the second company has no flag and is no
    // agent.
    EXPECT_TRUE(ExportArea::of(company("Anything", true)).isAgent);
    EXPECT_FALSE(ExportArea::of(company("Claude")).isAgent);
}

TEST(ExportAnonymiser, LettersCountLikeSpreadsheetColumns) {
    // There is no zero digit, so AA follows Z: 26 one-letter names take 0 to 25, and 676
    // two-letter names take 26 to 701. A negative position reads as A.
    const std::vector<std::pair<long long, std::string>> cases{
        {0, "A"},   {25, "Z"},  {26, "AA"}, {27, "AB"}, {51, "AZ"},
        {52, "BA"}, {701, "ZZ"}, {702, "AAA"}, {-1, "A"}};
    for (const auto& [position, letters] : cases) {
        EXPECT_EQ(ExportAnonymiser::letters(position), letters) << position;
    }
}

TEST(ExportAnonymiser, PlaceholdersUseTheSingularWords) {
    EXPECT_EQ(ExportAnonymiser::companyName(0, wordsOf(Preset::creator)), "Channel A");
    EXPECT_EQ(ExportAnonymiser::projectName(0, wordsOf(Preset::creator)), "Video 1");
    EXPECT_EQ(ExportAnonymiser::companyName(1, wordsOf(Preset::personal)), "Area B");
    // Positions start at 0 but project numbers start at 1, so position 9 reads as 10.
    EXPECT_EQ(ExportAnonymiser::projectName(9, LevelNames::freelancer()), "Project 10");
}

TEST(ExportNames, FirstNameWinsAndPlaceholdersFollowTheOrderMet) {
    const Uuid a = Uuid::random(), b = Uuid::random(), c = Uuid::random();
    const std::vector<std::pair<Uuid, std::string>> pairs{{a, "North"}, {b, "South"}, {a, "Other"}};
    auto placeholder = [](long long n) {
        return ExportAnonymiser::companyName(n, LevelNames::freelancer());
    };
    // With replacing off, an id that is not in the pairs gets the caller's fallback, and no
    // position is used up.
    ExportNames own(pairs, false, placeholder);
    EXPECT_EQ(own.name(a, "x"), "North");
    EXPECT_EQ(own.name(c, "fallback"), "fallback");
    EXPECT_EQ(own.next(), 0);

    // a is listed twice but takes one placeholder, so next() is 2. The unlisted c takes position 2
    // when first asked for and keeps it, whatever fallback comes later.
    ExportNames replaced(pairs, true, placeholder);
    EXPECT_EQ(replaced.name(a, "x"), "Company A");
    EXPECT_EQ(replaced.name(b, "x"), "Company B");
    EXPECT_EQ(replaced.next(), 2);
    EXPECT_EQ(replaced.name(c, "x"), "Company C");
    EXPECT_EQ(replaced.name(c, "y"), "Company C");
    EXPECT_EQ(replaced.next(), 3);
}

}  // namespace
}  // namespace quib

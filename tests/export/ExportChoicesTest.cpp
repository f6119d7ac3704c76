/*
 * Checks how a set of export choices either becomes ExportOptions or is refused. Each case fills
 * an ExportChoices and calls options() with a context, which returns the options or throws a
 * Problem. Fields are changed step by step on the same object, so an expectation depends on the
 * assignments above it. The wording of a Problem is checked apart from its detection, because the
 * same case reads differently under different level names.
 */
#include <gtest/gtest.h>

#include "ExportFixture.hpp"
#include "export/ExportChoices.hpp"

namespace quib {
namespace {

using namespace exporttest;
using Problem = ExportChoices::Problem;
using Preset = LevelNames::Preset;

const Company kChoicesNorth = company("North");

// Turns the exception into a value, so that cases can be compared with EXPECT_EQ and nullopt means
// the choices were accepted. Anything other than a Problem passes through and fails the test.
std::optional<Problem::Case> problemOf(const ExportChoices& choices, const ExportContext& ctx) {
    try {
        choices.options(ctx);
    } catch (const Problem& problem) {
        return problem.problem();
    }
    return std::nullopt;
}

TEST(ExportChoices, ProblemSentencesUseTheLevelWords) {
    const LevelNames freelancer = LevelNames::freelancer();
    EXPECT_EQ(Problem::sentence(Problem::Case::moneyWhileBillingOff, freelancer),
              "Money needs the Billing switch on (quib-cli config set billing.enabled on).");
    EXPECT_EQ(Problem::sentence(Problem::Case::todosWhileTitlesHidden, freelancer),
              "Hiding to-do titles turns to-dos off; drop one of the two.");
    EXPECT_EQ(Problem::sentence(Problem::Case::todosWhileTitlesHidden, wordsOf(Preset::creator)),
              "Hiding task titles turns tasks off; drop one of the two.");
    EXPECT_EQ(Problem::sentence(Problem::Case::markCopiesWithoutEntries, freelancer),
              "A copy is marked on its own row of the table of entries, which this export "
              "leaves out; add --entries or drop --mark-copies.");
    EXPECT_EQ(Problem::sentence(Problem::Case::markCopiesInSummary, freelancer),
              "A summary has a row per project and none per entry, so there is no copy to "
              "mark; use --csv entries or drop --mark-copies.");
    EXPECT_EQ(Problem::sentence(Problem::Case::markCopiesInSummary, wordsOf(Preset::creator)),
              "A summary has a row per video and none per entry, so there is no copy to "
              "mark; use --csv entries or drop --mark-copies.");

    LevelNames custom = wordsOf(Preset::custom);
    // The singular has a space on each side, yet the sentence below has single spaces around
    // Chore, so the words are trimmed before they are put in.
    custom.custom[LevelNames::Level::todo] = {" Chore ", "Chores"};
    EXPECT_EQ(Problem(Problem::Case::todosWhileTitlesHidden).message(custom),
              "Hiding Chore titles turns Chores off; drop one of the two.");
    // what() takes no level names, so it falls back on the freelancer words.
    EXPECT_STREQ(Problem(Problem::Case::todosWhileTitlesHidden).what(),
                 "Hiding to-do titles turns to-dos off; drop one of the two.");
}

TEST(ExportChoices, ProblemsComeMoneyFirstThenToDosThenCopyMarks) {
    const ExportContext billingOff = context({area(kChoicesNorth)}, false);
    ExportChoices all(ExportFormat::pdf);
    all.money = true;
    all.todos = true;
    all.hideTodoTitles = true;
    all.marksCopies = true;
    // Three problems now hold at once: money without billing, to-dos with hidden titles, and marks
    // without entries. Only the first is reported, and each step below removes it to uncover the
    // next, which pins the order.
    all.timeEntries = false;
    EXPECT_EQ(problemOf(all, billingOff), Problem::Case::moneyWhileBillingOff);
    all.money = false;
    EXPECT_EQ(problemOf(all, billingOff), Problem::Case::todosWhileTitlesHidden);
    all.todos = false;
    EXPECT_EQ(problemOf(all, billingOff), Problem::Case::markCopiesWithoutEntries);
    all.timeEntries = true;
    EXPECT_EQ(problemOf(all, billingOff), std::nullopt);

    ExportChoices summary(ExportFormat::csv);
    summary.marksCopies = true;
    summary.csvContents = ExportCSVContents::summary;
    EXPECT_EQ(problemOf(summary, billingOff), Problem::Case::markCopiesInSummary);
}

TEST(ExportChoices, APresetKeepsItsNameUntilAChoiceOverridesIt) {
    const ExportContext ctx = context({area(kChoicesNorth)});
    ExportChoices choices(ExportFormat::pdf);
    choices.preset = ExportPreset::whereMyTimeGoes;
    choices.colorBy = ExportColorBy::company;
    // These two values agree with the preset, so setting them explicitly does not make it custom.
    choices.timeEntries = false;
    EXPECT_EQ(choices.options(ctx).preset(), ExportPreset::whereMyTimeGoes);

    choices.marksCopies = true;
    EXPECT_EQ(problemOf(choices, ctx), Problem::Case::markCopiesWithoutEntries);
    // Turning entries on satisfies the copy mark but departs from the preset, which leaves them
    // off, so the name falls to custom.
    choices.timeEntries = true;
    const ExportOptions options = choices.options(ctx);
    EXPECT_EQ(options.preset(), ExportPreset::custom);
    EXPECT_TRUE(options.marksCopies);

    ExportChoices hidden(ExportFormat::pdf);
    hidden.hideTodoTitles = true;
    hidden.todos = false;
    const ExportOptions quiet = hidden.options(context({area(kChoicesNorth)}, false));
    EXPECT_TRUE(quiet.hideTodoTitles);
    EXPECT_FALSE(quiet.money());
}

}  // namespace
}  // namespace quib

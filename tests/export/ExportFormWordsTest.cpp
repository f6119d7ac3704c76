/*
 * Checks the words and rows an export form shows for given options: which rows are visible, the
 * copy mark's title, the file name and the area button. Each case builds ExportOptions from a
 * fixture context and reads the derived text, so the areas, the billing flag and the format passed
 * in decide the outcome.
 */
#include <gtest/gtest.h>

#include "ExportFixture.hpp"
#include "export/ExportOptions.hpp"

namespace quib {
namespace {

using namespace exporttest;
using R = ExportRow;

TEST(ExportFormWords, RowsFollowBillingAgentsAndFormat) {
    const Company north = company("North"), bot = company("Claude Code", true);
    // Billing off removes the money row, and having no agent area removes the copy mark row. The
    // next case has both and shows both.
    EXPECT_EQ(ExportOptions(context({area(north)}, false), ExportFormat::pdf).visibleRows(),
              (std::vector<R>{R::presets, R::areas, R::period, R::colorBy, R::timeEntries, R::todos,
                              R::skipShortEntries, R::replaceNames, R::hideTodoTitles}));
    EXPECT_EQ(ExportOptions(context({area(north), area(bot)}, true), ExportFormat::html).visibleRows(),
              (std::vector<R>{R::presets, R::areas, R::period, R::colorBy, R::money,
                              R::timeEntries, R::todos, R::skipShortEntries, R::replaceNames,
                              R::hideTodoTitles, R::markCopies}));
    // Billing is on here too, yet a CSV has no money row, nor presets or colours.
    EXPECT_EQ(ExportOptions(context({area(north), area(bot)}), ExportFormat::csv).visibleRows(),
              (std::vector<R>{R::areas, R::period, R::contents, R::markCopies, R::csvNote}));
}

TEST(ExportFormWords, CopyMarkTitleNamesTheFirstAgentOrClaude) {
    const Company north = company("North"), bot = company("Helper", true);
    EXPECT_EQ(ExportOptions(context({area(north)}), ExportFormat::pdf).markCopiesTitle(),
              "Show \u201CFrom Claude\u201D on copies");
    EXPECT_EQ(ExportOptions(context({area(north), area(bot)}), ExportFormat::pdf).markCopiesTitle(),
              "Show \u201CFrom Helper\u201D on copies");
}

TEST(ExportFormWords, SuggestedFileNameReplacesSlashesAndColons) {
    const Company odd = company("A/B: C");
    // Passing odd.id makes this a one company export, so its name goes into the file name. The
    // slash and the colon each become a hyphen and the space stays: "A/B: C" gives "A-B- C".
    ExportOptions pdf(context({area(odd)}, true, odd.id), ExportFormat::pdf);
    const std::string name = pdf.suggestedFileName("en_GB");
    EXPECT_EQ(name, "Time Report \u00B7 A-B- C \u00B7 " + pdf.periodText("en_GB") + ".pdf");

    pdf.replaceNames = true;
    EXPECT_EQ(pdf.fileScopeLabel(), "Company A");
    ExportOptions csv = pdf;
    csv.format = ExportFormat::csv;
    // The copy still has replaceNames set, but a CSV keeps the real name in its label.
    EXPECT_EQ(csv.fileScopeLabel(), "A/B: C");
    EXPECT_EQ(csv.suggestedFileName("en_GB").substr(0, 12), "Time entries");
}

TEST(ExportFormWords, AreaButtonCountsWhatAllAreasTakeIn) {
    Company archived = company("Old");
    archived.isArchived = true;
    ExportOptions options(
        context({area(company("North")), area(company("South")), area(archived),
                 area(company("Bot", true))}),
        ExportFormat::pdf);
    // Of the four areas, the archived one and the agent are left out of All, which leaves North
    // and South.
    EXPECT_EQ(options.areasButtonTitle(), "All Companies \u00B7 2");
    // Four presets are listed while the options match no named one, and three once a named one is
    // applied.
    EXPECT_EQ(options.visiblePresets().size(), 4u);
    options.apply(ExportPreset::whereMyTimeGoes);
    EXPECT_EQ(options.visiblePresets().size(), 3u);
}

}  // namespace
}  // namespace quib

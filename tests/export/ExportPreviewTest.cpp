/*
 * Checks the previews built for PDF, HTML and CSV, and the captions below them. The caption tests
 * make an ExportReport from the fixture and overwrite its skipped count or level names to reach
 * each wording. The last test runs build() from source report to finished preview and checks the
 * facts returned beside it.
 */
#include <gtest/gtest.h>

#include "ExportFixture.hpp"
#include "export/ExportPreview.hpp"

namespace quib {
namespace {

using namespace exporttest;

// Members are initialised in the order they are declared, so north and site must stay above
// source. Of the three entries, the ones of 20 and 30 seconds fall under a minute, which is where
// the skipped count of 2 comes from.
struct PreviewFixture {
    Company north = company("North");
    Project site = project(north, "Site");
    Report source = report({north}, {site},
                           {entry(north, site, at(2024, 5, 2, 9), 3600, "a"),
                            entry(north, site, at(2024, 5, 2, 11), 20, "b"),
                            entry(north, site, at(2024, 5, 3, 9), 30, "c")});

    ExportOptions options(ExportFormat format, LevelNames names = LevelNames{}) const {
        return ExportOptions(context({area(north)}, true, std::nullopt, std::move(names)), format);
    }
};

TEST(ExportPreviewTest, PDFCaptionNamesPagesAndSkippedEntries) {
    PreviewFixture f;
    ExportReport document(f.source, f.options(ExportFormat::pdf));
    ASSERT_EQ(document.skippedCount, 2);
    ReportPDF layout;
    // The caption reads only the number of pages, so blank ones are enough.
    layout.pages.resize(3);
    EXPECT_EQ(ExportPreview::pdfCaption(layout, document),
              "3 pages \u00B7 A4 \u00B7 entries under a minute skipped (2)");
    document.skippedCount = 0;
    layout.pages.resize(1);
    EXPECT_EQ(ExportPreview::pdfCaption(layout, document), "1 page \u00B7 A4");
}

TEST(ExportPreviewTest, HTMLCaptionRoundsToTensOfKilobytes) {
    PreviewFixture f;
    ExportReport document(f.source, f.options(ExportFormat::html));
    document.skippedCount = 0;
    const struct {
        long long bytes;
        const char* size;
    } sizes[] = {{0, "10"}, {15359, "10"}, {15360, "20"}, {30000, "30"}, {112640, "110"}};
    for (const auto& c : sizes) {
        EXPECT_EQ(ExportPreview::htmlCaption(c.bytes, document),
                  std::string("One file, about ") + c.size +
                      " KB, opens in any browser with no internet. Hover for details; click the "
                      "legend to hide a Company.")
            << c.bytes;
    }

    // The level word changes the article as well, "an Area" for "a Company", and the skipped count
    // follows as a sentence of its own.
    document.levelNames = wordsOf(LevelNames::Preset::personal);
    document.skippedCount = 2;
    EXPECT_EQ(ExportPreview::htmlCaption(15360, document),
              "One file, about 20 KB, opens in any browser with no internet. Hover for details; "
              "click the legend to hide an Area. Entries under a minute skipped (2).");
}

TEST(ExportPreviewTest, ArticlesGoByThePlainVowels) {
    // The article goes by the first letter and not by sound: "Hour" takes "a", and an accented
    // vowel does not count as a vowel.
    const struct {
        const char* word;
        const char* text;
    } cases[] = {{"Company", "a Company"}, {"Area", "an Area"},         {"Office", "an Office"},
                 {"Hour", "a Hour"},       {"Umbrella", "an Umbrella"}, {"\u00C9tude", "a \u00C9tude"},
                 {"", ""}};
    for (const auto& c : cases) EXPECT_EQ(ExportPreview::withArticle(c.word), c.text) << c.word;

    PreviewFixture f;
    ExportReport document(f.source, f.options(ExportFormat::html));
    document.skippedCount = 0;
    document.levelNames = wordsOf(LevelNames::Preset::creator);
    EXPECT_NE(ExportPreview::htmlCaption(1, document).find("click the legend to hide a Channel."),
              std::string::npos);
    LevelNames custom = wordsOf(LevelNames::Preset::custom);
    // A user's own word goes through the same article rule as the built-in ones.
    custom.custom[LevelNames::Level::company] = {"Office", "Offices"};
    document.levelNames = custom;
    EXPECT_NE(ExportPreview::htmlCaption(1, document).find("click the legend to hide an Office."),
              std::string::npos);
}

TEST(ExportPreviewTest, BuildsEachFormatWithItsFacts) {
    PreviewFixture f;
    // This question names no entries, so skipping the short ones cannot drop it. It brings the
    // provisional note and the count of 1 below.
    f.source.openQuestions.push_back(ReportQuestion{});
    const Instant now = at(2024, 6, 10, 12);

    const ExportPreviewResult pdf =
        ExportPreview::build(f.source, f.options(ExportFormat::pdf), ExportBranding::quibDefault(), now, "en_GB");
    const auto* laidOut = std::get_if<ExportPreview::PDF>(&pdf.preview.content);
    // get_if gives null when the preview holds another format, so the test has to stop here before
    // it reads the fields.
    ASSERT_NE(laidOut, nullptr);
    EXPECT_EQ(laidOut->caption, "1 page \u00B7 A4 \u00B7 entries under a minute skipped (2)");
    EXPECT_EQ(laidOut->layout.provisionalNote, "Some figures are provisional and may still change.");
    // The hour comes from the now passed to build(). The report and the context both have midnight
    // as their now.
    EXPECT_EQ(laidOut->layout.scope.exported, "Exported 10 Jun 2024, 12:00");
    EXPECT_EQ(pdf.report.skippedCount, 2);
    EXPECT_EQ(pdf.report.openQuestionCount, 1);
    EXPECT_FALSE(pdf.report.isEmpty);

    const ExportPreviewResult html =
        ExportPreview::build(f.source, f.options(ExportFormat::html), ExportBranding::quibDefault(), now, "en_GB");
    const auto* page = std::get_if<ExportPreview::HTML>(&html.preview.content);
    ASSERT_NE(page, nullptr);
    // The page's length is not fixed by the test, so the expected caption is worked out from the
    // page that was built.
    EXPECT_EQ(page->caption,
              ExportPreview::htmlCaption(static_cast<long long>(page->page.size()),
                                         ExportReport(f.source, f.options(ExportFormat::html))));
    EXPECT_NE(page->page.find("<html"), std::string::npos);
    EXPECT_EQ(html.report.skippedCount, 2);

    const ExportPreviewResult csv =
        ExportPreview::build(f.source, f.options(ExportFormat::csv), ExportBranding::quibDefault(), now, "en_GB");
    const auto* table = std::get_if<ExportCSVPreview>(&csv.preview.content);
    ASSERT_NE(table, nullptr);
    // Short entries stay in a CSV.
    EXPECT_EQ(table->rowCount, 3);
    EXPECT_EQ(table->caption(), "3 rows \u00B7 opens in Numbers, Excel or Google Sheets");
    EXPECT_EQ(csv.report.skippedCount, 0);
    EXPECT_EQ(csv.report.openQuestionCount, 1);
    // make() returns the preview alone, without the report facts that build() adds.
    EXPECT_TRUE(std::holds_alternative<ExportCSVPreview>(
        ExportPreview::make(f.source, f.options(ExportFormat::csv), ExportBranding::quibDefault(), now, "en_GB").content));
}

}  // namespace
}  // namespace quib

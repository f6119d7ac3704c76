// Whole documents drawn from small layouts built here, read back with poppler's tools.
#include "export/pdf/ReportPDFRenderer.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "../ExportFixture.hpp"
#include "export/pdf/DrawingError.hpp"
#include "export/pdf/ReportPDFColors.hpp"
#include "export/pdf/PdfTools.hpp"
#include "settings/TempFolder.hpp"
#include "support/Files.hpp"

namespace quib {
namespace {

using testing::smallPng;

// Only the colour and the amount vary between tests. The name "Acme Ltd" is fixed because the
// colour test finds the rows by the position of that word.
ReportPDFRow drawnRow(const std::string& colorHex, const std::string& amount) {
    ReportPDFRow made;
    made.todo = "\u2014";
    made.colorHex = colorHex;
    made.name = "Acme Ltd";
    made.detail = "Website";
    made.time = "09:00 \u2013 10:30";
    made.duration = "1:30:00";
    made.amount = amount;
    return made;
}

// A document of the given pages: page 1 with header, summary, chart and table; every later
// page with the small header, the table head, a continued day header and rows.
ReportPDF document(int pages) {
    ReportPDF made;
    made.title = "Time Report";
    made.scope.parts = {"Acme Ltd", "March 2026"};
    made.scope.exported = "Exported 1 April 2026";
    made.summary.tracked = "12:30";
    made.summary.itemsLabel = "PROJECTS";
    made.chart.title = "BY DAY";
    made.chart.height = 108.975;
    // A right-aligned column gives its right edge as x: the amount column stands at 553, and its
    // text is expected to end there.
    made.columns = {
        {ReportPDFColumnKind::companyProject, "Company / Project", 42, 150, false},
        {ReportPDFColumnKind::duration, "Duration", 400, 60, true},
        {ReportPDFColumnKind::amount, "Amount", 553, 70, true},
    };
    made.totals.count = "3 entries";
    made.totals.duration = "4:30:00";
    made.groupsByDay = true;
    made.timeZone = "Europe/Berlin";
    for (int number = 1; number <= pages; ++number) {
        ReportPDFPage page;
        page.number = number;
        page.count = pages;
        double y = 0;
        if (number == 1) {
            // Positions are written out by hand and do not come from the pagination, so a failure
            // here points to the drawing. 82.5 + 100 + 108.975 gives the 291.475 at which the
            // table begins.
            page.blocks.push_back({ReportPDFBlockKind::header(), 0, 82.5});
            page.blocks.push_back({ReportPDFBlockKind::summary(), 82.5, 100});
            page.blocks.push_back({ReportPDFBlockKind::chart(), 182.5, 108.975});
            y = 291.475;
        } else {
            page.blocks.push_back({ReportPDFBlockKind::smallHeader(), 0, 73.5});
            y = 73.5;
        }
        page.blocks.push_back({ReportPDFBlockKind::tableHead(), y, 44.25});
        y += 44.25;
        // The day key is the same on each page; only the title and the continued flag tell the
        // first header from the later ones.
        ReportPDFGroupHeader header{DayKey::unchecked("2026-03-02"), "", false, "", ""};
        header.title = number == 1 ? "Monday 2 Mar" : "Monday 2 Mar (continued)";
        header.isContinued = number > 1;
        header.count = "3 entries";
        header.total = "4:30";
        page.blocks.push_back({ReportPDFBlockKind::group(header), y, 20.25});
        y += 20.25;
        page.blocks.push_back(
            {ReportPDFBlockKind::row(drawnRow("#F97316", "\u20AC 1,234.50"), false), y, 30});
        y += 30;
        // The totals belong to the last page only, as in a real layout.
        if (number == pages) page.blocks.push_back({ReportPDFBlockKind::totals(), y, 30});
        made.pages.push_back(page);
    }
    return made;
}

// Gives each test a temporary folder for its PDFs, so files from different tests cannot meet.
class ReportPDFRendererTest : public ::testing::Test {
protected:
    // Draws to memory, stores the bytes in a new file and returns its path for the poppler tools.
    // A failed drawing is recorded as a test failure but still leaves an empty file, because a
    // function that returns a value cannot use ASSERT.
    std::filesystem::path drawn(const ReportPDF& made) {
        std::optional<std::string> bytes = ReportPDFRenderer::data(made);
        EXPECT_TRUE(bytes.has_value());
        const auto file = folder / ("report-" + std::to_string(++count) + ".pdf");
        testing::writeBytes(file, bytes.value_or(""));
        return file;
    }

    testing::TempFolder folder;
    // Numbers the files, so a test can draw several documents without overwriting an earlier one.
    int count = 0;
};

TEST_F(ReportPDFRendererTest, OnePDFPagePerLayoutPageWithTitleAndCreator) {
    ReportPDF made = document(3);
    // With Quib branding shown, the creator is "Quib" even though a brand name is set.
    made.branding.branding.showQuibBranding = true;
    made.branding.branding.name = "Studio Nord";
    const std::string info = testing::pdfinfo(drawn(made));
    EXPECT_EQ(testing::infoLine(info, "Pages"), "3") << info;
    EXPECT_EQ(testing::infoLine(info, "Page size"), "595 x 842 pts (A4)") << info;
    EXPECT_EQ(testing::infoLine(info, "Title"), "Time Report \u00B7 Acme Ltd \u00B7 March 2026");
    EXPECT_EQ(testing::infoLine(info, "Creator"), "Quib");

    made.branding.branding.showQuibBranding = false;
    // The name is trimmed of spaces and line breaks before it becomes the creator.
    made.branding.branding.name = "  Studio Nord \n";
    EXPECT_EQ(testing::infoLine(testing::pdfinfo(drawn(made)), "Creator"), "Studio Nord");
    // A name made only of spaces leaves the creator out of the document altogether, not present
    // and empty.
    made.branding.branding.name = "   ";
    EXPECT_EQ(testing::pdfinfo(drawn(made)).find("Creator:"), std::string::npos);

    // The title joins the report's name with as many scope parts as there are, so one part must
    // leave no trailing dot.
    made.scope.parts = {"Acme Ltd"};
    EXPECT_EQ(testing::infoLine(testing::pdfinfo(drawn(made)), "Title"),
              "Time Report \u00B7 Acme Ltd");
}

TEST_F(ReportPDFRendererTest, KeyTextsStandWhereTheViewsPutThem) {
    const auto words = testing::pdfWords(drawn(document(3)));
    int pageTexts = 0;
    int tableHeads = 0;
    bool continued = false;
    for (const auto& word : words) {
        // The currency sign is followed by a space, so poppler reports the figure as a word of its
        // own. Its right edge is the column's x.
        if (word.text == "1,234.50") {
            EXPECT_NEAR(word.xMax, 553, 0.5);
        }
        if (word.text == "TIME") ++tableHeads;
        if (word.text == "(continued)") {
            continued = true;
            // The first page opens the day with the plain title. On later pages the header must
            // lie above 138, the end of the small header, table head and day header together.
            EXPECT_GT(word.page, 1);
            EXPECT_LT(word.yMax, 73.5 + 44.25 + 20.25);
        }
        if (word.text == "Page") ++pageTexts;
    }
    // One page text and one table head for each of the three pages.
    EXPECT_EQ(pageTexts, 3);
    EXPECT_EQ(tableHeads, 3);
    EXPECT_TRUE(continued);
    for (int page = 1; page <= 3; ++page) {
        bool found = false;
        // The page text comes back as four separate words. Writing the bound as i + 3 < size keeps
        // it right for short lists, where size - 3 would wrap around.
        for (std::size_t i = 0; i + 3 < words.size(); ++i) {
            if (words[i].page == page && words[i].text == "Page" &&
                words[i + 1].text == std::to_string(page) && words[i + 2].text == "of" &&
                words[i + 3].text == "3") {
                found = true;
                EXPECT_NEAR(words[i + 3].xMax, 553, 0.5);
                // The bottom of a word's box lies somewhat below the baseline at 807.375, hence
                // the wide tolerance of 3 points.
                EXPECT_NEAR(words[i].yMax, 807.375, 3);
            }
        }
        EXPECT_TRUE(found) << "page " << page;
    }
}

TEST_F(ReportPDFRendererTest, ALongBrandNameIsCutInsideItsBox) {
    ReportPDF made = document(1);
    made.branding.branding.showQuibBranding = false;
    // Far too long for the header at any readable size, and without spaces, so it cannot be broken
    // into words.
    made.branding.branding.name = std::string(300, 'N');
    const auto words = testing::pdfWords(drawn(made));
    bool found = false;
    for (const auto& word : words) {
        // The header's brand line; the footer repeats the name in full.
        if (word.text.rfind("NNN", 0) == 0 && word.yMax < 82.5) {
            found = true;
            // The ellipsis is three bytes in UTF-8, so the last three bytes of the word are that
            // one character.
            EXPECT_EQ(word.text.substr(word.text.size() - 3), "\u2026");
            EXPECT_NEAR(word.xMax, 553, 0.5);
            // The box is 225 points wide and ends at 553, so the text may start no further left
            // than 328, with half a point for rounding.
            EXPECT_GE(word.xMin, 553 - 225 - 0.5);
        }
    }
    EXPECT_TRUE(found);
}

TEST_F(ReportPDFRendererTest, ALogoIsOneImagePerHeaderAndBrokenBytesAreNone) {
    ReportPDF made = document(2);
    made.branding.branding.showQuibBranding = false;
    made.branding.branding.name = "Studio Nord";
    made.branding.logoPNG = std::vector<std::uint8_t>(smallPng.begin(), smallPng.end());
    // The full header and the small header each draw the logo, so two pages give two images.
    EXPECT_EQ(testing::pdfimages(drawn(made)).size(), 2u);
    // Four bytes that are no PNG: the logo is left out, but the document must still be drawn with
    // both pages.
    made.branding.logoPNG = std::vector<std::uint8_t>{1, 2, 3, 4};
    const auto file = drawn(made);
    EXPECT_TRUE(testing::pdfimages(file).empty());
    EXPECT_EQ(testing::infoLine(testing::pdfinfo(file), "Pages"), "2");
}

TEST_F(ReportPDFRendererTest, DataColoursAndTheFallbackYellow) {
    ReportPDF made = document(1);
    ReportPDFRow odd = drawnRow("nonsense", "\u2014");
    // Placed at 600, well below the first row, which ends at 385.975, so the two dots cannot
    // overlap.
    made.pages[0].blocks.push_back({ReportPDFBlockKind::row(odd, true), 600, 30});
    const auto file = drawn(made);
    // 144 dots per inch are two pixels per point, so the 595-point page is 1190 pixels wide.
    const testing::Picture page = testing::firstPage(file, 144);
    ASSERT_EQ(page.width, 1190);
    // The dots of the two rows: 5.25 points wide, their centres 2.625 right of the column's
    // edge and 3 above the first baseline.
    const auto words = testing::pdfWords(file);
    std::vector<double> baselines;
    for (const auto& word : words) {
        // The rows' names start 9.975 right of the name column's edge.
        if (word.text == "Acme" && std::abs(word.xMin - 51.975) < 0.5) {
            baselines.push_back(word.yMax);
        }
    }
    ASSERT_EQ(baselines.size(), 2u);
    // Takes points from the top left corner and doubles them to reach the pixel.
    const auto pixel = [&](double x, double y) {
        return page.at(static_cast<int>(std::lround(x * 2)), static_cast<int>(std::lround(y * 2)));
    };
    // Rows drawn in "#F97316" show its light variant "#EA580C"; "nonsense" shows yellow.
    const auto orange = pixel(44.625, baselines[0] - 4.5);
    // The tolerance of 6 levels leaves room for colour rounding in the rasteriser.
    EXPECT_NEAR(orange[0], 0xEA, 6);
    EXPECT_NEAR(orange[1], 0x58, 6);
    EXPECT_NEAR(orange[2], 0x0C, 6);
    // x is 42 + 2.625. The stored y is the bottom of the word's box, below the baseline, so the
    // dot's centre is 4.5 above it and not 3.
    const auto yellow = pixel(44.625, baselines[1] - 4.5);
    const auto expected = ReportPDFColors::fallback;
    EXPECT_NEAR(yellow[0], static_cast<int>(std::lround(expected.red * 255)), 6);
    EXPECT_NEAR(yellow[1], static_cast<int>(std::lround(expected.green * 255)), 6);
    EXPECT_NEAR(yellow[2], static_cast<int>(std::lround(expected.blue * 255)), 6);
}

TEST_F(ReportPDFRendererTest, ATableThatDidNotLoadDrawsNothingAndWritesNothing) {
    const ReportPDF made = document(1);
    // The null pointer stands for a table that did not load. Asking for the data then gives no
    // value, while write() reports the same state with an exception.
    EXPECT_FALSE(ReportPDFRenderer::data(made, nullptr).has_value());
    const auto target = folder / "report.pdf";
    testing::writeBytes(target, "old content");
    try {
        ReportPDFRenderer::write(made, target, nullptr);
        // Reached only if write() returns normally, which would hide the failure from the caller.
        ADD_FAILURE() << "no error";
    } catch (const DrawingError& error) {
        EXPECT_STREQ(error.what(), "The PDF could not be drawn.");
    }
    // The drawing has to fail before the target is opened, or an earlier report would be lost.
    EXPECT_EQ(readFile(target), "old content");

    ReportPDFRenderer::write(made, target);
    EXPECT_EQ(readFile(target).substr(0, 5), "%PDF-");
    // Here the drawing works and the folder is missing, so the error is a FileError and not a
    // DrawingError.
    EXPECT_THROW(ReportPDFRenderer::write(made, folder / "missing" / "report.pdf"), FileError);
}

TEST_F(ReportPDFRendererTest, AnExportIsLaidOutThenWrittenWhole) {
    using namespace exporttest;
    const Company north = company("North");
    const Company south = company("South");
    const Project site = project(north, "Site");
    const Project app = project(south, "App");
    std::vector<ReportEntry> entries;
    // Eight entries a day from 2 to 6 May, at 08:15, 09:15 and so on to 15:15, taking turns
    // between the companies. 2700 seconds turn the first into "08:15 – 09:00".
    for (int i = 0; i < 40; ++i) {
        const bool first = i % 2 == 0;
        entries.push_back(entry(first ? north : south, first ? site : app,
                                at(2024, 5, 2 + i / 8, 8 + i % 8, 15), 2700));
        entries.back().amountMinor = 4500;
    }
    const Report source = report({north, south}, {site, app}, entries);
    ExportOptions options(context({area(north), area(south)}), ExportFormat::pdf);
    options.setMoney(true);
    const ExportReport exported(source, options);
    const Instant exportedAt = at(2024, 6, 3, 14, 5);

    const ReportPDF laidOut =
        ReportPDFRenderer::document(exported, ExportBranding::quibDefault(), exportedAt, "en_GB");
    // Forty rows of at least 20.25 points need 810, more than one page can hold.
    ASSERT_GE(laidOut.pages.size(), 2u);
    const auto direct = folder / "direct.pdf";
    const auto viaExport = folder / "export.pdf";
    ReportPDFRenderer::write(laidOut, direct);
    // The target exists already, so the export also has to replace a file and not only create one.
    testing::writeBytes(viaExport, "old content");
    // Lays out and writes in one call. The same inputs went through document() and write()
    // separately above, so page count and title must agree.
    ReportPDFRenderer::write(exported, ExportBranding::quibDefault(), exportedAt, "en_GB", viaExport);

    const std::string info = testing::pdfinfo(viaExport);
    EXPECT_EQ(testing::infoLine(info, "Pages"), std::to_string(laidOut.pages.size()));
    EXPECT_EQ(testing::infoLine(info, "Title"), ReportPDFRenderer::title(laidOut));
    EXPECT_EQ(testing::infoLine(info, "Creator"), "Quib");
    const std::string directInfo = testing::pdfinfo(direct);
    EXPECT_EQ(testing::infoLine(directInfo, "Pages"), testing::infoLine(info, "Pages"));
    EXPECT_EQ(testing::infoLine(directInfo, "Title"), testing::infoLine(info, "Title"));

    const std::string text = testing::pdftext(viaExport);
    EXPECT_NE(text.find("08:15 \u2013 09:00"), std::string::npos) << text;
    EXPECT_NE(text.find("Thursday 2 May"), std::string::npos);
    EXPECT_NE(text.find("Page 2 of " + std::to_string(laidOut.pages.size())), std::string::npos);
    // The day headers count 8 entries each, so this text can only come from a count over the whole
    // report.
    EXPECT_NE(text.find("40 entries"), std::string::npos);

    // Relative to the working directory and outside the temporary folder, so the pictures remain
    // after the run.
    const std::filesystem::path pictures = std::filesystem::path("pdf-pictures");
    std::filesystem::create_directories(pictures);
    testing::commandOutput("pdftoppm -r 100 -png -l 2 " + testing::quoted(viaExport) + " " +
                           testing::quoted(pictures / "laid-out-export") + " 2>&1");
    // pdftoppm adds the page number to the name and pads it to the digits of the document's page
    // count; "-1" therefore holds for fewer than ten pages.
    EXPECT_TRUE(std::filesystem::exists(pictures / "laid-out-export-1.png"));
}

// A picture of a two-page report beside the test programs, to look at.
TEST_F(ReportPDFRendererTest, LeavesAPictureOfATwoPageReport) {
    const auto file = drawn(document(2));
    const std::filesystem::path pictures = std::filesystem::path("pdf-pictures");
    std::filesystem::create_directories(pictures);
    const std::string out = testing::commandOutput(
        "pdftoppm -r 100 -png " + testing::quoted(file) + " " +
        testing::quoted(pictures / "two-page-report") + " 2>&1");
    // The tool's error output is redirected into out, so a failure here shows what pdftoppm said.
    EXPECT_TRUE(std::filesystem::exists(pictures / "two-page-report-1.png")) << out;
    EXPECT_TRUE(std::filesystem::exists(pictures / "two-page-report-2.png")) << out;
}

}  // namespace
}  // namespace quib

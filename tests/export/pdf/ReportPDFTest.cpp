/*
 * Checks the document model that sits between layout and drawing: captions, creator, the questions
 * a page answers about its blocks, and the choice of what the branding header shows. Pages are put
 * together by hand from blocks with a kind, a top and a height, so no layout or drawing runs.
 */
#include <gtest/gtest.h>

#include "export/pdf/ReportPDF.hpp"
#include "PDFItems.hpp"

namespace quib {
namespace {

using namespace pdftest;
using Kind = ReportPDFBlockKind;

// The page is number 2 of 3, which the id check below relies on.
ReportPDFPage pageOf(std::vector<ReportPDFBlock> blocks) { return {2, 3, std::move(blocks)}; }

TEST(ReportPDFTest, PagesCaptionCountsPages) {
    ReportPDF pdf;
    pdf.pages = {ReportPDFPage{}};
    EXPECT_EQ(pdf.pagesCaption(), "1 page \u00B7 A4");
    pdf.pages = {ReportPDFPage{}, ReportPDFPage{}, ReportPDFPage{}};
    EXPECT_EQ(pdf.pagesCaption(), "3 pages \u00B7 A4");
    // Zero takes the plural; only a count of one is singular.
    pdf.pages.clear();
    EXPECT_EQ(pdf.pagesCaption(), "0 pages \u00B7 A4");
}

TEST(ReportPDFTest, PageTextNamesNumberAndCount) {
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ((ReportPDFPage{3, 7, {}}).pageText(), "Page 3 of 7");
}

TEST(ReportPDFTest, CreatorFollowsTheProductMarkSwitch) {
    ReportPDF pdf;
    // The third argument is the product mark switch. While it is on, the product is the creator
    // even though a name is set; off, the trimmed name is used, and a blank name leaves no
    // creator.
    pdf.branding = ExportBranding(Branding("  Ada Studio \n", "", true, false), std::nullopt);
    EXPECT_EQ(pdf.creator(), "Quib");
    pdf.branding = ExportBranding(Branding("  Ada Studio \n", "", false, false), std::nullopt);
    EXPECT_EQ(pdf.creator(), "Ada Studio");
    pdf.branding = ExportBranding(Branding("   ", "", false, false), std::nullopt);
    EXPECT_EQ(pdf.creator(), std::nullopt);
}

TEST(ReportPDFTest, PageReadsItsRowsHeadersAndBlocks) {
    // Each top is the previous top plus its height, such as 73.5 + 44.25 = 117.75, so the blocks
    // stack without gaps.
    const auto page = pageOf({{Kind::smallHeader(), 0, 73.5},
                              {Kind::tableHead(), 73.5, 44.25},
                              {Kind::group(day(1, true)), 117.75, 20.25},
                              {Kind::row(row(1), false), 138, 20.25},
                              {Kind::row(row(2), true), 158.25, 21},
                              {Kind::totals(), 179.25, 21}});
    EXPECT_EQ(page.rows(), (std::vector<ReportPDFRow>{row(1), row(2)}));
    EXPECT_EQ(page.groupHeaders(), std::vector<ReportPDFGroupHeader>{day(1, true)});
    EXPECT_TRUE(page.hasTotals());
    EXPECT_TRUE(page.hasTableHead());
    EXPECT_EQ(page.id(), 2);
    EXPECT_TRUE(page.contains(Kind::row(row(2), true)));
    // Matching includes the flag stored with the row, not just the row, and likewise the flag of
    // the group header.
    EXPECT_FALSE(page.contains(Kind::row(row(2), false)));
    EXPECT_FALSE(page.contains(Kind::group(day(1))));

    const auto bare = pageOf({{Kind::header(), 0, 82.5}});
    EXPECT_FALSE(bare.hasTableHead());
    EXPECT_FALSE(bare.hasTotals());
    EXPECT_EQ((ReportPDFBlock{Kind::totals(), 100, 21}).bottom(), 121);
}

TEST(ReportPDFTest, BrandingHeaderShowsOwnBrandingOrTheMark) {
    // The mark needs its switch on and no name, second line or logo: a logo alone replaces it,
    // while text of spaces alone does not.
    const struct {
        Branding branding;
        bool hasName, hasSecond, logo, mark;
    } cases[] = {
        {Branding("   ", "", true, false), false, false, false, true},
        {Branding("", "", true, true), false, false, true, false},
        {Branding("", "", false, false), false, false, false, false},
        {Branding(" Ada ", "Design\n", true, false), true, true, false, false},
    };
    for (const auto& c : cases) {
        const ReportPDFBrandingHeader header(c.branding);
        EXPECT_EQ(header.name.has_value(), c.hasName);
        EXPECT_EQ(header.secondLine.has_value(), c.hasSecond);
        EXPECT_EQ(header.showsLogo, c.logo);
        EXPECT_EQ(header.showsQuibMark, c.mark);
        EXPECT_EQ(header.hasOwnBranding(), c.hasName || c.hasSecond || c.logo);
    }
    EXPECT_EQ(ReportPDFBrandingHeader(Branding(" Ada ", "", true, false)).name, "Ada");
}

}  // namespace
}  // namespace quib

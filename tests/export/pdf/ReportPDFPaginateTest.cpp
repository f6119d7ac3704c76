/*
 * Checks how ReportPDF::paginate splits table items into pages, using items of known height from
 * the shared helpers. The tests choose the summary and chart heights so that the space left under
 * the chart is known to the quarter point, then look at which blocks land on which page and at
 * what y. The fixed heights behind the sums are 82.5 for the first header, 73.5 for the small
 * header and 44.25 for the table head, and the table area ends at 768.75.
 */
#include <gtest/gtest.h>

#include <vector>

#include "export/pdf/ReportPDF.hpp"
#include "export/pdf/ReportPDFLayout.hpp"
#include "PDFItems.hpp"

namespace quib {
namespace {

using namespace pdftest;
using Kind = ReportPDFBlockKind;
using Items = std::vector<ReportPDF::Item>;

// Kinds only, to read a page's shape at a glance.
std::vector<std::string> shape(const ReportPDFPage& page) {
    // Indexed by the position of the block kind in its variant, so this list must keep the order
    // in which the variant declares its alternatives.
    static const char* names[] = {"header", "smallHeader", "summary", "chart",
                                  "tableHead", "group", "row", "totals"};
    std::vector<std::string> result;
    for (const auto& block : page.blocks) result.push_back(names[block.kind.value.index()]);
    return result;
}

// Each block must start exactly where the one before it ends, with the first at 0. The comparison
// is exact, so pagination has to add up the heights in the same way.
void expectContiguous(const std::vector<ReportPDFPage>& pages) {
    for (const auto& page : pages) {
        double y = 0;
        for (const auto& block : page.blocks) {
            EXPECT_EQ(block.y, y);
            y = block.bottom();
        }
    }
}

TEST(ReportPDFPaginateTest, WithoutEntriesOnlyPageOneHeadSummaryAndChart) {
    // The arguments after the items are: grouped by day, number of totals lines, whether entries
    // are shown, summary height and chart height. Entries are off here, so the items passed in
    // must not appear.
    const auto pages = ReportPDF::paginate({groupItem(1), rowItem(1)}, true, 1, false, 120, 108.975);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(shape(pages[0]), (std::vector<std::string>{"header", "summary", "chart"}));
    EXPECT_EQ(pages[0].blocks[1].y, 82.5);
    // 82.5 + 120 = 202.5.
    EXPECT_EQ(pages[0].blocks[2].y, 202.5);
    EXPECT_EQ(pages[0].blocks[2].height, 108.975);
    EXPECT_EQ(pages[0].number, 1);
    EXPECT_EQ(pages[0].count, 1);
}

TEST(ReportPDFPaginateTest, NoItemsKeepTableHeadWithTotals) {
    // 82.5 + 100 + 521 = 703.5; head and one totals line end at exactly 768.75.
    auto pages = ReportPDF::paginate({}, true, 1, true, 100, 521);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(shape(pages[0]),
              (std::vector<std::string>{"header", "summary", "chart", "tableHead", "totals"}));
    // A block may end exactly on the limit; only going past it moves it to the next page.
    EXPECT_EQ(pages[0].blocks.back().bottom(), 768.75);

    // A chart 0.75 taller would put the end at 769.5. The table head moves along with the totals
    // and is not left behind alone under the chart.
    pages = ReportPDF::paginate({}, true, 1, true, 100, 521.75);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(shape(pages[0]), (std::vector<std::string>{"header", "summary", "chart"}));
    EXPECT_EQ(shape(pages[1]), (std::vector<std::string>{"smallHeader", "tableHead", "totals"}));
    EXPECT_EQ(pages[1].blocks[2].y, 117.75);
    EXPECT_EQ(pages[1].blocks[2].height, 21);
    expectContiguous(pages);
}

TEST(ReportPDFPaginateTest, FirstDayThatDoesNotFitUnderTheChartStartsPageTwo) {
    // Head 44.25 + day 20.25 + row 20.25 need 84.75; only 84 are left under the chart.
    const auto pages =
        ReportPDF::paginate({groupItem(1), rowItem(1, false, 1), rowItem(2, false, 1)}, true, 1,
                            true, 100, 502.25);
    // The header, summary and chart end at 684.75. A day header is never placed without room for
    // its first row, and the table head moves with them.
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(shape(pages[0]), (std::vector<std::string>{"header", "summary", "chart"}));
    EXPECT_EQ(shape(pages[1]), (std::vector<std::string>{"smallHeader", "tableHead", "group", "row",
                                                         "row", "totals"}));
    EXPECT_EQ(pages[1].blocks[2].y, 117.75);
    EXPECT_EQ(pages[1].blocks[2].kind, Kind::group(day(1)));
    EXPECT_EQ(pages[1].blocks[3].y, 138);
    EXPECT_EQ(pages[1].blocks[3].kind, Kind::row(row(1), false));
    // The second row of the day has a divider, which makes it 20.25 + 0.75 = 21 high.
    EXPECT_EQ(pages[1].blocks[4].kind, Kind::row(row(2), true));
    EXPECT_EQ(pages[1].blocks[4].height, 21);
}

TEST(ReportPDFPaginateTest, ARowThatDoesNotFitMovesUnderItsContinuedHeader) {
    Items items{groupItem(1)};
    // On page one the rows start at 347. The first takes 20.25 and the following ones 21, so 20
    // rows fit, ending at 766.25, and the other 20 go to page two.
    for (int i = 0; i < 40; ++i) items.push_back(rowItem(i, false, 1));
    const auto pages = ReportPDF::paginate(items, true, 1, true, 100, 100);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_LE(pages[0].blocks.back().bottom(), ReportPDFLayout::tableBottom);
    EXPECT_FALSE(pages[0].hasTotals());

    const auto& next = pages[1].blocks;
    ASSERT_GE(next.size(), 5u);
    // The continued header is added by the pagination; the items contain the day's header only
    // once.
    EXPECT_EQ(next[2].kind, Kind::group(day(1, true)));
    EXPECT_EQ(next[2].y, 117.75);
    EXPECT_EQ(next[2].height, 20.25);
    const auto* first = next[3].kind.as<Kind::Row>();
    ASSERT_NE(first, nullptr);
    // The first row under a header has no divider, even when the day has earlier rows on the page
    // before. Its height must be worked out again after the move.
    EXPECT_FALSE(first->divider);
    EXPECT_EQ(next[3].y, 138);
    EXPECT_EQ(next[3].height, 20.25);
    EXPECT_TRUE(next[4].kind.as<Kind::Row>()->divider);
    EXPECT_EQ(pages[0].rows().size() + pages[1].rows().size(), 40u);
    EXPECT_TRUE(pages[1].hasTotals());
    expectContiguous(pages);
}

TEST(ReportPDFPaginateTest, UngroupedRowMovesToTheTopOfTheBody) {
    Items items;
    for (int i = 0; i < 40; ++i) items.push_back(rowItem(i));
    // Without grouping nothing is repeated between the table head and the first moved row.
    const auto pages = ReportPDF::paginate(items, false, 1, true, 100, 100);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[1].blocks[2].y, 117.75);
    // The moved row loses its divider: 21.75 in place of the 22.5 it would have needed below
    // another row.
    EXPECT_EQ(pages[1].blocks[2].height, 21.75);
    EXPECT_FALSE(pages[1].blocks[2].kind.as<Kind::Row>()->divider);
}

TEST(ReportPDFPaginateTest, RowsAfterRowsCarryTheDivider) {
    // The divider adds 0.75 to a row that follows a row, in all four combinations of grouping and
    // line count.
    const struct {
        bool grouped;
        bool twoLines;
        double first;
        double following;
    } cases[] = {
        {true, false, 20.25, 21},
        {false, false, 21.75, 22.5},
        {true, true, 28.5, 29.25},
        {false, true, 30, 30.75},
    };
    for (const auto& c : cases) {
        Items items;
        if (c.grouped) items.push_back(groupItem(1));
        items.push_back(rowItem(1, c.twoLines, c.grouped ? 1 : 0));
        items.push_back(rowItem(2, c.twoLines, c.grouped ? 1 : 0));
        const auto pages = ReportPDF::paginate(items, c.grouped, 1, true, 100, 100);
        ASSERT_EQ(pages.size(), 1u);
        // This is the number of blocks. The totals are last, so the two rows are the third and the
        // second from the end.
        const auto rows = pages[0].blocks.size();
        EXPECT_EQ(pages[0].blocks[rows - 3].height, c.first);
        EXPECT_EQ(pages[0].blocks[rows - 2].height, c.following);
    }
}

TEST(ReportPDFPaginateTest, LastRowKeepsTheTotalsWithItAndTheBoundaryHolds) {
    const Items items{rowItem(1), rowItem(2)};
    // Under the chart at 659.25: head 44.25, row 21.75, row 22.5 and totals 21 end at 768.75.
    auto pages = ReportPDF::paginate(items, false, 1, true, 100, 476.75);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].blocks.back().bottom(), 768.75);
    EXPECT_TRUE(pages[0].hasTotals());

    // Three quarters lower, the last row would fit but the totals would not: both move.
    pages = ReportPDF::paginate(items, false, 1, true, 100, 477.5);
    ASSERT_EQ(pages.size(), 2u);
    // The chart now ends at 660. The second row would end at 748.5, but the totals after it at
    // 769.5, so that row moves too and the totals do not stand alone on a page.
    EXPECT_EQ(pages[0].rows(), std::vector<ReportPDFRow>{row(1)});
    EXPECT_EQ(shape(pages[1]),
              (std::vector<std::string>{"smallHeader", "tableHead", "row", "totals"}));
    EXPECT_EQ(pages[1].blocks[2].y, 117.75);
    // 117.75 + 21.75: the moved row has no divider any more.
    EXPECT_EQ(pages[1].blocks[3].y, 139.5);
}

TEST(ReportPDFPaginateTest, DayHeaderWithoutRowsNeedsOnlyItsOwnHeight) {
    // Two empty days under a chart ending at 684: the second header ends exactly at 768.75.
    const Items items{groupItem(1), groupItem(2)};
    // 684 + 44.25 + 20.25 + 20.25 = 768.75. The room normally kept for a following row is not
    // asked for, because neither day has one.
    const auto pages = ReportPDF::paginate(items, true, 1, true, 100, 501.5);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].groupHeaders().size(), 2u);
}

TEST(ReportPDFPaginateTest, PagesAreNumberedWithTheirCount) {
    Items items;
    // Two-line rows take 30 points and then 30.75 each, so the pages hold 12, 21 and 17 rows.
    for (int i = 0; i < 50; ++i) items.push_back(rowItem(i, true));
    const auto pages = ReportPDF::paginate(items, false, 3, true, 150, 110);
    ASSERT_EQ(pages.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(pages[static_cast<std::size_t>(i)].number, i + 1);
        // The count is known only once the last page exists, yet it has to be right on the first
        // page as well.
        EXPECT_EQ(pages[static_cast<std::size_t>(i)].count, 3);
        EXPECT_EQ(shape(pages[static_cast<std::size_t>(i)])[0], i == 0 ? "header" : "smallHeader");
    }
    EXPECT_EQ(pages[2].pageText(), "Page 3 of 3");
    // Three totals lines were asked for: 21 + 2 * 13.5.
    EXPECT_EQ(pages[2].blocks.back().height, 48);
    expectContiguous(pages);
}

}  // namespace
}  // namespace quib

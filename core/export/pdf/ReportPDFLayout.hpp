/*
 * Gives the drawing code its fixed positions as compile-time constants, and functions for the
 * measures that depend on content. The page frame counts from the page's top, while summary, chart
 * and table values count from the top of their own block, where the canvas is moved before the
 * block is drawn. A block's height and the baselines inside it are separate numbers, so a change
 * to one calls for a look at the others in its group.
 */
#pragma once
// Every length of a report page, in PDF points with the origin at the top-left corner.
// The design unit is the layout pixel (0.75 pt); each constant is that product taken in
// double precision, so the paginator and the drawing agree to the last bit.
#include <algorithm>

namespace quib {

namespace reportpdf {
// A free function because the constants below need it in their initialisers: a constexpr member
// function counts as defined only once its class is complete, so it cannot be called there.
constexpr double px(double pixels) { return pixels * 0.75; }
}  // namespace reportpdf

struct ReportPDFLayout {
    ReportPDFLayout() = delete;

    // The same conversion for code outside the struct; new constants in here still have to call
    // the free function.
    static constexpr double px(double pixels) { return reportpdf::px(pixels); }

    // Page and content frame; page-level values are measured from the page's top.
    static constexpr double pageWidth = 595;
    // With the width of 595, this is A4 rounded to whole points, which is why neither value goes
    // through px.
    static constexpr double pageHeight = 842;
    static constexpr double margin = reportpdf::px(56);
    // 595 less two margins of 42 leaves 511 points, from x 42 to x 553.
    static constexpr double contentWidth = pageWidth - 2 * margin;
    static constexpr double contentRight = pageWidth - margin;
    // 768.75 points, which leaves 24 points of air above the footer rule at 792.75.
    static constexpr double tableBottom = reportpdf::px(1025);
    static constexpr double footerRule = reportpdf::px(1057);
    static constexpr double footerBaseline = reportpdf::px(1076.5);
    // 819 points, 23 above the lower edge of the page.
    static constexpr double footerNoteBaseline = reportpdf::px(1092);

    // Header of page 1.
    static constexpr double headerHeight = reportpdf::px(110);
    static constexpr double headerTitleBaseline = reportpdf::px(73.5);
    static constexpr double headerSubtitleBaseline = reportpdf::px(92.7);
    static constexpr double headerBrandBaseline = reportpdf::px(78);
    static constexpr double headerBrandNameBaseline = reportpdf::px(64);
    // Equal to headerBrandBaseline: the second of two brand lines sits where a single line would,
    // and the name moves up to 48 points to make room.
    static constexpr double headerBrandSecondLineBaseline = reportpdf::px(78);
    static constexpr double brandLogoSize = reportpdf::px(24);
    static constexpr double brandLogoGap = reportpdf::px(10);
    static constexpr double brandTextMaxWidth = reportpdf::px(300);
    // One pixel less than the header's height, so a rule 0.75 points thick ends exactly at the
    // header's bottom. The small header's rule and the table head's rule keep the same relation to
    // their heights.
    static constexpr double headerRule = reportpdf::px(109);

    // Small header of the continuation pages.
    static constexpr double smallHeaderHeight = reportpdf::px(98);
    static constexpr double smallHeaderTitleBaseline = reportpdf::px(67.7);
    static constexpr double smallHeaderSubtitleBaseline = reportpdf::px(84.5);
    static constexpr double smallHeaderBrandBaseline = reportpdf::px(70);
    static constexpr double smallHeaderRule = reportpdf::px(97);

    // Summary block.
    static constexpr double summaryLabelBaseline = reportpdf::px(28.5);
    static constexpr double summaryTrackedBaseline = reportpdf::px(59.3);
    static constexpr double summaryBillableLabelBaseline = reportpdf::px(87.8);
    static constexpr double summaryBillableFirstBaseline = reportpdf::px(105.5);
    static constexpr double summaryBillableLineStep = reportpdf::px(20);
    static constexpr double summaryNoteStep = reportpdf::px(25);
    static constexpr double summaryItemsLabelBaseline = reportpdf::px(32);
    static constexpr double summaryItemFirstBaseline = reportpdf::px(51.3);
    static constexpr double summaryItemStep = reportpdf::px(21);
    static constexpr double summaryBarAfterTracked = reportpdf::px(90);
    static constexpr double summaryBarAfterLine = reportpdf::px(18.5);
    static constexpr double summaryBarAfterNote = reportpdf::px(16.5);
    static constexpr double summaryBarAfterItem = reportpdf::px(17.7);
    static constexpr double effortBarHeight = reportpdf::px(4);
    static constexpr double effortBarGap = reportpdf::px(2);
    static constexpr double effortBarMinWidth = reportpdf::px(4);

    // Chart block.
    static constexpr double chartLabelBaseline = reportpdf::px(34.5);
    static constexpr double timelineFirstLaneTop = reportpdf::px(44.7);
    static constexpr double timelineLaneStep = reportpdf::px(23);
    static constexpr double timelineTrackHeight = reportpdf::px(18);
    static constexpr double timelineLaneLabelBaseline = reportpdf::px(13);
    static constexpr double timelineAxisStep = reportpdf::px(12.8);
    static constexpr double timelineTrackX = reportpdf::px(216.7);
    static constexpr double barsHeight = reportpdf::px(145.3);
    // Values above the bars move the plot's top down by 12 pixels and add 14 to the height. With
    // the same 80-pixel plot, 18 pixels remain below it without values and 20 with them.
    static constexpr double barsWithValuesHeight = reportpdf::px(159.3);
    static constexpr double barsPlotTop = reportpdf::px(47.3);
    static constexpr double barsWithValuesPlotTop = reportpdf::px(59.3);
    static constexpr double barsPlotHeight = reportpdf::px(80);
    static constexpr double barsLabelStep = reportpdf::px(12.5);
    static constexpr double barsValueStep = reportpdf::px(6);
    static constexpr double barMaxWidth = reportpdf::px(40);
    // Given directly in points, unlike its neighbours.
    static constexpr double barsLabelPitch = 28;
    static constexpr double stackMinHeight = reportpdf::px(1);
    static constexpr double stackSeparator = reportpdf::px(1);

    // Entries table.
    static constexpr double tableHeadHeight = reportpdf::px(59);
    static constexpr double tableLabelBaseline = reportpdf::px(30.5);
    static constexpr double tableColumnsBaseline = reportpdf::px(49.8);
    static constexpr double tableHeadRule = reportpdf::px(58);
    static constexpr double groupHeaderHeight = reportpdf::px(27);
    static constexpr double groupHeaderBaseline = reportpdf::px(19.5);
    // A row that draws a divider moves its baselines down by this much; rowHeight does not include
    // it.
    static constexpr double rowDivider = reportpdf::px(1);
    static constexpr double totalsFirstBaseline = reportpdf::px(18.7);
    static constexpr double totalsLineStep = reportpdf::px(18);

    // A grouped row sits under a day header and is one pixel pair shorter.
    static constexpr double rowHeight(bool twoLines, bool grouped) {
        // In points: 28.5 grouped and 30 ungrouped for two lines, 20.25 and 21.75 for one.
        if (twoLines) return grouped ? reportpdf::px(38) : reportpdf::px(40);
        return grouped ? reportpdf::px(27) : reportpdf::px(29);
    }
    // Must be asked with the same two flags as rowHeight, since the baseline is tuned to that
    // height: a grouped single line sits at 12.75 of 20.25 points.
    static constexpr double rowFirstBaseline(bool twoLines, bool grouped) {
        if (twoLines) return grouped ? reportpdf::px(16.7) : reportpdf::px(17.7);
        return grouped ? reportpdf::px(17) : reportpdf::px(18);
    }
    static constexpr double rowSecondBaseline(bool grouped) { return grouped ? reportpdf::px(30) : reportpdf::px(31); }

    // No line and one line take the same room.
    static constexpr double totalsHeight(int lines) {
        // Zero or one line gives 21 points and each further line adds 13.5, so three lines take
        // 48.
        return reportpdf::px(28) + totalsLineStep * std::max(lines - 1, 0);
    }
    // An empty timeline is as tall as one with a single lane.
    static constexpr double timelineHeight(int lanes) {
        // Each lane adds 17.25 points to a base of 46.275: zero or one lane gives 63.525, three
        // give 98.025.
        return reportpdf::px(61.7) + timelineLaneStep * std::max(lanes, 1);
    }
};

}  // namespace quib

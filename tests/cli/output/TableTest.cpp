/*
 * Checks how text is measured in terminal cells and how tables are laid out from those
 * measurements. Widths are counted per grapheme cluster, and columns take the width of their
 * widest cell. A table can then be shortened to a given width and drawn with or without a box, and
 * renderTable makes that choice once for a whole list of tables. Most layout tests start from one
 * small table whose widths, 16 cells plain and 21 boxed, set the limits they probe. Smaller tests
 * at the end cover key and value columns, rounding to integers and the words for table styles.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "cli/output/DisplayWidth.hpp"
#include "cli/output/Table.hpp"

namespace quib::cli {
namespace {

TEST(DisplayWidth, CountsTerminalCells) {
    struct Case {
        const char* text;
        std::size_t cells;
    };
    const Case cases[] = {
        {"", 0},
        {"Acme", 4},
        {"東京タワー", 10},
        {"한국어", 6},
        {"e\u0301", 1},
        {"cafe\u0301 au lait", 12},
        {"\u2764", 1},
        {"\u2764\uFE0F", 2},
        {"\U0001F1FA\U0001F1F8", 2},                        // a flag: two regional indicators
        {"\U0001F44D\U0001F3FD", 2},                        // thumbs up with a skin tone
        {"\U0001F468\u200D\U0001F469\u200D\U0001F467", 2},  // a family joined by ZWJ
        {"a\u200Bb", 2},                                    // a format character takes no cell
        {"\uFF21\uFF22", 4},                                // fullwidth letters
        {"\U00020000", 2},
        {"\u00E9t\u00E9", 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(displayWidth(c.text), c.cells) << c.text;
    }
}

TEST(GraphemeClusters, GiveTheTextBack) {
    // Four clusters are expected: the accented e, the flag, the x and the CR LF pair. The text is
    // a named variable because the string views must not outlive the characters they refer to.
    const std::string text = "e\u0301\U0001F1FA\U0001F1F8x\r\n";
    const std::vector<std::string_view> clusters = graphemeClusters(text);
    // ASSERT rather than EXPECT, since the indexing below would run past the end if there were
    // fewer clusters.
    ASSERT_EQ(clusters.size(), 4u);
    EXPECT_EQ(clusters[0], "e\u0301");
    EXPECT_EQ(clusters[1], "\U0001F1FA\U0001F1F8");
    EXPECT_EQ(clusters[3], "\r\n");
    // A byte that starts no character is measured, not dropped.
    EXPECT_EQ(displayWidth("a\xFF"), 2u);
}

// Texts measured without segmenting them (Latin-1, dashes, currency signs, arrows, boxes)
// come out as segmenting them would, also beside the scalars that send a text the long way.
TEST(DisplayWidth, CountsSingleCellTextsAsSegmentingDoes) {
    const char* const texts[] = {
        "\u2014",
        "Client 1 \u00B7 Project 1",
        "1.234,50 \u20AC \u2013 \u00A3 \u00A5 \u20B9",
        "\u201EQuoted\u201C \u2026 \u2022 \u2020",
        "\u00A0nbsp \u00E9t\u00E9 \u00FF \u00A9 \u00AE",
        "\u2190 \u2192 \u21E5 \u2194",
        "\u256D\u2500\u252C\u256E\u2502",
        "soft\u00ADhyphen",
        "e\u0301\u00B7",
        "\u00A9\uFE0F",
        "\u2194\uFE0F",
        "\u00B7\u200D\u00B7",
        "\u2014\u6771\u4EAC",
        "\u2026\U0001F44D",
        "\u00E9\u2028\u00E9",
        "\u00E9\xFF",
    };
    for (const char* text : texts) {
        std::size_t segmented = 0;
        // The expected width is summed from the clusters here, so the test holds displayWidth to
        // the long way round for each text.
        for (std::string_view cluster : graphemeClusters(text)) segmented += clusterWidth(cluster);
        EXPECT_EQ(displayWidth(text), segmented) << text;
    }
    // Agreement alone would not show both ways being wrong together, so two widths are also given
    // as plain numbers. The soft hyphen counts as no cell: 4 + 6 is 10.
    EXPECT_EQ(displayWidth("Client 1 \u00B7 Project 1"), 20u);
    EXPECT_EQ(displayWidth("soft\u00ADhyphen"), 10u);
}

// Column 0 is the one that may be shortened; column 1 is aligned right. The columns are 9 and 5
// cells wide, and many numbers in the tests below follow from that, so changing a cell here shifts
// them.
Table companies() {
    Table table;
    table.header = {"Name", "Hours"};
    table.rows = {{"Acme", "1:30"}, {"Beta Corp", "10:00"}};
    table.right = {1};
    table.text = {0};
    return table;
}

TEST(Table, DrawsPlainColumns) {
    EXPECT_EQ(companies().rendered(false),
              "Name       Hours\n"
              "---------  -----\n"
              "Acme        1:30\n"
              "Beta Corp  10:00");
    // 9 + 5 cells and a gap of 2 make 16.
    EXPECT_EQ(plainWidth(companies().header, companies().rows, companies().total), 16u);
}

TEST(Table, DrawsBoxes) {
    const std::string expected =
        "╭───────────┬───────╮\n"
        "│ Name      │ Hours │\n"
        "├───────────┼───────┤\n"
        "│ Acme      │  1:30 │\n"
        "│ Beta Corp │ 10:00 │\n"
        "╰───────────┴───────╯";
    EXPECT_EQ(companies().rendered(true), expected);
    // 9 + 5 cells, a space on both sides of each cell and three vertical lines: 14 + 4 + 3 = 21.
    EXPECT_EQ(boxedWidth(companies().header, companies().rows, companies().total), 21u);
}

TEST(Table, DrawsTheTotalAfterItsOwnRule) {
    Table table = companies();
    // The total is kept apart from the rows, which is how it gets a second rule above it in both
    // styles.
    table.total = std::vector<std::string>{"Total", "11:30"};
    EXPECT_EQ(table.rendered(false),
              "Name       Hours\n"
              "---------  -----\n"
              "Acme        1:30\n"
              "Beta Corp  10:00\n"
              "---------  -----\n"
              "Total      11:30");
    EXPECT_EQ(table.rendered(true),
              "╭───────────┬───────╮\n"
              "│ Name      │ Hours │\n"
              "├───────────┼───────┤\n"
              "│ Acme      │  1:30 │\n"
              "│ Beta Corp │ 10:00 │\n"
              "├───────────┼───────┤\n"
              "│ Total     │ 11:30 │\n"
              "╰───────────┴───────╯");
}

TEST(Table, MeasuresWideCharactersAndFlattensCells) {
    Table table;
    table.header = {"City", "Note"};
    // The Japanese name is five characters but ten cells, so "Oslo" is padded by six. The tab
    // becomes a visible one-cell arrow before measuring, and the short second row is filled up
    // with a blank cell.
    table.rows = {{"東京タワー", "a\tb"}, {"Oslo"}};
    EXPECT_EQ(table.rendered(true),
              "╭────────────┬──────╮\n"
              "│ City       │ Note │\n"
              "├────────────┼──────┤\n"
              "│ 東京タワー │ a\u21E5b  │\n"
              "│ Oslo       │      │\n"
              "╰────────────┴──────╯");
}

TEST(Table, EmptyColumnsLeaveNoTrailingSpaces) {
    Table middle;
    middle.header = {"A", "", "B"};
    middle.rows = {{"x", "", "y"}};
    // An empty middle column has width 0 but keeps its gaps, so four spaces stand between A and B.
    // An empty last column leaves nothing behind, as line ends are trimmed.
    EXPECT_EQ(middle.rendered(false), "A    B\n-    -\nx    y");
    Table trailing;
    trailing.header = {"A", "B", ""};
    trailing.rows = {{"x", "y"}};
    EXPECT_EQ(trailing.rendered(false), "A  B\n-  -\nx  y");
    EXPECT_EQ(Table{}.rendered(true), "");
    EXPECT_EQ(Table{}.rendered(false), "");
}

TEST(TableFitting, ShortensTheWidestTextColumnWithAnEllipsis) {
    // Exactly the width: unchanged.
    EXPECT_EQ(companies().fitted(16, false), companies());
    // One cell too few takes the name column from 9 to 8: seven letters and the ellipsis. "Acme"
    // already fits in 8 and stays whole.
    const Table cut = companies().fitted(15, false);
    EXPECT_EQ(cut.rows[1][0], "Beta Co\u2026");
    EXPECT_EQ(cut.rows[0][0], "Acme");
    EXPECT_EQ(cut.rendered(false),
              "Name      Hours\n"
              "--------  -----\n"
              "Acme       1:30\n"
              "Beta Co\u2026  10:00");
    // Boxed fitting counts the box's own cells.
    EXPECT_EQ(companies().fitted(21, true), companies());
    EXPECT_EQ(companies().fitted(20, true).rows[1][0], "Beta Co\u2026");
}

TEST(TableFitting, LevelsTheWidestColumnsTogether) {
    Table table;
    table.header = {"A", "B"};
    table.rows = {{std::string(30, 'a'), std::string(30, 'b')}, {std::string(20, 'c'), "d"}};
    table.text = {0, 1};
    // 62 cells wide, 5 too many: the first loses 3, the second 2.
    const Table cut = table.fitted(57, false);
    // The ellipsis uses one of the column's cells, so 26 letters fill a width of 27 and 27 letters
    // fill 28. With the gap that makes 27 + 2 + 28 = 57.
    EXPECT_EQ(cut.rows[0][0], std::string(26, 'a') + "\u2026");
    EXPECT_EQ(cut.rows[0][1], std::string(27, 'b') + "\u2026");
    EXPECT_EQ(cut.rows[1][0], "cccccccccccccccccccc");
    EXPECT_EQ(plainWidth(cut.header, cut.rows, cut.total), 57u);
}

TEST(TableFitting, NeverCutsHeadersTotalsOrNumberColumns) {
    Table table;
    table.header = {"Description", "Seconds"};
    table.rows = {{"a long description text", "123456789"}};
    table.total = std::vector<std::string>{"Total", "123456789"};
    table.text = {0};
    // Five cells cannot be reached. The text column stops at the 11 cells of its header,
    // "Description", and the number column keeps its 9, so the result is still 22 wide. A caller
    // can't take the asked width as a guarantee.
    const Table cut = table.fitted(5, false);
    EXPECT_EQ(cut.header, table.header);
    EXPECT_EQ(cut.rows[0][0], "a long des\u2026");
    EXPECT_EQ(cut.rows[0][1], "123456789");
    EXPECT_EQ((*cut.total)[0], "Total");

    Table numbers;
    numbers.header = {"N"};
    numbers.rows = {{"123456789"}};
    // No column is marked as text, so there is nothing to shorten and the table comes back equal
    // to itself.
    EXPECT_EQ(numbers.fitted(3, false), numbers);
}

TEST(TableFitting, CutsWideCharactersWhole) {
    Table table;
    table.header = {"C"};
    table.rows = {{"東京タワー"}, {"\U0001F44D\U0001F44D\U0001F44D"}};
    table.text = {0};
    // Three wide characters and the ellipsis fill 7 cells exactly. The three thumbs take 6 and
    // need no cut.
    const Table seven = table.fitted(7, false);
    EXPECT_EQ(seven.rows[0][0], "東京タ\u2026");
    EXPECT_EQ(seven.rows[1][0], "\U0001F44D\U0001F44D\U0001F44D");
    const Table four = table.fitted(4, false);
    // A second wide character would need 2 + 2 + 1 = 5 cells, so one cell of the 4 is left unused
    // rather than splitting a character.
    EXPECT_EQ(four.rows[0][0], "東\u2026");
    EXPECT_EQ(four.rows[1][0], "\U0001F44D\u2026");
    // A width of 1 has room for the ellipsis only.
    EXPECT_EQ(fitCells({"abc"}, {1}), std::vector<std::string>{"\u2026"});
    EXPECT_EQ(fitCells({"e\u0301e\u0301e\u0301"}, {2}), std::vector<std::string>{"e\u0301\u2026"});
}

TEST(RenderTable, ChoosesOneStyleForAllTables) {
    const std::vector<Table> one{companies()};
    const TableOptions automatic{};
    const TableOptions boxed{TableStyle::boxed};
    const TableOptions plain{TableStyle::plain};
    const std::string boxes = companies().rendered(true);
    const std::string columns = companies().rendered(false);

    // auto: boxes only when allowed, the width is known and the widest boxed table fits.
    EXPECT_EQ(renderTable(one, 21, true, automatic), std::vector<std::string>{boxes});
    // The box needs 21 cells, so at 20 the automatic style falls back to columns, which need just
    // 16.
    EXPECT_EQ(renderTable(one, 20, true, automatic), std::vector<std::string>{columns});
    EXPECT_EQ(renderTable(one, 80, false, automatic), std::vector<std::string>{columns});
    EXPECT_EQ(renderTable(one, std::nullopt, true, automatic), std::vector<std::string>{columns});
    EXPECT_EQ(renderTable(one, 80, true, plain), std::vector<std::string>{columns});
    // An explicit boxed style overrides both the missing permission and the unknown width.
    EXPECT_EQ(renderTable(one, std::nullopt, false, boxed), std::vector<std::string>{boxes});

    // Without a width nothing is shortened, whatever the style.
    EXPECT_EQ(renderTable(one, std::nullopt, true, plain), std::vector<std::string>{columns});
    // A boxed style fits the boxed width; the others fit the plain width.
    EXPECT_EQ(renderTable(one, 20, true, boxed),
              std::vector<std::string>{companies().fitted(20, true).rendered(true)});
    // At 15 even the plain form is one cell too wide, so it is shortened after the style is
    // chosen.
    EXPECT_EQ(renderTable(one, 15, true, automatic),
              std::vector<std::string>{companies().fitted(15, false).rendered(false)});

    // A second, wider table makes both plain.
    Table wide = companies();
    // The new name has 28 cells, which makes this table 35 wide plain and 40 boxed. At 30 its box
    // does not fit, so the first table loses its box too, although its own 21 cells would fit.
    wide.rows.push_back({"A rather longer company name", "1:00"});
    const std::vector<std::string> both = renderTable({companies(), wide}, 30, true, automatic);
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0], columns);
    EXPECT_EQ(renderTable({}, 80, true, automatic), std::vector<std::string>{});
}

TEST(RenderTable, AutoChoosesPlainWhenATableCannotShrink) {
    Table numbers;
    numbers.header = {"Seconds"};
    numbers.rows = {{"123456789012"}};
    // The number needs 12 cells and may not be cut, so the output runs past the width of 10
    // instead of losing digits.
    EXPECT_EQ(renderTable({numbers}, 10, true, TableOptions{}),
              std::vector<std::string>{"Seconds\n------------\n123456789012"});
}

TEST(AlignedColumns, PadsAllButTheLastCell) {
    // The longest key has 11 cells and the gap adds 2, so both values start after 13 cells.
    EXPECT_EQ(alignedColumns({{"Name:", "x"}, {"Longer key:", "y"}}),
              "Name:        x\nLonger key:  y");
    // Rows may differ in length. An empty or absent last cell leaves no padding behind it.
    EXPECT_EQ(alignedColumns({{"a", "b", "c"}, {"long", ""}, {"z"}}), "a     b  c\nlong\nz");
    EXPECT_EQ(alignedColumns({}), "");
    EXPECT_EQ(alignedColumns({{}, {}}), "");
}

TEST(FlooredInt, ClampsToTheIntegerRange) {
    // Rounding goes down, not toward zero, so -0.5 gives -1.
    EXPECT_EQ(flooredInt(-0.5), -1);
    EXPECT_EQ(flooredInt(5400.9), 5400);
    EXPECT_EQ(flooredInt(0.0), 0);
    // The upper limit is 2^63 - 1024, the largest double below 2^63. The greatest 64-bit integer
    // has no exact double, and converting 2^63 itself would overflow. The lower limit, -2^63, is
    // exact and needs no such margin.
    EXPECT_EQ(flooredInt(1e300), 9223372036854774784);
    EXPECT_EQ(flooredInt(std::numeric_limits<double>::infinity()), 9223372036854774784);
    EXPECT_EQ(flooredInt(9223372036854774784.0), 9223372036854774784);
    EXPECT_EQ(flooredInt(-1e300), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(flooredInt(-std::numeric_limits<double>::infinity()),
              std::numeric_limits<std::int64_t>::min());
}

TEST(TableStyleWords, ReadInAnyCase) {
    EXPECT_EQ(tableStyleFromArgument("Boxed"), TableStyle::boxed);
    EXPECT_EQ(tableStyleFromArgument("PLAIN"), TableStyle::plain);
    EXPECT_EQ(tableStyleFromArgument("auto"), TableStyle::automatic);
    EXPECT_EQ(tableStyleFromArgument("box"), std::nullopt);
    // Only the argument reader ignores case; this lookup wants the exact word. Neither guess at
    // shortened words is made: "box" gives no style.
    EXPECT_EQ(tableStyleNamed("Boxed"), std::nullopt);
    EXPECT_EQ(rawValue(TableStyle::automatic), "auto");
}

}  // namespace
}  // namespace quib::cli

/*
 * Tests the preview of a CSV export. The parser splits text into lines of fields, and the preview
 * built on it takes the first line as header, keeps a limited number of rows and counts them all
 * for its caption.
 */
#include <gtest/gtest.h>

#include "export/ExportCSVPreview.hpp"

namespace quib {
namespace {

using Lines = std::vector<std::vector<std::string>>;

// CR, LF and CRLF each end a line, and a final line end adds no empty line. A quote also opens in
// the middle of a field, so ab"c,d"e is the single field abc,de. An unclosed quote runs to the end
// of the text, and a leading byte order mark is dropped.
TEST(ExportCSVPreviewTest, SplitsLinesAndFields) {
    const struct {
        std::string_view text;
        Lines lines;
    } cases[] = {
        {"", {}},
        {"\xEF\xBB\xBF", {}},
        {"a,b\r\n1,2\r\n", {{"a", "b"}, {"1", "2"}}},
        {"a\n\nb", {{"a"}, {""}, {"b"}}},
        {"a,\n", {{"a", ""}}},
        {"\"x,\"\"y\"\"\",z", {{"x,\"y\"", "z"}}},
        {"ab\"c,d\"e", {{"abc,de"}}},
        {"a\rb", {{"a"}, {"b"}}},
        {"\"open,\nquote", {{"open,\nquote"}}},
        {"\xEF\xBB\xBFna\xC3\xAFve,\xE2\x82\xAC", {{"na\xC3\xAFve", "\xE2\x82\xAC"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(ExportCSVPreview::parse(c.text), c.lines) << c.text;
}

TEST(ExportCSVPreviewTest, KeepsTheHeaderAndTheFirstRowsButCountsAll) {
    std::string text = "h1,h2\n";
    for (int i = 0; i < 10; ++i) text += std::to_string(i) + ",x\n";
    const ExportCSVPreview preview(text, 6);
    EXPECT_EQ(preview.header, (std::vector<std::string>{"h1", "h2"}));
    ASSERT_EQ(preview.rows.size(), 6u);
    // Rows are numbered from 0, so with a limit of 6 the last one kept is "5"; the count stays at
    // 10 and leaves out the header.
    EXPECT_EQ(preview.rows[5], (std::vector<std::string>{"5", "x"}));
    EXPECT_EQ(preview.rowCount, 10);
    // Zero and negative limits keep no rows but must not affect the count.
    for (int limit : {0, -3}) {
        const ExportCSVPreview none(text, limit);
        EXPECT_TRUE(none.rows.empty());
        EXPECT_EQ(none.rowCount, 10);
    }
}

TEST(ExportCSVPreviewTest, Captions) {
    // Empty text has no header line to subtract, and the count must be 0 rather than -1.
    EXPECT_EQ(ExportCSVPreview("").caption(), "0 rows \u00B7 opens in Numbers, Excel or Google Sheets");
    EXPECT_TRUE(ExportCSVPreview("\xEF\xBB\xBF").header.empty());
    const ExportCSVPreview one("a,b\r\n1,2\r\n");
    EXPECT_EQ(one.rowCount, 1);
    EXPECT_EQ(one.caption(), "1 row \u00B7 opens in Numbers, Excel or Google Sheets");
    EXPECT_EQ(ExportCSVPreview("a\n1\n2\n").caption(),
              "2 rows \u00B7 opens in Numbers, Excel or Google Sheets");
}

}  // namespace
}  // namespace quib

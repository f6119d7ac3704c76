#pragma once
// The head of a CSV export as a preview shows it: the header line, the first rows, and how
// many rows the whole text holds.
#include <string>
#include <string_view>
#include <vector>

namespace quib {

struct ExportCSVPreview {
    static constexpr int defaultRowLimit = 6;

    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;
    int rowCount = 0;

    ExportCSVPreview() = default;
    // Never fails: an unclosed quote runs to the end of the text.
    explicit ExportCSVPreview(std::string_view text, int rowLimit = defaultRowLimit);

    // "1 row · opens in …", "0 rows · opens in …".
    std::string caption() const;

    // Lines of fields, quotes undone; a text ending in a line break has no empty last line.
    static std::vector<std::vector<std::string>> parse(std::string_view text);

    friend bool operator==(const ExportCSVPreview&, const ExportCSVPreview&) = default;
};

}  // namespace quib

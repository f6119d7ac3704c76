/*
 * Reads CSV text into lines of fields and keeps the first line as header plus a limited number of
 * rows for a preview. The whole text is parsed even when few rows are kept, because the caption
 * states the full count.
 */
#include "export/ExportCSVPreview.hpp"

#include <algorithm>

namespace quib {

// Quotes, commas and line breaks are ASCII and never occur inside a UTF-8 sequence, so
// the text is read byte by byte.
std::vector<std::vector<std::string>> ExportCSVPreview::parse(std::string_view text) {
    static constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
    if (text.starts_with(byteOrderMark)) text.remove_prefix(byteOrderMark.size());

    std::vector<std::vector<std::string>> lines;
    std::vector<std::string> line;
    std::string field;
    bool inQuotes = false;
    bool lineStarted = false;
    const auto endLine = [&] {
        line.push_back(std::move(field));
        // A moved-from string has an unspecified value, so it is cleared before the next field is
        // collected.
        field.clear();
        lines.push_back(std::move(line));
        line.clear();
        lineStarted = false;
    };

    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inQuotes) {
            if (c == '"') {
                // Inside quotes a doubled quote stands for one, and the second is skipped: "a""b"
                // reads as a"b. A single quote ends the quoted part.
                if (i + 1 < text.size() && text[i + 1] == '"') {
                    field += '"';
                    ++i;
                } else {
                    inQuotes = false;
                }
            } else {
                field += c;
            }
            continue;
        }
        lineStarted = true;
        switch (c) {
            case '"':
                inQuotes = true;
                break;
            case ',':
                line.push_back(std::move(field));
                field.clear();
                break;
            case '\n':
                endLine();
                break;
            case '\r':
                endLine();
                // A carriage return with a line feed is one break; without this skip the line feed
                // would add an empty line.
                if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
                break;
            default:
                field += c;
        }
    }
    // After "a,b\n" all three tests are false and no line is added. After "a," the line has
    // started, so it closes as "a" and an empty field.
    if (lineStarted || !field.empty() || !line.empty()) {
        line.push_back(std::move(field));
        lines.push_back(std::move(line));
    }
    return lines;
}

ExportCSVPreview::ExportCSVPreview(std::string_view text, int rowLimit) {
    auto lines = parse(text);
    if (lines.empty()) return;
    header = std::move(lines.front());
    rowCount = static_cast<int>(lines.size()) - 1;
    // A negative limit counts as 0. With 10 lines and a limit of 6, `rowCount` is 9 and six rows
    // are kept.
    const auto kept = std::min<std::size_t>(lines.size() - 1, static_cast<std::size_t>(std::max(rowLimit, 0)));
    for (std::size_t i = 1; i <= kept; ++i) rows.push_back(std::move(lines[i]));
}

std::string ExportCSVPreview::caption() const {
    const std::string count = rowCount == 1 ? "1 row" : std::to_string(rowCount) + " rows";
    return count + " \u00B7 opens in Numbers, Excel or Google Sheets";
}

}  // namespace quib

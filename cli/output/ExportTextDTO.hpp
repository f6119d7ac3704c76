#pragma once
// The two CSV kinds that `report --csv` and `export --csv` write, and the JSON result of a
// CSV or HTML text printed to standard output.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/Json.hpp"

namespace quib::cli {

enum class CSVKind { entries, summary };

// "entries" or "summary".
std::string_view csvKindWord(CSVKind kind);
// The typed word in any case; none for another word.
std::optional<CSVKind> csvKindNamed(std::string_view typed);

struct ExportTextDTO {
    std::string format;  // "csv" or "html"
    std::optional<std::string> kind;
    std::optional<std::string> csv;
    std::optional<std::string> html;
    std::int64_t bytes = 0;  // of the file data, a byte-order mark included
    std::int64_t skippedEntries = 0;
    std::optional<std::vector<std::string>> warnings;
    std::string timeZone;

    // A CSV text as printed: its UTF-8 bytes counted, nothing skipped, no warnings.
    static ExportTextDTO csvText(std::string csv, bool summary, std::string timeZone);
    Json toJson() const;
};

}  // namespace quib::cli

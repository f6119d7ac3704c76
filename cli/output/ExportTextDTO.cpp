/*
 * Maps the CSV kinds to and from their words and turns a printed export into JSON, where csv,
 * html, kind and warnings appear just when set.
 */
#include "cli/output/ExportTextDTO.hpp"

#include <utility>

namespace quib::cli {

std::string_view csvKindWord(CSVKind kind) {
    return kind == CSVKind::summary ? "summary" : "entries";
}

std::optional<CSVKind> csvKindNamed(std::string_view typed) {
    std::string lowered(typed);
    // Lowers ASCII letters alone, so the match does not depend on the locale: "Summary" is found,
    // "summary " with a trailing space is not.
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (lowered == "entries") return CSVKind::entries;
    if (lowered == "summary") return CSVKind::summary;
    return std::nullopt;
}

ExportTextDTO ExportTextDTO::csvText(std::string text, bool summary, std::string timeZone) {
    ExportTextDTO dto;
    dto.format = "csv";
    dto.kind = std::string(csvKindWord(summary ? CSVKind::summary : CSVKind::entries));
    // Counted before the move below empties the text; size() gives bytes, not characters.
    dto.bytes = static_cast<std::int64_t>(text.size());
    dto.csv = std::move(text);
    dto.timeZone = std::move(timeZone);
    return dto;
}

Json ExportTextDTO::toJson() const {
    Json json{{"format", format},
              {"bytes", bytes},
              {"skippedEntries", skippedEntries},
              {"timeZone", timeZone}};
    if (kind) json["kind"] = *kind;
    if (csv) json["csv"] = *csv;
    if (html) json["html"] = *html;
    if (warnings) json["warnings"] = *warnings;
    return json;
}

}  // namespace quib::cli

/*
 * Maps each row to a text name and back. Both directions read one name table indexed by the enum's
 * value, so they can't disagree.
 */
#pragma once
// The rows of the export form, in the form's order of declaration.
#include <array>
#include <optional>
#include <string_view>

namespace quib {

// The order matters: rawValue uses the value as an index, so a row added or moved here needs the
// same change in its names. A row left out of allCases is never found by fromRawValue.
enum class ExportRow {
    presets, areas, period, colorBy, money, timeEntries, todos, skipShortEntries, replaceNames,
    hideTodoTitles, markCopies, contents, csvNote
};

struct ExportRows {
    static constexpr std::array<ExportRow, 13> allCases{
        ExportRow::presets,      ExportRow::areas,          ExportRow::period,
        ExportRow::colorBy,      ExportRow::money,          ExportRow::timeEntries,
        ExportRow::todos,        ExportRow::skipShortEntries, ExportRow::replaceNames,
        ExportRow::hideTodoTitles, ExportRow::markCopies,   ExportRow::contents,
        ExportRow::csvNote};
    static constexpr std::string_view rawValue(ExportRow row) {
        constexpr std::array<std::string_view, 13> names{
            "presets", "areas", "period", "colorBy", "money", "timeEntries", "todos",
            "skipShortEntries", "replaceNames", "hideTodoTitles", "markCopies", "contents",
            "csvNote"};
        // For example, markCopies has the value 10 and reads names[10].
        return names[static_cast<std::size_t>(row)];
    }
    // The match is exact, case included; an unknown or empty text gives nullopt.
    static constexpr std::optional<ExportRow> fromRawValue(std::string_view raw) {
        for (ExportRow row : allCases) {
            if (rawValue(row) == raw) return row;
        }
        return std::nullopt;
    }
};

}  // namespace quib

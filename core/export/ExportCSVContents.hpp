/*
 * Lists the two kinds of CSV content and gives each its stored word, title, helper line and file
 * title. The texts are chosen case by case, and reading a stored word back searches the same list.
 */
#pragma once
// What a CSV export holds: a row per entry or a row per project.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "settings/LevelNames.hpp"

namespace quib {

enum class ExportCSVContents { entries, summary };

struct ExportCSVContentsTexts {
    // `fromRawValue` finds only what is listed here, so an enumerator left out could be written
    // but not read back.
    static constexpr std::array<ExportCSVContents, 2> allCases{ExportCSVContents::entries,
                                                              ExportCSVContents::summary};
    static constexpr std::string_view rawValue(ExportCSVContents c) {
        // Whatever is not `entries` is treated as the summary, here and in the other texts; a
        // third enumerator would need its own branch in each.
        return c == ExportCSVContents::entries ? "entries" : "summary";
    }
    static constexpr std::optional<ExportCSVContents> fromRawValue(std::string_view raw) {
        for (ExportCSVContents c : allCases) {
            if (rawValue(c) == raw) return c;
        }
        return std::nullopt;
    }
    static constexpr std::string_view title(ExportCSVContents c) {
        return c == ExportCSVContents::entries ? "Entries" : "Summary";
    }
    static std::string helper(ExportCSVContents c, const LevelNames& names) {
        if (c == ExportCSVContents::entries) return "One row per entry";
        return "One row per " + names.singular(LevelNames::Level::project);
    }
    static constexpr std::string_view fileTitle(ExportCSVContents c) {
        return c == ExportCSVContents::entries ? "Time entries" : "Summary";
    }
};

}  // namespace quib

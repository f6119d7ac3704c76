/*
 * Maps the two colour choices to their stored text, their title in the user's level words and the
 * colouring the report code takes. Reading goes through the same raw text as writing, so the two
 * stay in step.
 */
#pragma once
// What the charts of a PDF or HTML export are coloured by; left unset, they colour
// automatically.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "reports/ReportColoring.hpp"
#include "settings/LevelNames.hpp"

namespace quib {

enum class ExportColorBy { company, project };

struct ExportColorBys {
    static constexpr std::array<ExportColorBy, 2> allCases{ExportColorBy::company,
                                                          ExportColorBy::project};
    static constexpr std::string_view rawValue(ExportColorBy by) {
        return by == ExportColorBy::company ? "company" : "project";
    }
    // Matching is exact: "project" gives project, while "Project" gives nothing.
    static constexpr std::optional<ExportColorBy> fromRawValue(std::string_view raw) {
        for (ExportColorBy by : allCases) {
            if (rawValue(by) == raw) return by;
        }
        return std::nullopt;
    }
    static std::string title(ExportColorBy by, const LevelNames& names) {
        return names.singular(by == ExportColorBy::company ? LevelNames::Level::company
                                                           : LevelNames::Level::project);
    }
    // Takes a choice already made and so never gives automatic; ExportOptions::coloring() covers
    // the unset case before calling here.
    static constexpr ReportColoring coloring(ExportColorBy by) {
        return by == ExportColorBy::company ? ReportColoring::byCompany : ReportColoring::byProject;
    }
};

}  // namespace quib

#pragma once
// A column of the entries table. `x` is the left edge of a left-aligned column and the
// right edge of a right-aligned one; `width` runs away from it.
#include <optional>
#include <string>
#include <vector>

#include "export/pdf/ReportPDFColumnKind.hpp"
#include "settings/LevelNames.hpp"

namespace quib {

struct ReportPDFTableColumn {
    ReportPDFColumnKind kind = ReportPDFColumnKind::todo;
    std::string title;
    double x = 0;
    double width = 0;
    bool alignsRight = false;

    ReportPDFColumnKind id() const { return kind; }

    // The columns left to right. Without an amount heading there is no money and no billed
    // column, whatever `billed` says. Hiding the to-do column widens the name column to the
    // left margin.
    static std::vector<ReportPDFTableColumn> columns(bool oneCompany, bool billed,
                                                     const std::optional<std::string>& amountHeading,
                                                     bool todos, const LevelNames& levelNames);
    // The column of that kind among `columns`; null when the table does not show it.
    static const ReportPDFTableColumn* find(const std::vector<ReportPDFTableColumn>& columns,
                                            ReportPDFColumnKind kind);

    friend bool operator==(const ReportPDFTableColumn&, const ReportPDFTableColumn&) = default;
};

}  // namespace quib

/*
 * Builds the column list of the entries table from hand-set positions. One of three position sets
 * is picked by whether money and billed time are shown, the columns are appended left to right,
 * and the to-do column is taken out at the end if it is hidden. The result carries titles, edges
 * and alignment, and find looks up a column in it by kind.
 */
#include "export/pdf/ReportPDFTableColumn.hpp"

#include <algorithm>

#include "export/pdf/ReportPDFLayout.hpp"

namespace quib {

namespace {

using Level = LevelNames::Level;

// For the right-aligned duration, x is the right edge: 477 with a width of 67.5 covers 409.5 to
// 477.
struct Slot {
    double x;
    double width;
};

// Positions of to-do, name, time and duration in the three sets; billed and amount
// have fixed places at the right.
struct ColumnSet {
    Slot todo, name, time, duration;
};

constexpr ColumnSet withBilled{{42, 82.5}, {130.5, 123}, {259.5, 112.5}, {426, 60}};
constexpr ColumnSet withAmount{{42, 88.5}, {136.5, 145.5}, {288, 120}, {477, 67.5}};
constexpr ColumnSet timeOnly{{42, 103.5}, {151.5, 172.5}, {334.5, 127.5}, {553, 67.5}};

}  // namespace

std::vector<ReportPDFTableColumn> ReportPDFTableColumn::columns(
    bool oneCompany, bool billed, const std::optional<std::string>& amountHeading, bool todos,
    const LevelNames& levelNames) {
    using Kind = ReportPDFColumnKind;
    // Billed time needs an amount heading as well, so the set with the tightest columns is used
    // only when both are present.
    const bool showsBilled = amountHeading.has_value() && billed;
    const ColumnSet& set = !amountHeading ? timeOnly : (showsBilled ? withBilled : withAmount);

    std::vector<ReportPDFTableColumn> result;
    result.push_back({Kind::todo, levelNames.singular(Level::todo), set.todo.x, set.todo.width, false});
    if (oneCompany) {
        result.push_back(
            {Kind::project, levelNames.singular(Level::project), set.name.x, set.name.width, false});
    } else {
        result.push_back({Kind::companyProject,
                          levelNames.singular(Level::company) + " / " +
                              levelNames.singular(Level::project),
                          set.name.x, set.name.width, false});
    }
    result.push_back({Kind::time, "Time", set.time.x, set.time.width, false});
    result.push_back({Kind::duration, "Duration", set.duration.x, set.duration.width, true});
    if (showsBilled) result.push_back({Kind::billed, "Billed", 477, 43.5, true});
    if (amountHeading) {
        result.push_back({Kind::amount, *amountHeading, ReportPDFLayout::contentRight, 72, true});
    }

    if (!todos) {
        // The reference is taken after the erase, which shifts the elements and would leave an
        // earlier one pointing at the wrong column.
        result.erase(result.begin());
        // The name column keeps its right end and takes the room of the to-do column.
        ReportPDFTableColumn& name = result.front();
        // The width has to be worked out before x is overwritten, since it uses the old left edge.
        name.width = name.x - ReportPDFLayout::margin + name.width;
        name.x = ReportPDFLayout::margin;
    }
    return result;
}

// The pointer leads into the caller's vector and is valid only while that vector lives and is not
// changed.
const ReportPDFTableColumn* ReportPDFTableColumn::find(
    const std::vector<ReportPDFTableColumn>& columns, ReportPDFColumnKind kind) {
    for (const auto& column : columns) {
        if (column.kind == kind) return &column;
    }
    return nullptr;
}

}  // namespace quib

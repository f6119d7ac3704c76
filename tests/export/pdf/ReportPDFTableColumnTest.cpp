/*
 * Pins the kind, heading, position and width of the table columns for combinations of company
 * count, billing, rounding and to-dos. Each test asks for a column list and compares it in order,
 * mostly through expectColumns. For left-aligned columns x is the left edge and for right-aligned
 * ones the right edge, so the last column ends at the margin, 553, whichever it is.
 */
#include <gtest/gtest.h>

#include "export/pdf/ReportPDFTableColumn.hpp"

namespace quib {
namespace {

using ColumnKind = ReportPDFColumnKind;
using Preset = LevelNames::Preset;

struct Expected {
    ColumnKind kind;
    const char* title;
    double x;
    double width;
    bool right;
};

void expectColumns(const std::vector<ReportPDFTableColumn>& got, const std::vector<Expected>& want) {
    // A fatal check stops the helper before the loop could index past the shorter list; it needs a
    // function returning void.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].kind, want[i].kind);
        EXPECT_EQ(got[i].title, want[i].title);
        EXPECT_EQ(got[i].x, want[i].x);
        EXPECT_EQ(got[i].width, want[i].width);
        EXPECT_EQ(got[i].alignsRight, want[i].right);
    }
}

TEST(ReportPDFTableColumnTest, OneCompanyWithAmountsAndIncrement) {
    expectColumns(ReportPDFTableColumn::columns(true, true, "Amount (EUR)", true, LevelNames{}),
                  {{ColumnKind::todo, "To-do", 42, 82.5, false},
                   {ColumnKind::project, "Project", 130.5, 123, false},
                   {ColumnKind::time, "Time", 259.5, 112.5, false},
                   {ColumnKind::duration, "Duration", 426, 60, true},
                   {ColumnKind::billed, "Billed", 477, 43.5, true},
                   {ColumnKind::amount, "Amount (EUR)", 553, 72, true}});
}

TEST(ReportPDFTableColumnTest, SeveralCompaniesWithoutIncrement) {
    // The preset changes the headings, not the layout rules: to-dos become tasks, and the combined
    // column takes both of its names from the preset.
    LevelNames creator;
    creator.preset = Preset::creator;
    expectColumns(ReportPDFTableColumn::columns(false, false, "Amount", true, creator),
                  {{ColumnKind::todo, "Task", 42, 88.5, false},
                   {ColumnKind::companyProject, "Channel / Video", 136.5, 145.5, false},
                   {ColumnKind::time, "Time", 288, 120, false},
                   {ColumnKind::duration, "Duration", 477, 67.5, true},
                   {ColumnKind::amount, "Amount", 553, 72, true}});
}

TEST(ReportPDFTableColumnTest, BillingOffLeavesFourColumnsWhateverBilledSays) {
    // A missing amount heading means billing is off and overrides the billed flag, so neither
    // money column appears.
    expectColumns(ReportPDFTableColumn::columns(false, true, std::nullopt, true, LevelNames{}),
                  {{ColumnKind::todo, "To-do", 42, 103.5, false},
                   {ColumnKind::companyProject, "Company / Project", 151.5, 172.5, false},
                   {ColumnKind::time, "Time", 334.5, 127.5, false},
                   {ColumnKind::duration, "Duration", 553, 67.5, true}});
}

TEST(ReportPDFTableColumnTest, HiddenTodosWidenTheNameColumnToTheMargin) {
    // The name column keeps its right edge and moves its left one to 42, so the time column stays
    // put. With billed time it ended at 130.5 + 123 = 253.5, and 253.5 - 42 = 211.5.
    const struct {
        bool billed;
        std::optional<std::string> heading;
        double width;
    } cases[] = {{true, "Amount (EUR)", 211.5}, {false, "Amount", 240}, {false, std::nullopt, 282}};
    for (const auto& c : cases) {
        const auto columns = ReportPDFTableColumn::columns(true, c.billed, c.heading, false, LevelNames{});
        ASSERT_FALSE(columns.empty());
        EXPECT_EQ(columns.front().kind, ColumnKind::project);
        EXPECT_EQ(columns.front().x, 42);
        EXPECT_EQ(columns.front().width, c.width);
        EXPECT_EQ(columns[1].kind, ColumnKind::time);
    }
}

}  // namespace
}  // namespace quib

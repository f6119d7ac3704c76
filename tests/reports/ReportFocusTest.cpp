/*
 * Checks the focus of a report: a list of targets (companies, projects or to-dos) with the label
 * and place they are shown by. The tests follow it from the text it displays, through the question
 * whether an entry matches, to the new focus a click returns. A target is its kind plus its id;
 * labels and places serve display and take no part in matching.
 */
#include "reports/ReportFocus.hpp"

#include <gtest/gtest.h>

#include "reports/ReportEntry.hpp"

namespace quib {
namespace {

using Target = ReportFocus::Target;
using Item = ReportFocus::Item;

TEST(ReportFocus, TextShowsPlacesOnlyWhereLabelsCollide) {
    const ReportFocus focus(std::vector<Item>{
        {Target::project(Uuid::random()), "Design", "North"},
        {Target::project(Uuid::random()), "Design", "South"},
        {Target::project(Uuid::random()), "Design"},
        {Target::project(Uuid::random()), "Support", "Acme"},
    });
    // Three items share the label Design, so their places are added where they have one; Support
    // is unique and its place Acme is left out.
    EXPECT_EQ(focus.text(), "Design · North, Design · South, Design, Support");

    EXPECT_EQ(ReportFocus(std::vector<Item>{{Target::todo(Uuid::random()), "Design"},
                                            {Target::todo(Uuid::random()), "Design"}})
                  .text(),
              "Design (2)");
    // The shared label brings in the place, and as that is the same too, the two merge into one
    // text with a count.
    EXPECT_EQ(ReportFocus(std::vector<Item>{{Target::todo(Uuid::random()), "Design", "North"},
                                            {Target::todo(Uuid::random()), "Design", "North"}})
                  .text(),
              "Design · North (2)");
    EXPECT_EQ(ReportFocus().text(), "");
}

TEST(ReportFocus, TargetsAreAlternatives) {
    const Uuid company = Uuid::random();
    const Uuid project = Uuid::random();
    const Uuid todo = Uuid::random();
    const Uuid other = Uuid::random();
    EXPECT_TRUE(ReportFocus().matches(company, project, std::nullopt));

    const ReportFocus onTodo(std::set<Target>{Target::todo(todo)});
    // A to-do target needs that very to-do: time on the same project without one, or with another,
    // doesn't match.
    EXPECT_TRUE(onTodo.matches(company, project, todo));
    EXPECT_FALSE(onTodo.matches(company, project, std::nullopt));
    EXPECT_FALSE(onTodo.matches(company, project, other));

    const ReportFocus mixed(std::set<Target>{Target::company(other), Target::project(project)});
    // One fitting target is enough, so a random project under the focused company still matches.
    EXPECT_TRUE(mixed.matches(other, Uuid::random(), std::nullopt));
    EXPECT_TRUE(mixed.matches(company, project, std::nullopt));
    EXPECT_FALSE(mixed.matches(company, Uuid::random(), todo));
    // A company target is not a project target of the same id.
    EXPECT_FALSE(ReportFocus(std::set<Target>{Target::company(project)})
                     .matches(company, project, std::nullopt));

    ReportEntry entry;
    entry.companyId = company;
    entry.projectId = project;
    entry.planItemId = todo;
    EXPECT_TRUE(onTodo.matches(entry));
    EXPECT_EQ(mixed.targets(),
              (std::set<Target>{Target::company(other), Target::project(project)}));
}

TEST(ReportFocus, KeepsTheFirstItemOfATarget) {
    const Target target = Target::project(Uuid::random());
    const ReportFocus focus(std::vector<Item>{{target, "First", "A"}, {target, "Second", "B"}});
    ASSERT_EQ(focus.items().size(), 1u);
    EXPECT_EQ(focus.items()[0], (Item{target, "First", "A"}));
}

// A click returns a new focus and leaves the one it is called on as it was, so the rows can share
// the focuses built here.
TEST(ReportFocus, Clicks) {
    const Item a{Target::company(Uuid::random()), "Acme"};
    const Item b{Target::project(Uuid::random()), "Site"};
    const Item c{Target::todo(Uuid::random()), "Fix"};
    const ReportFocus empty;
    const ReportFocus ab(std::vector<Item>{a, b});
    const ReportFocus onlyA(std::vector<Item>{a});
    // Same target as a under another label and place: the clicks below must recognise it by
    // target.
    const Item aRelabelled{a.target, "Acme Ltd", "Clients"};

    const struct {
        const char* name;
        // A reference, so the focuses above must outlive the table.
        const ReportFocus& focus;
        Item clicked;
        bool adding;
        int count;
        ReportFocus expected;
    } cases[] = {
        {"double click", ab, c, false, 2, ab},
        {"double adding click", ab, a, true, 3, ab},
        {"plain click elsewhere", ab, c, false, 1, ReportFocus(std::vector<Item>{c})},
        {"plain click on the only target", onlyA, aRelabelled, false, 1, empty},
        {"plain click beside others", ab, aRelabelled, false, 1,
         ReportFocus(std::vector<Item>{aRelabelled})},
        {"adding a new target", ab, c, true, 1, ReportFocus(std::vector<Item>{a, b, c})},
        {"adding a focused target removes it", ab, a, true, 1, ReportFocus(std::vector<Item>{b})},
        {"adding the only target", onlyA, a, true, 1, empty},
        {"click count 0 is a click", empty, a, false, 0, onlyA},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // A count above 1 changes nothing, so the later clicks of a double click don't undo the
        // first. A plain click on the sole target clears the focus, while beside others it leaves
        // just the clicked item with its new label; an adding click toggles.
        EXPECT_EQ(row.focus.clicked(row.clicked, row.adding, row.count), row.expected);
    }
}

}  // namespace
}  // namespace quib

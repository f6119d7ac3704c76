/*
 * Checks that the directory filters the companies and projects it is constructed with, then
 * answers lookups by id from what is left. A project stays when it is not archived and its company
 * is among those kept. The to-do counts, default destination and level names pass through
 * unfiltered, so they may refer to a project that the lookups no longer find.
 */
#include "settings/AddToDoDirectory.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quib {
namespace {

// Each call draws a new id, so equal names never make two companies equal; a test that wants a
// clash overwrites the id afterwards.
Company companyNamed(const std::string& name, bool archived = false) {
    Company company;
    company.id = Uuid::random();
    company.name = name;
    company.isArchived = archived;
    return company;
}

Project projectOf(const Company& company, const std::string& name, bool archived = false) {
    Project project;
    project.id = Uuid::random();
    project.companyId = company.id;
    project.name = name;
    project.isArchived = archived;
    return project;
}

TEST(AddToDoDirectory, DropsArchivedCompaniesWithAllTheirProjectsAndArchivedProjects) {
    const Company live = companyNamed("Live");
    const Company shelved = companyNamed("Shelved", true);
    const Project web = projectOf(live, "Web");
    const Project old = projectOf(live, "Old", true);
    const Project hidden = projectOf(shelved, "Hidden");  // not archived itself
    const Project app = projectOf(live, "App");
    const AddToDoDefault destination{old.id, AddToDoDefault::Reason::runningTimer};
    LevelNames names;
    names.preset = LevelNames::Preset::creator;
    const AddToDoDirectory directory({live, shelved}, {web, old, hidden, app}, {{old.id, 2}},
                                     destination, names);
    EXPECT_EQ(directory.companies, (std::vector<Company>{live}));
    // The given order is kept: web stays before app after the two entries between them are
    // dropped.
    EXPECT_EQ(directory.projects, (std::vector<Project>{web, app}));
    EXPECT_EQ(directory.toDoCounts, (std::map<Uuid, int>{{old.id, 2}}));
    // Kept as given, though the directory dropped its project.
    EXPECT_EQ(directory.defaultDestination, destination);
    EXPECT_EQ(directory.project(old.id), nullptr);
    EXPECT_EQ(directory.names, names);
    EXPECT_EQ(directory.projectsOf(live.id), (std::vector<Project>{web, app}));
    EXPECT_TRUE(directory.projectsOf(shelved.id).empty());
}

TEST(AddToDoDirectory, LookupsTakeTheFirstOfAnIdAndNothingForNone) {
    const Company live = companyNamed("Live");
    Company twin = companyNamed("Twin");
    // With the ids equal, the name is what tells which of the two entries a lookup returned.
    twin.id = live.id;
    const Project web = projectOf(live, "Web");
    Project copy = projectOf(live, "Copy");
    copy.id = web.id;
    const AddToDoDirectory directory({live, twin}, {web, copy}, {}, std::nullopt, LevelNames{});
    // ASSERT ends the test on null, before the next line dereferences the pointer.
    ASSERT_NE(directory.company(live.id), nullptr);
    EXPECT_EQ(directory.company(live.id)->name, "Live");
    ASSERT_NE(directory.project(web.id), nullptr);
    EXPECT_EQ(directory.project(web.id)->name, "Web");
    // Lookups take an optional id, so an unset choice can be passed straight in and gives null,
    // just like an unknown id.
    EXPECT_EQ(directory.company(std::nullopt), nullptr);
    EXPECT_EQ(directory.project(std::nullopt), nullptr);
    EXPECT_EQ(directory.project(Uuid::random()), nullptr);

    const AddToDoDirectory empty({}, {web}, {}, std::nullopt, LevelNames{});
    EXPECT_TRUE(empty.projects.empty());  // no company left, no project left
}

}  // namespace
}  // namespace quib

/*
 * Checks how the default project for a new to-do is picked and how the last used project's id is
 * kept in a preferences store. resolve is handed ids and a project list directly, so its cases
 * need no store, while lastUsed and rememberLastUsed run against in-memory stores and one backed
 * by a file. The storage cases also read and write the raw key, so a changed key name or letter
 * case shows up here even if the two functions still agree with each other.
 */
#include "settings/AddToDoDefault.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "TempFolder.hpp"
#include "platform/PlistValue.hpp"

namespace quib {
namespace {

using DefaultReason = AddToDoDefault::Reason;

Project projectNamed(const std::string& name) {
    Project project;
    project.id = Uuid::random();
    project.name = name;
    return project;
}

TEST(AddToDoDefault, ResolvesRunningThenLastUsedThenFirstAmongTheGivenProjects) {
    const Project website = projectNamed("Website");
    const Project general = projectNamed("General");
    const std::vector<Project> projects = {website, general};
    // A fresh random id matches neither project, so it stands for one that is set but not offered.
    const Uuid outside = Uuid::random();
    struct Case {
        std::optional<Uuid> running;
        std::optional<Uuid> lastUsed;
        std::vector<Project> projects;
        std::optional<AddToDoDefault> expected;
    };
    // website comes first in the list, so a result of general has to come from the running or last
    // used id, not from the fallback. In the first row both ids are offered and the running one
    // wins; in the last row an empty list gives no default although both ids are set.
    const std::vector<Case> cases = {
        {general.id, website.id, projects, AddToDoDefault{general.id, DefaultReason::runningTimer}},
        // A running project outside the list is ignored.
        {outside, general.id, projects, AddToDoDefault{general.id, DefaultReason::lastUsed}},
        {outside, std::nullopt, projects, AddToDoDefault{website.id, DefaultReason::firstProject}},
        // A last used project that is no longer offered falls through to the first one.
        {std::nullopt, outside, projects, AddToDoDefault{website.id, DefaultReason::firstProject}},
        {general.id, general.id, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AddToDoDefault::resolve(c.running, c.lastUsed, c.projects), c.expected);
    }
}

TEST(AddToDoDefault, ReasonTexts) {
    EXPECT_EQ(AddToDoDefault({Uuid::random(), DefaultReason::runningTimer}).reasonText(),
              "from running timer");
    EXPECT_EQ(AddToDoDefault({Uuid::random(), DefaultReason::lastUsed}).reasonText(), "last used");
    // The fallback has no text at all, which callers must keep apart from an empty string.
    EXPECT_EQ(AddToDoDefault({Uuid::random(), DefaultReason::firstProject}).reasonText(),
              std::nullopt);
}

TEST(AddToDoDefault, RemembersTheProjectUnderItsKeyInUpperCase) {
    UserDefaults store = UserDefaults::inMemory();
    EXPECT_EQ(AddToDoDefault::lastUsed(store), std::nullopt);
    const Uuid id = Uuid::random();
    AddToDoDefault::rememberLastUsed(id, store);
    EXPECT_EQ(store.storedString("lastAddedProjectId"), id.text());
    EXPECT_EQ(AddToDoDefault::lastUsed(store), id);
    // Either letter case reads back.
    store.setString("lastAddedProjectId", id.lowerText());
    EXPECT_EQ(AddToDoDefault::lastUsed(store), id);
}

TEST(AddToDoDefault, AnythingButAnIdReadsAsNoLastUsedProject) {
    UserDefaults store = UserDefaults::inMemory();
    // The third text is a complete id plus one character, so a reader that accepts a valid prefix
    // would fail here.
    for (const std::string& text : {std::string("Website"), std::string(""),
                                    Uuid::random().text() + "0"}) {
        store.setString("lastAddedProjectId", text);
        EXPECT_EQ(AddToDoDefault::lastUsed(store), std::nullopt) << text;
    }
    store.setInt("lastAddedProjectId", 7);
    EXPECT_EQ(AddToDoDefault::lastUsed(store), std::nullopt);
}

TEST(AddToDoDefault, ADamagedPreferencesFileReadsAsNoneAndRefusesTheWrite) {
    testing::TempFolder folder;
    const auto path = folder / "prefs.plist";
    std::ofstream(path) << "not a plist";
    UserDefaults store = UserDefaults::file(path);
    EXPECT_EQ(AddToDoDefault::lastUsed(store), std::nullopt);
    // The same store that just read as empty throws on writing, so a successful read does not
    // promise that rememberLastUsed will go through.
    EXPECT_THROW(AddToDoDefault::rememberLastUsed(Uuid::random(), store), DefaultsStoreError);
}

}  // namespace
}  // namespace quib

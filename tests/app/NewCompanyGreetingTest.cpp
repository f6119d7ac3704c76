/*
 * Checks the texts and the first to-do that NewCompanyGreeting works out in its constructor from a
 * company, its projects, its plan items, the ids of to-dos with a running timer and the level
 * names. The result is one of three states: ask for a to-do under a project, show the one already
 * added, or offer none. The hint and the footnote follow that state, and the level names supply
 * their words. The last test covers typedTitle, which turns typed text into a title without
 * needing a greeting.
 */
#include "app/NewCompanyGreeting.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/ServicesFixture.hpp"

namespace quib::testing {
namespace {

using Level = LevelNames::Level;

// The two projects differ by name, so a test can tell which one the greeting picked from its list.
class NewCompanyGreetingTest : public ::testing::Test {
protected:
    Company acme = newCompany("Acme", "USD", std::nullopt, 0);
    Project site = newProject(acme, "Site", BillingType::hourly, 0);
    Project logo = newProject(acme, "Logo", BillingType::hourly, 0);

    // The day is the same for each item and only createdAt varies, so the creation time is what
    // can tell them apart in order.
    PlanItem todo(const std::string& title, const std::string& created) {
        PlanItem item = newTodo(site, title, "2025-03-12");
        item.createdAt = at(created);
        return item;
    }
    static LevelNames preset(LevelNames::Preset p) {
        LevelNames names;
        names.preset = p;
        return names;
    }
};

TEST_F(NewCompanyGreetingTest, AsksForAFirstToDoUnderTheFirstProject) {
    // With two projects and no items the greeting asks, and it takes the project at the front of
    // the list.
    const NewCompanyGreeting greeting(acme, {site, logo}, {}, {}, LevelNames::freelancer());
    EXPECT_EQ(greeting.title, "First to-do");
    EXPECT_EQ(greeting.placeholder, "What will you work on first?");
    EXPECT_EQ(greeting.hint,
              "Company added. Name it, pick a colour and add a first to-do. Everything saves as "
              "you go.");
    EXPECT_EQ(greeting.footnote,
              "It goes under Acme in the menu bar, so there is something to start.");
    ASSERT_TRUE(greeting.firstToDo);
    EXPECT_EQ(greeting.firstToDo->kind, NewCompanyGreeting::FirstToDo::Case::ask);
    EXPECT_EQ(*greeting.firstToDo->project(), site);

    // The creator preset changes the nouns but not the sentences: company becomes Channel at the
    // start, and to-do becomes a lower-case task further in.
    const NewCompanyGreeting creator(acme, {site}, {}, {}, preset(LevelNames::Preset::creator));
    EXPECT_EQ(creator.title, "First task");
    EXPECT_EQ(creator.hint,
              "Channel added. Name it, pick a colour and add a first task. Everything saves as "
              "you go.");
    EXPECT_EQ(NewCompanyGreeting::addTitle, "Add");
    EXPECT_EQ(NewCompanyGreeting::addAndStartTitle, "Add and start");
}

TEST_F(NewCompanyGreetingTest, AnAddedToDoIsTheEarliestAndItsFootnoteFollowsItsTimer) {
    // The list is out of order on purpose. "Nine" comes first but was created last, and two items
    // share 08:00, where the one listed earlier wins, so items[1] is expected.
    const std::vector<PlanItem> items{todo("Nine", "2025-03-12 09:00:00.000"),
                                      todo("Eight", "2025-03-12 08:00:00.000"),
                                      todo("Also eight", "2025-03-12 08:00:00.000")};
    const std::string plain =
        "Company added. Name it and pick a colour. Everything saves as you go.";

    const NewCompanyGreeting added(acme, {site}, items, {}, LevelNames::freelancer());
    ASSERT_TRUE(added.firstToDo);
    EXPECT_EQ(added.firstToDo->kind, NewCompanyGreeting::FirstToDo::Case::added);
    EXPECT_EQ(*added.firstToDo->item(), items[1]);
    EXPECT_EQ(added.hint, plain);
    EXPECT_EQ(added.footnote, "Under Acme in the menu bar. Add more there with ⌘N.");

    // The fourth argument holds the ids of to-dos whose timer runs. The footnote changes only if
    // the shown item's own id is among them.
    const NewCompanyGreeting running(acme, {site}, items, {items[1].id}, LevelNames::freelancer());
    EXPECT_EQ(running.footnote, "Timer running. Stop it here or from the menu bar.");
    // Another to-do's timer is not this one's.
    const NewCompanyGreeting other(acme, {site}, items, {items[0].id}, LevelNames::freelancer());
    EXPECT_EQ(other.footnote, "Under Acme in the menu bar. Add more there with ⌘N.");

    // To-dos without projects still count as added.
    const NewCompanyGreeting noProjects(acme, {}, items, {}, LevelNames::freelancer());
    ASSERT_TRUE(noProjects.firstToDo);
    EXPECT_EQ(noProjects.firstToDo->kind, NewCompanyGreeting::FirstToDo::Case::added);
}

TEST_F(NewCompanyGreetingTest, ArchivedAgentAndEmptyCompaniesAskForNothing) {
    Company archived = acme;
    archived.isArchived = true;
    Company agent = acme;
    agent.agent = "claude";
    const std::vector<PlanItem> items{todo("Nine", "2025-03-12 09:00:00.000")};
    // The first two companies come with a project and an item, so being archived or having an
    // agent is enough to silence the greeting. The third is plain but has neither project nor
    // item, which leaves nothing to ask under and nothing to show.
    const struct {
        const char* name;
        Company company;
        std::vector<Project> projects;
        std::vector<PlanItem> items;
    } cases[] = {{"archived", archived, {site}, items},
                 {"an agent's", agent, {site}, items},
                 {"empty", acme, {}, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const NewCompanyGreeting greeting(c.company, c.projects, c.items, {},
                                          LevelNames::freelancer());
        // With no first to-do the hint loses its clause about adding one, and the footnote is
        // absent rather than an empty string.
        EXPECT_FALSE(greeting.firstToDo);
        EXPECT_EQ(greeting.hint,
                  "Company added. Name it and pick a colour. Everything saves as you go.");
        EXPECT_FALSE(greeting.footnote);
    }
}

TEST_F(NewCompanyGreetingTest, CustomWordsKeepTheirCapitalsAndBlankOnesFallBack) {
    // Words typed by the user keep their capitals inside a sentence, "a first Errand", where the
    // built-in word reads "a first to-do".
    LevelNames custom = preset(LevelNames::Preset::custom);
    custom.custom[Level::todo] = {"Errand", "Errands"};
    custom.custom[Level::company] = {"Client", "Clients"};
    const NewCompanyGreeting own(acme, {site}, {}, {}, custom);
    EXPECT_EQ(own.title, "First Errand");
    EXPECT_EQ(own.hint,
              "Client added. Name it, pick a colour and add a first Errand. Everything saves as "
              "you go.");

    LevelNames blank = preset(LevelNames::Preset::custom);
    // Words of spaces only count as blank, just like empty ones, and the built-in words take their
    // place.
    blank.custom[Level::todo] = {"  ", " "};
    blank.custom[Level::company] = {"", ""};
    const NewCompanyGreeting fallback(acme, {site}, {}, {}, blank);
    EXPECT_EQ(fallback.title, "First to-do");
    EXPECT_TRUE(fallback.hint.starts_with("Company added."));
}

TEST(NewCompanyGreetingTitleTest, TypedTextBecomesOneTrimmedLine) {
    // Line breaks inside the text become a space, and \r\n counts as one break, so
    // "Call\r\nback\n" gives "Call back" with a single space and no tail. Trimming also takes
    // tabs, the no-break space and the em space. Blank input gives an empty title, not an error.
    const struct {
        const char* typed;
        const char* title;
    } cases[] = {
        {"Call\nback", "Call back"},
        {" \tCall back\t ", "Call back"},
        {"\u00A0Call\u2003", "Call"},
        {"Call\r\nback\n", "Call back"},
        {"   ", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(NewCompanyGreeting::typedTitle(c.typed), c.title);
    }
}

}  // namespace
}  // namespace quib::testing

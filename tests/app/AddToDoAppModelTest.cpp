// The composer driven as the app's view drives it, over the app model's directory and
// actions: what it files lands in the database.
#include <gtest/gtest.h>

#include "app/AddToDoDraft.hpp"
#include "app/AppModelFixture.hpp"
#include "database/RecordAccess.hpp"

namespace quib::testing {
namespace {

class AddToDoAppModelTest : public AppModelTest {
protected:
    AddToDoDraft draft;

    // Types the text one character at a time, as the view reports each edit.
    void type(const std::string& text) {
        for (char c : text) draft.setText(draft.text() + c);
    }

    // ↩ or ⌘↩, with the host's half of the contract: carry the action out, report back.
    void press(bool start) {
        const AddToDoAction action = draft.commit(start, model->addToDoDirectory());
        switch (action.kind) {
            case AddToDoAction::Case::add:
                if (auto item = model->addToDo(action.title, action.projectId, action.start)) {
                    draft.added(item->id);
                }
                break;
            case AddToDoAction::Case::start:
                if (const PlanItem* item = model->item(action.itemId)) model->start(*item);
                break;
            case AddToDoAction::Case::newProject:
                if (auto made = model->addProject(action.name, action.companyId)) {
                    draft.created(*made);
                }
                break;
            case AddToDoAction::Case::none:
                break;
        }
        settle();
    }
};

TEST_F(AddToDoAppModelTest, FilesALineWithBothTokensAndStartsItOnTheNextReturn) {
    const Project website = seedProject(acme, "Website");
    const Company other = seedCompany("Other");
    seedProject(other, "Acme website");
    make();
    settle();

    type("Call back @acme");
    EXPECT_EQ(draft.menu(model->addToDoDirectory())->rows().front().name, "Acme");
    press(false);  // picks Acme, which has two projects
    EXPECT_EQ(draft.text(), "Call back ");
    type("#website");
    const auto menu = draft.menu(model->addToDoDirectory());
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->sections.front().header, AddToDoMenu::Header::titled("Projects in Acme"));
    press(false);  // picks Website
    EXPECT_EQ(draft.spokenDestination(model->addToDoDirectory()), "Adds to Acme, Website");
    press(false);  // adds

    const std::vector<PlanItem> items = model->items(website);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].title, "Call back");
    EXPECT_EQ(load<PlanItem>(items[0].id)->projectId, website.id);
    EXPECT_EQ(model->lastAddedProjectId(), website.id);
    EXPECT_EQ(draft.text(), "");
    EXPECT_EQ(draft.lastAddedItemId(), items[0].id);
    EXPECT_EQ(model->runningEntry(items[0]), nullptr);

    press(false);  // ↩ on the empty line starts the to-do just added
    ASSERT_NE(model->runningEntry(items[0]), nullptr);
    // The next line goes to the same place, now also the running timer's project.
    EXPECT_EQ(model->addToDoDirectory().defaultDestination,
              (AddToDoDefault{website.id, AddToDoDefault::Reason::runningTimer}));
    type("Send invoice");
    press(true);
    EXPECT_EQ(model->items(website).size(), 2u);
}

TEST_F(AddToDoAppModelTest, CreatesTheProjectANewNameAsksFor) {
    make();
    settle();
    type("Sketch #Logo");
    draft.moveHighlight(1, model->addToDoDirectory());  // ↓ arms the new-project row
    press(false);
    EXPECT_EQ(model->lastError(), std::nullopt);
    ASSERT_TRUE(draft.projectId());
    const Project* logo = model->project(*draft.projectId());
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(logo->name, "Logo");
    EXPECT_EQ(logo->companyId, acme.id);
    EXPECT_EQ(draft.text(), "Sketch ");
    press(false);
    ASSERT_EQ(model->items(*logo).size(), 1u);
    EXPECT_EQ(model->items(*logo)[0].title, "Sketch");
}

}  // namespace
}  // namespace quib::testing

// The worded listing over two Macs' real questions: names gathered once, a page per group,
// one question shown with its words.
#include <gtest/gtest.h>

#include "QuestionWorld.hpp"
#include "ServicesFixture.hpp"
#include "services/ConflictNames.hpp"
#include "services/ConflictService.hpp"
#include "services/ConflictWords.hpp"

namespace quib {
namespace {

using testing::QuestionMac;
using testing::QuestionWorld;
using testing::worldTime;

// The suite shares one QuestionWorld, built before its first test and deleted after its last. No
// test on this fixture picks a side, so they can run in any order; a test that answers a question
// needs a world of its own, as ConflictWordingAnswered has, or its answer would change what the
// others list.
class ConflictWordingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { world = new QuestionWorld(); }
    static void TearDownTestSuite() {
        delete world;
        world = nullptr;
    }
    static QuestionWorld* world;
};
// A static data member declared without inline needs this one definition outside the class. It
// stays null until SetUpTestSuite runs.
QuestionWorld* ConflictWordingTest::world = nullptr;

// Builds a page key as the table name, the single control character 0x1F and the id's text, the
// form the listing gives its pages.
std::string wordingKey(const std::string& table, const Uuid& id) {
    return table + '\x1F' + id.text();
}

TEST_F(ConflictWordingTest, EveryGroupBecomesAPageAlikeOnBothMacs) {
    const ConflictService::Listing listing =
        ConflictService(*world->a.app).list(testing::worldReading(), false);
    // A fatal check, because the loop uses one index for both lists: page i must belong to group
    // i.
    ASSERT_EQ(listing.pages.size(), listing.groups.size());
    for (std::size_t i = 0; i < listing.groups.size(); ++i) {
        const ConflictGroup& group = listing.groups[i];
        EXPECT_EQ(listing.pages[i].key, group.key);
        EXPECT_EQ(listing.pages[i].title, group.title);
        ASSERT_EQ(listing.pages[i].questions.size(), group.questions.size());
        for (const ConflictDetail& detail : group.questions) {
            // Every side of a question has its own entry in `under`, so the two lists can be
            // walked together.
            EXPECT_EQ(detail.under.size(), detail.conflict.sides.size()) << detail.conflict.kind;
        }
    }
    // The other Mac must word everything identically, down to the order of the pages.
    EXPECT_EQ(ConflictService(*world->b.app).pages(testing::worldReading(), false), listing.pages);

    // Returns a copy. A missing key records a failure and gives an empty page, after which an
    // .at(0) on its questions throws instead of reading past the end.
    const auto pageOf = [&](const std::string& key) {
        for (const ConflictPage& page : listing.pages) {
            if (page.key == key) return page;
        }
        ADD_FAILURE() << "no page " << key;
        return ConflictPage{};
    };
    const ConflictPage end = pageOf(wordingKey("time_entry", world->lastMonth.id));
    EXPECT_EQ(end.subtitle, "North \u00B7 Site \u00B7 27 Feb");
    ASSERT_EQ(end.questions.size(), 1u);
    // The summary gives both Macs' values, 10:30 from Studio and 01:00 from Laptop, while
    // `showing` gives only the one that stands for now, 10:30.
    EXPECT_EQ(end.questions[0].summary, "Ended 10:30 on Studio \u00B7 01:00 on Laptop");
    EXPECT_EQ(end.questions[0].showing, "Showing 10:30 \u00B7 North \u00B7 Site, 27 Feb");
    EXPECT_EQ(end.questions[0].timeline.at(0).line,
              "6 Mar 09:00 \u00B7 Studio \u00B7 end set to 10:30");

    const ConflictPage rate = pageOf(wordingKey("project", world->site.id));
    // The project's two rates are worded as money per hour, each with the Mac that set it.
    EXPECT_EQ(rate.questions.at(0).summary,
              "Rate \u20AC70.00/h on Studio \u00B7 \u20AC80.00/h on Laptop");
    EXPECT_EQ(rate.questions[0].sides.at(0).detail, "Hourly");

    const ConflictPage gone = pageOf(wordingKey("time_entry", world->gone.id));
    // The entry is deleted, yet its words still name the company, the project and the day.
    EXPECT_EQ(gone.questions.at(0).showing, "Deleted for now \u00B7 North \u00B7 Care, 10 Jan");

    const ConflictPage todo = pageOf(wordingKey("plan_item", world->fix.id));
    // Must hold before the optional is read below. The label counts two questions, and the offer
    // carries the id of the to-do they are about.
    ASSERT_TRUE(todo.keepAllBoth.has_value());
    EXPECT_EQ(*todo.keepAllBoth, (ConflictKeepAll{"Keep both, all 2", world->fix.id.text()}));
    // The first 23 characters are exactly the command and its trailing space; the arguments after
    // them are not compared.
    EXPECT_EQ(todo.questions.at(0).command.substr(0, 23), "quib-cli conflict pick ");
    EXPECT_TRUE(todo.questions[0].keepsBoth);
}

TEST_F(ConflictWordingTest, CardsAndOnePageByItsKey) {
    ConflictService service(*world->a.app);
    const std::vector<ConflictPage> pages = service.pages(testing::worldReading(), false);
    const std::vector<ConflictCard> cards = service.cards(testing::worldReading(), false);
    // Cards and pages are matched by index, so their numbers must agree first.
    ASSERT_EQ(cards.size(), pages.size());
    for (std::size_t i = 0; i < pages.size(); ++i) {
        EXPECT_EQ(cards[i], ConflictWords::card(pages[i]));
    }
    // The last page's card shows the summary of its first question with " +1" added.
    EXPECT_EQ(cards.back().summary, pages.back().questions.at(0).summary + " +1");
    // Looking a page up by its key gives the same page as the full listing. Index 2 relies on the
    // world producing at least three pages.
    EXPECT_EQ(service.page(pages[2].key, testing::worldReading(), false), pages[2]);
    // The escape \x1F ends at the n because n is not a hex digit; a word starting with a to f
    // would be swallowed into it. A key that matches no page gives nullopt, not an error.
    EXPECT_EQ(service.page("project\x1Fnothing", testing::worldReading(), false), std::nullopt);
}

TEST_F(ConflictWordingTest, ShowingOneQuestionGivesItsDetailAndItsWords) {
    ConflictService service(*world->b.app);
    const ConflictPage rate =
        *service.page(wordingKey("project", world->site.id), testing::worldReading(), false);
    const Uuid id = rate.questions.at(0).id;
    // The first eight characters of the id are enough to find the question. The overload taking
    // only a time, called below with the full id, returns the detail without words, and both must
    // agree.
    const ConflictService::Shown shown =
        service.show(id.text().substr(0, 8), testing::worldReading());
    EXPECT_EQ(shown.detail.conflict.id, id);
    EXPECT_EQ(shown.detail, service.show(id.text(), testing::worldReading().now));
    // The words of a question shown alone are the same as those on its page.
    EXPECT_EQ(shown.words, rate.questions[0]);
}

TEST_F(ConflictWordingTest, AQuestionOnACurrencyCountsTheRescalesOfEachSidesGroup) {
    ConflictService service(*world->a.app);
    for (const ConflictGroup& group : service.list(testing::worldReading(), false).groups) {
        for (const ConflictDetail& detail : group.questions) {
            // questionView takes the database directly, so the test wraps it in a read itself.
            const ConflictQuestionView view = world->a.app->read(
                [&] { return ConflictService::questionView(world->a.db(), detail); });
            if (detail.conflict.unit == "currency") {
                // For a currency question each side letter has an entry even when its count is
                // zero, while other units leave the map empty. Zero and absent therefore mean
                // different things.
                EXPECT_EQ(view.rescales, (std::map<std::string, std::int64_t>{{"a", 0}, {"b", 0}}));
            } else {
                EXPECT_TRUE(view.rescales.empty()) << detail.conflict.unit;
            }
            EXPECT_FALSE(view.keptBothAtStart.has_value());
            // `row` is missing only for the deleted entry. `last` is present even there, so
            // wording can still draw on the values of a record that is gone.
            EXPECT_EQ(view.row.has_value(), detail.conflict.record != world->gone.id);
            EXPECT_TRUE(view.last.has_value());
        }
    }
}

// One Mac's records named for wording, whatever the questions that mention them.
class ConflictNamesTest : public ::testing::Test {
protected:
    // Members are initialised in the order they are declared, and each record uses those above it:
    // mac and clock first, then companies, projects and the to-do. Moving one above what it needs
    // would read an uninitialised member.
    QuestionMac mac{QuestionWorld::aKey};
    Instant clock = worldTime("2025-03-01 08:00:00.000");
    Company acme = mac.add(ActionKind::companyCreate,
                           testing::newCompany("Acme", "USD", std::nullopt, 0), clock);
    Company other = mac.add(ActionKind::companyCreate,
                            testing::newCompany("Other", "USD", std::nullopt, 1), clock);
    Project site = mac.add(ActionKind::projectCreate,
                           testing::newProject(acme, "Site", BillingType::hourly, 0), clock);
    Project loose = mac.add(ActionKind::projectCreate,
                            testing::newProject(other, "Loose", BillingType::hourly, 0), clock);
    PlanItem review =
        mac.add(ActionKind::todoCreate, testing::newTodo(site, "Review", "2025-03-01"), clock);

    ConflictNames gather(const std::vector<ConflictViewGroup>& groups) {
        return mac.app->read([&] { return ConflictNames::gather(mac.db(), groups); });
    }
    static ConflictViewGroup groupOf(ConflictQuestionView view) {
        // Braced initialisers are evaluated from left to right, so the table and record are copied
        // before the view is moved. Putting the move first would leave them reading a moved-from
        // view.
        return ConflictViewGroup{
            "k", view.detail.conflict.table, view.detail.conflict.record, "T", {std::move(view)}};
    }
};

TEST_F(ConflictNamesTest, AnEntryNamesItsToDoProjectAndCompanyOnceEach) {
    mac.name("Studio", clock);
    ConflictQuestionView entry;
    entry.detail.conflict.table = "time_entry";
    // The entry itself is never stored. Its to-do and project are known only through these last
    // values, and the company is reached through the project.
    entry.last =
        ConflictValues{{"planItemId", columnValue(review.id)}, {"projectId", columnValue(site.id)}};
    // The same group is passed twice to show that repeats add nothing. The exact maps below also
    // show that Other and Loose, which no question mentions, are left out.
    const ConflictNames names = gather({groupOf(entry), groupOf(entry)});
    EXPECT_EQ(names.todos, (std::map<Uuid, ConflictNames::Todo>{{review.id, {"Review", site.id}}}));
    EXPECT_EQ(names.projects,
              (std::map<Uuid, ConflictNames::Project>{{site.id, {"Site", acme.id, std::nullopt}}}));
    EXPECT_EQ(
        names.companies,
        (std::map<Uuid, ConflictNames::Company>{{acme.id, {"Acme", "#336699", Currency("USD")}}}));
    EXPECT_EQ(names.machines.at(QuestionWorld::aKey), "Studio");

    // Without groups no records are gathered, but the machine names are filled in all the same.
    const ConflictNames none = gather({});
    EXPECT_TRUE(none.companies.empty() && none.projects.empty() && none.todos.empty());
    EXPECT_EQ(none.machines, names.machines);
}

TEST_F(ConflictNamesTest, DeletedAndOddlyStoredRecordsStillHaveNames) {
    // After this no plan_item row holds the title, so it cannot come from the live table.
    mac.exec(ActionKind::todoDelete, clock, "DELETE FROM plan_item WHERE id = ?",
             {columnValue(review.id)});
    // The name becomes a blob with a byte that is not valid UTF-8, and the code is stored in lower
    // case. Gathering must not fail on either: the name comes out empty and the currency as EUR.
    mac.exec(ActionKind::companyEdit, clock,
             "UPDATE company SET currencyCode = 'eur', name = X'FF' WHERE id = ?",
             {columnValue(acme.id)});
    ConflictQuestionView todo;
    todo.detail.conflict.table = "plan_item";
    todo.detail.conflict.record = review.id;
    // Only the to-do is mentioned; acme is reached by going from the deleted to-do to its project
    // and on to the company.
    const ConflictNames names = gather({groupOf(todo)});
    EXPECT_EQ(names.todos.at(review.id).title, "Review");
    EXPECT_EQ(names.companies.at(acme.id).name, "");
    EXPECT_EQ(names.companies.at(acme.id).currency->code(), "EUR");
}

TEST_F(ConflictNamesTest, ArchivedUnitsAndActionTargetsNameTheirRecords) {
    ConflictQuestionView project;
    project.detail.conflict.table = "time_entry";
    // The id after "archived:" may belong to a project or a company. Here it is a project, which
    // brings its company along.
    project.detail.conflict.unit = "archived:" + site.id.text();
    ConflictNames names = gather({groupOf(project)});
    EXPECT_TRUE(names.projects.contains(site.id));
    EXPECT_TRUE(names.companies.contains(acme.id));

    ConflictQuestionView company = project;
    // With a company's id in the unit, only that company is named and no project is added.
    company.detail.conflict.unit = "archived:" + other.id.text();
    names = gather({groupOf(company)});
    EXPECT_TRUE(names.projects.empty());
    EXPECT_EQ(names.companies.size(), 1u);
    EXPECT_TRUE(names.companies.contains(other.id));

    ConflictQuestionView targeted;
    targeted.detail.conflict.table = "time_entry";
    ConflictSide side{"a", "m:1", "m", "M"};
    ConflictAction action{"m:1"};
    // Neither the unit nor the last values point anywhere here, so the action's table and target
    // are the sole route to Loose and, through it, to Other.
    action.table = "project";
    action.target = loose.id;
    side.actions = {action};
    targeted.detail.conflict.sides = {side};
    names = gather({groupOf(targeted)});
    EXPECT_TRUE(names.projects.contains(loose.id));
    EXPECT_TRUE(names.companies.contains(other.id));
}

}  // namespace
}  // namespace quib

namespace quib {
namespace {

// Returns the first question with the tag, or nullptr if there is none. The pointer leads into the
// pages passed in, so it must not be used after they are gone.
const Uuid* questionOn(const std::vector<ConflictPage>& pages, const std::string& tag) {
    for (const ConflictPage& page : pages) {
        for (const ConflictQuestionPage& question : page.questions) {
            if (question.tag == tag) return &question.id;
        }
    }
    return nullptr;
}

TEST_F(ConflictWordingTest, OpenQuestionsArePlannedSideBySideAndAWordedPlanTakesItsAsks) {
    ConflictService service(*world->a.app);
    for (const ConflictGroup& group : service.list(testing::worldReading(), false).groups) {
        for (const ConflictDetail& detail : group.questions) {
            const ConflictQuestionView view = world->a.app->read(
                [&] { return ConflictService::questionView(world->a.db(), detail); });
            // An open question has one plan for each of its sides, so they can be compared before
            // a pick.
            EXPECT_EQ(view.plans.size(), detail.conflict.sides.size()) << detail.conflict.kind;
        }
    }
    const std::vector<ConflictPage> pages = service.pages(testing::worldReading(), false);
    const Uuid overlap = *questionOn(pages, "Overlap");
    const std::vector<ConflictPlan> plans =
        service.plan(overlap.text(), "a", testing::worldReading());
    ASSERT_EQ(plans.size(), 1u);
    EXPECT_EQ(plans[0].asks, std::vector<std::string>{"Deletes the other entry"});
    // Without a reading the plan carries no asks. The lambda copies the worded plan and clears
    // that field, so the comparison demands that everything else is equal.
    EXPECT_EQ(service.plan(overlap.text(), "a"), std::vector<ConflictPlan>{[&] {
                  ConflictPlan bare = plans[0];
                  bare.asks.clear();
                  return bare;
              }()});
    const Uuid archived = *questionOn(pages, "Archived");
    // The sides of this question are not lettered a and b; "time" is the side whose pick
    // unarchives Old.
    EXPECT_EQ(service.plan(archived.text(), "time", testing::worldReading()).at(0).asks,
              std::vector<std::string>{"Unarchives Old"});
}

TEST(ConflictWordingAnswered, AnAnsweredQuestionHasNoPlansNorAsksAndIsShownWithoutAPage) {
    // A world of its own, since the pick below changes stored data that the shared one must keep.
    QuestionWorld world;
    ConflictService service(*world.a.app);
    // The pages are a temporary that lives until the end of this statement, so the id is copied
    // out rather than kept as a pointer.
    const Uuid archived = *questionOn(service.pages(testing::worldReading(), false), "Archived");
    service.pick(archived.text(), "time", testing::worldReading().now);

    // Planning an answered question is no error: it still returns one plan, marked closed and with
    // nothing to ask.
    const std::vector<ConflictPlan> plans =
        service.plan(archived.text(), "time", testing::worldReading());
    ASSERT_EQ(plans.size(), 1u);
    EXPECT_TRUE(plans[0].closed);
    EXPECT_TRUE(plans[0].asks.empty());

    const ConflictService::Shown shown = service.show(archived.text(), testing::worldReading());
    EXPECT_EQ(shown.detail.conflict.id, archived);
    EXPECT_FALSE(shown.detail.conflict.isOpen());
    const ConflictQuestionView view = world.a.app->read(
        [&] { return ConflictService::questionView(world.a.db(), shown.detail); });
    // An open question would have a plan per side here; an answered one has none left to offer.
    EXPECT_TRUE(view.plans.empty());
    // An answered archived question is listed nowhere, so it is shown without words.
    EXPECT_FALSE(shown.words.has_value());
    EXPECT_EQ(questionOn(service.pages(testing::worldReading(), false), "Archived"), nullptr);
}

}  // namespace
}  // namespace quib

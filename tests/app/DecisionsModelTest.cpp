// The app's model of open questions over two Macs' real questions.
#include "app/DecisionsModel.hpp"

#include <gtest/gtest.h>

#include "actionlog/AppDatabase.hpp"
#include "services/ConflictService.hpp"
#include "services/ConflictWords.hpp"
#include "services/QuestionWorld.hpp"

namespace quib {
namespace {

using Property = DecisionsModel::Property;
using Viewer = DecisionsModel::Viewer;
using testing::QuestionWorld;
using testing::worldTime;

// The model's clock returns this fixed moment, so a reading built by a test can equal the model's
// own.
const Instant modelNow = worldTime("2025-03-10 12:00:00.000");

class DecisionsModelTest : public ::testing::Test {
protected:
    // Built once and shared by the tests of this suite, so a change to its database would show in
    // later tests. The one test that writes rows brings a database of its own.
    static void SetUpTestSuite() { world = new QuestionWorld(); }
    static void TearDownTestSuite() {
        delete world;
        world = nullptr;
    }
    static QuestionWorld* world;

    InlineTaskRunner inline_;
    UserDefaults store = UserDefaults::inMemory();
    std::vector<Property> told;

    // A null db stands for the shared world's first Mac. The observer is attached after
    // construction, so told holds what happens from then on.
    std::unique_ptr<DecisionsModel> model(LevelNames names = LevelNames::freelancer(),
                                          std::shared_ptr<AppDatabase> db = nullptr) {
        auto made = std::make_unique<DecisionsModel>(
            db ? db : world->a.app, store, Calendar::utc(), names, inline_, [] { return modelNow; },
            [] { return std::string("en_US"); });
        made->observe([this](Property property) { told.push_back(property); });
        return made;
    }
};
QuestionWorld* DecisionsModelTest::world = nullptr;

TEST_F(DecisionsModelTest, NothingIsReadUntilAViewerOpens) {
    auto decisions = model();
    EXPECT_TRUE(decisions->cards().empty());
    EXPECT_TRUE(decisions->pages().empty());
    EXPECT_FALSE(decisions->isPicking());
    EXPECT_FALSE(decisions->holdsWriter());
    EXPECT_FALSE(decisions->hasPageOpen());
    EXPECT_EQ(decisions->lastError(), std::nullopt);
    // Creating the model reads nothing and tells nothing; the first open does both.
    EXPECT_TRUE(told.empty());
}

TEST_F(DecisionsModelTest, OpeningReadsTheCardsAndPagesOfTheOpenQuestions) {
    auto decisions = model();
    decisions->open(Viewer::popover);
    EXPECT_TRUE(decisions->hasPageOpen());
    EXPECT_EQ(told, (std::vector<Property>{Property::pages, Property::cards}));

    // The same reading the model is expected to build for itself: UTC, freelancer names, the fixed
    // moment, en_US and no time pattern. Asking the service directly with it gives the pages to
    // compare with.
    ConflictReading reading{Calendar::utc(), LevelNames::freelancer(), modelNow, "en_US",
                            std::nullopt};
    const std::vector<ConflictPage> pages = ConflictService(*world->a.app).pages(reading, false);
    ASSERT_EQ(decisions->cards().size(), pages.size());
    for (std::size_t i = 0; i < pages.size(); ++i) {
        // Cards keep the order of the service's pages, so they are compared by index, while a page
        // is looked up by its key.
        EXPECT_EQ(decisions->cards()[i], ConflictWords::card(pages[i]));
        EXPECT_EQ(decisions->page(pages[i].key), pages[i]);
    }
    // A key that matches no question gives nullopt. The hex escape ends before the n, which is no
    // hex digit, so the key holds one separator byte between the two words.
    EXPECT_EQ(decisions->page("project\x1Fnone"), std::nullopt);

    // The same pages again: no observer is told.
    told.clear();
    decisions->reload();
    decisions->open(Viewer::popover);
    EXPECT_TRUE(told.empty());

    // Viewers are tracked one by one: closing reports, which was not open, leaves the popover's
    // page open. Closing the last viewer keeps the cards that were read.
    decisions->close(Viewer::reports);
    EXPECT_TRUE(decisions->hasPageOpen());
    decisions->close(Viewer::popover);
    EXPECT_FALSE(decisions->hasPageOpen());
    EXPECT_FALSE(decisions->cards().empty());
}

TEST_F(DecisionsModelTest, TheReadingKeepsTheLevelNamesGivenAtCreation) {
    LevelNames creator;
    creator.preset = LevelNames::Preset::creator;
    auto decisions = model(creator);
    decisions->open(Viewer::companies);
    const ConflictReading reading = decisions->reading();
    // The names handed over at creation come back in the reading, which the service uses to word
    // its pages.
    EXPECT_EQ(reading.levelNames, creator);
    EXPECT_EQ(reading.now, modelNow);
    EXPECT_EQ(reading.timePattern, std::nullopt);
    // Times in the locale's short style, and the creator's word for a to-do.
    bool sawTask = false;
    for (const auto& [key, page] : decisions->pages()) {
        for (const ConflictQuestionPage& question : page.questions) {
            for (const ConflictSidePage& side : question.sides) {
                // The freelancer preset would use another word here, so this headline shows that
                // the creator's names reached the page text.
                if (side.headline == "No Task") sawTask = true;
            }
            if (question.tag == "Time") EXPECT_NE(question.summary.find("AM"), std::string::npos);
        }
    }
    // Fails if the loops above found no such side, for example because there were no pages at all.
    EXPECT_TRUE(sawTask);
}

TEST_F(DecisionsModelTest, AFailedReloadKeepsThePagesAndSaysWhy) {
    // A separate, empty database, since the broken row below must not reach the shared world.
    // Opening on it yields no cards and no error.
    auto db = AppDatabase::inMemory();
    auto decisions = model(LevelNames::freelancer(), db);
    decisions->open(Viewer::popover);
    EXPECT_TRUE(decisions->cards().empty());
    EXPECT_EQ(decisions->lastError(), std::nullopt);
    // A stored question whose sides do not read.
    db->writer().execute(
        "INSERT INTO log_confusion(id, kind, tbl, record, unit, sides, provisional) VALUES "
        "(X'3F2A9C1D000040008000000000000001', 'time', 'time_entry', "
        "X'00112233445566778899AABBCCDDEEFF', 'end', 'not json', -1)");
    told.clear();
    decisions->reload();
    ASSERT_TRUE(decisions->lastError().has_value());
    // The error alone is told. The failed read replaces neither pages nor cards, so observers of
    // those hear nothing.
    EXPECT_EQ(told, std::vector<Property>{Property::lastError});
    EXPECT_TRUE(decisions->cards().empty());
    // Passing nullopt is how a caller dismisses the error.
    decisions->setLastError(std::nullopt);
    EXPECT_EQ(decisions->lastError(), std::nullopt);
}

}  // namespace
}  // namespace quib

// The app's model of open questions over two Macs' real questions.
#include "app/DecisionsModel.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>

#include "actionlog/AppDatabase.hpp"
#include "actionlog/OpenFixture.hpp"
#include "services/ConflictService.hpp"
#include "services/ConflictWords.hpp"
#include "services/QuestionWorld.hpp"

namespace quib {
namespace {

using Property = DecisionsModel::Property;
using Viewer = DecisionsModel::Viewer;
using testing::QuestionWorld;
using testing::worldTime;

const Instant modelNow = worldTime("2025-03-10 12:00:00.000");

class DecisionsModelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { world = new QuestionWorld(); }
    static void TearDownTestSuite() {
        delete world;
        world = nullptr;
    }
    static QuestionWorld* world;

    InlineTaskRunner inline_;
    UserDefaults store = UserDefaults::inMemory();
    std::vector<Property> told;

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
    EXPECT_TRUE(told.empty());
}

TEST_F(DecisionsModelTest, OpeningReadsTheCardsAndPagesOfTheOpenQuestions) {
    auto decisions = model();
    decisions->open(Viewer::popover);
    EXPECT_TRUE(decisions->hasPageOpen());
    EXPECT_EQ(told, (std::vector<Property>{Property::pages, Property::cards}));

    ConflictReading reading{Calendar::utc(), LevelNames::freelancer(), modelNow, "en_US",
                            std::nullopt};
    const std::vector<ConflictPage> pages = ConflictService(*world->a.app).pages(reading, false);
    ASSERT_EQ(decisions->cards().size(), pages.size());
    for (std::size_t i = 0; i < pages.size(); ++i) {
        EXPECT_EQ(decisions->cards()[i], ConflictWords::card(pages[i]));
        EXPECT_EQ(decisions->page(pages[i].key), pages[i]);
    }
    EXPECT_EQ(decisions->page("project\x1Fnone"), std::nullopt);

    // The same pages again: no observer is told.
    told.clear();
    decisions->reload();
    decisions->open(Viewer::popover);
    EXPECT_TRUE(told.empty());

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
    EXPECT_EQ(reading.levelNames, creator);
    EXPECT_EQ(reading.now, modelNow);
    EXPECT_EQ(reading.timePattern, std::nullopt);
    // Times in the locale's short style, and the creator's word for a to-do.
    bool sawTask = false;
    for (const auto& [key, page] : decisions->pages()) {
        for (const ConflictQuestionPage& question : page.questions) {
            for (const ConflictSidePage& side : question.sides) {
                if (side.headline == "No Task") sawTask = true;
            }
            if (question.tag == "Time") EXPECT_NE(question.summary.find("AM"), std::string::npos);
        }
    }
    EXPECT_TRUE(sawTask);
}

TEST_F(DecisionsModelTest, AFailedReloadKeepsThePagesAndSaysWhy) {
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
    EXPECT_EQ(told, std::vector<Property>{Property::lastError});
    EXPECT_TRUE(decisions->cards().empty());
    decisions->setLastError(std::nullopt);
    EXPECT_EQ(decisions->lastError(), std::nullopt);
}

}  // namespace
}  // namespace quib

namespace quib {
namespace {

using testing::QuestionMac;

// Two Macs that answered one question apart, each with another side: the pick first in log
// order stands and the other Mac's is overruled.
struct OverruledMacs {
    testing::DataFolder studioFolder;
    testing::DataFolder laptopFolder;
    QuestionMac studio = macIn(studioFolder, testing::hostA);
    QuestionMac laptop = macIn(laptopFolder, testing::hostB);
    TimeEntry entry;

    // This Mac's machine key is the data folder's.
    static QuestionMac macIn(const testing::DataFolder& folder, const std::string& host) {
        AppDatabase::OpenOptions options = folder.options(host);
        options.groupEndSteps = DataServices::groupEndSteps();
        std::shared_ptr<AppDatabase> opened = AppDatabase::onDisk(options);
        const std::string key = *opened->deviceKey();
        return QuestionMac(std::move(opened), key);
    }

    OverruledMacs() {
        studio.name("Studio", worldTime("2025-03-01 08:00:00.000"));
        laptop.name("Laptop", worldTime("2025-03-01 08:00:01.000"));
        const Company company = studio.add(ActionKind::companyCreate,
                                           testing::newCompany("North", "EUR", std::nullopt, 0),
                                           worldTime("2025-03-01 08:01:00.000"));
        const Project project = studio.add(
            ActionKind::projectCreate, testing::newProject(company, "Site", BillingType::hourly, 0),
            worldTime("2025-03-01 08:02:00.000"));
        entry = studio.add(ActionKind::entryAdd,
                           testing::newEntry(project, worldTime("2025-03-01 09:00:00.000"),
                                             worldTime("2025-03-01 10:00:00.000"), std::nullopt,
                                             std::nullopt, std::nullopt),
                           worldTime("2025-03-01 08:03:00.000"));
        testing::swap(studio, laptop);
        decide(studio, "a", worldTime("2025-03-02 08:00:00.000"));
        decide(laptop, "b", worldTime("2025-03-02 08:00:05.000"));
        testing::swap(studio, laptop);
    }

    void decide(QuestionMac& mac, const std::string& chosen, Instant at) {
        mac.exec(ActionKind::decisionCreate, at,
                 "INSERT INTO decision(id, tbl, record, unit, chosen, createdAt) "
                 "VALUES (?, 'time_entry', ?, 'end', ?, ?)",
                 {columnValue(Uuid::random()), columnValue(entry.id), chosen, columnValue(at)});
    }
};

TEST(DecisionsModelOverruled, NotesAreReadLessTheDismissedOnesAndDismissedOnceForGood) {
    OverruledMacs macs;
    const bool laptopLost = !ConflictService(*macs.laptop.app).overruled().empty();
    QuestionMac& loser = laptopLost ? macs.laptop : macs.studio;
    QuestionMac& winner = laptopLost ? macs.studio : macs.laptop;
    InlineTaskRunner runner;
    UserDefaults store = UserDefaults::inMemory();
    DecisionsModel model(
        loser.app, store, Calendar::utc(), LevelNames::freelancer(), runner,
        [] { return modelNow; }, [] { return std::string("en_US"); });
    std::vector<Property> told;
    model.observe([&](Property property) { told.push_back(property); });

    model.readOverruled();
    ASSERT_EQ(model.overruled().size(), 1u);
    const ConflictOverruled note = model.overruled()[0];
    EXPECT_EQ(note.text, std::string("Your pick on Site was overruled: ") +
                             (laptopLost ? "Studio" : "Laptop") + " decided first.");
    EXPECT_EQ(told, std::vector<Property>{Property::overruled});
    // Read again, the same notes: nobody is told.
    model.readOverruled();
    EXPECT_EQ(told.size(), 1u);

    model.dismissOverruled(note.decision);
    model.dismissOverruled(note.decision);
    EXPECT_TRUE(model.overruled().empty());
    EXPECT_EQ(told, (std::vector<Property>{Property::overruled, Property::overruled,
                                           Property::overruled}));
    EXPECT_EQ(store.storedArray(DecisionsModel::overruledSeenKey),
              PlistValue::Array{PlistValue::string(note.decision)});
    EXPECT_EQ(DecisionsModel::overruledSeen(store), std::set<std::string>{note.decision});
    // What the command line's status leaves out.
    EXPECT_EQ(ConflictService::overruledSeen(store), std::set<std::string>{note.decision});

    model.readOverruled();
    EXPECT_TRUE(model.overruled().empty());
    model.dismissOverruled("nobody:1");
    EXPECT_EQ(told.size(), 4u);
    EXPECT_EQ(DecisionsModel::overruledSeen(store),
              (std::set<std::string>{note.decision, "nobody:1"}));

    // The pick that stands leaves no note on its Mac.
    DecisionsModel there(
        winner.app, UserDefaults::inMemory(), Calendar::utc(), LevelNames::freelancer(), runner,
        [] { return modelNow; }, [] { return std::string("en_US"); });
    there.readOverruled();
    EXPECT_TRUE(there.overruled().empty());
}

}  // namespace
}  // namespace quib

namespace quib {
namespace {

// A fresh world for each test: picks write.
class DecisionsModelPickTest : public ::testing::Test {
protected:
    QuestionWorld world;
    ManualTaskRunner manual;
    std::vector<Property> told;
    std::vector<bool> answers;

    std::unique_ptr<DecisionsModel> model(TaskRunner& runner) {
        auto made = std::make_unique<DecisionsModel>(
            world.a.app, UserDefaults::inMemory(), Calendar::utc(), LevelNames::freelancer(),
            runner, [] { return modelNow; }, [] { return std::string("en_US"); });
        made->observe([this](Property property) { told.push_back(property); });
        return made;
    }
    std::function<void(bool)> answer() {
        return [this](bool picked) { answers.push_back(picked); };
    }
    static std::size_t questionsIn(const DecisionsModel& decisions) {
        std::size_t count = 0;
        for (const auto& [key, page] : decisions.pages()) count += page.questions.size();
        return count;
    }
    // The id of the first question page with the tag.
    static std::string questionTagged(const DecisionsModel& decisions, const std::string& tag) {
        for (const auto& [key, page] : decisions.pages()) {
            for (const ConflictQuestionPage& question : page.questions) {
                if (question.tag == tag) return question.id.text();
            }
        }
        ADD_FAILURE() << "no question tagged " << tag;
        return "";
    }
};

TEST_F(DecisionsModelPickTest, APickRunsAwayFromTheOwnerAndAnotherWaitsItsTurn) {
    auto decisions = model(manual);
    decisions->open(Viewer::popover);
    const std::size_t before = decisions->cards().size();
    const std::string archived = questionTagged(*decisions, "Archived");
    decisions->setLastError("shown before");
    told.clear();

    decisions->pick(archived, "time", std::nullopt, answer());
    EXPECT_TRUE(decisions->isPicking());
    EXPECT_TRUE(decisions->holdsWriter());
    EXPECT_EQ(decisions->lastError(), std::nullopt);
    EXPECT_EQ(told, (std::vector<Property>{Property::isPicking, Property::holdsWriter,
                                           Property::lastError}));
    EXPECT_TRUE(answers.empty());

    decisions->setLastError("shown meanwhile");
    decisions->pick(archived, "archive", std::nullopt, answer());
    EXPECT_EQ(answers, std::vector<bool>{false});
    EXPECT_EQ(decisions->lastError(), "shown meanwhile");
    EXPECT_TRUE(decisions->isPicking());

    decisions->setLastError(std::nullopt);
    manual.runAll();
    EXPECT_EQ(answers, (std::vector<bool>{false, true}));
    EXPECT_FALSE(decisions->isPicking());
    EXPECT_FALSE(decisions->holdsWriter());
    EXPECT_EQ(decisions->lastError(), std::nullopt);
    EXPECT_EQ(decisions->cards().size(), before - 1);

    // The same question again: answered already, nothing written, still a success.
    decisions->pick(archived, "time", std::nullopt, answer());
    manual.runAll();
    EXPECT_EQ(answers.back(), true);
    EXPECT_EQ(decisions->lastError(), std::nullopt);
}

TEST_F(DecisionsModelPickTest, AGoneQuestionOrSideSaysTheQuestionChangedAndReloads) {
    InlineTaskRunner runner;
    auto decisions = model(runner);
    const std::string end = [&] {
        decisions->open(Viewer::popover);
        return questionTagged(*decisions, "Time");
    }();
    // Until the pick's reload, the model holds no page.
    auto fresh = model(runner);
    struct Case {
        const char* question;
        const char* side;
    };
    for (const Case& c : {Case{"ffffffff", "a"}, Case{end.c_str(), "s99"},
                          Case{end.c_str(), "AAAAAAAA-0000-4000-8000-0000000000A1:1"}}) {
        answers.clear();
        fresh->pick(c.question, c.side, std::nullopt, answer());
        EXPECT_EQ(answers, std::vector<bool>{false}) << c.question << " " << c.side;
        EXPECT_EQ(fresh->lastError(), DecisionsModel::changedText) << c.side;
        EXPECT_FALSE(fresh->isPicking());
        EXPECT_EQ(fresh->cards(), decisions->cards());
    }
    // Another failure keeps its own sentence.
    fresh->pick("ffff", "a", std::nullopt, answer());
    ASSERT_TRUE(fresh->lastError().has_value());
    EXPECT_NE(*fresh->lastError(), DecisionsModel::changedText);
}

// The owner's thread as a queue it drains.
class QueueExecutor final : public Executor {
public:
    void post(std::function<void()> task) override {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
        ready_.notify_one();
    }
    void runNext() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return !tasks_.empty(); });
        std::function<void()> task = std::move(tasks_.front());
        tasks_.pop_front();
        lock.unlock();
        task();
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> tasks_;
};

TEST_F(DecisionsModelPickTest, APickOnItsOwnThreadAndReloadsOnTheOwnersShareTheDatabase) {
    QueueExecutor owner;
    ThreadTaskRunner threads(owner);
    auto decisions = model(threads);
    decisions->open(Viewer::popover);
    const std::size_t before = questionsIn(*decisions);
    const std::string overlap = questionTagged(*decisions, "Overlap");
    decisions->pick(overlap, "both", std::nullopt, answer());
    // Reads on the owner's thread while the write runs wait for it, never nest in it.
    for (int i = 0; i < 3; ++i) decisions->reload();
    EXPECT_EQ(decisions->lastError(), std::nullopt);
    owner.runNext();
    EXPECT_EQ(answers, std::vector<bool>{true});
    EXPECT_EQ(decisions->lastError(), std::nullopt);
    EXPECT_EQ(questionsIn(*decisions), before - 1);
}

}  // namespace
}  // namespace quib

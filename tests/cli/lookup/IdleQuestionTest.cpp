// The waiting idle question as every command words it: which stored question counts, its
// headline, its one-line sentence and its JSON record.
#include "cli/lookup/IdleQuestion.hpp"

#include <gtest/gtest.h>

#include "cli/lookup/LookupFixture.hpp"
#include "cli/output/JSONText.hpp"
#include "timers/PendingIdlePrompt.hpp"

namespace quib::cli {
namespace {

using testing::at;

// Starts each test with one to-do under one project of one company, a fixed now and an empty
// defaults store. Entries are seeded by the tests themselves, because the cases differ in which
// are running, ended or gone.
class IdleQuestionTest : public testing::LookupDatabaseTest {
protected:
    void SetUp() override {
        acme = seedCompany("Acme");
        website = seedProject(acme, "Website");
        login = seedTodo(website, "Fix login bug");
    }

    CLIContext context(std::optional<UserDefaults> given, const Calendar& calendar) const {
        return CLIContext(app, false, now, calendar, std::nullopt, std::move(given), std::nullopt,
                          Branding());
    }

    // Sets only the idle start, 20 minutes before now, and the entry ids. The reason keeps its
    // default, which the record test reads back as noInput.
    IdlePrompt prompt(std::vector<Uuid> ids) const {
        IdlePrompt made;
        made.idleSince = at("2026-03-10 14:02:00.000");
        made.entryIds = std::move(ids);
        return made;
    }

    Instant now = at("2026-03-10 14:22:00.000");
    UserDefaults store = UserDefaults::inMemory();
    Company acme;
    Project website;
    PlanItem login;
};

TEST_F(IdleQuestionTest, OnlyAStoredQuestionWithEntriesLeftIsWaiting) {
    const TimeEntry first = seedEntry(website, at("2026-03-10 13:00:00.000"),
                                      at("2026-03-10 14:10:00.000"), login.id);
    const TimeEntry second = seedEntry(website, at("2026-03-10 13:30:00.000"), std::nullopt);
    const CLIContext here = context(store, utc);
    const DaySnapshot snapshot = DaySnapshot::make(here);

    // Nothing has been saved yet, so there is no question; a context without any defaults store
    // gives the same answer instead of failing.
    EXPECT_FALSE(IdleQuestion::pending(here, snapshot));
    EXPECT_FALSE(IdleQuestion::pending(context(std::nullopt, utc), snapshot));

    // Gone entries are passed over; the others keep the question's order.
    PendingIdlePrompt::save(prompt({second.id, Uuid::random(), first.id}), store);
    // The context was built before the save, so this also shows that its copy of the store sees
    // later writes.
    const auto question = IdleQuestion::pending(here, snapshot);
    ASSERT_TRUE(question);
    ASSERT_EQ(question->entries.size(), 2u);
    EXPECT_EQ(question->entries[0].id, second.id);
    EXPECT_TRUE(question->entries[0].running);
    // A running entry is counted up to now: 13:30 to 14:22 is 52 minutes, not the 32 up to the
    // idle start at 14:02.
    EXPECT_EQ(question->entries[0].duration, "00:52:00");
    EXPECT_EQ(question->entries[1].id, first.id);
    EXPECT_EQ(question->entries[1].todo, "Fix login bug");

    // A question whose entries are all gone is no question, and it stays stored.
    PendingIdlePrompt::save(prompt({Uuid::random()}), store);
    // This save replaced the earlier question, whose two entries would still have been found.
    EXPECT_FALSE(IdleQuestion::pending(here, snapshot));
    EXPECT_TRUE(PendingIdlePrompt::load(store));
}

TEST_F(IdleQuestionTest, TheHeadlineAndSentenceGiveTheDaysZonesClock) {
    const TimeEntry entry = seedEntry(website, at("2026-03-10 13:30:00.000"), std::nullopt);
    const Calendar berlin("Europe/Berlin");
    const CLIContext here = context(store, berlin);
    IdleQuestion question{prompt({entry.id}), {}};
    // Blank entries are enough, since the sentence needs only their number. The count comes from
    // here and not from the prompt's ids: below, three entries with one id read as 3 timers.
    question.entries.resize(1);

    // 14:02 UTC is 15:02 in Berlin in early March, and 14:02 to now is 20m.
    EXPECT_EQ(question.headline(here), "Are you still there? No input since 15:02 \u00B7 20m idle");
    EXPECT_EQ(question.sentence(here),
              "Are you still there? No input since 15:02 \u00B7 20m idle (1 timer). Answer with "
              "`quib-cli idle keep` or `quib-cli idle discard [--continue]`.");

    question.prompt.reason = IdlePrompt::Reason::sleep;
    // The sleep is measured to the wake, not to now: 22:10 to 06:05 is 7h 55m. In Berlin that
    // reads 23:10 to 07:05.
    question.prompt.idleSince = at("2026-03-09 22:10:00.000");
    question.prompt.wokeAt = at("2026-03-10 06:05:00.000");
    question.entries.resize(3);
    EXPECT_EQ(question.sentence(here),
              "Your Mac was asleep. Slept at 23:10 \u00B7 woke 07:05 \u00B7 7h 55m (3 timers). "
              "Answer with `quib-cli idle keep` or `quib-cli idle discard [--continue]`.");
}

TEST_F(IdleQuestionTest, TheRecordNamesTheWakeOnlyWhenThereWasOne) {
    IdleQuestion question{prompt({}), {}};
    question.prompt.stoppedBySleep = true;
    // The whole record is compared, so an extra wokeAt key would fail here.
    EXPECT_EQ(question.dto().toJson("Europe/Berlin"), parseJson(R"({
        "reason": "noInput", "idleSince": "2026-03-10T15:02:00+01:00",
        "stoppedBySleep": true, "entries": []})"));

    question.prompt.reason = IdlePrompt::Reason::sleep;
    question.prompt.wokeAt = at("2026-03-10 14:12:00.000");
    const Json json = question.dto().toJson("UTC");
    EXPECT_EQ(json.at("reason"), "sleep");
    EXPECT_EQ(json.at("wokeAt"), "2026-03-10T14:12:00Z");
}

}  // namespace
}  // namespace quib::cli

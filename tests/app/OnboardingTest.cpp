/*
 * Drives a first-run draft through Onboarding::finish and checks what comes out: a company, its
 * first project, an optional running to-do, the settings, the login callback and the onboarded
 * flag. The fixture keeps one in-memory store behind the settings object, the app model and the
 * usual flag checks, so a value written through one can be read through another. Tests prepare
 * rows, settings and a draft, call finish, then compare the returned values with reloaded rows and
 * recorded actions. Refused drafts are held against row counts taken beforehand, and the last test
 * calls the company service directly, without onboarding around it.
 */
#include "app/Onboarding.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/AppModel.hpp"
#include "database/RecordAccess.hpp"
#include "platform/ZoneWatch.hpp"
#include "services/CompanyService.hpp"
#include "settings/TempFolder.hpp"
#include "timers/TimerServiceFixture.hpp"

namespace quib::testing {
namespace {

using CompanyError = CompanyService::CompanyError;

class OnboardingTest : public TimerServiceTest {
protected:
    // Fixed time that finish receives and the model's wall clock reads, so a stored createdAt can
    // be compared exactly.
    Instant clock = at("2025-03-10 11:00:00.000");
    UserDefaults store = UserDefaults::inMemory();
    // Built from store, so it has to stay declared after it: members are initialised in
    // declaration order.
    std::shared_ptr<DefaultsSettings> defaults = std::make_shared<DefaultsSettings>(store);
    std::shared_ptr<ManualTaskRunner> loop = std::make_shared<ManualTaskRunner>();
    std::shared_ptr<AppModel> model;
    // One entry for each call of the launch-at-login callback, holding the value passed. An empty
    // vector means the callback did not run.
    std::vector<bool> launchCalls;

    // Builds the model on first use and returns the same one for the rest of the test. Rows and
    // settings prepared before the first finish are therefore already in place when the model is
    // made.
    AppModel& appModel() {
        if (model) return *model;
        AppModel::Arguments given;
        given.db = app;
        given.idleSource = std::make_shared<FixedIdleSource>(0);
        given.deviceKey = hereKey;
        // Captures the fixture rather than a copy of the time, so a later change to clock would be
        // seen by the model.
        given.wallClock = [this] { return clock; };
        given.store = store;
        given.defaults = defaults;
        given.calendar = utc;
        given.loop = loop;
        given.zoneWatch = std::make_shared<ManualZoneWatch>("UTC");
        model = AppModel::make(std::move(given));
        return *model;
    }

    // Starts from launchAtLogin off, so a test has to switch it on before a call is expected in
    // launchCalls.
    OnboardingDraft draft(const std::string& company = "Acme") {
        OnboardingDraft d("en_US");
        d.companyName = company;
        d.launchAtLogin = false;
        return d;
    }

    Onboarding::Finished finish(const OnboardingDraft& d) { return finish(d, store); }
    // Takes the flag's store separately from the settings, so a test can make only the flag write
    // fail while defaults keeps working on the normal store.
    Onboarding::Finished finish(const OnboardingDraft& d, UserDefaults& flagStore) {
        return Onboarding::finish(
            d, app, *defaults, appModel(), flagStore,
            [this](bool on) { launchCalls.push_back(on); }, clock);
    }

    // Runs finish on a draft that must be refused and returns the error's message. If no error
    // comes back it returns "(no failure)", so the caller's comparison fails with readable text.
    // The flag must still be unset when this is called.
    template <class Error>
    std::string refusal(const OnboardingDraft& d) {
        // Counts are compared before and after instead of with zero, which keeps the check valid
        // when a test has seeded rows. The action count also covers the log, not just the two
        // record tables.
        const auto before = std::make_tuple(count("company"), count("project"), count("action"));
        std::optional<Error> error = thrownError<Error>([&] { finish(d); });
        EXPECT_EQ(before, std::make_tuple(count("company"), count("project"), count("action")));
        EXPECT_FALSE(Onboarding::isOnboarded(store));
        return error ? error->what() : "(no failure)";
    }
};

// The same key is overwritten with a string, an integer and both booleans in turn. "YES" and 1
// would pass a loose conversion, but only a stored boolean true counts as onboarded.
TEST_F(OnboardingTest, TheFlagReadsOnlyABooleanTrue) {
    EXPECT_FALSE(Onboarding::isOnboarded(store));
    store.setString("onboarded", "YES");
    EXPECT_FALSE(Onboarding::isOnboarded(store));
    store.setInt("onboarded", 1);
    EXPECT_FALSE(Onboarding::isOnboarded(store));
    store.setBool("onboarded", false);
    EXPECT_FALSE(Onboarding::isOnboarded(store));
    store.setBool("onboarded", true);
    EXPECT_TRUE(Onboarding::isOnboarded(store));
    // The database is still empty here, so it is the flag alone that keeps the welcome away.
    EXPECT_FALSE(Onboarding::shouldShowWelcome(*app, store));
}

TEST_F(OnboardingTest, TheWelcomeIsDueOnlyOnAnEmptyDatabase) {
    // A string, not a boolean, so the flag reads as unset and the welcome is still due.
    store.setString("onboarded", "true");
    EXPECT_TRUE(Onboarding::shouldShowWelcome(*app, store));
    EXPECT_EQ(store.storedString("onboarded"), "true");  // an empty database writes nothing

    // Companies that might be overlooked when asking whether the database is in use: an archived
    // one and one belonging to an agent. Either is enough to make the welcome unnecessary.
    const struct {
        const char* name;
        bool archived;
        std::optional<std::string> agent;
    } cases[] = {{"archived", true, std::nullopt}, {"an agent's", false, "claude"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous round left the flag set. Without removing it, the second case would pass
        // because of the flag and say nothing about its company.
        store.remove("onboarded");
        db().execute("DELETE FROM company");
        Company only = newCompany("Old", "USD", c.agent, 0);
        only.isArchived = c.archived;
        seed(only);
        EXPECT_FALSE(Onboarding::shouldShowWelcome(*app, store));
        // Asking the question has a side effect: finding a company also stores the flag, which was
        // removed at the top of the round.
        EXPECT_TRUE(Onboarding::isOnboarded(store));
    }
    store.remove("onboarded");
    Onboarding::skip(store);
    EXPECT_TRUE(Onboarding::isOnboarded(store));
}

TEST_F(OnboardingTest, FinishCreatesTheFirstCompanyProjectAndRunningToDo) {
    // Padding, a lower-case currency and a trailing newline are put in on purpose; the
    // expectations below hold the trimmed and upper-cased forms.
    OnboardingDraft d = draft("  Acme Studio ");
    d.projectName = " Website ";
    d.setRateText("85");
    d.currencyCode = "eur";
    d.toDo = " Draft the homepage copy\n";
    d.launchAtLogin = true;
    // Taken before finish, so that actionsSince returns just what this call recorded.
    const std::int64_t before = mark();

    const Onboarding::Finished finished = finish(d);

    // Read back from the database, so the comparison shows that the returned value matches the
    // stored row and not just the draft.
    const Company company = *load<Company>(finished.company.id);
    EXPECT_EQ(company, finished.company);
    EXPECT_EQ(company.name, "Acme Studio");
    EXPECT_EQ(company.currencyCode, "EUR");
    EXPECT_EQ(company.colorHex, "#7C7CF0");
    EXPECT_EQ(company.sortOrder, 0);
    EXPECT_EQ(company.createdAt, clock);
    const Project project = *load<Project>(finished.project.id);
    EXPECT_EQ(project, finished.project);
    EXPECT_EQ(project.name, "Website");
    EXPECT_EQ(project.billingType, BillingType::hourly);
    // Rates are held in minor units: the text "85" in euros becomes 85 * 100 = 8500.
    EXPECT_EQ(project.rateMinor, 8500);
    EXPECT_EQ(project.currencyCode, "EUR");
    EXPECT_FALSE(project.colorHex);
    EXPECT_FALSE(project.capReset);
    // The first write is one company.create scope; the to-do and its start are the model's.
    const std::vector<RecordedAction> actions = actionsSince(before);
    // Stops the test here if fewer actions exist, because the next lines index the first two.
    ASSERT_GE(actions.size(), 2U);
    EXPECT_EQ(kinds({actions[0], actions[1]}),
              (std::vector<std::string>{"company.create company insert",
                                        "project.create project insert"}));
    EXPECT_EQ(groups({actions[0], actions[1]}).size(), 1U);
    ASSERT_TRUE(finished.toDo);
    EXPECT_EQ(finished.toDo->title, "Draft the homepage copy");
    EXPECT_EQ(finished.toDo->projectId, project.id);
    // A running to-do is one with a time entry that has no end. If the start failed, the model's
    // last error is printed with the count.
    EXPECT_EQ(db().scalarInteger(
                  "SELECT COUNT(*) FROM time_entry WHERE endedAt IS NULL AND planItemId = ?",
                  {columnValue(finished.toDo->id)}),
              1)
        << model->lastError().value_or("");
    EXPECT_EQ(launchCalls, std::vector<bool>{true});
    EXPECT_TRUE(Onboarding::isOnboarded(store));
    EXPECT_FALSE(finished.storeFailure);
    EXPECT_TRUE(defaults->billingEnabled());
}

TEST_F(OnboardingTest, FinishChecksInOrderAndWritesNothingWhenRefused) {
    // Both the name and the rate are bad in this draft. Getting the rate's message shows that the
    // rate is checked before the name.
    OnboardingDraft rateFirst = draft("   ");
    rateFirst.setRateText("lots");
    EXPECT_EQ(refusal<OnboardingError>(rateFirst), "Enter the hourly rate as a number.");
    EXPECT_EQ(refusal<CompanyError>(draft("  \n")), "A name is required.");
    OnboardingDraft unknown = draft();
    unknown.currencyCode = "xyz";
    // The message shows the code in capitals although the draft said "xyz", so it is upper-cased
    // before it is judged.
    EXPECT_EQ(refusal<CompanyError>(unknown), "XYZ is not a currency code.");
    OnboardingDraft huge = draft();
    // 25 digits, well beyond the 19 digits of the largest signed 64-bit integer. It is a valid
    // number, so the refusal is about size and not about format.
    huge.setRateText("1234567890123456789012345");
    EXPECT_EQ(refusal<OnboardingError>(huge), "That amount is too large.");
    EXPECT_TRUE(launchCalls.empty());
}

TEST_F(OnboardingTest, FinishFallsBackAndFollowsBilling) {
    // Orders 0, 3 and 7 leave gaps, and the highest belongs to an agent. The new company gets 7 +
    // 1 = 8, so the position comes from the highest order, agents included, and not from the row
    // count of 3.
    seedCompany("Zero", "USD", std::nullopt, 0);
    seedCompany("Three", "USD", std::nullopt, 3);
    seedCompany("Seven", "USD", "claude", 7);

    OnboardingDraft off = draft();
    off.projectName = "   ";
    off.billingEnabled = false;
    // The same text is refused when billing is on. With billing off the rate is not read, and the
    // project is stored as non-billable at 0.
    off.setRateText("lots");
    off.toDo = "  ";
    const Onboarding::Finished finished = finish(off);
    EXPECT_EQ(finished.company.sortOrder, 8);
    EXPECT_EQ(finished.project.sortOrder, 0);
    EXPECT_EQ(finished.project.name, "General");
    EXPECT_EQ(finished.project.billingType, BillingType::nonBillable);
    EXPECT_EQ(finished.project.rateMinor, 0);
    EXPECT_FALSE(finished.toDo);
    EXPECT_EQ(count("plan_item"), 0);
    EXPECT_EQ(count("time_entry"), 0);
    EXPECT_TRUE(launchCalls.empty());
    EXPECT_FALSE(defaults->billingEnabled());

    // Billing is left as the draft sets it. An empty rate is no error: the project stays hourly at
    // 0, and the company follows the one just added at 8.
    OnboardingDraft emptyRate = draft("Beta");
    const Onboarding::Finished hourly = finish(emptyRate);
    EXPECT_EQ(hourly.project.billingType, BillingType::hourly);
    EXPECT_EQ(hourly.project.rateMinor, 0);
    EXPECT_EQ(hourly.company.sortOrder, 9);
}

TEST_F(OnboardingTest, LevelWordsKeepEarlierCustomWordsUnlessCustomIsChosen) {
    LevelNames earlier;
    earlier.preset = LevelNames::Preset::freelancer;
    // Custom words stored under a preset that doesn't use them; they must outlive a switch to
    // another preset.
    earlier.custom[LevelNames::Level::company] = {"Client", "Clients"};
    defaults->setLevelNames(earlier);

    OnboardingDraft channel = draft();
    channel.setUse(OnboardingUse::myChannel);
    finish(channel);
    EXPECT_EQ(defaults->levelNames().preset, LevelNames::Preset::creator);
    EXPECT_EQ(defaults->levelNames().custom, earlier.custom);
    EXPECT_EQ(LevelNames::read(store), defaults->levelNames());

    OnboardingDraft own = draft("Hale");
    // Choosing custom replaces the stored words as a whole, so the earlier "Client" gives way.
    // Only the singular "firm" is entered for the company: it is capitalised, and the plural
    // "Firms" is derived from it.
    own.setUse(OnboardingUse::somethingElse);
    own.setCompanySingular("firm");
    own.setTodoPlural("filings");
    own.setProjectPlural("cases");
    finish(own);
    EXPECT_EQ(defaults->levelNames(), own.levelNames());
    EXPECT_EQ(defaults->levelNames().custom.at(LevelNames::Level::company),
              (LevelNames::Words{"Firm", "Firms"}));
}

TEST_F(OnboardingTest, AStoreRefusingTheFlagAfterTheWriteDoesNotUnwind) {
    TempFolder folder;
    const auto path = folder / "damaged.plist";
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the store opens the file.
    std::ofstream(path) << "not a plist";
    UserDefaults damaged = UserDefaults::file(path);
    OnboardingDraft d = draft();
    d.toDo = "Call back";
    const Onboarding::Finished finished = finish(d, damaged);
    // The failure comes back as text in the result instead of an exception, because the company
    // and the to-do are already written by then and must stay.
    ASSERT_TRUE(finished.storeFailure);
    EXPECT_NE(finished.storeFailure->find("damaged"), std::string::npos);
    EXPECT_EQ(count("company"), 1);
    EXPECT_TRUE(finished.toDo);
    EXPECT_FALSE(Onboarding::isOnboarded(damaged));
}

TEST_F(OnboardingTest, AddWithFirstProjectChecksBothNamesAndWritesOneScope) {
    const CompanyService service(app);
    // The company name is valid in both refused calls. The fault lies in the project's part, and
    // still no company row may be left behind.
    const std::optional<CompanyError> blankProject = thrownError<CompanyError>(
        [&] { service.addWithFirstProject("Acme", "#112233", "usd", "  ", true, 100, clock); });
    ASSERT_TRUE(blankProject);
    EXPECT_EQ(blankProject->kind(), CompanyError::Case::emptyName);
    const std::optional<CompanyError> negative = thrownError<CompanyError>(
        [&] { service.addWithFirstProject("Acme", "#112233", "usd", "Site", true, -1, clock); });
    ASSERT_TRUE(negative);
    EXPECT_EQ(negative->kind(), CompanyError::Case::invalidMoney);
    EXPECT_EQ(count("company"), 0);

    const std::int64_t before = mark();
    const CompanyService::FirstCompany made =
        service.addWithFirstProject(" Acme ", "#112233", "usd", " Site ", true, 9000, clock);
    EXPECT_EQ(*load<Company>(made.company.id), made.company);
    EXPECT_EQ(*load<Project>(made.project.id), made.project);
    EXPECT_EQ(made.company.name, "Acme");
    EXPECT_EQ(made.project.name, "Site");
    EXPECT_EQ(made.project.rateMinor, 9000);
    EXPECT_EQ(made.project.currencyCode, "USD");
    EXPECT_EQ(groups(actionsSince(before)).size(), 1U);
    EXPECT_EQ(kinds(actionsSince(before)),
              (std::vector<std::string>{"company.create company insert",
                                        "project.create project insert"}));
    // Writing a first company through the service doesn't touch the flag; that step belongs to
    // onboarding.
    EXPECT_FALSE(Onboarding::isOnboarded(store));
}

}  // namespace
}  // namespace quib::testing

/*
 * Tests the preferences model against a database, settings, a zone watch and a notification centre
 * that the test controls. Calls on the model write straight away, but its lists and totals catch
 * up through tasks on a manual loop, so a test acts, calls settle and only then reads them. make
 * must run before the model is used, and rows seeded before it are in the lists from the start.
 * Writes from another connection reach the model through a posted notice instead of its own
 * commits.
 */
#include "app/PreferencesModel.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "database/RecordAccess.hpp"
#include "platform/DistributedNotifications.hpp"
#include "platform/ZoneWatch.hpp"
#include "services/ChangeNotification.hpp"
#include "services/PlanItemService.hpp"
#include "services/ServicesFixture.hpp"
#include "settings/TempFolder.hpp"

namespace quib::testing {
namespace {

using PrefsProperty = PreferencesModel::Property;

class PreferencesModelTest : public ServicesTest {
protected:
    // Declared before loop, which is constructed from it.
    Instant clock = at("2025-03-12 11:00:00.000");
    std::shared_ptr<ManualTaskRunner> loop = std::make_shared<ManualTaskRunner>(clock);
    // Starts in UTC, like the default calendar of make, so a test has to move it to cause a zone
    // change.
    std::shared_ptr<ManualZoneWatch> zones = std::make_shared<ManualZoneWatch>("UTC");
    std::shared_ptr<InProcessNotificationCenter> center =
        std::make_shared<InProcessNotificationCenter>();
    UserDefaults store = UserDefaults::inMemory();
    std::shared_ptr<DefaultsSettings> defaults = std::make_shared<DefaultsSettings>(store);
    std::shared_ptr<PreferencesModel> model;
    // Properties the model has reported, in order of arrival. It fills only from the moment make
    // has attached the observer.
    std::vector<PrefsProperty> told;

    // Called by each test rather than in a set-up step, so that a test can seed rows, or replace
    // app, before the model reads them.
    void make(Calendar calendar = Calendar::utc()) {
        PreferencesModel::Surroundings around;
        around.loop = loop;
        around.zoneWatch = zones;
        around.notifications = center;
        around.clock = [this] { return clock; };
        model = PreferencesModel::make(app, defaults, std::move(calendar), around);
        // Attached after construction, so whatever the model does while being made is not recorded
        // in told.
        model->observe([this](PrefsProperty property) { told.push_back(property); });
    }
    // Runs the tasks queued on the loop. Until then a write is in the database but not yet in the
    // model's lists.
    void settle() { loop->runAll(); }
    std::vector<std::string> companyNames() const {
        std::vector<std::string> names;
        for (const Company& company : model->companies()) names.push_back(company.name);
        return names;
    }
    std::size_t toldOf(PrefsProperty property) const {
        return static_cast<std::size_t>(std::count(told.begin(), told.end(), property));
    }
    // Names with a preset and no custom words, which matters for the custom preset: it then has
    // nothing of its own to offer.
    static LevelNames preset(LevelNames::Preset p) {
        LevelNames names;
        names.preset = p;
        return names;
    }
};

TEST_F(PreferencesModelTest, AnEmptyDatabaseSelectsNothingUntilACompanyIsAdded) {
    make();
    EXPECT_TRUE(model->companies().empty());
    EXPECT_FALSE(model->selectedCompanyId());
    // No name is given, so the model makes one from the level words. The last argument turns
    // billing on, which shows in the hourly first project.
    const std::optional<Company> added =
        model->addCompany(std::nullopt, LevelNames::freelancer(), true);
    ASSERT_TRUE(added);
    EXPECT_EQ(added->name, "New Company");
    EXPECT_EQ(added->currencyCode, "USD");
    // The selection moves at once, ahead of the lists, so for a while it names a company that
    // companies() doesn't hold yet.
    EXPECT_EQ(model->selectedCompanyId(), added->id);
    EXPECT_TRUE(model->companies().empty());  // the lists follow the commit, on the loop
    settle();
    EXPECT_EQ(companyNames(), std::vector<std::string>{"New Company"});
    ASSERT_EQ(model->projects().size(), 1U);
    EXPECT_EQ(model->projects().front().billingType, BillingType::hourly);
    EXPECT_EQ(model->selectedCompany(), model->companies().front());
}

TEST_F(PreferencesModelTest, ListsHoldEveryCompanyByOrderThenNameAndSelectTheFirst) {
    seedCompany("Beta", "USD", std::nullopt, 1);
    // Shares order 1 with Beta and is seeded after it, so only the name can put it first. It is
    // archived as well, and must still be listed.
    Company archived = newCompany("Alpha", "USD", std::nullopt, 1);
    archived.isArchived = true;
    seed(archived);
    const Company agent = seedCompany("Claude", "USD", "claude", 0);
    make();
    EXPECT_EQ(companyNames(), (std::vector<std::string>{"Claude", "Alpha", "Beta"}));
    EXPECT_EQ(model->selectedCompanyId(), agent.id);
}

TEST_F(PreferencesModelTest, TheSelectionFollowsDeletionsAndAnAbsentOneStaysAbsent) {
    const Company first = seedCompany("First", "USD", std::nullopt, 0);
    const Company second = seedCompany("Second", "USD", std::nullopt, 1);
    make();
    // Selects the second company explicitly, so that the deletion hits the selection and the move
    // back to the first one can be seen.
    model->setSelectedCompanyId(second.id);
    model->deleteCompany(second.id);
    settle();
    EXPECT_EQ(model->selectedCompanyId(), first.id);
    model->deleteCompany(first.id);
    settle();
    EXPECT_FALSE(model->selectedCompanyId());
    EXPECT_FALSE(model->lastError());
}

TEST_F(PreferencesModelTest, OtherProcessesWritesArriveWithTheirNotice) {
    TempFolder folder;
    AppDatabase::OpenOptions options;
    options.directory = folder.path();
    options.createIfMissing = true;
    options.groupEndSteps = DataServices::groupEndSteps();
    // Replaces the fixture's database before make hands it to the model. A second handle on the
    // same folder then plays the other process.
    app = AppDatabase::onDisk(options);
    const std::shared_ptr<AppDatabase> other = AppDatabase::onDisk(options);
    make();
    EXPECT_FALSE(model->selectedCompanyId());

    CompanyService(other).add("Elsewhere", "#112233", "USD", std::nullopt, true, true, clock);
    settle();
    EXPECT_TRUE(model->companies().empty());  // no commit of this process's connection
    ChangeNotification::post(*center);
    // Shows that posting does no work on the caller's side: nothing is reported until the loop
    // runs.
    EXPECT_TRUE(told.empty());  // the notice only posts to the loop
    settle();
    EXPECT_EQ(companyNames(), std::vector<std::string>{"Elsewhere"});
    EXPECT_EQ(model->projects().size(), 1U);
    EXPECT_FALSE(model->selectedCompanyId());  // an absent selection stays absent
}

// Counts the whole-table reads of the projects on the model's connection.
int countProjectReads(unsigned, void* context, void*, void* sql) {
    // Built once and compared as text, since one operand is a std::string. Only the exact
    // whole-table statement counts; a query for some of the projects has different text.
    static const std::string all = recordaccess::selectAll<Project>();
    if (static_cast<const char*>(sql) == all) ++*static_cast<int*>(context);
    return 0;
}

TEST_F(PreferencesModelTest, ACompanysEditReadsTheProjectsAgainOnlyAfterAProjectWrite) {
    const Company acme = seedCompany("Acme");
    const Project site = seedProject(acme, "Site");
    make();
    int reads = 0;
    // Installed after make, so the model's first read of the projects is not counted. SQLite hands
    // the callback the address of reads as its context.
    sqlite3_trace_v2(app->writer().handle(), SQLITE_TRACE_STMT, countProjectReads, &reads);
    Company renamed = model->companies().front();
    renamed.name = "Acme Studio";
    ASSERT_TRUE(model->update(renamed, model->companies().front(), clock));
    settle();
    EXPECT_EQ(companyNames(), std::vector<std::string>{"Acme Studio"});
    // A company's edit refreshes the companies, while the projects already held are kept without
    // another read.
    EXPECT_EQ(reads, 0);
    ASSERT_EQ(model->projects().size(), 1U);
    EXPECT_EQ(model->projects().front(), site);

    Project edited = model->projects().front();
    edited.name = "Shop";
    ASSERT_TRUE(model->update(edited, model->projects().front(), clock));
    settle();
    // Only the project's own edit causes a read, and one commit causes one read.
    EXPECT_EQ(reads, 1);
    ASSERT_EQ(model->projects().size(), 1U);
    EXPECT_EQ(model->projects().front().name, "Shop");
    // A project written past the model is read again too, after the commit.
    ProjectService(app).add(acme.id, "Blog", BillingType::hourly, 0, 0, 0, std::nullopt,
                            std::nullopt, clock);
    settle();
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(model->projects().size(), 2U);
    // Turns tracing off before reads goes out of scope; the connection lives on in the fixture and
    // would otherwise write through a dangling pointer.
    sqlite3_trace_v2(app->writer().handle(), 0, nullptr, nullptr);
}

TEST_F(PreferencesModelTest, NewRowsAreNamedInTheUsersWords) {
    const Company acme = seedCompany("Acme");
    make();
    // The custom row carries no words, so it falls back to "Company" and "Project". The other rows
    // take theirs from the preset.
    const struct {
        LevelNames::Preset preset;
        const char* company;
        const char* project;
    } cases[] = {{LevelNames::Preset::freelancer, "New Company", "New Project"},
                 {LevelNames::Preset::creator, "New Channel", "New Video"},
                 {LevelNames::Preset::personal, "New Area", "New Project"},
                 {LevelNames::Preset::custom, "New Company", "New Project"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.company);
        EXPECT_EQ(model->addCompany(std::nullopt, preset(c.preset), false)->name, c.company);
        const std::optional<Project> project =
            model->addProject(acme, std::nullopt, preset(c.preset), false);
        ASSERT_TRUE(project);
        EXPECT_EQ(project->name, c.project);
        EXPECT_EQ(project->billingType, BillingType::nonBillable);
    }
    LevelNames own = preset(LevelNames::Preset::custom);
    own.custom[LevelNames::Level::company] = {"Client", "Clients"};
    own.custom[LevelNames::Level::project] = {"Matter", "Matters"};
    EXPECT_EQ(model->addCompany(std::nullopt, own, true)->name, "New Client");
    EXPECT_EQ(model->addProject(acme, std::nullopt, own, true)->name, "New Matter");
    // A given name wins over the level words and is trimmed first.
    EXPECT_EQ(model->addProject(acme, std::string(" Logo "), own, true)->name, "Logo");
}

TEST_F(PreferencesModelTest, FailedActionsLeaveTheirSentenceAndChangeNothing) {
    const Company acme = seedCompany("Acme", "USD");
    make();
    settle();
    const std::vector<Company> before = model->companies();
    // Blank is not the same as absent: no name asks for a generated one, while spaces are an
    // entered name and are refused.
    EXPECT_FALSE(model->addCompany(std::string("   "), LevelNames::freelancer(), true));
    EXPECT_EQ(model->lastError(), "A name is required.");
    settle();
    EXPECT_EQ(model->companies(), before);

    Company edited = acme;
    edited.currencyCode = "eur";
    // update takes the edited row and the row it started from, and returns what was stored, here
    // with "eur" turned into "EUR". Success also clears the error left by the call above.
    const std::optional<Company> saved = model->update(edited, acme, clock);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->currencyCode, "EUR");
    EXPECT_FALSE(model->lastError());
    settle();
    EXPECT_EQ(model->companies().front().currencyCode, "EUR");

    // The stored currency has changed, so the next edit starts from the refreshed row instead of
    // acme.
    edited = model->companies().front();
    Company unknown = edited;
    unknown.currencyCode = "xyz";
    EXPECT_FALSE(model->update(unknown, edited, clock));
    EXPECT_EQ(model->lastError(), "XYZ is not a currency code.");

    Company gone = acme;
    // A fresh random id stands for a row that was deleted while it was being edited.
    gone.id = Uuid::random();
    EXPECT_FALSE(model->update(gone, gone, clock));
    EXPECT_EQ(model->lastError(), "That record no longer exists.");

    Project negative = newProject(acme, "Site", BillingType::hourly, 0);
    seed(negative);
    Project bad = negative;
    bad.rateMinor = -1;
    EXPECT_FALSE(model->update(bad, negative, clock));
    EXPECT_EQ(model->lastError(), "Rates and amounts can't be negative.");
}

TEST_F(PreferencesModelTest, SetColourTrimsAndBlankMeansTheCompanysColour) {
    const Company acme = seedCompany("Acme");
    const Project site = seedProject(acme, "Site");
    make();
    const std::optional<Project> padded = model->setColour(std::string(" \t#FF0000 "), site.id);
    ASSERT_TRUE(padded);
    EXPECT_EQ(padded->colorHex, "#FF0000");
    EXPECT_EQ(load<Project>(site.id)->colorHex, "#FF0000");
    // Spaces and an absent value must do the same: store no colour at all, not an empty text.
    for (const std::optional<std::string>& blank :
         {std::optional<std::string>("   "), std::optional<std::string>()}) {
        // Gives each round a colour to clear; otherwise the second would find none and pass
        // without proving anything.
        model->setColour(std::string("#00FF00"), site.id);
        const std::optional<Project> cleared = model->setColour(blank, site.id);
        ASSERT_TRUE(cleared);
        EXPECT_FALSE(load<Project>(site.id)->colorHex);
    }
    // A colour for a project that isn't there returns nothing and leaves the earlier error
    // standing, unlike update, which reports a missing record.
    model->setLastError("kept");
    EXPECT_FALSE(model->setColour(std::string("#123456"), Uuid::random()));
    EXPECT_EQ(model->lastError(), "kept");
}

TEST_F(PreferencesModelTest, MovesOutOfBoundsAreIgnoredAndOthersAreStored) {
    // Five companies, A to E, at orders 0 to 4, so 5 is the first index out of range.
    for (int i = 0; i < 5; ++i)
        seedCompany(std::string(1, static_cast<char>('A' + i)), "USD", std::nullopt, i);
    make();
    const std::int64_t before = mark();
    model->moveCompanies({5}, 1);
    // An unchanged mark shows that the ignored move recorded no action, not merely that the order
    // looks the same.
    EXPECT_EQ(mark(), before);
    EXPECT_FALSE(model->lastError());
    // The target is counted before the row is taken out: 5 means behind E, which puts A last.
    model->moveCompanies({0}, 5);
    settle();
    EXPECT_EQ(companyNames(), (std::vector<std::string>{"B", "C", "D", "E", "A"}));
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(kinds(actionsSince(before)).front().rfind("company.reorder", 0), 0U);

    // This is B, the first company after the move above.
    const Company acme = model->companies().front();
    const Project one = seedProject(acme, "One");
    Project two = newProject(acme, "Two", BillingType::hourly, 0);
    two.sortOrder = 1;
    seed(two);
    settle();
    // Two projects have indexes 0 and 1, so 2 is ignored and the present order is returned. The
    // valid move returns the new order at once, although the model's own list needs settle.
    EXPECT_EQ(model->moveProjects(acme, {2}, 0), (std::vector<Uuid>{one.id, two.id}));
    EXPECT_EQ(model->moveProjects(acme, {1}, 0), (std::vector<Uuid>{two.id, one.id}));
    settle();
    EXPECT_EQ(model->projects(acme).front().id, two.id);
}

TEST_F(PreferencesModelTest, TotalsFollowEntriesAndRestartOnlyForARealSettingOrZoneChange) {
    const Company acme = seedCompany("Acme");
    const Project site = seedProject(acme, "Site");
    make();
    EXPECT_EQ(model->totalsStarts(), 1U);
    seedEntry(site, at("2025-03-12 09:00:00.000"), at("2025-03-12 09:07:00.000"));
    settle();
    // Seven minutes are 7 * 60 = 420 seconds. The company's total is the same, as this is its only
    // project with an entry.
    EXPECT_EQ(model->trackedSeconds(site, clock), 420);
    EXPECT_EQ(model->trackedSeconds(acme, clock), 420);

    // A to-do rename touches nothing the totals read.
    const PlanItem todo = seedTodo(site, "Design");
    settle();
    // Read after the to-do's own insert has settled, so only the rename could raise it.
    const std::size_t fetches = model->totalsObservation()->fetchCount();
    PlanItemService(app).rename(todo.id, "Redesign", clock);
    settle();
    EXPECT_EQ(model->totalsObservation()->fetchCount(), fetches);

    defaults->setBillingIncrementMinutes(15);
    EXPECT_EQ(model->totalsStarts(), 1U);  // the restart runs on the loop
    settle();
    EXPECT_EQ(model->totalsStarts(), 2U);
    // The 420 tracked seconds are billed in steps of 15 minutes, so they round up to one step of
    // 900.
    EXPECT_EQ(model->tracked(site, clock).billedLifetime, 900);
    // Setting the same value again must not restart the totals. The week start below doesn't
    // either, while the day's time zone does.
    defaults->setBillingIncrementMinutes(15);
    settle();
    EXPECT_EQ(model->totalsStarts(), 2U);
    defaults->setDayTimeZone(std::string("Europe/Paris"));
    settle();
    EXPECT_EQ(model->totalsStarts(), 3U);
    defaults->setWeekStart(2);
    settle();
    EXPECT_EQ(model->totalsStarts(), 3U);

    // The system zone moves while the settings name Paris as the day's zone. The base calendar
    // follows the system, and the totals restart for it.
    zones->move("Europe/Berlin");
    settle();
    EXPECT_EQ(model->totalsStarts(), 4U);
    EXPECT_EQ(model->baseCalendar().zoneId(), "Europe/Berlin");
}

TEST_F(PreferencesModelTest, AZoneMoveToTheBaseCalendarsZoneRestartsNothing) {
    // The watch still starts in UTC, so the move to Paris is a change for the watch but not for
    // the model, whose calendar is there already.
    make(Calendar("Europe/Paris"));
    zones->move("Europe/Paris");
    settle();
    EXPECT_EQ(model->totalsStarts(), 1U);
}

TEST_F(PreferencesModelTest, BillingShowsExceptForAgentsAndWithBillingOff) {
    const Company acme = seedCompany("Acme");
    const Company agent = seedCompany("Claude", "USD", "claude", 1);
    make();
    const Project mine = newProject(acme, "Site", BillingType::hourly, 0);
    const Project agents = newProject(agent, "Repo", BillingType::hourly, 0);
    // A copy with another id that is never stored, so the model can't find the orphan's company.
    // Billing then shows, since only a known agent's company hides it.
    Company missing = acme;
    missing.id = Uuid::random();
    const Project orphan = newProject(missing, "Lost", BillingType::hourly, 0);
    EXPECT_TRUE(model->showsBilling(mine, true));
    EXPECT_FALSE(model->showsBilling(agents, true));
    EXPECT_TRUE(model->showsBilling(orphan, true));
    EXPECT_FALSE(model->showsBilling(mine, false));
}

TEST_F(PreferencesModelTest, CurrencyRoundingListsStoredRowsThenTheDraftsNewOnes) {
    const Company acme = seedCompany("Acme", "USD");
    const Project site = seedProject(acme, "Site", BillingType::hourly, 8550);
    make();
    const std::vector<CurrencyRounding> stored =
        model->currencyRounding(acme, Currency("JPY"), std::nullopt, "en_US");
    // The yen has no minor unit, so the stored rate of 8550, or $85.50, can't be carried over
    // unrounded.
    ASSERT_EQ(stored.size(), 1U);
    Project draft = site;
    draft.rateMinor = 9050;
    // The draft is reported beside the stored row and after it, not in its place: 9050 adds a
    // second line with $90.50/h.
    const std::vector<CurrencyRounding> withDraft =
        model->currencyRounding(acme, Currency("JPY"), draft, "en_US");
    ASSERT_EQ(withDraft.size(), 2U);
    EXPECT_EQ(withDraft[0], stored[0]);
    EXPECT_EQ(withDraft[1].before, "$90.50/h");
    // A draft equal to the stored row adds nothing.
    EXPECT_EQ(model->currencyRounding(acme, Currency("JPY"), site, "en_US"), stored);
    // Euros have two decimals like dollars, so no amount needs rounding and the list is empty,
    // draft or not.
    EXPECT_TRUE(model->currencyRounding(acme, Currency("EUR"), draft, "en_US").empty());
}

TEST_F(PreferencesModelTest, ADroppedModelIgnoresWhatWasStillOnItsWay) {
    seedCompany("Acme");
    make();
    ChangeNotification::post(*center);
    defaults->setBillingIncrementMinutes(30);
    zones->move("Asia/Tokyo");
    // Dropped with a notice, a setting change and a zone move possibly still queued. Tasks that
    // run later must cope with the model being gone.
    model.reset();
    EXPECT_NO_FATAL_FAILURE(settle());
    // A commit after the model is gone checks the database side too: it must neither reach the old
    // model nor leave a task on the loop.
    seedCompany("Later");
    EXPECT_NO_FATAL_FAILURE(settle());
    EXPECT_EQ(loop->pending(), 0U);
}

}  // namespace
}  // namespace quib::testing

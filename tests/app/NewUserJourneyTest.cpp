// A new user's first minutes over a data folder on disk: the welcome creates the first data,
// the composer files a line with both tokens through the app model, the preferences reorder
// two companies and the branding gets a name; everything is read back through the services'
// reads and the settings as a later launch would find it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/AddToDoDraft.hpp"
#include "app/AppModel.hpp"
#include "app/BrandingSettings.hpp"
#include "app/Onboarding.hpp"
#include "app/PreferencesModel.hpp"
#include "database/RecordAccess.hpp"
#include "export/Branding.hpp"
#include "export/BrandingLogoStore.hpp"
#include "platform/ZoneWatch.hpp"
#include "services/ServicesFixture.hpp"
#include "settings/TempFolder.hpp"
#include "timers/TimerServiceFixture.hpp"

namespace quib::testing {
namespace {

TEST(NewUserJourneyTest, WelcomeComposerPreferencesAndBranding) {
    TempFolder folder;
    const Instant now = at("2025-03-10 11:00:00.000");
    AppDatabase::OpenOptions options;
    options.directory = folder.path() / "data";
    options.createIfMissing = true;
    options.groupEndSteps = DataServices::groupEndSteps();
    std::filesystem::create_directories(*options.directory);
    const std::shared_ptr<AppDatabase> db = AppDatabase::onDisk(options);
    UserDefaults store = UserDefaults::file(folder.path() / "defaults.plist");
    auto defaults = std::make_shared<DefaultsSettings>(store);
    auto loop = std::make_shared<ManualTaskRunner>(now);

    AppModel::Arguments given;
    given.db = db;
    given.idleSource = std::make_shared<FixedIdleSource>(0);
    given.deviceKey = hereKey;
    given.wallClock = [now] { return now; };
    given.store = store;
    given.defaults = defaults;
    given.calendar = Calendar::utc();
    given.loop = loop;
    given.zoneWatch = std::make_shared<ManualZoneWatch>("UTC");
    const std::shared_ptr<AppModel> model = AppModel::make(std::move(given));
    loop->runAll();

    // The welcome.
    ASSERT_TRUE(Onboarding::shouldShowWelcome(*db, store));
    OnboardingDraft draft("en_US");
    draft.companyName = "Acme";
    draft.projectName = "Website";
    draft.setRateText("85");
    draft.launchAtLogin = false;
    const Onboarding::Finished finished =
        Onboarding::finish(draft, db, *defaults, *model, store, {}, now);
    EXPECT_FALSE(finished.storeFailure);
    loop->runAll();

    // The composer files "Call back @acme #website".
    AddToDoDraft composer;
    const auto press = [&] {
        const AddToDoAction action = composer.commit(false, model->addToDoDirectory());
        if (action.kind == AddToDoAction::Case::add) {
            if (auto item = model->addToDo(action.title, action.projectId, action.start))
                composer.added(item->id);
        }
        loop->runAll();
    };
    for (char c : std::string("Call back @acme")) composer.setText(composer.text() + c);
    press();  // picks Acme, whose one project is picked with it
    for (char c : std::string("#website")) composer.setText(composer.text() + c);
    press();  // picks Website
    press();  // adds

    // The preferences add a second company and move it before the first.
    PreferencesModel::Surroundings around;
    around.loop = loop;
    around.zoneWatch = std::make_shared<ManualZoneWatch>("UTC");
    around.clock = [now] { return now; };
    const std::shared_ptr<PreferencesModel> prefs =
        PreferencesModel::make(db, defaults, Calendar::utc(), around);
    ASSERT_TRUE(prefs->addCompany(std::string("Beta"), defaults->levelNames(),
                                  defaults->billingEnabled()));
    loop->runAll();
    prefs->moveCompanies({1}, 0);
    loop->runAll();
    EXPECT_FALSE(prefs->lastError());

    // The branding's name.
    BrandingSettings branding(store, BrandingLogoStore(*options.directory));
    branding.setName("Acme Studio");

    // Read back as a later launch finds it.
    Database& reader = db->writer();
    const std::vector<Company> companies =
        db->read([&] { return fetchRecords<Company>(reader, {}, {}, "sortOrder, name"); });
    ASSERT_EQ(companies.size(), 2U);
    EXPECT_EQ(companies[0].name, "Beta");
    EXPECT_EQ(companies[1].name, "Acme");
    EXPECT_EQ(companies[1].id, finished.company.id);
    const std::vector<Project> projects = db->read([&] {
        return fetchRecords<Project>(reader, "companyId = ?", {columnValue(finished.company.id)});
    });
    ASSERT_EQ(projects.size(), 1U);
    EXPECT_EQ(projects[0].name, "Website");
    EXPECT_EQ(projects[0].rateMinor, 8500);
    const std::vector<PlanItem> items = db->read([&] {
        return fetchRecords<PlanItem>(reader, "projectId = ?", {columnValue(projects[0].id)});
    });
    ASSERT_EQ(items.size(), 1U);
    EXPECT_EQ(items[0].title, "Call back");

    UserDefaults reread = UserDefaults::file(folder.path() / "defaults.plist");
    const DefaultsSettings later(reread);
    EXPECT_EQ(later.levelNames().preset, LevelNames::Preset::freelancer);
    EXPECT_TRUE(later.billingEnabled());
    EXPECT_TRUE(Onboarding::isOnboarded(reread));
    EXPECT_FALSE(Onboarding::shouldShowWelcome(*db, reread));
    EXPECT_EQ(Branding(reread, false).name, "Acme Studio");
    EXPECT_FALSE(model->lastError());
}

}  // namespace
}  // namespace quib::testing

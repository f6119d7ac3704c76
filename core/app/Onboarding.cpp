/*
 * Decides whether the welcome is shown and carries out what was chosen in it. `finish` runs its
 * checks first, then writes the company with its project, the settings, an optional to-do, the
 * launch choice and last the onboarded flag. From the company write on, a refused settings write
 * is reported in `storeFailure` and not thrown, because the company already exists. Once the flag
 * is stored as true, `shouldShowWelcome` answers without asking the database.
 */
#include "app/Onboarding.hpp"

#include "app/AppModel.hpp"
#include "database/Database.hpp"
#include "services/CompanyService.hpp"

namespace quib {

namespace {

// Runs a settings write; a refusal is kept as its sentence (the first one wins) and the
// steps after it still run.
template <class Body>
void storingAfterWrite(std::optional<std::string>& failure, Body&& body) {
    try {
        body();
    } catch (const DefaultsStoreError& error) {
        // Other exception types are not caught here and leave `finish`.
        if (!failure) failure = error.what();
    }
}

}  // namespace

bool Onboarding::isOnboarded(const UserDefaults& store) {
    return store.storedBool(onboardedKey).value_or(false);
}

bool Onboarding::shouldShowWelcome(AppDatabase& db, UserDefaults& store) {
    if (isOnboarded(store)) return false;
    Database& reader = db.writer();
    const std::int64_t companies =
        db.read([&] { return reader.scalarInteger("SELECT COUNT(*) FROM company"); });
    if (companies == 0) return true;
    // Companies exist but the flag is not set, so it is stored now and later calls skip the count.
    // Asking the question can therefore write to the store.
    store.setBool(onboardedKey, true);
    return false;
}

void Onboarding::skip(UserDefaults& store) {
    store.setBool(onboardedKey, true);
}

Onboarding::Finished Onboarding::finish(const OnboardingDraft& draft,
                                        const std::shared_ptr<AppDatabase>& db,
                                        DefaultsSettings& defaults, AppModel& model,
                                        UserDefaults& store,
                                        const std::function<void(bool)>& registerLaunchAtLogin,
                                        Instant now) {
    const std::int64_t rate = draft.rateMinor();
    const std::string companyName = CompanyService::requiredName(draft.trimmedCompanyName());
    const std::string projectName = CompanyService::requiredName(draft.projectNameToSave());
    const std::string code = CompanyService::requiredCurrency(draft.currencyCode);
    // A rate of 0 passes. This check and the three above throw before anything is written.
    if (rate < 0) throw CompanyService::CompanyError::invalidMoney();

    const CompanyService::FirstCompany made = CompanyService(db).writeFirstCompany(
        companyName, draft.colorHex, code, projectName, draft.billingEnabled, rate, now);

    Finished finished{made.company, made.project, std::nullopt, std::nullopt};
    const LevelNames chosen = draft.levelNames();
    LevelNames words;
    words.preset = chosen.preset;
    // The draft's custom words count only under the custom preset; otherwise those already in the
    // settings are carried over, so picking another preset does not erase them.
    words.custom =
        chosen.preset == LevelNames::Preset::custom ? chosen.custom : defaults.levelNames().custom;
    storingAfterWrite(finished.storeFailure, [&] { defaults.setLevelNames(std::move(words)); });
    storingAfterWrite(finished.storeFailure,
                      [&] { defaults.setBillingEnabled(draft.billingEnabled); });
    // Needs the id of the project just written, so it cannot move above `writeFirstCompany`.
    if (const std::optional<std::string> title = draft.toDoToSave()) {
        finished.toDo = model.addToDo(*title, made.project.id, true);
    }
    // An empty `std::function` throws when called, hence the second test.
    if (draft.launchAtLogin && registerLaunchAtLogin) registerLaunchAtLogin(true);
    // If the to-do or launch step throws, the flag stays unset; the next `shouldShowWelcome` then
    // finds a company and sets it.
    storingAfterWrite(finished.storeFailure, [&] { store.setBool(onboardedKey, true); });
    return finished;
}

}  // namespace quib

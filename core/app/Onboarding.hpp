#pragma once
// The welcome on a Mac that holds no data yet: whether it is due, and its endings. Skipping
// creates nothing; finishing creates the first company, its project and, when one was typed,
// a first to-do with its timer running, then stores the level words, the billing switch and
// launch at login. Every ending that succeeds sets the "onboarded" flag; a refused or failed
// one leaves it unset, so the welcome stays due. Runs on the app model's thread.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "actionlog/AppDatabase.hpp"
#include "app/OnboardingDraft.hpp"
#include "model/Company.hpp"
#include "model/PlanItem.hpp"
#include "model/Project.hpp"
#include "settings/DefaultsSettings.hpp"
#include "settings/UserDefaults.hpp"
#include "support/Instant.hpp"

namespace quib {

class AppModel;

struct Onboarding {
    static constexpr std::string_view onboardedKey = "onboarded";

    struct Finished {
        Company company;
        Project project;
        std::optional<PlanItem> toDo;
        // Set when the settings store refused a write after the data was created: the
        // company exists either way, so the window shows this sentence instead of offering a
        // retry that would create it twice.
        std::optional<std::string> storeFailure;
    };

    // Only a stored boolean true counts; a text or a number does not.
    static bool isOnboarded(const UserDefaults& store);
    // False once onboarded. Otherwise counts every company (archived and agents' too): none
    // means due; any means an older install or synced data, and sets the flag. Throws the
    // database's read error, changing nothing.
    static bool shouldShowWelcome(AppDatabase& db, UserDefaults& store);
    static void skip(UserDefaults& store);
    // Checks the draft (the rate first, then the names, the currency, the rate's sign),
    // writes the first company and project in one transaction, then stores the words and the
    // billing switch, adds the to-do through the model, calls `registerLaunchAtLogin(true)`
    // when asked for and sets the flag. Throws only before the write; after it nothing
    // unwinds.
    static Finished finish(const OnboardingDraft& draft, const std::shared_ptr<AppDatabase>& db,
                           DefaultsSettings& defaults, AppModel& model, UserDefaults& store,
                           const std::function<void(bool)>& registerLaunchAtLogin, Instant now);
};

}  // namespace quib

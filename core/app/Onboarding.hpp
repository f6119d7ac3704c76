#pragma once
// The welcome on a Mac that holds no data yet: whether it is due, and its endings. Skipping
// creates nothing; finishing creates the first company, its project and, when one was typed,
// a first to-do with its timer running, then stores the level words, the billing switch and
// launch at login. Every ending that succeeds sets the "onboarded" flag; a refused or failed
// one leaves it unset, so the welcome stays due. Runs on the app model's thread.
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "actionlog/AppDatabase.hpp"
#include "app/OnboardingDraft.hpp"
#include "model/Company.hpp"
#include "model/PlanItem.hpp"
#include "model/Project.hpp"
#include "settings/DefaultsSettings.hpp"
#include "settings/ICloudAvailability.hpp"
#include "settings/UserDefaults.hpp"
#include "settings/VisibleSync.hpp"
#include "support/Instant.hpp"

namespace quib {

class AppModel;
class CloudSync;
class SyncSettings;

struct Onboarding {
    static constexpr std::string_view onboardedKey = "onboarded";

    // Why a sync from another Mac was not switched on; the text is the user's sentence.
    class AnotherMacRefusal : public std::runtime_error {
    public:
        enum class Case { unavailable, noAccount, temporarilyUnavailable, logSyncOn, rowSyncOn };
        // "iCloud sync can't run here: <reason>." (one trailing "." of the reason dropped).
        static AnotherMacRefusal unavailable(std::string reason);
        static AnotherMacRefusal noAccount();
        static AnotherMacRefusal temporarilyUnavailable();
        static AnotherMacRefusal logSyncOn();
        static AnotherMacRefusal rowSyncOn();
        Case kind() const { return case_; }
        // The reason of unavailable; empty for the others.
        const std::string& reason() const { return reason_; }
        friend bool operator==(const AnotherMacRefusal& a, const AnotherMacRefusal& b) {
            return a.case_ == b.case_ && a.reason_ == b.reason_;
        }

    private:
        AnotherMacRefusal(Case kind, std::string reason, const std::string& sentence)
            : std::runtime_error(sentence), case_(kind), reason_(std::move(reason)) {}
        Case case_;
        std::string reason_;
    };
    // How a "from another Mac" ending ends: none when the sync was switched on and the
    // welcome is over, else the refusal (nothing switched on, the flag still unset).
    using AnotherMacDone = std::function<void(std::optional<AnotherMacRefusal>)>;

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

    // The welcome ended by a sync with the user's other Macs, so their data arrives here
    // instead of new data being made: the log sync through iCloud, or the older row sync.
    // iCloud's readiness is asked of `sync` and answers on the loop, so `done` is called
    // there, later; `sync` and `settings` must outlive the answer.
    static void useFromAnotherMac(UserDefaults store, CloudSync& sync, SyncSettings& settings,
                                  VisibleSync::Kind visible, ICloudAvailability::Answer iCloud,
                                  AnotherMacDone done);
    // Refused while row sync is on (before the iCloud answer is looked at), when this process
    // may not use iCloud, or as iCloud's readiness says.
    static void useLogSyncFromAnotherMac(UserDefaults store, CloudSync& sync,
                                         SyncSettings& settings, ICloudAvailability::Answer iCloud,
                                         AnotherMacDone done);
    // Refused while log sync is on (without asking iCloud anything), or as iCloud's readiness
    // or the row sync's own switch says.
    static void useRowSyncFromAnotherMac(UserDefaults store, CloudSync& sync, AnotherMacDone done);
};

}  // namespace quib

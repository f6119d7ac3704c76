#pragma once
// The app's daily-check switch: kept in the shared store under "updatesCheck", written back
// when the user changes it, taken in again when another process wrote it, and handed to the
// updater on every change. Used from one thread.
#include <functional>
#include <string_view>

#include "settings/UserDefaults.hpp"
#include "support/ChangeRule.hpp"

namespace quib {

class UpdateSettings {
public:
    enum class Property { check };

    static constexpr bool defaultCheck = true;
    static constexpr std::string_view storeKey = "updatesCheck";

    // The stored Boolean; anything else (a number, a text) reads as the default, on.
    static bool stored(const UserDefaults& store);

    // Reads the switch; writes nothing and calls no hook.
    explicit UpdateSettings(UserDefaults store);

    ChangeRule<Property>& changes() { return changes_; }

    bool check() const { return check_; }
    // A different value notifies, is written (unless a reload runs) and is handed over; an
    // equal one does nothing. Throws DefaultsStoreError when the store cannot be written.
    void setCheck(bool value);

    // Called with the new value on every change; setting it calls nothing.
    std::function<void(bool)> handOver;

    // Takes the stored switch again, without writing it back.
    void reload();

    const UserDefaults& store() const { return store_; }

    // The value handed to the updater and the one read back from it agree.
    static bool mayStart(bool handedOver, bool readBack) { return handedOver == readBack; }
    // A scheduled check waits for the end of onboarding; any other may run.
    static bool mayCheck(bool scheduled, bool onboarded) { return !scheduled || onboarded; }

private:
    UserDefaults store_;
    bool check_ = defaultCheck;
    bool isReloading_ = false;
    ChangeRule<Property> changes_;
};

}  // namespace quib

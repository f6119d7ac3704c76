/*
 * Ends the welcome by switching on one of two syncs that exclude each other. The requested kind
 * picks a path, and that path refuses at once if the other sync is already on in the store.
 * Otherwise it asks for iCloud's readiness and finishes inside that callback: it turns the sync
 * on, checks whether the switch itself refused, sets the onboarded flag and reports. The flag is
 * written only after the switch was accepted, so a refusal leaves the welcome due.
 */
#include "app/Onboarding.hpp"
#include "settings/SyncConfig.hpp"
#include "sync/SyncSettings.hpp"
#include "sync/rowsync/CloudSync.hpp"

namespace quib {

namespace {

// The refusal iCloud's readiness gives, or none when it is ready.
std::optional<Onboarding::AnotherMacRefusal> refusalOf(const SyncReadiness& readiness) {
    using Refusal = Onboarding::AnotherMacRefusal;
    switch (readiness.kind()) {
        case SyncReadiness::Kind::noAccount:
            return Refusal::noAccount();
        case SyncReadiness::Kind::temporarilyUnavailable:
            return Refusal::temporarilyUnavailable();
        case SyncReadiness::Kind::unavailable:
            return Refusal::unavailable(readiness.reason());
        case SyncReadiness::Kind::ready:
            break;
    }
    return std::nullopt;
}

}  // namespace

// Only the shown sentence loses a dot; `reason_` keeps the text as given. "No network." and "No
// network" therefore read the same to the user but compare as different refusals.
Onboarding::AnotherMacRefusal Onboarding::AnotherMacRefusal::unavailable(std::string reason) {
    std::string shown = reason;
    if (shown.ends_with('.')) shown.pop_back();
    return {Case::unavailable, std::move(reason), "iCloud sync can't run here: " + shown + "."};
}

Onboarding::AnotherMacRefusal Onboarding::AnotherMacRefusal::noAccount() {
    return {Case::noAccount, {}, "Sign in to iCloud in System Settings first, then try again."};
}

Onboarding::AnotherMacRefusal Onboarding::AnotherMacRefusal::temporarilyUnavailable() {
    return {Case::temporarilyUnavailable,
            {},
            "iCloud isn't ready on this Mac yet: check your Apple Account in System Settings, "
            "then try again."};
}

Onboarding::AnotherMacRefusal Onboarding::AnotherMacRefusal::logSyncOn() {
    return {Case::logSyncOn,
            {},
            "Sync with your other Macs (logsync.enabled) is on. Turn it off first: the two never "
            "run at once."};
}

Onboarding::AnotherMacRefusal Onboarding::AnotherMacRefusal::rowSyncOn() {
    return {Case::rowSyncOn,
            {},
            "Row sync, the older iCloud sync (sync.enabled), is on. Turn it off first: the two "
            "never run at once."};
}

void Onboarding::useFromAnotherMac(UserDefaults store, CloudSync& sync, SyncSettings& settings,
                                   VisibleSync::Kind visible, ICloudAvailability::Answer iCloud,
                                   AnotherMacDone done) {
    if (visible == VisibleSync::Kind::rowSync) {
        useRowSyncFromAnotherMac(std::move(store), sync, std::move(done));
    } else {
        useLogSyncFromAnotherMac(std::move(store), sync, settings, std::move(iCloud),
                                 std::move(done));
    }
}

void Onboarding::useLogSyncFromAnotherMac(UserDefaults store, CloudSync& sync,
                                          SyncSettings& settings, ICloudAvailability::Answer iCloud,
                                          AnotherMacDone done) {
    // This refusal and the next one call `done` before the function returns, while later outcomes
    // arrive from the readiness callback, so a caller must be ready for both.
    if (SyncConfig::readRowSyncOn(store)) return done(AnotherMacRefusal::rowSyncOn());
    if (!iCloud.available) {
        return done(AnotherMacRefusal::unavailable(iCloud.reason.value_or(CloudSync::notSigned)));
    }
    SyncSettings* turning = &settings;
    // The answer can come after this function has returned, so the callback owns `store` and
    // `done` and reaches the settings through a pointer to the caller's object.
    sync.readiness([store, turning, done = std::move(done)](SyncReadiness readiness) mutable {
        if (std::optional<AnotherMacRefusal> refused = refusalOf(readiness)) return done(refused);
        // Row sync being on is the only refusal the switch gives.
        if (turning->turnOnThroughICloud()) return done(AnotherMacRefusal::rowSyncOn());
        // Set before `done` runs, so a callback that reads the flag already finds the welcome
        // over.
        store.setBool(onboardedKey, true);
        done(std::nullopt);
    });
}

void Onboarding::useRowSyncFromAnotherMac(UserDefaults store, CloudSync& sync,
                                          AnotherMacDone done) {
    if (SyncConfig::readEnabled(store)) return done(AnotherMacRefusal::logSyncOn());
    CloudSync* turning = &sync;
    sync.readiness([store, turning, done = std::move(done)](SyncReadiness readiness) mutable {
        if (std::optional<AnotherMacRefusal> refused = refusalOf(readiness)) return done(refused);
        turning->setEnabled(true);
        // The result of `setEnabled` is read back through `refusal()`, so this test has to follow
        // the call and precede the flag.
        if (turning->refusal()) return done(AnotherMacRefusal::logSyncOn());
        store.setBool(onboardedKey, true);
        done(std::nullopt);
    });
}

}  // namespace quib

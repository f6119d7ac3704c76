/*
 * Changes the sync settings by writing single keys to the store and then reading the whole
 * configuration back through reload. The reload ends in setConfig, the one place that replaces
 * config_ and calls the observer. The three ways to switch on differ in what they check first, but
 * all write the switch itself in setEnabled.
 */
#include "sync/SyncSettings.hpp"

#include <utility>

#include "settings/SyncExclusion.hpp"

namespace quib {

// config_ is read from the member store_, which is declared and so initialised before it. The
// observer is not called for this first configuration.
SyncSettings::SyncSettings(UserDefaults store, Observer observer)
    : store_(std::move(store)),
      observer_(std::move(observer)),
      config_(SyncConfig::stored(store_)) {}

void SyncSettings::setConfig(SyncConfig config) {
    if (config == config_) return;
    config_ = std::move(config);
    // config_ is already replaced here, so an observer that calls config() sees the new values.
    if (observer_) observer_(config_);
}

void SyncSettings::reload() {
    setConfig(SyncConfig::stored(store_));
}

std::optional<std::string> SyncSettings::setEnabled(bool on) {
    // Row sync blocks only the step from off to on; a switch that config_ already shows as on is
    // written again without this check.
    if (on && !config_.enabled && SyncConfig::readRowSyncOn(store_)) {
        reload();
        return std::string(SyncExclusion::rowSyncIsOn);
    }
    store_.setBool("actionSyncEnabled", on);
    reload();
    return std::nullopt;
}

std::optional<std::string> SyncSettings::setEnabledFromSettings(bool on, bool offersFolder,
                                                                const ICloudQuestion& iCloud) {
    if (!on || config_.enabled) return setEnabled(on);
    if (SyncConfig::readRowSyncOn(store_)) {
        reload();
        return std::string(SyncExclusion::rowSyncIsOn);
    }
    const bool fallsToICloud =
        !offersFolder && config_.path == SyncConfig::Path::folder && !config_.folder;
    if (fallsToICloud || config_.path == SyncConfig::Path::icloud) {
        const ICloudAvailability::Answer answer = iCloud();
        if (!answer.available) {
            reload();
            return iCloudRefusal(answer);
        }
        // Written only after iCloud has answered yes, so a refusal leaves the chosen path as it
        // was.
        if (fallsToICloud) store_.setString("syncPath", "icloud");
    }
    return setEnabled(true);
}

std::optional<std::string> SyncSettings::turnOnThroughICloud() {
    // The choices below rest on config_, so it must first catch up with the store.
    reload();
    const bool folderPath = config_.path == SyncConfig::Path::folder;
    if (config_.enabled && (!folderPath || config_.folder)) return std::nullopt;
    if (SyncConfig::readRowSyncOn(store_)) return std::string(SyncExclusion::rowSyncIsOn);
    if (!(folderPath && config_.folder)) store_.setString("syncPath", "icloud");
    return setEnabled(true);
}

void SyncSettings::setFolder(const std::filesystem::path& folder) {
    store_.setString("syncFolder", SyncConfig::normalFolder(folder).string());
    reload();
}

void SyncSettings::setPath(SyncConfig::Path path) {
    store_.setString("syncPath", std::string(SyncConfig::rawValue(path)));
    reload();
}

void SyncSettings::setInterval(std::int64_t seconds) {
    store_.setInt("syncInterval", SyncConfig::intervalRange.clamped(seconds));
    reload();
}

void SyncSettings::setAfterWrite(std::optional<std::int64_t> seconds) {
    // Stored 0 means off; a given number is clamped to at least 1, so the two cannot be confused.
    store_.setInt("syncAfterWrite", seconds ? SyncConfig::afterWriteRange.clamped(*seconds) : 0);
    reload();
}

std::string SyncSettings::iCloudRefusal(const ICloudAvailability::Answer& answer) {
    return "iCloud cannot be used: " + answer.reason.value_or(ICloudAvailability::notSigned) + ".";
}

}  // namespace quib

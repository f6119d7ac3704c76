#pragma once
// The sync settings as the app's settings screen and onboarding change them. Every change is
// written to the shared store and the whole configuration read back from it, so what is shown
// is what the store now holds, whoever else wrote it. Observers hear of a configuration only
// when it differs from the one before.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "settings/ICloudAvailability.hpp"
#include "settings/SyncConfig.hpp"
#include "settings/UserDefaults.hpp"

namespace quib {

class SyncSettings {
public:
    using Observer = std::function<void(const SyncConfig&)>;
    using ICloudQuestion = std::function<ICloudAvailability::Answer()>;

    // Reads the configuration from the store. Not thread-safe: one thread drives it.
    explicit SyncSettings(UserDefaults store, Observer observer = {});

    const SyncConfig& config() const { return config_; }
    const UserDefaults& store() const { return store_; }
    // Takes the configuration; the observer hears of it only when it differs.
    void setConfig(SyncConfig config);
    // Reads the store again.
    void reload();

    // The switch. Turning on while row sync runs writes nothing and returns its refusal;
    // turning off always succeeds. Returns the refusal sentence, or none.
    std::optional<std::string> setEnabled(bool on);
    // The settings screen's switch: where the sync would fall to iCloud it asks `iCloud` (at
    // most once) and refuses when this process may not use it.
    std::optional<std::string> setEnabledFromSettings(bool on, bool offersFolder,
                                                      const ICloudQuestion& iCloud);
    // Onboarding's switch: on, through iCloud unless a folder is already chosen. It does not
    // ask whether iCloud may be used; a pass that cannot use it says so.
    std::optional<std::string> turnOnThroughICloud();

    // Stored in its normal spelling; nothing about the folder is examined here.
    void setFolder(const std::filesystem::path& folder);
    void setPath(SyncConfig::Path path);
    // Clamped into 15 to 3600 seconds.
    void setInterval(std::int64_t seconds);
    // None switches the quick pass off; a number is clamped into 1 to 600, so 0 gives 1.
    void setAfterWrite(std::optional<std::int64_t> seconds);

    // The sentence of a refused switch when iCloud cannot be used.
    static std::string iCloudRefusal(const ICloudAvailability::Answer& answer);

private:
    UserDefaults store_;
    Observer observer_;
    SyncConfig config_;
};

}  // namespace quib

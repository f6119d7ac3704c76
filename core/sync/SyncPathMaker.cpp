/*
 * Picks the one ActionPath a sync pass can run over, or null where the settings give none. Each
 * call builds a fresh object that the caller owns, so nothing is shared between two results.
 */
#include "sync/SyncPathMaker.hpp"

#include "actionlog/ActionScope.hpp"
#include "model/RecordedZone.hpp"
#include "settings/ICloudAvailability.hpp"
#include "sync/FolderPath.hpp"
#include "sync/cloud/CloudPath.hpp"
#include "sync/cloud/EmulatedCloudStore.hpp"

namespace quib {

std::unique_ptr<ActionPath> makePath(const SyncConfig& config, const Environment& environment) {
    if (!config.isReady()) return nullptr;
    if (config.path == SyncConfig::Path::icloud) {
        // Only an emulated store can serve here, and only under the test switch.
        const auto file = ICloudAvailability::testStore(environment);
        // Without a test store the iCloud choice ends in null, before any store is opened.
        if (!file) return nullptr;
        auto store = std::make_shared<EmulatedCloudStore>(EmulatedCloudStore::Backing::file(*file),
                                                          [] { return systemNow(); });
        return std::make_unique<CloudPath>(
            std::move(store), ICloudAvailability::zone(environment),
            ICloudAvailability::environmentName, ICloudAvailability::forActionLog(environment),
            [] { return systemNow(); }, RecordedZone::currentZoneId());
    }
    if (config.path != SyncConfig::Path::folder) return nullptr;
    // Dereferencing the folder relies on the isReady check above having ruled out a folder path
    // with no folder.
    const std::filesystem::path folder = SyncConfig::normalFolder(*config.folder);
    // An environment naming no home directory passes on an empty path.
    return std::make_unique<FolderPath>(folder, FolderPath::IO::live(folder),
                                        homeFolder(environment).value_or(std::filesystem::path()));
}

}  // namespace quib

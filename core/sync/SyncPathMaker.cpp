#include "sync/SyncPathMaker.hpp"

#include "sync/FolderPath.hpp"

namespace quib {

std::unique_ptr<ActionPath> makePath(const SyncConfig& config, const Environment& environment) {
    if (!config.isReady() || config.path != SyncConfig::Path::folder) return nullptr;
    const std::filesystem::path folder = SyncConfig::normalFolder(*config.folder);
    return std::make_unique<FolderPath>(folder, FolderPath::IO::live(folder),
                                        homeFolder(environment).value_or(std::filesystem::path()));
}

}  // namespace quib

// The path a configuration makes: a folder path over the normal spelling, and nothing else.
#include "sync/SyncPathMaker.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "settings/ICloudAvailability.hpp"
#include "sync/FolderPath.hpp"
#include "sync/cloud/CloudPath.hpp"

namespace quib {
namespace {

// Puts the folder in as spelled, without going through SyncSettings, so the normal form seen below
// has to come from makePath and pathKey.
SyncConfig folderConfig(std::filesystem::path folder) {
    SyncConfig config;
    config.enabled = true;
    config.path = SyncConfig::Path::folder;
    config.folder = std::move(folder);
    return config;
}

TEST(SyncPathMakerTest, AFolderIsMadeOverItsNormalSpelling) {
    const Environment environment = {{"HOME", "/Users/a"}};
    for (const char* spelling : {"/Users/a/Sync", "/Users/a/../a/Sync/", "/Users//a/./Sync"}) {
        const SyncConfig config = folderConfig(spelling);
        auto path = makePath(config, environment);
        // The cast gives null both for a missing path and for one of another kind, so the
        // assertion after it covers the two cases and guards the dereference.
        auto* folder = dynamic_cast<FolderPath*>(path.get());
        ASSERT_NE(folder, nullptr) << spelling;
        EXPECT_EQ(folder->folder(), std::filesystem::path("/Users/a/Sync")) << spelling;
        // The key is asked of the configuration, not of the path made from it. Both must reach the
        // same spelling, or one folder would go under two keys.
        EXPECT_EQ(config.pathKey(), "folder:/Users/a/Sync") << spelling;
        // Each call makes a new object.
        EXPECT_NE(makePath(config, environment).get(), path.get());
    }
}

TEST(SyncPathMakerTest, NothingIsMadeWhenNotReadyOrForICloud) {
    struct Case {
        const char* name;
        SyncConfig config;
    };
    SyncConfig off = folderConfig("/Users/a/Sync");
    off.enabled = false;
    SyncConfig held = folderConfig("/Users/a/Sync");
    held.rowSyncOn = true;
    SyncConfig noFolder = folderConfig("/x");
    noFolder.folder.reset();
    SyncConfig icloud;
    icloud.enabled = true;
    const Case cases[] = {
        {"off", off}, {"held", held}, {"no folder", noFolder}, {"icloud", icloud}};
    for (const auto& c : cases) {
        // Each refusal is tried with and without the signing variable. For iCloud this shows that
        // the variable alone makes no path: the store file set further down is needed too.
        for (const Environment& environment :
             {Environment{}, Environment{{"QUIB_ICLOUD_SIGNED", "1"}}}) {
            EXPECT_EQ(makePath(c.config, environment), nullptr) << c.name;
        }
    }
    // Readiness speaks of the configuration alone and takes no environment, so a configuration can
    // be ready while iCloud is unavailable.
    EXPECT_TRUE(icloud.isReady());
    EXPECT_EQ(icloud.unavailableReason({{"QUIB_ICLOUD_SIGNED", "0"}}),
              ICloudAvailability::notSigned);
    // Under the test switch with a store file, iCloud's path runs over the emulated store.
    const auto store = std::filesystem::temp_directory_path() /
                       ("quib-maker-store-" + std::to_string(::getpid()) + ".sqlite");
    // The process id in the store's name keeps test runs at the same time from sharing a file.
    const Environment switched{{"QUIB_ICLOUD_SIGNED", "1"},
                               {"QUIB_TEST_CLOUD_STORE", store.string()},
                               {"QUIB_CLOUDKIT_ZONE", "QuibActions-test-maker"}};
    const std::unique_ptr<ActionPath> made = makePath(icloud, switched);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->recordsAreWhole());
    // The zone and environment are read from the concrete type; the cast also proves that an
    // iCloud path, not a folder path, was made.
    const auto* cloud = dynamic_cast<const CloudPath*>(made.get());
    ASSERT_NE(cloud, nullptr);
    EXPECT_EQ(cloud->zone(), "QuibActions-test-maker");
    EXPECT_EQ(cloud->environment(), "development");
    EXPECT_EQ(icloud.unavailableReason(switched), std::nullopt);
    // SQLite may leave the two side files next to the database. Removing a file that does not
    // exist is no error, so the order and their presence do not matter.
    std::filesystem::remove(store);
    std::filesystem::remove(store.string() + "-wal");
    std::filesystem::remove(store.string() + "-shm");
}

}  // namespace
}  // namespace quib

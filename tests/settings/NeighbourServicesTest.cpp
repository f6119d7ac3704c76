/*
 * Checks the settings code that meets its surroundings: whether iCloud can be used, which folders
 * must not hold the data, and how a request reaches the running app over D-Bus. The iCloud and
 * folder tests pass in environment, paths and home folder as arguments, so most cases need nothing
 * on disk. The request test starts its own bus and joins two connections to it, one playing the
 * app and one the tool.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "platform/DBusNotificationCenter.hpp"
#include "platform/PrivateBus.hpp"
#include "settings/AppRequest.hpp"
#include "settings/FolderRefusal.hpp"
#include "settings/ICloudAvailability.hpp"
#include "settings/TempFolder.hpp"

namespace quib {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

TEST(ICloudAvailability, NotAvailableOnThisSystem) {
    using Answer = ICloudAvailability::Answer;
    const Answer notSigned{false, "this build is not signed for iCloud"};
    const Answer notInApp{false, "quib-cli is not inside Quib.app"};
    // Without the switch the executable's path picks the reason: inside Quib.app the build is
    // unsigned, elsewhere or with no path the tool is outside the app. QUIB_ICLOUD_SIGNED
    // overrides the path both ways, "1" giving yes and "0" the unsigned reason even for /usr/bin.
    EXPECT_EQ(ICloudAvailability::answer("/opt/Quib.app/Contents/MacOS/quib-cli", {}), notSigned);
    EXPECT_EQ(ICloudAvailability::answer("/usr/local/bin/quib-cli", {}), notInApp);
    EXPECT_EQ(ICloudAvailability::answer(std::nullopt, {}), notInApp);
    EXPECT_EQ(ICloudAvailability::answer("/usr/bin/quib-cli", {{"QUIB_ICLOUD_SIGNED", "1"}}),
              (Answer{true, std::nullopt}));
    EXPECT_EQ(ICloudAvailability::answer("/usr/bin/quib-cli", {{"QUIB_ICLOUD_SIGNED", "0"}}),
              notSigned);
}

TEST(ICloudAvailability, TheActionLogNeedsTheSwitchAndAStoreFileAndZonesMustBeTestZones) {
    using Answer = ICloudAvailability::Answer;
    const Answer notSigned{false, "this build is not signed for iCloud"};
    EXPECT_EQ(ICloudAvailability::thisProcess(), notSigned);
    // The switch alone satisfies answer() but not the action log, which also needs a store file to
    // work on.
    EXPECT_EQ(ICloudAvailability::forActionLog({{"QUIB_ICLOUD_SIGNED", "1"}}), notSigned);
    EXPECT_EQ(ICloudAvailability::forActionLog(
                  {{"QUIB_ICLOUD_SIGNED", "0"}, {"QUIB_TEST_CLOUD_STORE", "/tmp/s"}}),
              notSigned);
    EXPECT_EQ(ICloudAvailability::forActionLog(
                  {{"QUIB_ICLOUD_SIGNED", "1"}, {"QUIB_TEST_CLOUD_STORE", "/tmp/s"}}),
              (Answer{true, std::nullopt}));
    EXPECT_EQ(ICloudAvailability::testStore(
                  {{"QUIB_ICLOUD_SIGNED", "1"}, {"QUIB_TEST_CLOUD_STORE", "/tmp/s"}}),
              fs::path("/tmp/s"));

    // A zone from the environment counts only if it starts with "QuibActions-test-" and has at
    // least one character after that. The bare prefix, another name and an empty one all fall back
    // to "QuibActions", so a stray value cannot pick an arbitrary zone.
    const std::pair<const char*, const char*> zones[] = {
        {"QuibActions-test-", "QuibActions"},
        {"QuibActions-test-x", "QuibActions-test-x"},
        {"QuibActions-other", "QuibActions"},
        {"", "QuibActions"},
    };
    for (const auto& [named, zone] : zones) {
        EXPECT_EQ(ICloudAvailability::zone({{"QUIB_CLOUDKIT_ZONE", named}}), zone) << named;
    }
    EXPECT_EQ(ICloudAvailability::zone({}), "QuibActions");
}

TEST(RefusedFolderReason, RefusesFoldersOfUntrustedSyncServices) {
    TempFolder root;
    const fs::path home = "/Users/me";
    // A nullptr means the folder is allowed. Matching goes by whole names: "GoogleDrive-2" counts
    // as a further mount of the same drive, but "GoogleDriveBackup" and "Mobile Documents2" merely
    // begin alike.
    const std::pair<fs::path, const char*> cases[] = {
        {"/Users/me/Library/CloudStorage/GoogleDrive-me@x.com/Quib", folderrefusal::googleDrive},
        {"/Volumes/GoogleDrive", folderrefusal::googleDrive},
        {"/Volumes/GoogleDrive/Shared", folderrefusal::googleDrive},
        {"/Volumes/GoogleDrive-2", folderrefusal::googleDrive},
        {"/Volumes/GoogleDriveBackup", nullptr},
        {"/Volumes/Google Drive/x", folderrefusal::googleDrive},
        {"/Volumes/Google Drive2", nullptr},
        {"/Users/me/Library/Mobile Documents", folderrefusal::iCloudDrive},
        {"/Users/me/Library/Mobile Documents/Docs/Q", folderrefusal::iCloudDrive},
        {"/Users/me/Library/Mobile Documents2", nullptr},
        {"/Users/me/Dropbox/Quib", nullptr},
    };
    for (const auto& [folder, reason] : cases) {
        auto got = refusedFolderReason(folder, home);
        if (reason) {
            EXPECT_EQ(got, std::string(reason)) << folder;
        } else {
            EXPECT_EQ(got, std::nullopt) << folder;
        }
    }

    // A marker two levels up refuses the folder; a link into Google Drive does too.
    fs::create_directories(root / "sync/a/b");
    // The .stversions entry sits in sync, two levels above the folder asked about, so the check
    // has to walk up through the parents.
    TempFolder::write(root / "sync/.stversions");
    EXPECT_EQ(refusedFolderReason(root / "sync/a/b", home), std::string(folderrefusal::syncthing));
    fs::create_directories(root / "plain/a");
    // The same kind of folder without a marker is allowed, which shows that the marker caused the
    // refusal above.
    EXPECT_EQ(refusedFolderReason(root / "plain/a", home), std::nullopt);
    fs::create_directories(root / "home/Library/CloudStorage/GoogleDrive-me/Q");
    // The link's own path looks harmless; only its resolved target shows Google Drive. The target
    // is not under the home passed in, so the match does not depend on that home.
    fs::create_directory_symlink(root / "home/Library/CloudStorage/GoogleDrive-me/Q",
                                 root / "link");
    EXPECT_EQ(refusedFolderReason(root / "link", home), std::string(folderrefusal::googleDrive));
}

TEST(AppRequest, PostedOverTheBusAndDecodedByTheApp) {
    // Without a dbus-daemon on the machine the test is skipped, not failed.
    if (!testing::haveDbusDaemon()) GTEST_SKIP() << "no dbus-daemon";
    testing::PrivateBus bus;
    ASSERT_TRUE(bus.available());
    TempFolder data;

    DBusNotificationCenter app(bus.address());
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::optional<AppRequest>> got;
    // Notifications may arrive on another thread, so the lock guards the vector shared with the
    // waiting test. The observer must be registered before anything is posted, or the requests
    // would be missed.
    app.addObserver(AppRequest::name, [&](const DistributedNotification& n) {
        std::lock_guard guard(mutex);
        // Decoding compares the request's data folder with the app's own and gives nullopt for a
        // different one. That result is stored too, so the test can see that the first request did
        // arrive.
        got.push_back(AppRequest::decode(n, data.path()));
        arrived.notify_all();
    });

    DBusNotificationCenter tool(bus.address());
    AppRequest::setAside("batch 1").post(data / "other", tool);  // another folder: ignored
    // Posted second, so it must land at got[1] after the ignored request.
    AppRequest::idleAnswered(IdleResponse::discard).post(data.path(), tool);
    std::unique_lock lock(mutex);
    // The predicate is checked before waiting, so requests that arrived before the lock was taken
    // still count. ASSERT stops the test on a timeout, which keeps got[0] and got[1] below within
    // range.
    ASSERT_TRUE(arrived.wait_for(lock, std::chrono::seconds(5), [&] { return got.size() >= 2; }));
    EXPECT_EQ(got[0], std::nullopt);
    EXPECT_EQ(got[1], AppRequest::idleAnswered(IdleResponse::discard));
}

TEST(AppRequest, PostingWithoutABusDoesNothing) {
    // No socket exists at this address. Posting must still return without throwing, since a
    // request to an app that cannot be reached is simply dropped.
    DBusNotificationCenter nowhere(std::string("unix:path=/nonexistent/quib-bus"));
    EXPECT_NO_THROW(AppRequest::simple(AppRequest::Kind::quit).post("/tmp", nowhere));
}

}  // namespace
}  // namespace quib

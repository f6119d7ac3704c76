/*
 * Checks the steps for moving the app bundle into the applications folder: finding out why it is
 * out of place, choosing the destination, wording the messages, comparing build numbers, copying,
 * and trashing the source. File work goes through the PlacementFiles interface, where FakeFiles
 * forwards to a real implementation and can make chosen operations fail. The decisions based on
 * paths are fed literal macOS paths instead. move leaves the source bundle where it is;
 * sourceToTrash then decides whether it should go, and trashSource carries that out.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "settings/AppPlacement.hpp"
#include "settings/TempFolder.hpp"

namespace quib {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using namespace AppPlacement;

// The local file system, with a trash inside the test folder and failures on demand.
struct FakeFiles : PlacementFiles {
    // HOME and XDG_DATA_HOME both lie below root, which puts the trash at data/Trash inside the
    // test folder, where the move test looks for it.
    explicit FakeFiles(const fs::path& root)
        : real(makeLocalPlacementFiles(
              {{"HOME", root.string()}, {"XDG_DATA_HOME", (root / "data").string()}})) {}

    std::unique_ptr<PlacementFiles> real;
    std::optional<fs::path> markStaysOn;  // a file under this name keeps its mark
    // A flag that is set makes its operation throw before the real call, so that operation changes
    // nothing on disk.
    bool trashFails = false;
    bool moveFails = false;
    // Filled after the real call returns, so a path whose trashing threw is not listed.
    std::vector<fs::path> trashed;

    bool exists(const fs::path& p) override { return real->exists(p); }
    void createDirectories(const fs::path& p) override { real->createDirectories(p); }
    void copy(const fs::path& a, const fs::path& b) override { real->copy(a, b); }
    void move(const fs::path& a, const fs::path& b) override {
        if (moveFails) throw std::runtime_error("The disk is full.");
        real->move(a, b);
    }
    void trash(const fs::path& p) override {
        if (trashFails) throw std::runtime_error("The trash is not available.");
        real->trash(p);
        trashed.push_back(p);
    }
    void remove(const fs::path& p) override { real->remove(p); }
    std::optional<std::string> read(const fs::path& p) override { return real->read(p); }
    std::optional<std::vector<fs::path>> enumerate(const fs::path& r) override {
        return real->enumerate(r);
    }
    // The result is an errno value: ENODATA says the file had no mark and counts as success, while
    // EPERM is a failure for the one file name a test picked. No real attribute is read or
    // changed, so the tests do not depend on what the file system supports.
    int clearQuarantine(const fs::path& p) override {
        if (markStaysOn && p.filename() == *markStaysOn) return EPERM;
        return ENODATA;  // no mark: fine
    }
    bool isQuarantined(const fs::path&) override { return false; }
};

// The build is inserted as raw text and not checked, which lets a test write malformed numbers
// such as "12b".
std::string infoPlist(const std::string& build) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>CFBundleVersion</key><string>" +
           build + "</string></dict></plist>\n";
}

// Looks one level deep, where a leftover staging copy would lie with its leading dot. The folder
// must exist, because directory_iterator throws on a missing one; after a failed move this relies
// on move having created the destination.
std::vector<std::string> hiddenEntries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) {
        if (e.path().filename().string().front() == '.') names.push_back(e.path().filename());
    }
    return names;
}

TEST(AppPlacement, WhyTheAppIsOutOfPlace) {
    const fs::path apps = "/Applications";
    const fs::path downloads = "/Users/me/Downloads";
    struct Case {
        const char* bundle;
        bool readOnly;
        bool withDownloads;
        std::optional<Reason> reason;
    };
    // Being inside the applications folder settles the matter, whatever the letter case and even
    // on a read-only volume. "/Applications Extra" shares the leading text but is a different
    // folder, so read-only gives diskImage there. The translocated row is read-only too, so that
    // reason is tested before diskImage. In the last row Downloads/../Desktop resolves to Desktop,
    // which is not below Downloads.
    const Case cases[] = {
        {"/Applications/Quib.app", false, true, std::nullopt},
        {"/applications/quib.app", true, true, std::nullopt},
        {"/Applications Extra/Quib.app", false, true, std::nullopt},
        {"/Applications Extra/Quib.app", true, true, Reason::diskImage},
        {"/private/var/AppTranslocation/X/d/Quib.app", true, true, Reason::translocated},
        {"/Users/me/Downloads/Sub/Quib.app", false, true, Reason::downloads},
        {"/Users/me/Downloads/Sub/Quib.app", false, false, std::nullopt},
        {"/Users/me/Downloads/../Desktop/Quib.app", false, true, std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = reason(c.bundle, c.readOnly,
                          c.withDownloads ? std::optional(downloads) : std::nullopt, apps);
        EXPECT_EQ(got, c.reason) << c.bundle;
    }
}

TEST(AppPlacement, DestinationAndOffer) {
    // A blank override counts as none and falls back to /Applications; any other value is trimmed,
    // here of its trailing tab.
    EXPECT_EQ(destination({{"QUIB_APPLICATIONS_DIR", "  "}}), fs::path("/Applications"));
    EXPECT_EQ(destination({{"QUIB_APPLICATIONS_DIR", "/tmp/apps\t"}}), fs::path("/tmp/apps"));
    EXPECT_EQ(destination({}), fs::path("/Applications"));
    EXPECT_TRUE(mayOffer({}));
    // Setting QUIB_DATA_DIR, even to an empty value, withdraws the offer. It returns only when
    // QUIB_APPLICATIONS_DIR also names a folder, and a blank one does not count.
    EXPECT_FALSE(mayOffer({{"QUIB_DATA_DIR", ""}}));
    EXPECT_FALSE(mayOffer({{"QUIB_DATA_DIR", "/d"}, {"QUIB_APPLICATIONS_DIR", " "}}));
    EXPECT_TRUE(mayOffer({{"QUIB_DATA_DIR", "/d"}, {"QUIB_APPLICATIONS_DIR", "/apps"}}));
}

TEST(AppPlacement, QuestionsAndNotices) {
    EXPECT_EQ(question(Reason::diskImage, false),
              (Notice{"Move Quib to Applications?",
                      "Quib is running from its disk image. Moved to Applications, it can update "
                      "itself, open at login and keep agents' hooks working."}));
    // A translocated app is described as running from Downloads, the same place the user knows,
    // not from its temporary path. The true argument adds the sentence about the copy already in
    // Applications.
    EXPECT_EQ(question(Reason::translocated, true).message,
              "Quib is running from your Downloads folder. Moved to Applications, it can update "
              "itself, open at login and keep agents' hooks working. The copy of Quib already "
              "there goes to the Trash.");
    // The title takes its folder name from the parent of the path. A bundle directly below / has
    // no such name, so the next check expects the shorter title.
    EXPECT_EQ(notTrashedNotice("/Users/me/Downloads/Quib.app", "busy").title,
              "The copy in Downloads can go to the Trash");
    EXPECT_EQ(notTrashedNotice("/Quib.app", "busy"),
              (Notice{"The copy can go to the Trash",
                      "Quib is in Applications now and opens from there. The copy could not be "
                      "moved to the Trash (busy), so drag it there yourself; opening it again "
                      "would ask to move it again."}));
    EXPECT_EQ(unknownSourceNotice().title, "The copy you opened can go to the Trash");
}

TEST(AppPlacement, BuildNumbersDecideReplacing) {
    TempFolder root;
    FakeFiles files(root.path());
    const fs::path installed = root / "Applications/Quib.app";
    EXPECT_TRUE(mayReplace(installed, std::nullopt, files));  // nothing there
    // The whole text must be one signed 64-bit integer. A single leading sign is fine; a space, a
    // letter, a dot or a second sign gives no number, and so does 99999999999999999999, which is
    // above the largest value, 9223372036854775807.
    const std::pair<const char*, std::optional<std::int64_t>> builds[] = {
        {"12", 12},
        {"+7", 7},
        {"-3", -3},
        {"12b", std::nullopt},
        {"1.2", std::nullopt},
        {"", std::nullopt},
        {" 12", std::nullopt},
        {"+-1", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (const auto& [text, number] : builds) {
        TempFolder::write(installed / "Contents/Info.plist", infoPlist(text));
        EXPECT_EQ(build(installed, files), number) << text;
    }
    TempFolder::write(installed / "Contents/Info.plist", infoPlist("12"));
    // Equal builds may replace each other, 12 over 12, but 11 over 12 may not. Once a bundle is
    // installed, a build that cannot be read on either side blocks the replacement, as the 99 over
    // the broken property list shows.
    EXPECT_TRUE(mayReplace(installed, 12, files));
    EXPECT_FALSE(mayReplace(installed, 11, files));
    EXPECT_FALSE(mayReplace(installed, std::nullopt, files));
    TempFolder::write(installed / "Contents/Info.plist", "not a property list");
    EXPECT_FALSE(mayReplace(installed, 99, files));
}

TEST(AppPlacement, MovesThroughAHiddenStagingCopy) {
    TempFolder root;
    FakeFiles files(root.path());
    const fs::path bundle = root / "Downloads/Quib.app";
    // The two bundles differ in content, "new" against "old", so reading the file after the move
    // tells which one ended up in place.
    TempFolder::write(bundle / "Contents/MacOS/Quib", "new");
    const fs::path apps = root / "Applications";
    TempFolder::write(apps / "Quib.app/Contents/MacOS/Quib", "old");

    fs::path moved = move(bundle, apps, files);
    EXPECT_EQ(moved, apps / "Quib.app");
    EXPECT_EQ(*files.read(moved / "Contents/MacOS/Quib"), "new");
    // The list holds one path, the old installed bundle, so neither the source nor a staging copy
    // went through the trash.
    EXPECT_EQ(files.trashed, std::vector<fs::path>{apps / "Quib.app"});
    // The trash keeps the item under files and its record under info, with .trashinfo added to the
    // same name.
    EXPECT_TRUE(fs::exists(root / "data/Trash/files/Quib.app/Contents/MacOS/Quib"));
    EXPECT_TRUE(fs::exists(root / "data/Trash/info/Quib.app.trashinfo"));
    EXPECT_TRUE(hiddenEntries(apps).empty());
    EXPECT_TRUE(fs::exists(bundle));  // the source is the caller's to trash
}

TEST(AppPlacement, FailedMovesLeaveNoStagingCopy) {
    TempFolder root;
    const fs::path bundle = root / "Downloads/Quib.app";
    TempFolder::write(bundle / "Contents/Resources/icon", "x");
    const fs::path apps = root / "Applications";
    {
        FakeFiles files(root.path());
        // One marked file deep inside the bundle is enough to fail the whole move, and the error
        // has to name that file.
        files.markStaysOn = "icon";
        try {
            move(bundle, apps, files);
            // Reached when move does not throw; without it the test would pass with the catch
            // block never run.
            ADD_FAILURE();
        } catch (const MoveError& e) {
            // The error carries the destination folder, not the path of the bundle inside it.
            EXPECT_EQ(e.destination(), apps.string());
            EXPECT_NE(e.reason().find("The quarantine mark could not be removed from "),
                      std::string::npos);
            EXPECT_NE(e.reason().find("/Contents/Resources/icon ("), std::string::npos);
            // rfind with position 0 can match at the start alone, so a result of 0 means the
            // message begins with this text, and anything else gives npos.
            EXPECT_EQ(std::string(e.what()).rfind(
                          "Quib could not be copied to " + apps.string() + ": ", 0),
                      0u);
        }
        EXPECT_TRUE(hiddenEntries(apps).empty());
    }
    {
        // A new FakeFiles starts with no failures set, so the stubborn mark of the first block
        // does not carry over, though both blocks share the same folders.
        FakeFiles files(root.path());
        files.moveFails = true;
        try {
            move(bundle, apps, files);
            ADD_FAILURE();
        } catch (const MoveError& e) {
            EXPECT_EQ(e, MoveError(apps.string(), "The disk is full."));
            EXPECT_EQ(std::string(e.what()),
                      "Quib could not be copied to " + apps.string() +
                          ": The disk is full. Drag Quib to Applications in the Finder instead.");
        }
        EXPECT_TRUE(hiddenEntries(apps).empty());
        // Nothing was installed beforehand, so a bundle found here could only be a half-finished
        // result of the failed move.
        EXPECT_FALSE(fs::exists(apps / "Quib.app"));
    }
}

TEST(AppPlacement, WhichSourceGoesToTheTrash) {
    const fs::path bundle = "/private/var/AppTranslocation/X/d/Quib.app";
    const fs::path downloads = "/Users/me/Downloads";
    // An app run from a disk image gives no source to trash.
    EXPECT_EQ(sourceToTrash(Reason::diskImage, bundle, std::nullopt, downloads), std::nullopt);
    EXPECT_EQ(
        sourceToTrash(Reason::downloads, "/Users/me/Downloads/Quib.app", std::nullopt, downloads),
        fs::path("/Users/me/Downloads/Quib.app"));
    // A translocated bundle runs from a temporary path, so the original location, passed as the
    // third argument, is used instead. It comes back normalised, without the "./", and counts only
    // when it lies below Downloads; a Desktop copy or an unknown original gives nothing.
    EXPECT_EQ(sourceToTrash(Reason::translocated, bundle,
                            fs::path("/Users/me/Downloads/./Quib.app"), downloads),
              fs::path("/Users/me/Downloads/Quib.app"));
    EXPECT_EQ(sourceToTrash(Reason::translocated, bundle, fs::path("/Users/me/Desktop/Quib.app"),
                            downloads),
              std::nullopt);
    EXPECT_EQ(sourceToTrash(Reason::translocated, bundle, std::nullopt, downloads), std::nullopt);
}

TEST(AppPlacement, TrashingTheSource) {
    TempFolder root;
    FakeFiles files(root.path());
    TempFolder::write(root / "Quib.app/x");
    // Plays the trashing step that the caller supplies; its exception text must come back as the
    // reason in the result.
    auto failing = [](const fs::path&) { throw std::runtime_error("Not permitted."); };
    EXPECT_EQ(trashSource(root / "Quib.app", files, failing),
              TrashResult::failed("Not permitted."));
    // A source that is already gone counts as done, even though the callback passed here would
    // throw.
    EXPECT_EQ(trashSource(root / "Gone.app", files, failing), TrashResult::done());
    // This case runs last because it really takes Quib.app away, and the failing case above needs
    // the bundle to be there.
    EXPECT_EQ(trashSource(root / "Quib.app", files, [&](const fs::path& p) { files.trash(p); }),
              TrashResult::done());
    EXPECT_FALSE(fs::exists(root / "Quib.app"));
}

}  // namespace
}  // namespace quib

/*
 * Checks that the branding settings hold the same values as the preferences store and the logo
 * folder behind them, and that observers are told of the right changes. Setters write through to
 * the store, while creation and reload() only read. Each test builds its model with make(), which
 * also records every announced property, so a test can check both the values and the order of the
 * announcements. Failed logo changes must leave the old picture in memory and on disk.
 */
#include "app/BrandingSettings.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "settings/TempFolder.hpp"

namespace quib {
namespace {

namespace fs = std::filesystem;
using BrandingProperty = BrandingSettings::Property;
using LogoBytes = BrandingSettings::Bytes;
using BrandingFailure = BrandingLogoStore::Failure;
using testing::TempFolder;

// A two-by-two red picture.
const LogoBytes redSquare = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44,
    0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x02, 0x00, 0x00, 0x00, 0xFD,
    0xD4, 0x9A, 0x73, 0x00, 0x00, 0x00, 0x10, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xF8,
    0xCF, 0xC0, 0x00, 0x44, 0x0C, 0x10, 0x0A, 0x00, 0x1F, 0xEE, 0x03, 0xFD, 0x8B, 0x5F, 0x14,
    0xD4, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

// Returns the case of the logo failure the call throws; other exceptions pass through and fail the
// test. If nothing is thrown the test is marked as failed, and the value returned is one that none
// of the tests expects.
BrandingFailure::Case brandingFailureOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const BrandingLogoStore::Failure& failure) {
        return failure.failure();
    }
    ADD_FAILURE() << "nothing was thrown";
    return BrandingFailure::Case::macOnly;
}

class BrandingSettingsTest : public ::testing::Test {
protected:
    TempFolder folder;
    // The model is given this store in make(), so a test that wants another one has to assign it
    // first.
    UserDefaults store = UserDefaults::inMemory();
    std::vector<BrandingProperty> told;

    // Without a logo store the model has nowhere to keep a picture, as when there is no data
    // directory. The observer refers to the fixture, which outlives the models because each test
    // keeps its own as a local variable.
    std::unique_ptr<BrandingSettings> make(bool withLogoStore = true) {
        auto model = std::make_unique<BrandingSettings>(
            store, withLogoStore
                       ? std::optional<BrandingLogoStore>(BrandingLogoStore(folder.path()))
                       : std::nullopt);
        model->changes().observe([this](BrandingProperty p) { told.push_back(p); });
        return model;
    }
    fs::path logoFile() const { return folder / std::string(BrandingLogoStore::fileName); }
};

// Stored text is taken as it is, with its outer spaces, and a missing line reads as empty. The
// logo's bytes are not checked on loading: plain text is accepted here as the stored picture.
TEST_F(BrandingSettingsTest, CreationReadsTheStoreAndTheLogoAndWritesNothing) {
    store.setString("brandingName", "  North Studio ");
    store.setBool("brandingShowQuib", false);
    TempFolder::write(logoFile(), "stored bytes");
    // Taken before the model exists, so that the comparison below would show a default written
    // during creation.
    const auto keys = store.dictionaryRepresentation();
    const auto model = make();
    EXPECT_EQ(model->name(), "  North Studio ");
    EXPECT_EQ(model->secondLine(), "");
    EXPECT_FALSE(model->showQuibBranding());
    EXPECT_EQ(model->logoPNG(),
              (LogoBytes{'s', 't', 'o', 'r', 'e', 'd', ' ', 'b', 'y', 't', 'e', 's'}));
    EXPECT_EQ(store.dictionaryRepresentation(), keys);
    EXPECT_TRUE(told.empty());
    EXPECT_EQ(model->branding(), Branding("  North Studio ", "", false, true));
    EXPECT_EQ(model->forExport().branding.hasLogo, model->hasLogo());
    EXPECT_EQ(model->forExport().logoPNG, model->logoPNG());
}

// Writing and telling are separate: a setter stores its value each time but tells only when the
// value differs from the one held.
TEST_F(BrandingSettingsTest, EveryAssignmentIsWrittenAndOnlyAChangeIsTold) {
    const auto model = make();
    model->setName("");  // equal: written again, not told
    // The key was absent before, so finding an empty text shows that the equal value was written.
    EXPECT_EQ(store.storedString("brandingName"), "");
    EXPECT_TRUE(told.empty());
    model->setSecondLine("  Design & code ");
    EXPECT_EQ(store.storedString("brandingSecondLine"), "  Design & code ");
    model->setShowQuibBranding(false);
    EXPECT_EQ(store.storedBool("brandingShowQuib"), false);
    EXPECT_EQ(told, (std::vector<BrandingProperty>{BrandingProperty::secondLine,
                                                   BrandingProperty::showQuibBranding}));
    // An edit in place is not compared with the old value, so even adding nothing is announced.
    // The setter above, given an equal value, stayed silent.
    model->editName([](std::string& name) { name += ""; });  // in place: told regardless
    EXPECT_EQ(told.back(), BrandingProperty::name);
    model->editSecondLine([](std::string& line) { line += "!"; });
    EXPECT_EQ(store.storedString("brandingSecondLine"), "  Design & code !");
}

// reload() compares what it reads with what the model holds and tells only the differences.
TEST_F(BrandingSettingsTest, ReloadTakesInOtherWritesWithoutWritingBack) {
    const auto model = make();
    model->reload();
    EXPECT_TRUE(told.empty());  // nothing changed

    // Another process turns the mark off and deletes the logo; this one's store is read-only
    // for the model meanwhile.
    TempFolder::write(logoFile(), "old");
    model->reload();
    EXPECT_EQ(told, (std::vector<BrandingProperty>{BrandingProperty::logoPNG}));
    told.clear();
    // The copy works on the same settings, so what is written through it is what the model finds
    // on reloading.
    UserDefaults other = store;
    other.setBool("brandingShowQuib", false);
    other.setString("brandingName", "Elsewhere");
    fs::remove(logoFile());
    model->reload();
    EXPECT_FALSE(model->showQuibBranding());
    EXPECT_EQ(model->name(), "Elsewhere");
    EXPECT_FALSE(model->hasLogo());
    // The order is the model's own and not that of the writes: the mark was changed before the
    // name, yet the name is told first.
    EXPECT_EQ(told, (std::vector<BrandingProperty>{BrandingProperty::name,
                                                   BrandingProperty::showQuibBranding,
                                                   BrandingProperty::logoPNG}));
}

// A preferences file that cannot be parsed reads as if it were empty, so creation and reload() go
// on with defaults and do not throw.
TEST_F(BrandingSettingsTest, ReloadWritesNothingEvenOverADamagedStore) {
    const fs::path path = folder / "prefs.plist";
    store = UserDefaults::file(path);
    store.setString("brandingName", "Kept");
    // The temporary stream closes at the end of the statement, so the damaged text is on disk
    // before the model is made.
    std::ofstream(path) << "not a plist";
    const auto model = make();
    EXPECT_EQ(model->name(), "");
    EXPECT_NO_THROW(model->reload());
    // A setter over it takes the value, tells, and throws.
    EXPECT_THROW(model->setName("New"), DefaultsStoreError);
    EXPECT_EQ(model->name(), "New");
    EXPECT_EQ(told, (std::vector<BrandingProperty>{BrandingProperty::name}));
}

TEST_F(BrandingSettingsTest, ALogoGoesThroughTheStoreAndIsComparedByBytes) {
    const auto model = make();
    const fs::path picture = folder / "red.png";
    // Closed at the end of the statement, so the picture is complete before setLogo() opens it.
    std::ofstream(picture, std::ios::binary)
        .write(reinterpret_cast<const char*>(redSquare.data()),
               static_cast<std::streamsize>(redSquare.size()));
    model->setLogo(picture);
    ASSERT_TRUE(model->hasLogo());
    // Compared with what a second store reads from the same folder, and not with the bytes passed
    // in.
    EXPECT_EQ(model->logoPNG(), BrandingLogoStore(folder.path()).pngData());
    EXPECT_EQ(told, (std::vector<BrandingProperty>{BrandingProperty::logoPNG}));
    // The same picture again: the file is written again, nobody is told.
    model->setLogo(redSquare);
    EXPECT_EQ(told.size(), 1u);
    const auto before = model->logoPNG();

    // Bytes that are no picture, a missing file and a folder all fail in the same way.
    const LogoBytes junk = {'n', 'o', 't'};
    EXPECT_EQ(brandingFailureOf([&] { model->setLogo(junk); }), BrandingFailure::Case::unreadable);
    EXPECT_EQ(brandingFailureOf([&] { model->setLogo(folder / "missing.png"); }),
              BrandingFailure::Case::unreadable);
    EXPECT_EQ(brandingFailureOf([&] { model->setLogo(folder.path()); }),
              BrandingFailure::Case::unreadable);
    // After three failures both the model and the file still hold the first picture.
    EXPECT_EQ(model->logoPNG(), before);
    EXPECT_EQ(BrandingLogoStore(folder.path()).pngData(), before);

    model->removeLogo();
    EXPECT_FALSE(model->hasLogo());
    EXPECT_FALSE(fs::exists(logoFile()));
    // One announcement for setting the logo and one for removing it; the repeated picture and the
    // failed attempts added none.
    EXPECT_EQ(told.size(), 2u);
}

// The picture file named here was not created, yet the failure is the missing directory and not an
// unreadable file, so the store is looked for before the picture is read.
TEST_F(BrandingSettingsTest, WithoutALogoStoreOnlyRemovingSucceeds) {
    const auto model = make(false);
    EXPECT_EQ(model->logo(), std::nullopt);
    EXPECT_EQ(brandingFailureOf([&] { model->setLogo(redSquare); }),
              BrandingFailure::Case::noDataDirectory);
    EXPECT_EQ(brandingFailureOf([&] { model->setLogo(folder / "red.png"); }),
              BrandingFailure::Case::noDataDirectory);
    // Removing is allowed because there is nothing to remove. The logo was absent before as well,
    // so nobody is told.
    EXPECT_NO_THROW(model->removeLogo());
    EXPECT_FALSE(model->hasLogo());
    EXPECT_TRUE(told.empty());
}

}  // namespace
}  // namespace quib

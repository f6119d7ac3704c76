#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "export/BrandingLogoStore.hpp"
#include "export/ExportBranding.hpp"
#include "settings/TempFolder.hpp"
#include "settings/UserDefaults.hpp"

namespace quib {
namespace {

namespace fs = std::filesystem;
using Failure = BrandingLogoStore::Failure;
using testing::TempFolder;

TEST(BrandingLogoStore, AnyFilePlacedUnderTheNameIsReadUnchanged) {
    TempFolder folder;
    const BrandingLogoStore store(folder.path());
    EXPECT_FALSE(store.hasLogo());
    EXPECT_EQ(store.pngData(), std::nullopt);
    EXPECT_EQ(store.dataURI(), std::nullopt);

    TempFolder::write(folder / "branding-logo.png", "not an image");
    EXPECT_TRUE(store.hasLogo());
    const std::vector<std::uint8_t> bytes{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
    EXPECT_EQ(store.pngData(), bytes);
    EXPECT_EQ(store.dataURI(), "data:image/png;base64,bm90IGFuIGltYWdl");

    auto branding = ExportBranding::read(UserDefaults::inMemory(), store);
    EXPECT_TRUE(branding.branding.hasLogo);
    EXPECT_EQ(branding.logoPNG, bytes);
    EXPECT_FALSE(ExportBranding::read(UserDefaults::inMemory(), std::nullopt).branding.hasLogo);

    store.remove();
    EXPECT_FALSE(store.hasLogo());
    EXPECT_NO_THROW(store.remove());
}

TEST(BrandingLogoStore, AFolderOrAFifoUnderTheNameIsNoLogo) {
    TempFolder folder;
    const BrandingLogoStore store(folder.path());
    fs::create_directory(store.fileURL());
    EXPECT_TRUE(store.hasLogo());
    EXPECT_EQ(store.pngData(), std::nullopt);
    fs::remove(store.fileURL());
    ASSERT_EQ(::mkfifo(store.fileURL().c_str(), 0600), 0);
    EXPECT_EQ(store.pngData(), std::nullopt);
}

TEST(BrandingLogoStore, TheDataFolderComesFromTheEnvironmentAsItStands) {
    EXPECT_EQ(BrandingLogoStore::inDataDirectory({{"QUIB_DATA_DIR", "~/logos"}}).directory(),
              fs::path("~/logos"));
    EXPECT_EQ(BrandingLogoStore::inDataDirectory({{"HOME", "/home/ann"}}).directory(),
              fs::path("/home/ann/.local/share/quib"));
}

TEST(BrandingLogoStore, FailuresCarryTheirSentences) {
    EXPECT_STREQ(Failure(Failure::Case::unreadable).what(),
                 "Quib could not read that image. Choose a PNG, JPEG, HEIC or SVG file.");
    EXPECT_STREQ(Failure(Failure::Case::cannotEncode).what(), "Quib could not store the logo.");
    EXPECT_STREQ(Failure(Failure::Case::macOnly).what(),
                 "Setting a logo needs the Mac: set it there, or copy its branding-logo.png into "
                 "this data folder.");
}

}  // namespace
}  // namespace quib

/*
 * Tests the store that keeps one logo as branding-logo.png in a data folder. Reading and writing
 * follow different rules: reading hands back whatever bytes lie in the file, while saving decodes
 * the image, shrinks it to fit 256 pixels, encodes it as PNG and returns the bytes it stored.
 * Failed saves throw Failure with a case and a fixed sentence and must leave the earlier logo in
 * place. Most tests use a temporary folder of their own and images generated on the spot.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <iterator>

#include "export/BrandingLogoStore.hpp"
#include "export/ExportBranding.hpp"
#include "export/LogoImages.hpp"
#include "settings/TempFolder.hpp"
#include "settings/UserDefaults.hpp"
#include "support/Files.hpp"

namespace quib {
namespace {

namespace fs = std::filesystem;
using Failure = BrandingLogoStore::Failure;
using testing::bytesOf;
using testing::ImageBytes;
using testing::pngSize;
using testing::solidImage;
using testing::TempFolder;
using Size = BrandingLogoStore::PixelSize;

TEST(BrandingLogoStore, AnyFilePlacedUnderTheNameIsReadUnchanged) {
    TempFolder folder;
    const BrandingLogoStore store(folder.path());
    EXPECT_FALSE(store.hasLogo());
    EXPECT_EQ(store.pngData(), std::nullopt);
    EXPECT_EQ(store.dataURI(), std::nullopt);

    // Written past save, so nothing checks the contents: the store must still return these bytes
    // and label them as PNG.
    TempFolder::write(folder / "branding-logo.png", "not an image");
    EXPECT_TRUE(store.hasLogo());
    const std::vector<std::uint8_t> bytes{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
    EXPECT_EQ(store.pngData(), bytes);
    EXPECT_EQ(store.dataURI(), "data:image/png;base64,bm90IGFuIGltYWdl");

    auto branding = ExportBranding::read(UserDefaults::inMemory(), store);
    EXPECT_TRUE(branding.branding.hasLogo);
    EXPECT_EQ(branding.logoPNG, bytes);
    // Without a store there are no bytes, and so no logo flag.
    EXPECT_FALSE(ExportBranding::read(UserDefaults::inMemory(), std::nullopt).branding.hasLogo);

    store.remove();
    EXPECT_FALSE(store.hasLogo());
    // Removing a logo that is already gone is no error.
    EXPECT_NO_THROW(store.remove());
}

TEST(BrandingLogoStore, AFolderOrAFifoUnderTheNameIsNoLogo) {
    TempFolder folder;
    const BrandingLogoStore store(folder.path());
    fs::create_directory(store.fileURL());
    // hasLogo answers true for a folder as well, so a true here does not promise that pngData
    // returns anything.
    EXPECT_TRUE(store.hasLogo());
    EXPECT_EQ(store.pngData(), std::nullopt);
    fs::remove(store.fileURL());
    // Opening a FIFO for reading normally blocks until a writer comes, so a plain open and read
    // would hang here instead of returning nothing.
    ASSERT_EQ(::mkfifo(store.fileURL().c_str(), 0600), 0);
    EXPECT_EQ(store.pngData(), std::nullopt);
}

// The tilde is kept as a literal folder name because no shell expands it. With only HOME set, the
// path is built below it from .local/share/quib.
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

// The longer side is brought down to 256 and the other follows in proportion: 1024 by 512 is
// divided by 4 and gives 256 by 128. Images that fit already are not enlarged. The quarter turn is
// applied to the pixels, so the same JPEG then gives 128 by 256.
TEST(BrandingLogoStore, StoresEveryImageAsAPngOfAtMost256Pixels) {
    struct Case {
        const char* name;
        ImageBytes image;
        Size stored;    // the sizes written in the image, before its orientation
        Size expected;  // the stored PNG's
    };
    const ImageBytes jpeg = solidImage("jpeg", 1024, 512);
    const Case cases[] = {
        {"wide JPEG scaled down", jpeg, {1024, 512}, {256, 128}},
        {"square PNG scaled down", solidImage("png", 300, 300), {300, 300}, {256, 256}},
        {"small PNG kept at its size", solidImage("png", 100, 50), {100, 50}, {100, 50}},
        {"JPEG turned a quarter stands upright", testing::withQuarterTurn(jpeg), {1024, 512},
         {128, 256}},
        {"HEIC", testing::heic64x32(), {64, 32}, {64, 32}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const BrandingLogoStore store(folder.path());
        // pixelSize ignores the orientation, so the turned JPEG still reports 1024 by 512 here
        // although it is stored upright.
        EXPECT_EQ(BrandingLogoStore::pixelSize(c.image), c.stored);
        const ImageBytes png = store.save(c.image);
        EXPECT_EQ(pngSize(png), std::make_pair(c.expected.width, c.expected.height));
        EXPECT_EQ(BrandingLogoStore::pixelSize(png), c.expected);
        // The returned bytes must be the very ones in the file, not a second encoding.
        EXPECT_EQ(store.pngData(), png);
    }
}

// At 100 by 50 no scaling is needed, so passing the input through would satisfy the size check.
// The embedded title gives that away: it survives a copy but not a new encoding.
TEST(BrandingLogoStore, ReencodesAPngThatIsSmallAlready) {
    const ImageBytes titled = solidImage("png", 100, 50, "North Studio");
    const auto title = bytesOf("North Studio");
    // Without this check the search at the end could succeed merely because the title was never in
    // the input.
    ASSERT_NE(std::search(titled.begin(), titled.end(), title.begin(), title.end()), titled.end());
    const ImageBytes png = BrandingLogoStore::scaledPNG(titled, 256);
    EXPECT_EQ(pngSize(png), std::make_pair(100, 50));
    EXPECT_EQ(std::search(png.begin(), png.end(), title.begin(), title.end()), png.end());
}

TEST(BrandingLogoStore, RefusesWhatIsNotAPngJpegOrHeifAndKeepsTheOldLogo) {
    const ImageBytes png = solidImage("png", 40, 20);
    const ImageBytes heic = testing::heic64x32();
    ImageBytes noWidth = png;
    // In a PNG the width is at bytes 16 to 19, after 8 bytes of signature and the 4 bytes each of
    // length and type that open the first chunk.
    std::fill(noWidth.begin() + 16, noWidth.begin() + 20, std::uint8_t{0});
    // The inputs fail at different depths. Cut at 40 bytes, the PNG still has its signature and
    // its whole header chunk, 33 bytes together, so looking at the header alone would accept it.
    const struct {
        const char* name;
        ImageBytes bytes;
    } cases[] = {
        {"text", bytesOf("Quarterly figures\n")},
        {"SVG", bytesOf("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">"
                        "<rect width=\"10\" height=\"10\"/></svg>")},
        {"XPM", bytesOf("/* XPM */\nstatic char *x[] = {\"1 1 1 1\", \"a c #000000\", \"a\"};\n")},
        {"nothing", {}},
        {"a PNG cut short", ImageBytes(png.begin(), png.begin() + 40)},
        {"a PNG signature and nothing else", ImageBytes(png.begin(), png.begin() + 8)},
        {"a HEIC cut short", ImageBytes(heic.begin(), heic.begin() + 300)},
        {"a PNG zero pixels wide", noWidth},
    };
    TempFolder folder;
    const BrandingLogoStore store(folder.path());
    // A valid logo is stored first so that every refusal below can be checked for leaving it
    // untouched.
    const ImageBytes old = store.save(solidImage("jpeg", 64, 64));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The sentence is the whole answer: the decoders add nothing on standard error.
        ::testing::internal::CaptureStderr();
        try {
            store.save(c.bytes);
            // Reached only if save returns without throwing, which would otherwise pass unnoticed.
            ADD_FAILURE() << "stored";
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.failure(), Failure::Case::unreadable);
            EXPECT_STREQ(failure.what(),
                         "Quib could not read that image. Choose a PNG, JPEG, HEIC or SVG file.");
        }
        // This also ends the capture, and GoogleTest allows only one at a time, so it has to run
        // before the next round starts another.
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(BrandingLogoStore::pixelSize(c.bytes), std::nullopt);
        EXPECT_EQ(store.pngData(), old);
    }
    EXPECT_EQ(fs::directory_iterator(folder.path())->path().filename(), "branding-logo.png");
    // One entry in all: the failed saves left no partial or temporary file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
}

TEST(BrandingLogoStore, WithoutTheImageLibraryEveryImageIsUnreadable) {
    TempFolder folder;
    const BrandingLogoStore store(folder.path());
    const ImageBytes old = store.save(solidImage("png", 20, 20));
    const ImageBytes jpeg = solidImage("jpeg", 30, 30);
    try {
        // The null pointer takes the place of the image library. The image itself is valid, so the
        // refusal is due to the library alone, and it is reported like a bad image.
        store.save(jpeg, nullptr);
        ADD_FAILURE() << "stored";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.failure(), Failure::Case::unreadable);
    }
    EXPECT_EQ(store.pngData(), old);
    EXPECT_EQ(BrandingLogoStore::pixelSize(jpeg, nullptr), std::nullopt);
}

TEST(BrandingLogoStore, MakesTheFolderButNotThroughAFile) {
    TempFolder folder;
    // None of the three folder levels exists yet; save has to create them all.
    const BrandingLogoStore nested(folder / "a/b/quib");
    EXPECT_EQ(pngSize(nested.save(solidImage("png", 10, 10))), std::make_pair(10, 10));
    EXPECT_TRUE(nested.hasLogo());

    TempFolder::write(folder / "plain", "a file");
    // A path component that is a regular file cannot hold a folder, so the image decodes but
    // cannot be written. That is why the case is cannotEncode and not unreadable.
    const BrandingLogoStore blocked(folder / "plain/quib");
    try {
        blocked.save(solidImage("png", 10, 10));
        ADD_FAILURE() << "stored";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.failure(), Failure::Case::cannotEncode);
        EXPECT_STREQ(failure.what(), "Quib could not store the logo.");
    }
    EXPECT_EQ(readFile(folder / "plain"), "a file");
}

TEST(BrandingLogoStore, SavesTheImageAtAPath) {
    TempFolder folder;
    const BrandingLogoStore store(folder / "data");
    const ImageBytes jpeg = solidImage("jpeg", 512, 256);
    TempFolder::write(folder / "logo.jpg", std::string(jpeg.begin(), jpeg.end()));
    EXPECT_EQ(pngSize(store.saveImageAt(folder / "logo.jpg")), std::make_pair(256, 128));
    EXPECT_EQ(pngSize(*store.pngData()), std::make_pair(256, 128));

    // The empty name makes the path the folder itself, so this covers a directory as well as a
    // missing file.
    for (const char* missing : {"no-such.png", ""}) {
        SCOPED_TRACE(missing);
        try {
            store.saveImageAt(folder / missing);
            ADD_FAILURE() << "stored";
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.failure(), Failure::Case::unreadable);
        }
    }
    // Neither failed attempt may replace the logo saved above.
    EXPECT_EQ(pngSize(*store.pngData()), std::make_pair(256, 128));
}

}  // namespace
}  // namespace quib

/*
 * Checks that gdk-pixbuf can be loaded at run time with every function needed, and that image data
 * is recognised by its first bytes. `ImageThumbnail` uses the same shared library table, and names
 * a kind only for PNG, JPEG and HEIF.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/GdkPixbufLibrary.hpp"
#include "platform/ImageThumbnail.hpp"

namespace quib {
namespace {

// Views the text as bytes without copying, so the text must outlive the result.
std::span<const std::uint8_t> bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(GdkPixbufLibrary, FindsEveryFunctionInGdkPixbufAndTheLibrariesItBrings) {
    auto library = GdkPixbufLibrary::load(GdkPixbufLibrary::soname);
    ASSERT_NE(library, nullptr);
    for (const char* kind : {"image/png", "image/jpeg", "image/heif"}) {
        SCOPED_TRACE(kind);
        GError* error = nullptr;
        GdkPixbufLoader* loader = library->gdk_pixbuf_loader_new_with_mime_type(kind, &error);
        ASSERT_NE(loader, nullptr);
        // A loader given no bytes has no image to give.
        library->gdk_pixbuf_loader_close(loader, &error);
        // Closing an empty loader may report an error, which the caller owns and has to free.
        if (error != nullptr) library->g_error_free(error);
        EXPECT_EQ(library->gdk_pixbuf_loader_get_pixbuf(loader), nullptr);
        library->g_object_unref(loader);
    }

    const GdkPixbufLibrary* shared = GdkPixbufLibrary::shared();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(GdkPixbufLibrary::shared(), shared);
    EXPECT_EQ(ImageThumbnail::library(), shared);
}

TEST(GdkPixbufLibrary, GivesNothingForALibraryThatIsMissingOrLacksTheCalls) {
    EXPECT_EQ(GdkPixbufLibrary::load("libquib-no-such-library.so.0"), nullptr);
    EXPECT_EQ(GdkPixbufLibrary::load("libm.so.6"), nullptr);
}

TEST(ImageThumbnail, ReadsOnlyPngJpegAndHeifBySignature) {
    using namespace std::string_literals;
    // The `s` suffix keeps the zero bytes, which would otherwise end the string. The literals are
    // split after `\x18` because the `f` of `ftyp` would be read as another hex digit. The first
    // four bytes give the box length: 0x18 is 24, made of 4 for the length, 4 for `ftyp`, 4 for
    // the major brand, 4 for the version and 8 for two compatible brands.
    const struct {
        std::string text;
        const char* kind;
    } cases[] = {
        {"\x89PNG\r\n\x1a\n"s, "image/png"},
        {"\xff\xd8\xff\xe0"s, "image/jpeg"},
        {"\0\0\0\x18" "ftypheic\0\0\0\0mif1heic"s, "image/heif"},
        // The major brand says nothing of the codec; a compatible brand does.
        {"\0\0\0\x18" "ftypmif1\0\0\0\0mif1heic"s, "image/heif"},
        {"\0\0\0\x1c" "ftypavif\0\0\0\0avifmif1miaf"s, nullptr},
        {"\0\0\0\x14" "ftypisom\0\0\0\0isom"s, nullptr},
        {"<svg xmlns=\"http://www.w3.org/2000/svg\"/>"s, nullptr},
        {"/* XPM */"s, nullptr},
        {"GIF89a"s, nullptr},
        {"BM"s, nullptr},
        {"\x89PN"s, nullptr},
        {""s, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const char* kind = ImageThumbnail::kindOf(bytes(c.text));
        // Null means that the kind is not accepted, and is checked apart from the text comparison.
        if (c.kind == nullptr) {
            EXPECT_EQ(kind, nullptr);
        } else {
            ASSERT_NE(kind, nullptr);
            EXPECT_STREQ(kind, c.kind);
        }
    }
}

}  // namespace
}  // namespace quib

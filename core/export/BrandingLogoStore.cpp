/*
 * Keeps one logo as a file in a data folder and hands it out as PNG bytes or as a data URI. Saving
 * runs from `saveImageAt` through `save` to `scaledPNG`, which leaves the image work to
 * ImageThumbnail, and only then to the disk. Reading gives an empty optional when there is no
 * usable logo, while the saving path throws Failure. An object holds just the folder, so each read
 * goes to the file again.
 */
#include "export/BrandingLogoStore.hpp"

#include <fstream>
#include <iterator>
#include <system_error>

#include "actionlog/AppDatabase.hpp"
#include "export/ExportBranding.hpp"
#include "platform/ImageThumbnail.hpp"
#include "support/Crypto.hpp"
#include "support/Files.hpp"

namespace quib {

namespace fs = std::filesystem;

// Static because the Failure constructor calls it to build the base class's message, before
// `case_` is set.
std::string BrandingLogoStore::Failure::description(Case c) {
    switch (c) {
        case Case::unreadable:
            return "Quib could not read that image. Choose a PNG, JPEG, HEIC or SVG file.";
        case Case::cannotEncode: return "Quib could not store the logo.";
        case Case::noDataDirectory: return "Quib has no data folder to keep the logo in.";
        case Case::macOnly:
            return "Setting a logo needs the Mac: set it there, or copy its " +
                   std::string(fileName) + " into this data folder.";
    }
    return {};
}

std::optional<BrandingLogoStore> BrandingLogoStore::of(const AppDatabase& database) {
    const auto& file = database.fileURL();
    if (!file) return std::nullopt;
    return BrandingLogoStore(file->parent_path());
}

BrandingLogoStore BrandingLogoStore::inDataDirectory(const Environment& environment) {
    if (auto folder = environmentValue(environment, "QUIB_DATA_DIR")) {
        return BrandingLogoStore(fs::path(*folder));
    }
    return BrandingLogoStore(AppDatabase::defaultDirectory(environment));
}

bool BrandingLogoStore::hasLogo() const {
    std::error_code error;
    // The link itself is looked at, not its target, so a broken link counts as an entry. This can
    // therefore be true while `pngData` gives nothing, for instance when a folder has the name. A
    // lookup that fails reads as no logo instead of throwing.
    return fs::exists(fs::symlink_status(fileURL(), error));
}

std::optional<std::vector<std::uint8_t>> BrandingLogoStore::pngData() const {
    std::error_code error;
    const fs::path path = fileURL();
    // A folder or a FIFO under the name is no logo: reading a FIFO could wait for ever.
    if (!fs::is_regular_file(path, error)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    // The extra parentheses keep this from being parsed as a function declaration. The stream
    // buffer iterators copy raw bytes, white space included. An empty file gives an empty vector,
    // not an empty optional.
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

std::optional<std::string> BrandingLogoStore::dataURI() const {
    auto png = pngData();
    if (!png) return std::nullopt;
    return dataURI(*png);
}

std::string BrandingLogoStore::dataURI(std::span<const std::uint8_t> png) {
    return std::string(ExportBranding::logoDataURIPrefix) + base64(png);
}

void BrandingLogoStore::remove() const {
    const fs::path path = fileURL();
    std::error_code error;
    // A broken link passes this test too, and the removal below then deletes the link and not what
    // it points to. With nothing under the name the call simply returns.
    if (!fs::exists(fs::symlink_status(path, error))) return;
    fs::remove(path);
}

std::vector<std::uint8_t> BrandingLogoStore::save(std::span<const std::uint8_t> imageData) const {
    return save(imageData, ImageThumbnail::library());
}

std::vector<std::uint8_t> BrandingLogoStore::save(std::span<const std::uint8_t> imageData,
                                                  const GdkPixbufLibrary* library) const {
    // Scaled before anything is touched: an image that cannot be read writes nothing.
    std::vector<std::uint8_t> png = scaledPNG(imageData, maxPixelSize, library);
    // Only the storing is inside the try, so a Failure from `scaledPNG` keeps its own case and an
    // unreadable image is not reported as one that could not be stored.
    try {
        fs::create_directories(directory_);
        // Only a file is replaced: a link or a FIFO at the name is left as it stands.
        replaceFileAtomically(fileURL(),
                            std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
    } catch (const std::exception&) {
        // The old logo is untouched; the reason a person sees is that it could not be stored.
        throw Failure(Failure::Case::cannotEncode);
    }
    return png;
}

std::vector<std::uint8_t> BrandingLogoStore::saveImageAt(const fs::path& image) const {
    std::string bytes;
    try {
        // Only a regular file: a FIFO would wait for a writer for ever.
        if (!fs::is_regular_file(image)) throw Failure(Failure::Case::unreadable);
        bytes = readFile(image);
    } catch (const std::exception&) {
        // Failure is itself a std::exception, so the one thrown above also lands here and leaves
        // again with the same case. Errors from the file system and from `readFile` are turned
        // into it too.
        throw Failure(Failure::Case::unreadable);
    }
    // This stands outside the try so that a cannotEncode from `save` is not turned into
    // unreadable. The span only views `bytes`, which lives until the call returns.
    return save(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::optional<BrandingLogoStore::PixelSize> BrandingLogoStore::pixelSize(
    std::span<const std::uint8_t> image) {
    return pixelSize(image, ImageThumbnail::library());
}

std::optional<BrandingLogoStore::PixelSize> BrandingLogoStore::pixelSize(
    std::span<const std::uint8_t> image, const GdkPixbufLibrary* library) {
    auto size = ImageThumbnail::pixelSize(image, library);
    if (!size) return std::nullopt;
    return PixelSize{size->width, size->height};
}

std::vector<std::uint8_t> BrandingLogoStore::scaledPNG(std::span<const std::uint8_t> image,
                                                       int largestSide) {
    return scaledPNG(image, largestSide, ImageThumbnail::library());
}

std::vector<std::uint8_t> BrandingLogoStore::scaledPNG(std::span<const std::uint8_t> image,
                                                       int largestSide,
                                                       const GdkPixbufLibrary* library) {
    auto result = ImageThumbnail::scaledPNG(image, largestSide, library);
    if (auto* failure = std::get_if<ImageThumbnail::Failure>(&result)) {
        // Any thumbnail failure other than cannotEncode is reported as unreadable.
        throw Failure(*failure == ImageThumbnail::Failure::cannotEncode
                          ? Failure::Case::cannotEncode
                          : Failure::Case::unreadable);
    }
    // The failure case has thrown by now, so the variant holds the bytes, and moving them out
    // avoids copying the PNG.
    return std::move(std::get<std::vector<std::uint8_t>>(result));
}

}  // namespace quib

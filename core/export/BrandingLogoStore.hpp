#pragma once
// The user's logo for PDF and HTML exports: one PNG, "branding-logo.png", in the data
// folder beside the database, so it follows whichever data folder is in use.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Environment.hpp"

namespace quib {

class AppDatabase;
struct GdkPixbufLibrary;

class BrandingLogoStore {
public:
    static constexpr std::string_view fileName = "branding-logo.png";
    static constexpr int maxPixelSize = 256;

    // The logo store's failures, each with the sentence a person sees.
    class Failure : public std::runtime_error {
    public:
        enum class Case { unreadable, cannotEncode, noDataDirectory, macOnly };
        explicit Failure(Case c) : std::runtime_error(description(c)), case_(c) {}
        Case failure() const { return case_; }
        static std::string description(Case c);
        friend bool operator==(const Failure& a, const Failure& b) { return a.case_ == b.case_; }

    private:
        Case case_;
    };

    explicit BrandingLogoStore(std::filesystem::path directory) : directory_(std::move(directory)) {}
    // The folder of the database's file; none for a database held in memory.
    static std::optional<BrandingLogoStore> of(const AppDatabase& database);
    // "QUIB_DATA_DIR" taken as it stands, else the default data folder (whose error passes).
    static BrandingLogoStore inDataDirectory(const Environment& environment);

    const std::filesystem::path& directory() const { return directory_; }
    std::filesystem::path fileURL() const { return directory_ / fileName; }
    // Any entry under the file's name counts.
    bool hasLogo() const;
    // The whole file when it is a regular file that can be read; none otherwise.
    std::optional<std::vector<std::uint8_t>> pngData() const;
    std::optional<std::string> dataURI() const;
    static std::string dataURI(std::span<const std::uint8_t> png);
    // Deletes the file when there is one; the file system's error passes unchanged.
    void remove() const;

    // Stores the image scaled to at most maxPixelSize (256) on its larger side, as PNG, replacing
    // the old logo whole: the PNG bytes now stored. Failure (unreadable or cannotEncode) leaves
    // the old logo as it was. The image library is gdk-pixbuf, loaded on first use; the
    // overloads taking one are for callers that hold their own (or none).
    std::vector<std::uint8_t> save(std::span<const std::uint8_t> imageData) const;
    std::vector<std::uint8_t> save(std::span<const std::uint8_t> imageData,
                                   const GdkPixbufLibrary* library) const;
    // The whole file at the path, saved as above; a file that cannot be read is unreadable.
    std::vector<std::uint8_t> saveImageAt(const std::filesystem::path& image) const;

    struct PixelSize {
        int width = 0;
        int height = 0;
        friend bool operator==(const PixelSize&, const PixelSize&) = default;
    };
    // The sizes stored in the image (before its orientation); none when it cannot be read.
    static std::optional<PixelSize> pixelSize(std::span<const std::uint8_t> image);
    static std::optional<PixelSize> pixelSize(std::span<const std::uint8_t> image,
                                              const GdkPixbufLibrary* library);
    // The first image at a larger side of min(its own, largestSide), upright, as PNG; throws
    // Failure (unreadable or cannotEncode).
    static std::vector<std::uint8_t> scaledPNG(std::span<const std::uint8_t> image,
                                               int largestSide);
    static std::vector<std::uint8_t> scaledPNG(std::span<const std::uint8_t> image,
                                               int largestSide, const GdkPixbufLibrary* library);

    friend bool operator==(const BrandingLogoStore&, const BrandingLogoStore&) = default;

private:
    std::filesystem::path directory_;
};

}  // namespace quib

#pragma once
// Measuring an image and making a PNG thumbnail of it, through gdk-pixbuf loaded on first use.
// Only PNG, JPEG and HEIF are read, each recognised by its signature and handed to the loader
// of that one type: gdk-pixbuf would otherwise give any bytes to any installed loader (SVG,
// XPM, TGA, ICO and more), whatever the file is called.
#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

namespace quib {

struct GdkPixbufLibrary;

class ImageThumbnail {
public:
    // The sizes stored in the image, before any orientation is applied.
    struct PixelSize {
        int width = 0;
        int height = 0;
        friend bool operator==(const PixelSize&, const PixelSize&) = default;
    };

    enum class Failure {
        unreadable,    // not one of the three kinds, undecodable, no size, or no library
        cannotEncode,  // decoded, but the PNG could not be written
    };

    // gdk-pixbuf's table, loaded on the first call (GdkPixbufLibrary::shared()); nullptr when
    // it cannot be loaded. For callers that do not include its headers.
    static const GdkPixbufLibrary* library();

    // The MIME type of the loader for the bytes' signature; nullptr for anything else.
    static const char* kindOf(std::span<const std::uint8_t> image);

    // None when the image cannot be read or a side is below 1. Decodes only as far as the size.
    static std::optional<PixelSize> pixelSize(std::span<const std::uint8_t> image,
                                              const GdkPixbufLibrary* library);

    // The first image, asked of the loader at a larger side of min(its larger side,
    // maxPixelSize) once the loader announces its size (never enlarged), then turned upright
    // by its embedded orientation, and encoded as PNG: the PNG's bytes, or why there are none.
    static std::variant<std::vector<std::uint8_t>, Failure> scaledPNG(
        std::span<const std::uint8_t> image, int maxPixelSize, const GdkPixbufLibrary* library);
};

}  // namespace quib

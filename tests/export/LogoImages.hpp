#pragma once
// Small images for the logo store's tests, made in the test through gdk-pixbuf's own encoders
// (PNG and JPEG) or, for HEIC, a tiny file made once by an HEIF encoder.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace quib::testing {

using ImageBytes = std::vector<std::uint8_t>;

// A plain image of one colour, as "png" or "jpeg". A PNG may carry a text chunk, which a
// re-encoded copy no longer has.
ImageBytes solidImage(const char* type, int width, int height, const std::string& title = {});

// The JPEG with an EXIF block saying its pixels are to be turned a quarter clockwise
// (orientation 6) to stand upright.
ImageBytes withQuarterTurn(const ImageBytes& jpeg);

// 64 × 32 pixels of one colour, HEVC-coded in a HEIF file.
ImageBytes heic64x32();

// Width and height from a PNG's header, read without any image library; (0, 0) when the bytes
// do not begin as a PNG does.
std::pair<int, int> pngSize(const ImageBytes& png);

inline ImageBytes bytesOf(const std::string& text) { return ImageBytes(text.begin(), text.end()); }

}  // namespace quib::testing

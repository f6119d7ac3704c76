/*
 * Builds a complete PNG as a byte string: the signature, then the header, data and end chunks,
 * each framed by its length and a CRC over type and data. The pixel rows are laid out first and
 * then wrapped as a zlib stream, which ends in an Adler-32 sum over those raw rows.
 */
#pragma once
// A small image for the logo tests, made without any image library.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

namespace quib::cli::testing {

// A grey PNG of the given size, written without any image library: stored (uncompressed)
// deflate blocks inside the zlib stream.
inline std::string greyPNG(std::uint32_t width, std::uint32_t height, std::uint8_t shade) {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    const auto crc = [&](const std::string& bytes) {
        std::uint32_t c = 0xFFFFFFFFu;
        for (char b : bytes) c = table[(c ^ static_cast<unsigned char>(b)) & 0xFF] ^ (c >> 8);
        return c ^ 0xFFFFFFFFu;
    };
    const auto be32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                           static_cast<char>(v >> 8), static_cast<char>(v)};
    };
    const auto chunk = [&](const std::string& type, const std::string& data) {
        return be32(static_cast<std::uint32_t>(data.size())) + type + data + be32(crc(type + data));
    };
    std::string raw;
    for (std::uint32_t y = 0; y < height; ++y) {
        // Each row opens with filter byte 0, so it takes `width` + 1 bytes.
        raw += '\0';
        raw += std::string(width, static_cast<char>(shade));
    }
    std::string zlib = "\x78\x01";
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (char byte : raw) {
        // Without the cast, a shade of 200 would count as -56 where `char` is signed.
        a = (a + static_cast<unsigned char>(byte)) % 65521;
        b = (b + a) % 65521;
    }
    // A stored block's length has 16 bits. A 512 by 256 image has 131328 raw bytes and needs three
    // blocks: 65535, 65535 and 258, the last one flagged.
    for (std::size_t at = 0; at < raw.size(); at += 65535) {
        const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
        const bool last = at + n == raw.size();
        zlib += static_cast<char>(last ? 1 : 0);
        zlib += static_cast<char>(n & 0xFF);
        zlib += static_cast<char>(n >> 8);
        zlib += static_cast<char>(~n & 0xFF);
        zlib += static_cast<char>((~n >> 8) & 0xFF);
        zlib += raw.substr(at, n);
    }
    zlib += be32((b << 16) | a);
    std::string header = be32(width) + be32(height);
    header += std::string{8, 0, 0, 0, 0};
    return "\x89PNG\r\n\x1a\n" + chunk("IHDR", header) + chunk("IDAT", zlib) + chunk("IEND", "");
}

}  // namespace quib::cli::testing

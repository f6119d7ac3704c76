#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quib {

using Sha256Digest = std::array<std::uint8_t, 32>;
using Sha1Digest = std::array<std::uint8_t, 20>;

Sha256Digest sha256(std::span<const std::uint8_t> data);
Sha256Digest sha256(std::string_view data);
Sha1Digest sha1(std::span<const std::uint8_t> data);
Sha1Digest sha1(std::string_view data);

// Standard Base64 (RFC 4648 alphabet, "=" padding) on one line.
std::string base64(std::span<const std::uint8_t> data);

// Lower-case hexadecimal digits, two per byte.
std::string hexLower(std::span<const std::uint8_t> data);

// Cryptographically strong random bytes; throws std::runtime_error if the source fails.
std::vector<std::uint8_t> randomBytes(std::size_t count);
void fillRandom(std::span<std::uint8_t> out);

}  // namespace quib

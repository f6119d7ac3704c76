#include "support/Crypto.hpp"

// The one-call SHA-1 context below is deprecated in favour of the digest envelope, whose
// first use loads the library's providers: some 5 M instructions that every short command
// deriving one id would pay. The digest is the same.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <climits>
#include <stdexcept>

namespace quib {
namespace {

template <std::size_t N>
std::array<std::uint8_t, N> digest(const EVP_MD* md, const void* data, std::size_t size) {
    std::array<std::uint8_t, N> out{};
    unsigned int length = 0;
    if (EVP_Digest(data, size, out.data(), &length, md, nullptr) != 1 || length != N) {
        throw std::runtime_error("The digest could not be computed");
    }
    return out;
}

Sha1Digest directSha1(const void* data, std::size_t size) {
    Sha1Digest out{};
    SHA_CTX context;
    if (SHA1_Init(&context) != 1 || SHA1_Update(&context, data, size) != 1 ||
        SHA1_Final(out.data(), &context) != 1) {
        throw std::runtime_error("The digest could not be computed");
    }
    return out;
}

}  // namespace

Sha256Digest sha256(std::span<const std::uint8_t> data) {
    return digest<32>(EVP_sha256(), data.data(), data.size());
}

Sha256Digest sha256(std::string_view data) {
    return digest<32>(EVP_sha256(), data.data(), data.size());
}

Sha1Digest sha1(std::span<const std::uint8_t> data) {
    return directSha1(data.data(), data.size());
}

std::string base64(std::span<const std::uint8_t> data) {
    // EVP_EncodeBlock takes an int length, so long input goes through in slices whose
    // size is a multiple of three: their texts then join without padding in between.
    constexpr std::size_t kSlice = std::size_t{3} << 20;
    std::string out;
    out.resize((data.size() + 2) / 3 * 4);
    std::size_t written = 0;
    for (std::size_t at = 0; at < data.size(); at += kSlice) {
        const std::size_t size = std::min(kSlice, data.size() - at);
        const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + written),
                                      data.data() + at, static_cast<int>(size));
        written += static_cast<std::size_t>(n);
    }
    out.resize(written);
    return out;
}

Sha1Digest sha1(std::string_view data) {
    return directSha1(data.data(), data.size());
}

std::string hexLower(std::span<const std::uint8_t> data) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(data.size() * 2);
    for (std::uint8_t b : data) {
        out += kHex[b >> 4];
        out += kHex[b & 0x0F];
    }
    return out;
}

void fillRandom(std::span<std::uint8_t> out) {
    // RAND_bytes takes an int count, so a very large request is served in pieces.
    while (!out.empty()) {
        const std::size_t chunk = std::min<std::size_t>(out.size(), INT_MAX);
        if (RAND_bytes(out.data(), static_cast<int>(chunk)) != 1) {
            throw std::runtime_error("The system's random source failed");
        }
        out = out.subspan(chunk);
    }
}

std::vector<std::uint8_t> randomBytes(std::size_t count) {
    std::vector<std::uint8_t> out(count);
    fillRandom(out);
    return out;
}

}  // namespace quib

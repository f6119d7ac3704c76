/*
 * Checks the digest, base64, hex and random helpers, mostly against fixed expected texts. Digests
 * are compared in lower-case hex, so those checks lean on the hex helper, which has a test of its
 * own.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/Crypto.hpp"

namespace quib {
namespace {

// The span only borrows the text, so the text must outlive it.
std::span<const std::uint8_t> asBytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

struct DigestCase {
    std::string input;
    std::string sha256;
    std::string sha1;
};

TEST(Crypto, KnownDigests) {
    const std::vector<DigestCase> cases = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
         "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
         "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0",
         "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const auto& c : cases) {
        // The message gives the length because one input is a million characters long.
        EXPECT_EQ(hexLower(sha256(c.input)), c.sha256) << c.input.size();
        EXPECT_EQ(hexLower(sha1(c.input)), c.sha1) << c.input.size();
        EXPECT_EQ(sha256(asBytes(c.input)), sha256(c.input));
        EXPECT_EQ(sha1(asBytes(c.input)), sha1(c.input));
    }
}

TEST(Crypto, DigestsCoverEmbeddedZeroBytes) {
    // The explicit length keeps the zero byte and the b; a digest that stopped at the zero would
    // equal that of "a".
    const std::string withZero("a\0b", 3);
    EXPECT_NE(sha256(withZero), sha256(std::string_view("a")));
    EXPECT_NE(sha1(withZero), sha1(std::string_view("a")));
}

TEST(Crypto, Base64IsTheStandardAlphabetWithPaddingOnOneLine) {
    // The last row splits into the six-bit groups 62, 63, 62, 63 and so covers the two symbols in
    // which the URL-safe alphabet differs.
    const struct {
        std::string_view in;
        std::string_view out;
    } cases[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
        {"foo", "Zm9v"},  {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xFB\xFF\xBF", "+/+/"},
    };
    for (const auto& c : cases) EXPECT_EQ(base64(asBytes(c.in)), c.out) << c.in;
}

TEST(Crypto, Base64OfLongInputHasNoLineBreaksAndJoinsItsSlices) {
    // Longer than one slice of the encoder, and not a multiple of three.
    std::vector<std::uint8_t> data((std::size_t{3} << 20) + 5);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
    const std::string text = base64(data);
    // For 3145733 bytes this is 1048578 groups of three, the last one short, and so 4194312
    // characters.
    EXPECT_EQ(text.size(), (data.size() + 2) / 3 * 4);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(text.find('='), text.size() - 1);  // 5 leftover bytes: one "=" at the end
    // Six bytes are two whole groups, so their eight characters do not depend on what follows.
    EXPECT_EQ(text.substr(0, 8), base64(std::span(data).first(6)));
}

TEST(Crypto, HexLowerWritesTwoDigitsPerByte) {
    const std::vector<std::uint8_t> bytes = {0x00, 0x0f, 0xa0, 0xff, 0x5c};
    // The leading zeros of 00 and 0f must be kept.
    EXPECT_EQ(hexLower(bytes), "000fa0ff5c");
    EXPECT_EQ(hexLower({}), "");
}

TEST(Crypto, RandomBytes) {
    EXPECT_TRUE(randomBytes(0).empty());
    const auto a = randomBytes(32);
    const auto b = randomBytes(32);
    EXPECT_EQ(a.size(), 32u);
    // Two equal draws of 32 bytes have a chance of one in 2^256.
    EXPECT_NE(a, b);

    std::vector<std::uint8_t> buffer(16384, 0);
    fillRandom(buffer);
    // 16384 random bytes hold every byte value with overwhelming likelihood.
    std::vector<bool> seen(256, false);
    for (auto byte : buffer) {
        seen[byte] = true;
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 256);
}

}  // namespace
}  // namespace quib

#include "support/Uuid.hpp"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>

#include "support/Crypto.hpp"

namespace quib {
namespace {

// Name-based ids share this namespace on every machine; changing it changes every id.
constexpr std::string_view kDerivedNamespace{"quib-agent-time\0", 16};
constexpr char kWordSeparator = '\x1F';

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

bool isHyphenAt(std::size_t i) {
    return i == 8 || i == 13 || i == 18 || i == 23;
}

std::string format(const Uuid::Bytes& bytes, const char* digits) {
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            out += '-';
        }
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 0x0F];
    }
    return out;
}

template <typename Words>
Uuid derive(const Words& words) {
    std::string input(kDerivedNamespace);
    bool first = true;
    for (const auto& word : words) {
        if (!first) {
            input += kWordSeparator;
        }
        first = false;
        input += word;
    }
    const Sha1Digest digest = sha1(std::string_view(input));
    Uuid::Bytes bytes{};
    std::copy_n(digest.begin(), bytes.size(), bytes.begin());
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x50);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    return Uuid(bytes);
}

}  // namespace

Uuid Uuid::random() {
    Bytes bytes{};
    // Sixteen bytes straight from the kernel's generator, the one the library's own engine
    // seeds from: the first draw through that engine sets it up, some 8 M instructions that
    // every short command making an id would pay. Where the call is refused, the engine.
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got > 0) {
            filled += static_cast<std::size_t>(got);
        } else if (got < 0 && errno != EINTR) {
            fillRandom(bytes);
            break;
        }
    }
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    return Uuid(bytes);
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
    if (text.size() != 36) {
        return std::nullopt;
    }
    Bytes bytes{};
    std::size_t out = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (isHyphenAt(i)) {
            if (text[i] != '-') {
                return std::nullopt;
            }
            ++i;
            continue;
        }
        const int high = hexValue(text[i]);
        const int low = i + 1 < text.size() && !isHyphenAt(i + 1) ? hexValue(text[i + 1]) : -1;
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        bytes[out++] = static_cast<std::uint8_t>((high << 4) | low);
        i += 2;
    }
    return Uuid(bytes);
}

std::optional<Uuid> Uuid::fromBlob(std::span<const std::uint8_t> blob) {
    if (blob.size() != 16) {
        return std::nullopt;
    }
    Bytes bytes{};
    std::copy(blob.begin(), blob.end(), bytes.begin());
    return Uuid(bytes);
}

std::string Uuid::text() const {
    return format(bytes_, "0123456789ABCDEF");
}

std::string Uuid::lowerText() const {
    return format(bytes_, "0123456789abcdef");
}

bool Uuid::isNil() const {
    return std::all_of(bytes_.begin(), bytes_.end(), [](std::uint8_t b) { return b == 0; });
}

Uuid DerivedID::make(std::initializer_list<std::string_view> words) {
    return derive(words);
}

Uuid DerivedID::make(std::span<const std::string> words) {
    return derive(words);
}

}  // namespace quib


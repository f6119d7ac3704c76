#include "support/Uuid.hpp"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>

#include "support/Crypto.hpp"
#include "support/SplitMix.hpp"

namespace quib {
namespace {

// Name-based ids share this namespace on every machine; changing it changes every id.
constexpr std::string_view kDerivedNamespace{"quib-agent-time\0", 16};
constexpr char kWordSeparator = '\x1F';

// The value of each byte as a hex digit, -1 for any other byte: a table, since ids are
// parsed for every action read from another Mac.
constexpr std::array<std::int8_t, 256> kHexValues = [] {
    std::array<std::int8_t, 256> values{};
    values.fill(-1);
    for (int digit = 0; digit < 10; ++digit) {
        values[static_cast<std::size_t>('0' + digit)] = static_cast<std::int8_t>(digit);
    }
    for (int digit = 0; digit < 6; ++digit) {
        values[static_cast<std::size_t>('A' + digit)] = static_cast<std::int8_t>(10 + digit);
        values[static_cast<std::size_t>('a' + digit)] = static_cast<std::int8_t>(10 + digit);
    }
    return values;
}();

int hexValue(char c) {
    return kHexValues[static_cast<unsigned char>(c)];
}

std::string format(const Uuid::Bytes& bytes, const char* digits) {
    // Filled in place: lists write an id per row, and growing the text a character at a
    // time costs several times the digits.
    std::string out(36, '-');
    std::size_t at = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) ++at;
        out[at++] = digits[bytes[i] >> 4];
        out[at++] = digits[bytes[i] & 0x0F];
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

// A test's seeded generator: the state of a 64-bit split-mix sequence, which is small, has
// no bad seeds and gives the same bytes on every build. Checked without the lock first, so
// that production ids pay one relaxed load.
struct SeededState {
    std::mutex lock;
    std::atomic<bool> active{false};
    std::uint64_t state = 0;
};

SeededState& seededState() {
    static SeededState seeded;
    return seeded;
}

// Fills `bytes` from the seeded generator when a test set one.
bool fillSeeded(Uuid::Bytes& bytes) {
    SeededState& seeded = seededState();
    if (!seeded.active.load(std::memory_order_relaxed)) return false;
    std::lock_guard<std::mutex> held(seeded.lock);
    if (!seeded.active.load(std::memory_order_relaxed)) return false;
    for (std::size_t at = 0; at < bytes.size(); at += 8) {
        std::uint64_t word = nextSplitMix(seeded.state);
        for (std::size_t i = 0; i < 8; ++i) {
            bytes[at + i] = static_cast<std::uint8_t>(word >> (8 * i));
        }
    }
    return true;
}

}  // namespace

Uuid::SeededSource::SeededSource(std::uint64_t seed) {
    SeededState& seeded = seededState();
    std::lock_guard<std::mutex> held(seeded.lock);
    hadPrevious_ = seeded.active.load(std::memory_order_relaxed);
    previous_ = seeded.state;
    seeded.state = seed;
    seeded.active.store(true, std::memory_order_relaxed);
}

Uuid::SeededSource::~SeededSource() {
    SeededState& seeded = seededState();
    std::lock_guard<std::mutex> held(seeded.lock);
    seeded.state = previous_;
    seeded.active.store(hadPrevious_, std::memory_order_relaxed);
}

Uuid Uuid::random() {
    Bytes bytes{};
    if (fillSeeded(bytes)) {
        bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
        bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
        return Uuid(bytes);
    }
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
    // Where each byte's two digits start in the 8-4-4-4-12 form. Fixed offsets keep this
    // a straight loop: every action read from another Mac names its target this way.
    static constexpr std::array<std::uint8_t, 16> starts = {0,  2,  4,  6,  9,  11, 14, 16,
                                                            19, 21, 24, 26, 28, 30, 32, 34};
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' ||
        text[23] != '-') {
        return std::nullopt;
    }
    Bytes bytes{};
    for (std::size_t out = 0; out < starts.size(); ++out) {
        const int high = hexValue(text[starts[out]]);
        const int low = hexValue(text[starts[out] + 1u]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes[out] = static_cast<std::uint8_t>((high << 4) | low);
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

std::array<char, 36> Uuid::textChars() const {
    std::array<char, 36> out;
    writeText(out.data());
    return out;
}

void Uuid::writeText(char* out) const {
    // Two digits a byte from one table, the hyphens where the text has them.
    static constexpr auto pairs = [] {
        std::array<char, 512> table{};
        constexpr const char* digits = "0123456789ABCDEF";
        for (std::size_t b = 0; b < 256; ++b) {
            table[2 * b] = digits[b >> 4];
            table[2 * b + 1] = digits[b & 0x0F];
        }
        return table;
    }();
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) *out++ = '-';
        std::memcpy(out, &pairs[2 * std::size_t{bytes_[i]}], 2);
        out += 2;
    }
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

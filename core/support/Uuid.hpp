#pragma once
#include <array>
#include <bit>
#include <compare>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quib {

// A record id: 16 bytes, stored as a blob, shown as upper-case 8-4-4-4-12 text.
class Uuid {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    constexpr Uuid() = default;  // all zero
    constexpr explicit Uuid(const Bytes& bytes) : bytes_(bytes) {}

    static Uuid random();  // version 4

    // Tests only: while one lives, `random` draws from a generator seeded with `seed`
    // instead of the kernel's, process-wide, so that a simulated run makes the same ids
    // every time it replays. Sources nest; the previous one is back when this one ends.
    class SeededSource {
    public:
        explicit SeededSource(std::uint64_t seed);
        ~SeededSource();
        SeededSource(const SeededSource&) = delete;
        SeededSource& operator=(const SeededSource&) = delete;

    private:
        bool hadPrevious_ = false;
        std::uint64_t previous_ = 0;
    };
    // Exactly 36 characters, hyphens at 8, 13, 18, 23, hex digits of either case.
    static std::optional<Uuid> parse(std::string_view text);
    // Exactly 16 bytes.
    static std::optional<Uuid> fromBlob(std::span<const std::uint8_t> blob);

    const Bytes& bytes() const { return bytes_; }
    std::string text() const;  // upper case
    // The upper-case text in place, for writers of many ids that need no string of each.
    std::array<char, 36> textChars() const;
    // Writes the 36 bytes of the upper-case text at `out`.
    void writeText(char* out) const;
    std::string lowerText() const;  // lower case
    bool isNil() const;

    friend constexpr auto operator<=>(const Uuid&, const Uuid&) = default;
    // As two words: reports compare each of tens of thousands of entries' ids with the one
    // before, where comparing byte by byte costs more than the rest of the loop.
    friend constexpr bool operator==(const Uuid& a, const Uuid& b) {
        const auto x = std::bit_cast<std::array<std::uint64_t, 2>>(a.bytes_);
        const auto y = std::bit_cast<std::array<std::uint64_t, 2>>(b.bytes_);
        return ((x[0] ^ y[0]) | (x[1] ^ y[1])) == 0;
    }

private:
    Bytes bytes_{};
};

// Name-based ids that every machine derives alike: SHA-1 over the namespace
// "quib-agent-time\0" and the words joined by U+001F, as a version 5 UUID.
struct DerivedID {
    static Uuid make(std::initializer_list<std::string_view> words);
    static Uuid make(std::span<const std::string> words);
};

}  // namespace quib

// Ids are random or hashed bytes already: the two halves folded, the upper one mixed so that
// ids sharing a time-ordered head still spread, serve the hash tables without hashing them
// again. A table lookup of an id is on every row a snapshot groups.
template <>
struct std::hash<quib::Uuid> {
    std::size_t operator()(const quib::Uuid& id) const noexcept {
        std::uint64_t head = 0;
        std::uint64_t tail = 0;
        std::memcpy(&head, id.bytes().data(), sizeof head);
        std::memcpy(&tail, id.bytes().data() + sizeof head, sizeof tail);
        return static_cast<std::size_t>(tail ^ (head * 0x9E3779B97F4A7C15ull));
    }
};

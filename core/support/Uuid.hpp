#pragma once
#include <array>
#include <compare>
#include <cstdint>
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
    // Exactly 36 characters, hyphens at 8, 13, 18, 23, hex digits of either case.
    static std::optional<Uuid> parse(std::string_view text);
    // Exactly 16 bytes.
    static std::optional<Uuid> fromBlob(std::span<const std::uint8_t> blob);

    const Bytes& bytes() const { return bytes_; }
    std::string text() const;       // upper case
    std::string lowerText() const;  // lower case
    bool isNil() const;

    friend constexpr auto operator<=>(const Uuid&, const Uuid&) = default;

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

template <>
struct std::hash<quib::Uuid> {
    std::size_t operator()(const quib::Uuid& id) const noexcept;
};

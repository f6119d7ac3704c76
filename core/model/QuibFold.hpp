#pragma once
// The forms in which names and titles are compared: a folded text in which
// case, accents, width variants and surrounding white space no longer matter,
// its byte key, and the one-line form in which names are stored and shown.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quib {

// The UTF-8 bytes of a folded text; ordered byte by byte as unsigned numbers,
// a prefix first.
struct FoldKey {
    std::vector<std::uint8_t> bytes;

    FoldKey() = default;
    explicit FoldKey(std::string_view text) : bytes(text.begin(), text.end()) {}

    friend bool operator==(const FoldKey&, const FoldKey&) = default;
    friend std::strong_ordering operator<=>(const FoldKey& a, const FoldKey& b) {
        return a.bytes <=> b.bytes;
    }
};

class QuibFold {
public:
    // The text's Unicode scalars; an ill-formed UTF-8 sequence reads as U+FFFD.
    static std::vector<char32_t> scalars(std::string_view text);
    static std::vector<char32_t> foldScalars(std::vector<char32_t> scalars);
    // Values that are not Unicode scalars (surrogates, above U+10FFFF) are left out.
    static std::string string(const std::vector<char32_t>& scalars);

    static std::string fold(std::string_view text);
    static FoldKey key(std::string_view text);
    // Runs of spaces and line breakers become one space, the ends are trimmed
    // and the result is cut to 200 scalars. Not folded.
    static std::string line(std::string_view text);

    static constexpr std::size_t maxLineScalars = 200;
};

}  // namespace quib

template <>
struct std::hash<quib::FoldKey> {
    std::size_t operator()(const quib::FoldKey& key) const noexcept {
        std::size_t h = std::hash<std::size_t>{}(key.bytes.size());
        for (std::uint8_t b : key.bytes) h = h * 1099511628211ULL ^ b;
        return h;
    }
};

#pragma once
// Writing a JSON record's members straight into a stream's text, for the lists of many
// records whose every member the writer lays out itself.
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "model/DurationFormat.hpp"
#include "support/Json.hpp"
#include "support/NumberText.hpp"
#include "support/Uuid.hpp"

namespace quib::cli {

// Bytes a JSON string holds as they stand under any escapes: printable ASCII but the quote,
// the backslash and the four that slash or HTML-safe escaping may change.
inline constexpr std::array<bool, 256> kJsonPlainBytes = [] {
    std::array<bool, 256> plain{};
    for (int b = 0x20; b < 0x80; ++b) {
        plain[static_cast<std::size_t>(b)] =
            b != '"' && b != '\\' && b != '/' && b != '&' && b != '<' && b != '>';
    }
    return plain;
}();

// Bytes a JSON string holds as they stand under these escapes: the plain ones above, and "/"
// and "&<>" too when the stream leaves them as they are.
inline const std::array<bool, 256>& jsonPlainBytes(JsonStringEscapes escapes) {
    static constexpr auto make = [](bool slashes, bool htmlSafe) {
        std::array<bool, 256> plain = kJsonPlainBytes;
        if (!slashes) plain['/'] = true;
        if (!htmlSafe) plain['&'] = plain['<'] = plain['>'] = true;
        return plain;
    };
    static constexpr std::array<std::array<bool, 256>, 4> tables{
        make(false, false), make(false, true), make(true, false), make(true, true)};
    return tables[(escapes.slashes ? std::size_t{2} : 0) + (escapes.htmlSafe ? std::size_t{1} : 0)];
}

#define QUIB_JSON_CURSOR_INLINE __attribute__((always_inline)) inline

// Appends to a string that is kept longer than what is written, so each piece is a copy
// without a check of room of its own; done() cuts the string back to what was written.
// Every piece is written inline: a year of records calls these a few million times.
class JsonCursor {
public:
    JsonCursor(std::string& out, JsonStringEscapes escapes, std::size_t slack = 512)
        : out_(out),
          size_(out.size()),
          escapes_(escapes),
          plainBytes_(jsonPlainBytes(escapes)),
          slack_(slack) {}

    // Room for `count` more bytes.
    QUIB_JSON_CURSOR_INLINE char* room(std::size_t count) {
        if (size_ + count > out_.size()) [[unlikely]] {
            grow(count);
        }
        return out_.data() + size_;
    }
    QUIB_JSON_CURSOR_INLINE void put(std::string_view text) {
        char* at = room(text.size());
        std::memcpy(at, text.data(), text.size());
        size_ += text.size();
    }
    QUIB_JSON_CURSOR_INLINE void put(char c) {
        *room(1) = c;
        ++size_;
    }
    // A text known to need no escaping, quoted.
    QUIB_JSON_CURSOR_INLINE void plain(std::string_view text) {
        char* at = room(text.size() + 2);
        at[0] = '"';
        std::memcpy(at + 1, text.data(), text.size());
        at[text.size() + 1] = '"';
        size_ += text.size() + 2;
    }
    // Any text, quoted and escaped as the stream escapes it.
    QUIB_JSON_CURSOR_INLINE void string(std::string_view text) {
        if (isPlain(text)) [[likely]] {
            plain(text);
        } else {
            escaped(text);
        }
    }
    // The id's text, quoted, written in place.
    QUIB_JSON_CURSOR_INLINE void id(const Uuid& id) {
        char* at = room(38);
        at[0] = '"';
        id.writeText(at + 1);
        at[37] = '"';
        size_ += 38;
    }
    QUIB_JSON_CURSOR_INLINE void integer(std::int64_t value) {
        char* at = room(24);
        // Lengths in seconds and amounts of minor units are mostly of five digits or fewer.
        if (value >= 0 && value < 100'000) {
            small(at, static_cast<std::uint32_t>(value));
            return;
        }
        size_ = static_cast<std::size_t>(std::to_chars(at, at + 24, value).ptr - out_.data());
    }
    QUIB_JSON_CURSOR_INLINE void boolean(bool value) {
        if (value) {
            std::memcpy(room(5), "true", 4);
            size_ += 4;
        } else {
            std::memcpy(room(5), "false", 5);
            size_ += 5;
        }
    }
    // A length's clock text, quoted, as DurationFormat::clock writes whole seconds.
    QUIB_JSON_CURSOR_INLINE void clock(std::int64_t seconds) {
        if (seconds < 0 || seconds >= 100 * 3600) [[unlikely]] {
            plain(DurationFormat::clock(static_cast<double>(seconds)));
            return;
        }
        char* at = room(10);
        const auto two = [](char* to, std::int64_t value) {
            to[0] = static_cast<char>('0' + value / 10);
            to[1] = static_cast<char>('0' + value % 10);
        };
        at[0] = '"';
        two(at + 1, seconds / 3600);
        at[3] = ':';
        two(at + 4, seconds / 60 % 60);
        at[6] = ':';
        two(at + 7, seconds % 60);
        at[9] = '"';
        size_ += 10;
    }
    // A member's opening, laid out in a block of fixed size so that it copies without a call.
    QUIB_JSON_CURSOR_INLINE void opening(const std::array<char, 32>& text, std::size_t length) {
        std::memcpy(room(32), text.data(), 32);
        size_ += length;
    }
    void done() { out_.resize(size_); }

private:
    // Whether no byte of the text needs escaping. Without slash or HTML-safe escaping, eight
    // bytes are looked at at once: one with its high bit set, one below a space, a quote or a
    // backslash in the word each leave a high bit in its mask.
    QUIB_JSON_CURSOR_INLINE bool isPlain(std::string_view text) const {
        const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
        std::size_t i = 0;
        if (!escapes_.slashes && !escapes_.htmlSafe) {
            constexpr std::uint64_t ones = 0x0101010101010101ULL;
            constexpr std::uint64_t highs = 0x8080808080808080ULL;
            const auto hasZero = [](std::uint64_t word) { return (word - ones) & ~word & highs; };
            for (; i + 8 <= text.size(); i += 8) {
                std::uint64_t word = 0;
                std::memcpy(&word, bytes + i, 8);
                const std::uint64_t found =
                    (word & highs) | ((word - ones * 0x20) & ~word & highs) |
                    hasZero(word ^ (ones * '"')) | hasZero(word ^ (ones * '\\'));
                if (found != 0) return false;
            }
        }
        for (; i < text.size(); ++i) {
            if (!plainBytes_[bytes[i]]) return false;
        }
        return true;
    }
    // A number below 100000 from a table of two digits.
    QUIB_JSON_CURSOR_INLINE void small(char* at, std::uint32_t value) {
        const std::size_t length = value < 10       ? 1
                                   : value < 100    ? 2
                                   : value < 1000   ? 3
                                   : value < 10'000 ? 4
                                                    : 5;
        char* end = at + length;
        while (value >= 100) {
            end -= 2;
            std::memcpy(end, &digitPairs[2 * std::size_t{value % 100}], 2);
            value /= 100;
        }
        if (value >= 10) {
            std::memcpy(end - 2, &digitPairs[2 * std::size_t{value}], 2);
        } else {
            end[-1] = static_cast<char>('0' + value);
        }
        size_ += length;
    }
    // Out of line, so that the pieces above stay small enough to write inline.
    [[gnu::noinline]] void grow(std::size_t count) { out_.resize(size_ + count + slack_); }
    [[gnu::noinline]] void escaped(std::string_view text) {
        out_.resize(size_);
        appendJsonString(out_, text, escapes_);
        size_ = out_.size();
    }

    // Small: the string is cut back after each record, and growing it again writes the room.
    std::string& out_;
    std::size_t size_;
    JsonStringEscapes escapes_;
    const std::array<bool, 256>& plainBytes_;
    std::size_t slack_;
};

#undef QUIB_JSON_CURSOR_INLINE

// A member's line break and indent at depth, or nothing when compact.
inline std::string jsonIndent(std::size_t depth, bool pretty) {
    if (!pretty) return {};
    return "\n" + std::string(depth * 2, ' ');
}

// Each key's opening as a record's later member at depth: the comma, indent, key and colon.
template <std::size_t N>
std::vector<std::string> jsonOpenings(const std::array<std::string_view, N>& keys,
                                      std::size_t depth, bool pretty) {
    std::vector<std::string> openings;
    for (const std::string_view key : keys) {
        openings.push_back("," + jsonIndent(depth, pretty) + "\"" + std::string(key) +
                           (pretty ? "\": " : "\":"));
    }
    return openings;
}

}  // namespace quib::cli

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

// Appends to a string that is kept longer than what is written, so each piece is a copy
// without a check of room of its own; done() cuts the string back to what was written.
class JsonCursor {
public:
    JsonCursor(std::string& out, JsonStringEscapes escapes, std::size_t slack = 512)
        : out_(out), size_(out.size()), escapes_(escapes), slack_(slack) {}

    // Room for `count` more bytes.
    char* room(std::size_t count) {
        if (size_ + count > out_.size()) out_.resize(size_ + count + slack_);
        return out_.data() + size_;
    }
    void put(std::string_view text) {
        char* at = room(text.size());
        std::memcpy(at, text.data(), text.size());
        size_ += text.size();
    }
    void put(char c) {
        *room(1) = c;
        ++size_;
    }
    // A text known to need no escaping, quoted.
    void plain(std::string_view text) {
        char* at = room(text.size() + 2);
        at[0] = '"';
        std::memcpy(at + 1, text.data(), text.size());
        at[text.size() + 1] = '"';
        size_ += text.size() + 2;
    }
    // Any text, quoted and escaped as the stream escapes it.
    void string(std::string_view text) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
        bool plainText = true;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (!kJsonPlainBytes[bytes[i]]) {
                plainText = false;
                break;
            }
        }
        if (plainText) {
            plain(text);
            return;
        }
        out_.resize(size_);
        appendJsonString(out_, text, escapes_);
        size_ = out_.size();
    }
    void id(const Uuid& id) {
        const auto text = id.textChars();
        plain(std::string_view(text.data(), text.size()));
    }
    void integer(std::int64_t value) {
        char* at = room(24);
        size_ = static_cast<std::size_t>(std::to_chars(at, at + 24, value).ptr - out_.data());
    }
    void boolean(bool value) { put(value ? std::string_view("true") : std::string_view("false")); }
    // A length's clock text, quoted, as DurationFormat::clock writes whole seconds.
    void clock(std::int64_t seconds) {
        if (seconds < 0 || seconds >= 100 * 3600) {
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
    void opening(const std::array<char, 32>& text, std::size_t length) {
        std::memcpy(room(32), text.data(), 32);
        size_ += length;
    }
    void done() { out_.resize(size_); }

private:
    // Small: the string is cut back after each record, and growing it again writes the room.
    std::string& out_;
    std::size_t size_;
    JsonStringEscapes escapes_;
    std::size_t slack_;
};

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

#pragma once
// The one flat form of JSON object this system writes for every action (fields texts and seen
// maps): keys and string values of printable ASCII without escapes, integers of at most 18
// digits. Whole logs are read action by action, so this form is read by hand; a text outside
// it reads as none here and goes to the JSON library, so every text gets the library's answer.
#include <cstdint>
#include <optional>
#include <string_view>

namespace quib {

struct PlainJsonMember {
    std::string_view key;
    std::optional<std::string_view> text;  // a string value
    std::optional<std::int64_t> integer;   // an integer value
};

// Calls `member` with each member in order; false when the text is not one object of the
// plain form (members already passed may have been called).
template <class Member>
bool readPlainJsonObject(std::string_view text, Member&& member);

namespace plainjson {

inline bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

inline void skipSpace(std::string_view text, std::size_t& at) {
    while (at < text.size() && isSpace(text[at])) ++at;
}

// A string of printable ASCII without escapes, read in place.
inline bool string(std::string_view text, std::size_t& at, std::string_view& out) {
    if (at >= text.size() || text[at] != '"') return false;
    const std::size_t start = ++at;
    for (; at < text.size(); ++at) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (c == '"') {
            out = text.substr(start, at - start);
            ++at;
            return true;
        }
        if (c == '\\' || c < 0x20 || c >= 0x7f) return false;
    }
    return false;
}

// JSON has no leading zeros; 18 digits stay below 2^63, so the sum never overflows.
inline bool integer(std::string_view text, std::size_t& at, std::int64_t& out) {
    auto isDigit = [&](std::size_t k) {
        return k < text.size() && text[k] >= '0' && text[k] <= '9';
    };
    const bool negative = at < text.size() && text[at] == '-';
    if (negative) ++at;
    if (!isDigit(at)) return false;
    const std::size_t digits = at;
    while (isDigit(at)) ++at;
    const std::size_t count = at - digits;
    if (count > 18 || (count > 1 && text[digits] == '0')) return false;
    if (at < text.size() && (text[at] == '.' || text[at] == 'e' || text[at] == 'E')) return false;
    std::int64_t value = 0;
    for (std::size_t k = digits; k < at; ++k) value = value * 10 + (text[k] - '0');
    out = negative ? -value : value;
    return true;
}

}  // namespace plainjson

template <class Member>
bool readPlainJsonObject(std::string_view text, Member&& member) {
    std::size_t at = 0;
    plainjson::skipSpace(text, at);
    if (at >= text.size() || text[at] != '{') return false;
    ++at;
    plainjson::skipSpace(text, at);
    if (at < text.size() && text[at] == '}') {
        ++at;
    } else {
        for (;;) {
            PlainJsonMember read;
            if (!plainjson::string(text, at, read.key)) return false;
            plainjson::skipSpace(text, at);
            if (at >= text.size() || text[at] != ':') return false;
            ++at;
            plainjson::skipSpace(text, at);
            if (at < text.size() && text[at] == '"') {
                std::string_view value;
                if (!plainjson::string(text, at, value)) return false;
                read.text = value;
            } else {
                std::int64_t value = 0;
                if (!plainjson::integer(text, at, value)) return false;
                read.integer = value;
            }
            member(read);
            plainjson::skipSpace(text, at);
            if (at >= text.size()) return false;
            if (text[at] == '}') {
                ++at;
                break;
            }
            if (text[at] != ',') return false;
            ++at;
            plainjson::skipSpace(text, at);
        }
    }
    plainjson::skipSpace(text, at);
    return at == text.size();
}

}  // namespace quib

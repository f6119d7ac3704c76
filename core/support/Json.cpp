#include "support/Json.hpp"

#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <system_error>

namespace quib {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Writes one ASCII byte that needs escaping.
void appendEscape(std::string& out, std::uint8_t b) {
    switch (b) {
        case '"':
            out += "\\\"";
            return;
        case '\\':
            out += "\\\\";
            return;
        case '/':
            out += "\\/";
            return;
        case '\b':
            out += "\\b";
            return;
        case '\f':
            out += "\\f";
            return;
        case '\n':
            out += "\\n";
            return;
        case '\r':
            out += "\\r";
            return;
        case '\t':
            out += "\\t";
            return;
        default:
            break;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\u00";
    out += kHex[b >> 4];
    out += kHex[b & 0x0F];
}

bool needsEscape(std::uint8_t b, JsonStringEscapes escapes) {
    if (b < 0x20 || b == '"' || b == '\\') return true;
    if (b == '/') return escapes.slashes;
    if (escapes.htmlSafe) return b == '&' || b == '<' || b == '>';
    return false;
}

class Writer {
public:
    Writer(std::string& out, JsonWriteOptions options) : out_(out), options_(options) {}

    void value(const Json& v, int level) {
        switch (v.type()) {
            case Json::value_t::null:
                out_ += "null";
                return;
            case Json::value_t::boolean:
                out_ += v.get<bool>() ? "true" : "false";
                return;
            case Json::value_t::number_integer:
                integer(v.get<std::int64_t>());
                return;
            case Json::value_t::number_unsigned:
                integer(v.get<std::uint64_t>());
                return;
            case Json::value_t::number_float:
                real(v.get<double>());
                return;
            case Json::value_t::string:
                string(v.get_ref<const std::string&>());
                return;
            case Json::value_t::array:
                array(v, level);
                return;
            case Json::value_t::object:
                object(v, level);
                return;
            case Json::value_t::binary:
                throw std::invalid_argument("JSON cannot hold binary data");
            case Json::value_t::discarded:
                break;
        }
        throw std::invalid_argument("JSON value is not set");
    }

private:
    template <typename Int>
    void integer(Int n) {
        std::array<char, 24> buffer{};
        auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), n);
        out_.append(buffer.data(), result.ptr);
    }

    void real(double d) { appendJsonReal(out_, d); }

    void string(const std::string& s) {
        appendJsonString(out_, s, {.slashes = options_.escapeSlashes, .htmlSafe = false});
    }

    void array(const Json& v, int level) {
        if (v.empty()) {
            out_ += "[]";
            return;
        }
        out_ += '[';
        bool first = true;
        for (const auto& element : v) {
            if (!first) {
                out_ += ',';
            }
            first = false;
            newline(level + 1);
            value(element, level + 1);
        }
        newline(level);
        out_ += ']';
    }

    void object(const Json& v, int level) {
        if (v.empty()) {
            out_ += "{}";
            return;
        }
        out_ += '{';
        bool first = true;
        // nlohmann::json keeps members in a std::map, so they come sorted by their bytes.
        for (const auto& [key, member] : v.items()) {
            if (!first) {
                out_ += ',';
            }
            first = false;
            newline(level + 1);
            string(key);
            out_ += options_.pretty ? ": " : ":";
            value(member, level + 1);
        }
        newline(level);
        out_ += '}';
    }

    void newline(int level) {
        if (options_.pretty) {
            out_ += '\n';
            out_.append(static_cast<std::size_t>(level) * 2, ' ');
        }
    }

    std::string& out_;
    JsonWriteOptions options_;
};

}  // namespace

// Bytes that stand for themselves whatever the escapes: printable ASCII but the quote, the
// backslash and the four that slash or HTML-safe escaping may change.
constexpr std::array<bool, 256> kJsonPlainBytes = [] {
    std::array<bool, 256> plain{};
    for (int b = 0x20; b < 0x80; ++b) {
        plain[static_cast<std::size_t>(b)] =
            b != '"' && b != '\\' && b != '/' && b != '&' && b != '<' && b != '>';
    }
    return plain;
}();

void appendJsonString(std::string& out, std::string_view s, JsonStringEscapes escapes) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data());
    const std::size_t size = s.size();
    std::size_t i = 0;
    while (i < size && kJsonPlainBytes[bytes[i]]) ++i;
    if (i == size) {
        // Most texts (names, ids, dates) need no escape at all: one append with the quotes.
        const std::size_t at = out.size();
        out.resize(at + size + 2);
        char* to = out.data() + at;
        to[0] = '"';
        if (size > 0) std::memcpy(to + 1, s.data(), size);
        to[size + 1] = '"';
        return;
    }
    out += '"';
    // Text that needs no escaping is copied in runs rather than byte by byte.
    std::size_t run = 0;
    while (i < size) {
        const std::uint8_t b = bytes[i];
        if (kJsonPlainBytes[b]) {
            ++i;
            continue;
        }
        if (b < 0x80) {
            if (needsEscape(b, escapes)) {
                out.append(s, run, i - run);
                appendEscape(out, b);
                run = ++i;
            } else {
                ++i;
            }
            continue;
        }
        // A sequence is at most four bytes; looking at a short window keeps the
        // decoder's 32-bit indexes safe on any length of text.
        const std::size_t windowSize = std::min<std::size_t>(4, size - i);
        const std::uint8_t* window = bytes + i;
        std::int32_t at = 0;
        UChar32 c = 0;
        U8_NEXT(window, at, static_cast<std::int32_t>(windowSize), c);
        if (c < 0) {
            out.append(s, run, i - run);
            out += kReplacement;
            i += static_cast<std::size_t>(at);
            run = i;
        } else if (escapes.htmlSafe && (c == 0x2028 || c == 0x2029)) {
            out.append(s, run, i - run);
            out += c == 0x2028 ? "\\u2028" : "\\u2029";
            i += static_cast<std::size_t>(at);
            run = i;
        } else {
            i += static_cast<std::size_t>(at);
        }
    }
    out.append(s, run, size - run);
    out += '"';
}

void appendJsonReal(std::string& out, double d) {
    if (!std::isfinite(d)) {
        throw std::invalid_argument("JSON cannot hold a number that is not finite");
    }
    // "-0" would read back as the integer 0: a negative zero keeps its sign and stays a real.
    if (d == 0.0 && std::signbit(d)) {
        out += "-0.0";
        return;
    }
    std::array<char, 64> buffer{};
    char* first = buffer.data();
    char* last = buffer.data() + buffer.size();
    std::to_chars_result result{};
    // Whole numbers read as integers where a reader would expect one ("1", not "1e+00"),
    // up to where fixed notation stops being the natural way to write them.
    if (std::trunc(d) == d && std::fabs(d) < 1e16) {
        result = std::to_chars(first, last, d, std::chars_format::fixed);
    } else {
        result = std::to_chars(first, last, d);
    }
    if (result.ec != std::errc{}) {
        throw std::invalid_argument("JSON number could not be written");
    }
    out.append(first, result.ptr);
}

namespace {

// nlohmann's messages begin with an internal tag ("[json.exception.parse_error.101] ").
// Builds the value as the plain parser does and refuses nesting while reading, before a deep
// value is built. The parser's own callback form could refuse it too, but it looks over every
// member of an object each time one of them closes: an object of n objects took n² steps.
class DepthLimitedBuilder {
public:
    DepthLimitedBuilder(Json& result, int maxDepth) : dom_(result, true), maxDepth_(maxDepth) {}

    bool null() { return dom_.null(); }
    bool boolean(bool value) { return dom_.boolean(value); }
    bool number_integer(Json::number_integer_t value) { return dom_.number_integer(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return dom_.number_unsigned(value); }
    bool number_float(Json::number_float_t value, const Json::string_t& text) {
        return dom_.number_float(value, text);
    }
    bool string(Json::string_t& value) { return dom_.string(value); }
    bool binary(Json::binary_t& value) { return dom_.binary(value); }
    bool start_object(std::size_t size) {
        enter();
        return dom_.start_object(size);
    }
    bool key(Json::string_t& value) { return dom_.key(value); }
    bool end_object() {
        --open_;
        return dom_.end_object();
    }
    bool start_array(std::size_t size) {
        enter();
        return dom_.start_array(size);
    }
    bool end_array() {
        --open_;
        return dom_.end_array();
    }
    template <class Exception>
    bool parse_error(std::size_t position, const std::string& token, const Exception& error) {
        return dom_.parse_error(position, token, error);
    }

private:
    // `open_` counts the containers around the one opening.
    void enter() {
        if (open_ >= maxDepth_) {
            throw JsonParseError("Invalid JSON: nested deeper than " + std::to_string(maxDepth_) +
                                 " levels");
        }
        ++open_;
    }

    nlohmann::detail::json_sax_dom_parser<Json> dom_;
    int maxDepth_;
    int open_ = 0;
};

std::string withoutTag(const char* what) {
    std::string_view text(what);
    if (!text.empty() && text.front() == '[') {
        if (auto end = text.find("] "); end != std::string_view::npos) {
            text.remove_prefix(end + 2);
        }
    }
    return std::string(text);
}

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The code unit of the \uXXXX escape at `at`, or none where there is no such escape.
std::optional<char16_t> escapedUnit(std::string_view text, std::size_t at) {
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
    char16_t unit = 0;
    for (std::size_t k = at + 2; k < at + 6; ++k) {
        const char c = text[k];
        if (!isHexDigit(c)) return std::nullopt;
        const int digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        unit = static_cast<char16_t>((unit << 4) | digit);
    }
    return unit;
}

// Backslashes and bytes past ASCII are rare: the text is copied only where one is mended.
// Outside strings neither may stand in JSON, so the pass need not know where strings are.
std::string mendedText(std::string_view text) {
    std::string out;
    std::size_t run = 0;
    std::size_t i = 0;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto mend = [&](std::size_t length, std::string_view replacement) {
        out.append(text, run, i - run);
        out += replacement;
        i += length;
        run = i;
    };
    while (i < text.size()) {
        const std::uint8_t b = bytes[i];
        if (b == '\\') {
            const auto unit = escapedUnit(text, i);
            if (!unit) {
                i += std::min<std::size_t>(2, text.size() - i);  // the escape's own letter
                continue;
            }
            const bool high = *unit >= 0xD800 && *unit <= 0xDBFF;
            const bool low = *unit >= 0xDC00 && *unit <= 0xDFFF;
            if (high) {
                const auto next = escapedUnit(text, i + 6);
                if (next && *next >= 0xDC00 && *next <= 0xDFFF) {
                    i += 12;
                    continue;
                }
            }
            if (high || low) {
                mend(6, "\\ufffd");
            } else {
                i += 6;
            }
            continue;
        }
        if (b < 0x80) {
            ++i;
            continue;
        }
        const std::size_t windowSize = std::min<std::size_t>(4, text.size() - i);
        std::int32_t at = 0;
        UChar32 c = 0;
        U8_NEXT(bytes + i, at, static_cast<std::int32_t>(windowSize), c);
        if (c < 0) {
            mend(static_cast<std::size_t>(at), kReplacement);
        } else {
            i += static_cast<std::size_t>(at);
        }
    }
    if (run == 0) return std::string(text);
    out.append(text, run, text.size() - run);
    return out;
}

}  // namespace

std::string writeJson(const Json& value, JsonWriteOptions options) {
    std::string out;
    Writer(out, options).value(value, 0);
    return out;
}

Json parseJson(std::string_view text, int maxDepth) {
    // The parser takes a NUL byte for the end of the text and would accept whatever
    // follows it; JSON never holds a raw NUL, so such text is refused outright.
    if (auto nul = text.find('\0'); nul != std::string_view::npos) {
        throw JsonParseError("Invalid JSON: a NUL byte at offset " + std::to_string(nul));
    }
    try {
        Json result;
        DepthLimitedBuilder builder(result, maxDepth);
        Json::sax_parse(text.begin(), text.end(), &builder, Json::input_format_t::json, true,
                        false);
        return result;
    } catch (const JsonParseError&) {
        throw;
    } catch (const Json::exception& e) {
        throw JsonParseError("Invalid JSON: " + withoutTag(e.what()));
    } catch (const std::exception& e) {
        throw JsonParseError(std::string("Invalid JSON: ") + e.what());
    }
}

Json parseJsonMendingText(std::string_view text, int maxDepth) {
    return parseJson(mendedText(text), maxDepth);
}

}  // namespace quib

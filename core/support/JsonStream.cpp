/*
 * Appends one JSON document to a string the caller owns, and checks the order of calls as it goes.
 * A stack of open containers holds the state: each value passes through beforeValue, which
 * separates array elements or uses up the key a member wrote, and the closing calls pop the stack.
 * Separators between members come from the key functions instead. JsonKeys keeps ready-made member
 * openings for records of one shape. A call out of order throws std::logic_error.
 */
#include "support/JsonStream.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <stdexcept>

namespace quib {
namespace {

// A key that appendJsonString would copy as it stands: printable ASCII that no escape applies
// to. Keys are short names, so this is the path nearly every member takes.
bool isPlainKey(std::string_view name, JsonStringEscapes escapes) {
    // One byte that fails sends the whole key to appendJsonString. U+2028 and U+2029 need no test
    // under htmlSafe, since their UTF-8 bytes are all 0x80 or above.
    for (const char c : name) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b >= 0x80 || b == '"' || b == '\\') return false;
        if (b == '/' && escapes.slashes) return false;
        if (escapes.htmlSafe && (b == '&' || b == '<' || b == '>')) return false;
    }
    return true;
}

}  // namespace

JsonStream::JsonStream(std::string& out, JsonStringEscapes escapes)
    : out_(out), escapes_(escapes) {}

JsonStream::JsonStream(std::string& out, JsonStringEscapes escapes, bool pretty)
    : out_(out), escapes_(escapes), pretty_(pretty) {}

void JsonStream::newline() {
    if (!pretty_) return;
    out_ += '\n';
    out_.append(levels_.size() * 2, ' ');
}

void JsonStream::beforeValue() {
    if (levels_.empty()) {
        if (wroteValue_) throw std::logic_error("JSON stream: a second top-level value");
        wroteValue_ = true;
        return;
    }
    Level& level = levels_.back();
    // In an object the key has already written the comma and line break, so the value only clears
    // expectsValue; in an array they are written here.
    if (level.isObject) {
        if (!level.expectsValue) throw std::logic_error("JSON stream: a member without a key");
        level.expectsValue = false;
        return;
    }
    if (!level.empty) out_ += ',';
    level.empty = false;
    newline();
}

void JsonStream::beginObject() {
    // Runs before the push, so the new object counts as a value of its parent, not of itself.
    beforeValue();
    out_ += '{';
    levels_.push_back(Level{.isObject = true});
}

void JsonStream::endObject() {
    if (levels_.empty() || !levels_.back().isObject || levels_.back().expectsValue) {
        throw std::logic_error("JSON stream: no object to close");
    }
    const bool empty = levels_.back().empty;
    // Popped before the line break, so the brace lines up with the parent: members two spaces deep
    // close at column zero. An empty object skips the break and stays {}.
    levels_.pop_back();
    if (!empty) newline();
    out_ += '}';
}

void JsonStream::beginArray() {
    beforeValue();
    out_ += '[';
    levels_.push_back(Level{.isObject = false});
}

void JsonStream::endArray() {
    if (levels_.empty() || levels_.back().isObject) {
        throw std::logic_error("JSON stream: no array to close");
    }
    const bool empty = levels_.back().empty;
    levels_.pop_back();
    if (!empty) newline();
    out_ += ']';
}

JsonKeys::JsonKeys(std::initializer_list<std::string_view> names) {
    names_.reserve(names.size());
    for (const std::string_view name : names) {
        const bool plain = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                   c == '_';
        });
        if (!plain) throw std::logic_error("JSON keys: \"" + std::string(name) + "\" is not plain");
        // A repeat compares as 0 and is refused as well. JsonStream::key relies on this strict
        // order when it compares indexes in place of names.
        if (!names_.empty() && std::string_view(names_.back()).compare(name) >= 0) {
            throw std::logic_error("JSON keys: \"" + std::string(name) + "\" out of order");
        }
        names_.emplace_back(name);
    }
}

std::string_view JsonKeys::opening(std::size_t index, std::size_t depth, bool pretty) {
    // One layout is held at a time. A set used at alternating depths is rebuilt at each change,
    // and a rebuild ends the life of views returned earlier.
    if (openings_.empty() || depth != depth_ || pretty != pretty_) {
        openings_.clear();
        for (const std::string& name : names_) {
            std::string text = ",";
            if (pretty) {
                text += '\n';
                text.append(depth * 2, ' ');
            }
            text += '"';
            text += name;
            text += pretty ? "\": " : "\":";
            openings_.push_back(std::move(text));
        }
        depth_ = depth;
        pretty_ = pretty;
    }
    return openings_[index];
}

JsonStream::Level& JsonStream::keyedLevel() {
    if (levels_.empty() || !levels_.back().isObject || levels_.back().expectsValue) {
        throw std::logic_error("JSON stream: a key outside an object");
    }
    return levels_.back();
}

void JsonStream::key(std::string_view name) {
    Level& level = keyedLevel();
    // std::string compares as unsigned bytes through char_traits, the order writeJson keeps.
    if (level.hasKey && level.last().compare(name) >= 0) {
        throw std::logic_error("JSON stream: key \"" + std::string(name) + "\" out of order");
    }
    // With lastKeys null, last() reads the copy in lastKey, which does not depend on the caller's
    // name staying alive.
    level.lastKeys = nullptr;
    level.lastKey.assign(name);
    level.hasKey = true;
    const bool first = level.empty;
    level.empty = false;
    level.expectsValue = true;
    // The comma, the line break and indent, the quoted key and its colon in one append: a
    // year of records writes millions of keys.
    constexpr std::size_t shortKey = 96;
    const std::size_t indent = pretty_ ? levels_.size() * 2 : 0;
    if (name.size() <= shortKey && indent <= shortKey && isPlainKey(name, escapes_)) {
        // Room for the largest case: 96 of indent, 96 of name, and six more for comma, line break,
        // two quotes, colon and space make 198 of 200.
        std::array<char, 2 * shortKey + 8> text;
        std::size_t size = 0;
        if (!first) text[size++] = ',';
        if (pretty_) {
            text[size++] = '\n';
            for (std::size_t i = 0; i < indent; ++i) text[size++] = ' ';
        }
        text[size++] = '"';
        for (const char c : name) text[size++] = c;
        text[size++] = '"';
        text[size++] = ':';
        if (pretty_) text[size++] = ' ';
        out_.append(text.data(), size);
        return;
    }
    if (!first) out_ += ',';
    newline();
    appendJsonString(out_, name, escapes_);
    out_ += pretty_ ? ": " : ":";
}

void JsonStream::key(JsonKeys& keys, std::size_t index) {
    Level& level = keyedLevel();
    if (index >= keys.size()) throw std::logic_error("JSON stream: no such prepared key");
    if (level.hasKey) {
        // Within one set the index order is the byte order, so index 3 after 1 passes without
        // touching the text. After a key from elsewhere the names themselves are compared.
        const bool inOrder = level.lastKeys == &keys ? level.lastIndex < index
                                                     : level.last().compare(keys.name(index)) < 0;
        if (!inOrder) {
            throw std::logic_error("JSON stream: key \"" + std::string(keys.name(index)) +
                                   "\" out of order");
        }
    }
    level.lastKeys = &keys;
    level.lastIndex = index;
    level.hasKey = true;
    const bool first = level.empty;
    level.empty = false;
    level.expectsValue = true;
    std::string_view opening = keys.opening(index, levels_.size(), pretty_);
    // At depth 1, pretty, a key "id" opens as comma, line break, two spaces, quoted id, colon,
    // space; the first member loses just the comma.
    if (first) opening.remove_prefix(1);
    out_.append(opening);
}

void JsonStream::string(std::string_view text) {
    beforeValue();
    appendJsonString(out_, text, escapes_);
}

void JsonStream::plainString(std::string_view text) {
    beforeValue();
    const std::size_t at = out_.size();
    out_.resize(at + text.size() + 2);
    char* to = out_.data() + at;
    to[0] = '"';
    // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!text.empty()) std::memcpy(to + 1, text.data(), text.size());
    to[text.size() + 1] = '"';
}

void JsonStream::integer(std::int64_t value) {
    beforeValue();
    std::array<char, 24> buffer{};
    auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    out_.append(buffer.data(), result.ptr);
}

void JsonStream::boolean(bool value) {
    beforeValue();
    out_ += value ? "true" : "false";
}

void JsonStream::real(double value) {
    beforeValue();
    appendJsonReal(out_, value);
}

bool JsonStream::isPlainNumber(std::string_view text) {
    std::size_t i = 0;
    if (i < text.size() && text[i] == '-') ++i;
    if (i >= text.size()) return false;
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    if (text[i] == '0') {
        // After a leading zero only a point or the end may follow, so 0.5 passes and 05 does not.
        ++i;
    } else if (isDigit(text[i])) {
        while (i < text.size() && isDigit(text[i])) ++i;
    } else {
        return false;
    }
    if (i == text.size()) return true;
    if (text[i] != '.') return false;
    ++i;
    const std::size_t fraction = i;
    while (i < text.size() && isDigit(text[i])) ++i;
    return i > fraction && i == text.size();
}

void JsonStream::number(std::string_view text) {
    // Checked before beforeValue, so refused text leaves both the output and the stream's state
    // untouched.
    if (!isPlainNumber(text)) {
        throw std::invalid_argument("JSON stream: \"" + std::string(text) + "\" is not a number");
    }
    beforeValue();
    out_ += text;
}

}  // namespace quib

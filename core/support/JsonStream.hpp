#pragma once
// Writes JSON straight into a string, member by member, by the same string and
// number rules as writeJson, compact or laid out as writeJsonPretty. Large documents (a year of
// report entries) are written this way because building a Json tree first costs several times the
// writing.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "support/Json.hpp"

namespace quib {

// The keys of one shape of object, in ascending byte order, each member's opening text (its
// comma, line break and indent, the quoted key and its colon) laid out once for the depth its
// objects are written at: a record written many times (a year of entries) pays one append per
// member instead of checking and quoting every key again.
class JsonKeys {
public:
    // Names of ASCII letters, digits and "_" only, in strictly ascending byte order; throws
    // std::logic_error otherwise.
    JsonKeys(std::initializer_list<std::string_view> names);

    std::size_t size() const { return names_.size(); }
    std::string_view name(std::size_t index) const { return names_[index]; }

private:
    friend class JsonStream;
    // Member `index`'s opening after another member, for an object whose members sit at
    // `depth`; the first member of an object drops its leading comma.
    std::string_view opening(std::size_t index, std::size_t depth, bool pretty);

    std::vector<std::string> names_;
    std::vector<std::string> openings_;
    std::size_t depth_ = 0;
    bool pretty_ = false;
};

class JsonStream {
public:
    explicit JsonStream(std::string& out, JsonStringEscapes escapes = {});
    // `pretty`: laid out as writeJsonPretty lays out the same document.
    JsonStream(std::string& out, JsonStringEscapes escapes, bool pretty);

    // Whether `number` takes the text as it stands: -?(0|[1-9][0-9]*)(\.[0-9]+)?
    static bool isPlainNumber(std::string_view text);

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();

    // Members must come in ascending byte order of their keys, as writeJson sorts them;
    // a key out of order or repeated throws std::logic_error.
    void key(std::string_view name);
    // The key `index` of a prepared set, by the same order rule. The set must outlive the
    // object it writes to.
    void key(JsonKeys& keys, std::size_t index);

    void string(std::string_view text);
    // A string the caller made of characters that no escape changes and that need no
    // checking: ASCII letters, digits, " ", "-", ":", "+" and "." (ids, dates, clock texts,
    // amounts, names of kinds). Copied as it stands between its quotes.
    void plainString(std::string_view text);
    void integer(std::int64_t value);
    void boolean(bool value);
    void real(double value);
    // A number given as its text (an exact decimal such as "12.5" or "-1836"), so no amount
    // passes through a double. Throws std::invalid_argument for text that is not a plain
    // JSON number without exponent.
    void number(std::string_view text);

    // Shorthands for a key and its value.
    void member(std::string_view name, std::string_view text) { key(name), string(text); }
    void member(std::string_view name, const char* text) { key(name), string(text); }
    void member(std::string_view name, const std::string& text) { key(name), string(text); }
    void member(std::string_view name, std::int64_t value) { key(name), integer(value); }
    void member(std::string_view name, int value) { key(name), integer(value); }
    void member(std::string_view name, bool value) { key(name), boolean(value); }
    void member(JsonKeys& keys, std::size_t index, std::string_view text) {
        key(keys, index), string(text);
    }
    void member(JsonKeys& keys, std::size_t index, const char* text) {
        key(keys, index), string(text);
    }
    void plainMember(JsonKeys& keys, std::size_t index, std::string_view text) {
        key(keys, index), plainString(text);
    }
    void member(JsonKeys& keys, std::size_t index, std::int64_t value) {
        key(keys, index), integer(value);
    }
    void member(JsonKeys& keys, std::size_t index, bool value) { key(keys, index), boolean(value); }

    // For a writer that lays out many records of one shape itself (a year of entries): puts
    // what comes before a value here (a comma, a line break and indent) and hands over the
    // text, to which exactly one whole JSON value, laid out for depth(), must be appended
    // before the stream is used again.
    std::string& rawValue() {
        beforeValue();
        return out_;
    }
    // How many containers are open around the next value.
    std::size_t depth() const { return levels_.size(); }
    bool isPretty() const { return pretty_; }
    JsonStringEscapes escapes() const { return escapes_; }

    // True once every container opened has been closed.
    bool isComplete() const { return levels_.empty() && wroteValue_; }

private:
    struct Level {
        bool isObject = false;
        bool empty = true;
        bool hasKey = false;
        bool expectsValue = false;
        // The last key: the prepared set's name when it came from one, else this copy.
        const JsonKeys* lastKeys = nullptr;
        std::size_t lastIndex = 0;
        std::string lastKey{};
        std::string_view last() const {
            return lastKeys ? lastKeys->name(lastIndex) : std::string_view(lastKey);
        }
    };

    // The checks every key passes; returns the object's level.
    Level& keyedLevel();

    void beforeValue();
    // A line break and the indent of the current depth, when pretty.
    void newline();

    std::string& out_;
    JsonStringEscapes escapes_;
    bool pretty_ = false;
    std::vector<Level> levels_;
    bool wroteValue_ = false;
};

}  // namespace quib

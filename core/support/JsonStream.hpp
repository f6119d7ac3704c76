#pragma once
// Writes JSON straight into a string, member by member, by the same string and
// number rules as writeJson, compact or laid out as writeJsonPretty. Large documents (a year of
// report entries) are written this way because building a Json tree first costs several times the
// writing.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/Json.hpp"

namespace quib {

class JsonStream {
public:
    explicit JsonStream(std::string& out, JsonStringEscapes escapes = {});
    // `pretty`: laid out as writeJsonPretty lays out the same document.
    JsonStream(std::string& out, JsonStringEscapes escapes, bool pretty);

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();

    // Members must come in ascending byte order of their keys, as writeJson sorts them;
    // a key out of order or repeated throws std::logic_error.
    void key(std::string_view name);

    void string(std::string_view text);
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

    // True once every container opened has been closed.
    bool isComplete() const { return levels_.empty() && wroteValue_; }

private:
    struct Level {
        bool isObject = false;
        bool empty = true;
        bool hasKey = false;
        bool expectsValue = false;
        std::string lastKey{};
    };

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

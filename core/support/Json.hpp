#pragma once
// JSON values are nlohmann::json (object keys kept sorted). Text is written only
// through writeJson, because stored, synced and printed formats are exact.
#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>
#include <string_view>

namespace quib {

using Json = nlohmann::json;

struct JsonWriteOptions {
    // Two-space indents, one member per line, "key": value, [] and {} for empties.
    bool pretty = false;
    // Write "/" as "\/" (the stored and synced formats do; command output does not).
    bool escapeSlashes = false;
};

// Keys sorted by their UTF-8 bytes; integers as integers; a real as the shortest
// text that reads back to the same double ("1" for 1.0, "0.1", "1e+20");
// invalid UTF-8 in strings replaced by U+FFFD; no trailing line break.
// Whole reals below 1e16 in magnitude are written without a fraction or exponent.
// Throws std::invalid_argument for a NaN, an infinity or binary data, which JSON cannot hold.
std::string writeJson(const Json& value, JsonWriteOptions options = {});

// The pieces writeJson is made of, for writers that stream a document instead of
// building a tree first (see JsonStream): one string rule and one number rule.
struct JsonStringEscapes {
    bool slashes = false;
    // "&", "<", ">", U+2028 and U+2029 as \u escapes, so the text can sit inside an
    // HTML script element (and be read as script) without ending it or breaking a line.
    bool htmlSafe = false;
};
// Appends the quoted string; invalid UTF-8 becomes U+FFFD.
void appendJsonString(std::string& out, std::string_view text, JsonStringEscapes escapes = {});
// Appends a real as writeJson writes it; throws std::invalid_argument when not finite.
void appendJsonReal(std::string& out, double value);

// Command output: pretty, slashes plain.
inline std::string writeJsonPretty(const Json& value) {
    return writeJson(value, {.pretty = true, .escapeSlashes = false});
}

class JsonParseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Parses text from outside; throws JsonParseError on bad text, on nesting deeper
// than maxDepth, or on trailing garbage.
Json parseJson(std::string_view text, int maxDepth = 64);

// The same, for text whose writers are known to send strings the parser refuses: each
// invalid UTF-8 sequence and each \u escape of a lone surrogate is read as U+FFFD (JSON's
// grammar allows the escape, and some encoders cut a pair in half), so the rest of the value
// is read as it was sent. Text that is not JSON still throws.
Json parseJsonMendingText(std::string_view text, int maxDepth = 64);

}  // namespace quib

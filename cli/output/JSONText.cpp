/*
 * Encodes JSON values as text and dates as internet date-times. A record is first built for its
 * zone, then printed by the pretty writer, and tidy evens out the layout in one pass.
 */
#include "cli/output/JSONText.hpp"

namespace quib::cli {

namespace {

// Whatever the writer's layout, an empty container is printed closed up and a
// member's colon follows its key directly; text inside strings is never touched.
std::string tidy(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    bool inString = false;
    bool escaped = false;
    for (char c : text) {
        if (inString) {
            out += c;
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        if (c == '"') {
            inString = true;
            out += c;
        } else if (c == ':') {
            if (!out.empty() && out.back() == ' ') out.pop_back();
            out += c;
        } else if (c == ']' || c == '}') {
            // Looks back past spaces and line breaks, and cuts them just when the matching opener
            // lies there: "[\n\n  ]" becomes "[]", while a filled list keeps its layout.
            std::size_t end = out.size();
            while (end > 0 && (out[end - 1] == ' ' || out[end - 1] == '\n')) --end;
            const char open = c == ']' ? '[' : '{';
            if (end > 0 && out[end - 1] == open) out.resize(end);
            out += c;
        } else {
            out += c;
        }
    }
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

}  // namespace

std::string encodeJSON(const Json& value) {
    return tidy(writeJsonPretty(value));
}

std::string encodeJSON(const JSONOutput& value, std::string_view zoneId) {
    return encodeJSON(value(zoneId));
}

std::string jsonDate(Instant instant, std::string_view zoneId) {
    return internetDateTime(instant, zoneId);
}

}  // namespace quib::cli

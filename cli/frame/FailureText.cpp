/*
 * Turns failures into text for stderr, as plain lines or one JSON object. renderCLIError passes
 * all but unknown words straight to renderFailure; an unknown word gets its own layout, with
 * suggestions when there are some. If JSON encoding throws, the bare message is used, so the
 * failure is still reported.
 */
#include "cli/frame/FailureText.hpp"

#include "cli/output/JSONText.hpp"
#include "cli/output/OneLineText.hpp"

namespace quib::cli {

namespace {

std::string failureJoined(const std::vector<std::string>& items, const std::string& separator) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += separator;
        out += items[i];
    }
    return out;
}

bool endsWithColon(const std::string& text) {
    return !text.empty() && text.back() == ':';
}

// A message ending in a colon introduces a list that text mode prints below it. JSON has no such
// lines, so "one of:" with candidates a and b becomes "one of: a, b."
std::string jsonMessage(const std::string& message, const std::vector<std::string>& candidates) {
    if (endsWithColon(message) && !candidates.empty()) {
        return message + " " + failureJoined(candidates, ", ") + ".";
    }
    return message;
}

std::string jsonFailure(const std::string& message, std::int32_t code,
                        const std::vector<std::string>& candidates) {
    const std::string text = jsonMessage(message, candidates);
    try {
        Json failure = Json::object();
        failure["error"] = text;
        failure["code"] = code;
        if (!candidates.empty()) failure["candidates"] = candidates;
        return encodeJSON(failure) + "\n";
    } catch (const std::exception&) {
        return text + "\n";
    }
}

}  // namespace

std::string renderFailure(const std::string& message, std::int32_t code,
                          const std::vector<std::string>& candidates, bool json,
                          std::size_t unlisted) {
    if (json) return jsonFailure(message, code, candidates);
    std::string out = "error: " + message + "\n";
    std::size_t shown = candidates.size();
    // Only not-found failures are cut short. With 12 candidates and 3 unlisted, 8 are shown and
    // the last line counts 15 - 8 = 7 more.
    if (code == ExitStatus::notFound && shown > notFoundListLimit) shown = notFoundListLimit;
    for (std::size_t i = 0; i < shown; ++i) out += "  " + oneLineText(candidates[i]) + "\n";
    const std::size_t total = candidates.size() + unlisted;
    if (shown < total) out += "  \u2026 and " + std::to_string(total - shown) + " more\n";
    return out;
}

std::string renderCLIError(const CLIError& error, bool json) {
    if (error.kind() != CLIError::Case::unknownWord) {
        return renderFailure(error.messageWithHint(), error.exitCode(), error.candidates(), json,
                             error.unlisted());
    }
    // An unknown word has the fixed code 1, here and in the colon case below.
    if (json) return jsonFailure(error.messageWithHint(), 1, error.candidates());
    if (!error.suggestions().empty()) {
        return "error: " + error.message() + " " + suggestionSentence(error.suggestions()) + "\n" +
               error.listing() + "\n";
    }
    // After a colon the candidates go one per line; any other message takes the listing on its own
    // line's end.
    if (endsWithColon(error.message())) {
        return renderFailure(error.message(), 1, error.candidates(), false);
    }
    return "error: " + error.message() + " " + error.listing() + "\n";
}

std::string failureJSONLine(const std::string& message, const std::vector<ElsewhereRun>& runs,
                            std::string_view zoneId) {
    try {
        Json failure = Json::object();
        failure["error"] = message;
        failure["code"] = 1;
        Json list = Json::array();
        for (const auto& run : runs) list.push_back(run.toJson(zoneId));
        failure["runningElsewhere"] = list;
        return encodeJSON(failure) + "\n";
    } catch (const std::exception&) {
        // The runs are dropped here and only the message remains.
        return message + "\n";
    }
}

}  // namespace quib::cli

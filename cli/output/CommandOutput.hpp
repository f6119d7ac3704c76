#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "cli/output/TextPieces.hpp"
#include "settings/AppRequest.hpp"
#include "support/Json.hpp"

namespace quib::cli {

// A JSON value whose dates are written only when it is encoded, in the zone of the
// command's calendar; the function gets that zone's id.
using JSONOutput = std::function<Json(std::string_view zoneId)>;

// A JSON value without dates.
inline JSONOutput jsonOutput(Json value) {
    return [value = std::move(value)](std::string_view) { return value; };
}

// JSON already written as text, laid out as a tree of it would be: for long lists, written
// record by record instead of built as a tree first. The function gets the zone's id.
using JSONTextOutput = std::function<std::string(std::string_view zoneId)>;

// JSON text as JSONTextOutput writes it, handing its text on in pieces as it goes (offer);
// returns the rest.
using JSONPiecesOutput =
    std::function<std::string(std::string_view zoneId, const TextPieces& pieces)>;

// What every command body returns.
struct CommandOutput {
    std::string text;
    std::optional<JSONOutput> json;
    std::optional<JSONTextOutput> jsonText;      // written instead of json when set
    std::optional<JSONPiecesOutput> jsonPieces;  // written instead of both when set
    bool didWrite = false;
    bool didChangeSettings = false;
    // A request for the running app, forwarded by the database runner.
    std::optional<AppRequest> appRequest;
    bool verbatim = false;
    std::string note;
    bool noteUnderJSON = false;
};

// What one run produces: the process writes stdout, then stderr, and exits with the code.
struct CLIResult {
    std::int32_t exitCode = 0;
    std::string standardOutput;
    std::string standardError;

    friend bool operator==(const CLIResult&, const CLIResult&) = default;
};

}  // namespace quib::cli

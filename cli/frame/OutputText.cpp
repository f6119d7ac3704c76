/*
 * Turns a successful command's output into the text for stdout and the note for stderr. JSON that
 * is handed on in pieces is watched as it passes, because the closing line break depends on the
 * last character written, which may no longer be in the returned text.
 */
#include "cli/frame/OutputText.hpp"

#include <optional>
#include <string>

#include "cli/frame/CLIError.hpp"
#include "cli/output/JSONText.hpp"

namespace quib::cli {

CLIResult renderCommandOutput(const CommandOutput& output, bool json, std::string_view zoneId,
                              OutputRules rules, const TextPieces& pieces) {
    // The last character handed on, for the line break the whole text would end with.
    std::optional<char> lastHandedOn;
    TextPieces tracked;
    if (pieces) {
        tracked.size = pieces.size;
        tracked.handOn = [&](std::string_view piece) {
            if (!piece.empty()) lastHandedOn = piece.back();
            pieces.handOn(piece);
        };
    }
    // Under --json the first form present wins: pieces, then ready text, then a value to encode. A
    // command with none of them prints its plain text.
    std::string text = !json               ? output.text
                       : output.jsonPieces ? (*output.jsonPieces)(zoneId, tracked)
                       : output.jsonText   ? (*output.jsonText)(zoneId)
                       : output.json       ? encodeJSON(*output.json, zoneId)
                                           : output.text;
    const bool verbatim = rules == OutputRules::database && output.verbatim;
    const std::optional<char> last = !text.empty() ? text.back() : lastHandedOn;
    // Output with no character at all gets no line break and stays empty.
    if (last && *last != '\n' && !verbatim) text += "\n";
    std::string note;
    const bool noteShown = !json || (rules == OutputRules::database && output.noteUnderJSON);
    if (!output.note.empty() && noteShown) note = output.note + "\n";
    return {ExitStatus::ok, std::move(text), std::move(note)};
}

}  // namespace quib::cli

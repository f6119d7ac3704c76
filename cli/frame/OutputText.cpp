#include "cli/frame/OutputText.hpp"

#include "cli/frame/CLIError.hpp"
#include "cli/output/JSONText.hpp"

namespace quib::cli {

CLIResult renderCommandOutput(const CommandOutput& output, bool json, std::string_view zoneId,
                              OutputRules rules) {
    std::string text = !json             ? output.text
                       : output.jsonText ? (*output.jsonText)(zoneId)
                       : output.json     ? encodeJSON(*output.json, zoneId)
                                         : output.text;
    const bool verbatim = rules == OutputRules::database && output.verbatim;
    if (!text.empty() && text.back() != '\n' && !verbatim) text += "\n";
    std::string note;
    const bool noteShown = !json || (rules == OutputRules::database && output.noteUnderJSON);
    if (!output.note.empty() && noteShown) note = output.note + "\n";
    return {ExitStatus::ok, std::move(text), std::move(note)};
}

}  // namespace quib::cli

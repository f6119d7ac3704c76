/*
 * Holds refusals that several commands share, each worded as a usage error. The name check trims
 * the text, finds its first control character and has a helper word it; the billing check reads
 * one flag from the context. The last function only builds its error and leaves the throw to the
 * caller.
 */
#include "cli/input/NameChecks.hpp"

#include <fmt/format.h>

#include "cli/frame/CLIContext.hpp"
#include "cli/frame/ToolName.hpp"
#include "model/CaseMapping.hpp"
#include "model/OneLineText.hpp"

namespace quib::cli {

namespace {

// The code is padded to at least four hex digits, so a tab reads U+0009. Unicode's line and
// paragraph separators count as line breaks too.
std::string describe(char32_t scalar) {
    const std::string code = fmt::format("U+{:04X}", static_cast<std::uint32_t>(scalar));
    switch (scalar) {
        case U'\t':
            return "a tab (" + code + ")";
        case U'\n':
        case U'\r':
        case U'\u0085':
        case U'\u2028':
        case U'\u2029':
            return "a line break (" + code + ")";
        default:
            return "the control character " + code;
    }
}

}  // namespace

void checkName(std::string_view text, std::string_view what) {
    // A line break at either end is trimmed away when the name is stored, so only inner
    // ones are refused.
    const std::string trimmed = casemapping::trimWhitespaceAndNewlines(text);
    const std::optional<char32_t> found = OneLineText::firstControlCharacter(trimmed);
    if (!found) return;
    throw CLIError::usage(std::string(what) + " can't contain " + describe(*found) + ".");
}

void requireBilling(const CLIContext& context, std::string_view thing) {
    if (context.billingEnabled) return;
    throw CLIError::usage("Billing is off, so " + std::string(thing) + " can't be set; `" +
                          std::string(toolName) + " config set billing.enabled on` turns it on.");
}

CLIError giveAtLeastOne(const std::vector<std::string>& optionNames) {
    std::string listed;
    // Stops before the last name, which is joined with "or" below. Adding to i, not subtracting
    // from size(), keeps an empty list from wrapping around.
    for (std::size_t i = 0; i + 1 < optionNames.size(); ++i) {
        if (i > 0) listed += ", ";
        listed += optionNames[i];
    }
    if (optionNames.size() >= 2) {
        listed += " or " + optionNames.back();
    } else if (!optionNames.empty()) {
        listed = optionNames.back();
    }
    return CLIError::usage("Give at least one of " + listed + ".");
}

}  // namespace quib::cli

/*
 * Finds the links to take away, then previews, refuses or removes them. `uninstallBody` asks the
 * link service for one `Removal` and uses that same value for the JSON, the text, the `sudo` line
 * and the deletion, so report and action come from a single search. The branches go in order:
 * nothing found, dry run, administrator needed, and last the deletion itself.
 */
#include "cli/commands/install/UninstallCommand.hpp"

#include <string>
#include <vector>

#include "cli/commands/install/LinkScene.hpp"
#include "cli/frame/CLIError.hpp"
#include "cli/frame/CommandBuilders.hpp"
#include "cli/frame/OptionGroups.hpp"
#include "cli/frame/ToolName.hpp"
#include "cli/output/OneLineText.hpp"
#include "support/Json.hpp"

namespace quib::cli {

namespace {

// `removed` is there even when empty; the two flags are written when true and otherwise left out.
// A dry run over one link that needs no password gives
// {"removed":["/usr/local/bin/x"],"dryRun":true}.
Json removalJSON(const CLILinkService::Removal& removal, bool dryRun) {
    Json removed = Json::array();
    for (const auto& link : removal.links) removed.push_back(link.string());
    Json out = Json::object();
    out["removed"] = std::move(removed);
    if (removal.needsPassword && !removal.links.empty()) out["needsPassword"] = true;
    if (dryRun) out["dryRun"] = true;
    return out;
}

std::string removalLines(const LinkScene& links, const CLILinkService::Removal& removal,
                         std::string_view verb) {
    std::string out;
    for (std::size_t i = 0; i < removal.links.size(); ++i) {
        // The break goes before each line but the first, so the text has no trailing newline and
        // the caller can append its own.
        out += (i ? "\n" : "") + std::string(verb) + links.shown(removal.links[i]) + ".";
    }
    return out;
}

}  // namespace

CommandSpec uninstallCommand() {
    auto spec = command(
        "uninstall", CommandSpec::Kind::standalone,
        "Take " + tool + " and its manual page off your PATH.",
        {flag("dryRun", {"dry-run"}, {}, "Say what would be removed, and change nothing.")});
    spec.discussion =
        "Removes every link of Quib's named " + tool +
        " in the folders on your PATH and in ~/.local/bin, ~/bin, /opt/homebrew/bin and "
        "/usr/local/bin, and the manual page's link beside each: links to any copy of Quib, a "
        "build folder's included, and links to a Quib that is gone. A file that is not such a "
        "link is left alone. Quib.app itself, your data and your settings are not touched. A "
        "folder that needs an administrator is changed by nothing: the command says the `sudo` "
        "line to run.\n\n--dry-run says what would be removed. Needs no database.\n\n" +
        examples({" uninstall --dry-run", " uninstall --dry-run -j     # \"removed\", \"dryRun\""});
    return spec;
}

CommandOutput uninstallBody(StandaloneScene& scene, const ParsedCommand& command) {
    const LinkScene links = LinkScene::of(scene, command.flag("json"));
    const bool dryRun = command.flag("dryRun");
    const CLILinkService::Removal removal = links.service.removal();
    CommandOutput output;
    // Made before the branches, so each return below carries it. A real run that needs a password
    // throws instead, so `needsPassword` reaches the JSON in dry runs.
    output.json = jsonOutput(removalJSON(removal, dryRun));
    if (removal.links.empty()) {
        output.text = "No link of Quib's named " + tool + " was found. Nothing to remove.";
        return output;
    }
    const std::string sudo =
        links.json ? links.service.sudoLine(removal) : oneLineText(links.service.sudoLine(removal));
    if (dryRun) {
        output.text = removalLines(links, removal, "Would remove ");
        if (removal.needsPassword) {
            output.text += "\nThat needs an administrator. The line to run: " + sudo;
        }
        return output;
    }
    // This throws before `uninstall` is called, so a removal that needs a password is refused as a
    // whole rather than carried out in part.
    if (removal.needsPassword) {
        std::string paths;
        for (std::size_t i = 0; i < removal.links.size(); ++i) {
            paths += (i ? ", " : "") + (links.json ? homeRelative(removal.links[i], links.home)
                                                   : links.shown(removal.links[i]));
        }
        throw CLIError::unavailable(
            paths + ": removing needs an administrator, so nothing was removed. Run:\n  " + sudo);
    }
    try {
        links.service.uninstall(removal);
    } catch (const CLILinkService::LinkError& error) {
        // The success text is set after this, so a failed removal can't reply with "Removed".
        throw links.failure(error);
    }
    output.text = removalLines(links, removal, "Removed ");
    return output;
}

}  // namespace quib::cli

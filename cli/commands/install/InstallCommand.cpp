/*
 * Implements the install command, which links the tool and its manual page into a folder.
 * installBody checks the options and takes one of two paths: showOutput reports the link that
 * exists, and linkOutput asks CLILinkService for a plan and carries it out. The plan is made once
 * and feeds the text, the JSON and the install call alike. A dry run, a link already in place and
 * a folder that needs an administrator all leave linkOutput before install is called.
 */
#include "cli/commands/install/InstallCommand.hpp"

#include <optional>
#include <string>
#include <utility>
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

namespace fs = std::filesystem;
using LinkError = CLILinkService::LinkError;

constexpr std::string_view linkArrow = " \u2192 ";

// The newline goes between lines only, so there is none at the end, and an empty list gives an
// empty string.
std::string lineBroken(const std::vector<std::string>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
    return out;
}

// The JSON of --show: the status as the service found it, absent fields left out.
Json shownJSON(const CLILinkService::Status& status) {
    Json out = Json::object();
    out["linked"] = status.linked;
    if (status.path) out["path"] = *status.path;
    if (status.target) out["target"] = *status.target;
    out["onPath"] = status.onPath;
    out["pointsHere"] = status.pointsHere;
    return out;
}

// The entry is the tool's own file, not a link on the way to it.
bool isThisFile(const std::string& path) {
    std::error_code ec;
    // symlink_status looks at the entry itself, where status would follow a link to its target.
    // The call on the left fills ec, so the !ec test has to stay on the right; a failed look
    // answers false.
    return !fs::is_symlink(fs::symlink_status(path, ec)) && !ec;
}

CommandOutput showOutput(const LinkScene& links) {
    const CLILinkService::Status status = links.service.status();
    CommandOutput output;
    output.json = jsonOutput(shownJSON(status));
    // No path means no entry was found, so the folder remark at the end is not reached.
    if (!status.path) {
        output.text = tool + " is not linked on your PATH. " + tool + " install links it.";
        return output;
    }
    const std::string shown = links.shown(*status.path);
    std::vector<std::string> lines;
    // The order of the cases matters. The second is reached only for a link without a target,
    // meaning the Quib it names is gone, and the third only when the entry is not a link of Quib's
    // but still leads to this tool. Anything else falls to the last case.
    if (status.linked && status.target) {
        lines.push_back(shown + std::string(linkArrow) + LinkScene::full(*status.target));
        if (!status.pointsHere) {
            lines.push_back("That is another copy of Quib, not this one. " + tool +
                            " install links this one.");
        }
    } else if (status.linked) {
        lines.push_back(shown + " names a Quib that is no longer there. " + tool +
                        " install links it again.");
    } else if (status.pointsHere && isThisFile(*status.path)) {
        // An install under a prefix puts the tool itself on PATH, with its page beside it.
        const std::optional<fs::path> page = links.service.manualPage();
        lines.push_back(shown + " is this " + tool + " itself" +
                        (page ? ", with its manual page at " + links.shown(*page) + "."
                              : ", not a link to it."));
    } else {
        lines.push_back(shown + " is not a link of Quib's.");
    }
    // Added to whichever line was chosen above, since an entry can be right and still not be found
    // by the shell.
    if (!status.onPath) lines.push_back("Its folder is not on your PATH.");
    output.text = lineBroken(lines);
    return output;
}

Json installJSON(const CLILinkService::Plan& plan, bool linked, bool dryRun) {
    Json out = Json::object();
    out["linked"] = linked;
    out["path"] = plan.command().at.string();
    out["target"] = plan.command().to.string();
    out["onPath"] = plan.onPath;
    // Optional facts are left out rather than written as null or false, so a reader tests for the
    // key.
    if (const auto page = plan.manualPage()) out["manPage"] = page->at.string();
    if (!plan.replaces.empty()) out["replaced"] = plan.replaces;
    // A link already in place needs nobody's password. A real run that needs one throws in
    // linkOutput before any JSON is made, so this key appears only in a dry run.
    if (plan.needsPassword && !plan.alreadyDone) out["needsPassword"] = true;
    if (dryRun) out["dryRun"] = true;
    return out;
}

// Either note, both or neither can apply; with neither the result is empty. A missing manual page
// is a note and not an error, so the command itself is still linked.
std::string installNotes(const LinkScene& links, const CLILinkService::Plan& plan) {
    std::vector<std::string> notes;
    if (!plan.onPath) {
        const std::string folder = links.shown(plan.folder);
        notes.push_back(folder +
                        " is not on your PATH. Add it in your shell's settings (for zsh, "
                        "~/.zshrc): export PATH=\"" +
                        folder + ":$PATH\"");
    }
    if (!plan.manualPage()) {
        notes.push_back("This " + tool +
                        " has no manual page beside it (it is not inside Quib.app), so none was "
                        "linked.");
    }
    return lineBroken(notes);
}

std::string linkLine(const LinkScene& links, std::string_view verb,
                     const CLILinkService::Link& link) {
    return std::string(verb) + links.shown(link.at) + std::string(linkArrow) +
           LinkScene::full(link.to) + ".";
}

// In text the line to run is shown on one line like every path in it; JSON keeps it whole.
std::string sudoText(const LinkScene& links, const CLILinkService::Plan& plan) {
    const std::string line = links.service.sudoLine(plan);
    return links.json ? line : oneLineText(line);
}

CommandOutput linkOutput(const LinkScene& links, const std::optional<fs::path>& folder,
                         bool dryRun) {
    CLILinkService::Plan plan;
    try {
        // A LinkError from the service is turned into the command's own error by links.failure,
        // here and at the install call below.
        plan = links.service.plan(folder);
    } catch (const LinkError& error) {
        throw links.failure(error);
    }
    // The sentences name the folder home-relative in JSON too; only text keeps it on one line.
    const std::string shownFolder =
        links.json ? homeRelative(plan.folder, links.home) : links.shown(plan.folder);
    CommandOutput output;
    // Set before the branches, so a dry run and an already linked tool carry the notes too.
    output.note = installNotes(links, plan);
    // Left without its full stop because the two uses end it differently: the dry run adds that
    // nothing would change.
    const std::string already = "Already linked: " + links.shown(plan.command().at) +
                                std::string(linkArrow) + LinkScene::full(plan.command().to);
    std::vector<std::string> lines;
    // Handled before the password check, because a dry run shows the administrator's line as part
    // of a normal reply, where a real run fails with it.
    if (dryRun) {
        if (plan.alreadyDone) {
            lines.push_back(already + ". Nothing would change.");
        } else {
            for (const auto& link : plan.links)
                lines.push_back(linkLine(links, "Would link ", link));
            if (plan.needsPassword) {
                lines.push_back(shownFolder + " needs an administrator. The line to run: " +
                                sudoText(links, plan));
            }
        }
        output.text = lineBroken(lines);
        output.json = jsonOutput(installJSON(plan, false, true));
        return output;
    }
    // Must come before the password check: a link that is already right in a folder such as
    // /usr/local/bin would otherwise fail for want of an administrator although nothing is left to
    // do.
    if (plan.alreadyDone) {
        output.text = already + ".";
        output.json = jsonOutput(installJSON(plan, true, false));
        return output;
    }
    // Stops before install is called, so the message can say that nothing was linked, and gives
    // the line to run instead.
    if (plan.needsPassword) {
        throw CLIError::unavailable(shownFolder +
                                    " needs an administrator, so nothing was linked. Run:\n  " +
                                    sudoText(links, plan));
    }
    try {
        links.service.install(plan);
    } catch (const LinkError& error) {
        throw links.failure(error);
    }
    // Written only after install has returned, so a failure prints no "Linked" line. The replaced
    // link is known from the plan, which was made while the old link was still there.
    for (const auto& link : plan.links) lines.push_back(linkLine(links, "Linked ", link));
    if (!plan.replaces.empty()) lines.push_back("Replaced a link to another copy of Quib.");
    output.text = lineBroken(lines);
    output.json = jsonOutput(installJSON(plan, true, false));
    return output;
}

}  // namespace

CommandSpec installCommand() {
    auto dir = option("dir", {"dir"}, {}, "The folder to link into.");
    dir.valueName = "folder";
    // Standalone: the body gets a StandaloneScene and not the CLIContext that carries the
    // database.
    auto spec = command(
        "install", CommandSpec::Kind::standalone,
        "Put " + tool + " on your PATH, with its manual page.",
        {std::move(dir),
         flag("dryRun", {"dry-run"}, {}, "Say what would be linked, and change nothing."),
         flag("show", {"show"}, {}, "Say where " + tool + " is linked, and change nothing.")});
    // The manual page's place follows from the chosen folder: linking into ~/.local/bin puts the
    // page in ~/.local/share/man/man1.
    spec.discussion =
        "Links " + tool +
        " into a folder on your PATH, naming the command inside Quib.app, and links its manual "
        "page into ../share/man/man1 beside that folder, so `man " +
        tool +
        "` finds it. Because the link names the app, an update of Quib reaches the command with "
        "nothing to do.\n\n"
        "Without --dir the folder is the first of ~/.local/bin, ~/bin, /opt/homebrew/bin and "
        "/usr/local/bin that is on your PATH and yours to write; with none of them, "
        "/usr/local/bin, which needs an administrator: the command then says the `sudo` line to "
        "run, and changes nothing. A link of Quib's already there, to this copy or another, is "
        "replaced; anything else in the way is left alone and is an error. Run it from the copy "
        "in Applications, by its full path the first time: /Applications/Quib.app/Contents/MacOS/" +
        tool + " install.\n\n--show says where " + tool +
        " is linked and changes nothing; --dry-run says what install would do. Needs no "
        "database.\n\n" +
        examples({" install --show", " install --dry-run", " install --dry-run --dir ~/bin",
                  " install --show -j      # \"linked\", \"path\", \"target\", \"onPath\", "
                  "\"pointsHere\""});
    return spec;
}

CommandOutput installBody(StandaloneScene& scene, const ParsedCommand& command) {
    const LinkScene links = LinkScene::of(scene, command.flag("json"));
    const std::optional<std::string> dir = command.value("dir");
    const bool dryRun = command.flag("dryRun");
    if (command.flag("show")) {
        // Options that would have no effect are refused rather than ignored. This comes before the
        // test for an empty --dir, so --show with an empty --dir gets this message.
        if (dir || dryRun) {
            throw CLIError::usage(
                "--show changes nothing, so it takes neither --dir nor --dry-run.");
        }
        return showOutput(links);
    }
    // An empty value is most often a variable that was not set: it names no folder, and the
    // folder the tool started in would be a surprise.
    if (dir && dir->empty()) throw CLIError::usage("--dir needs a folder.");
    // Without --dir the service receives nullopt and picks the folder itself; a given value is
    // first turned into a path by links.folder.
    return linkOutput(links, dir ? std::optional<fs::path>(links.folder(*dir)) : std::nullopt,
                      dryRun);
}

}  // namespace quib::cli

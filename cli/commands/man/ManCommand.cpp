/*
 * Declares the `man` command and prints the page that ManualPage builds from the command tree.
 */
#include "cli/commands/man/ManCommand.hpp"

#include <string>

#include "cli/commands/man/ManualPage.hpp"
#include "cli/frame/CommandBuilders.hpp"
#include "cli/frame/QuibCommand.hpp"
#include "cli/frame/ToolName.hpp"
#include "settings/CLILinkService.hpp"
#include "support/Json.hpp"

namespace quib::cli {

// Being hidden also keeps the command out of the page it prints, since the page skips hidden
// commands and all beneath them.
CommandSpec manCommand() {
    auto spec = command("man", CommandSpec::Kind::standalone,
                        "Print the manual page, " + tool + "(1), in roff.");
    spec.discussion =
        "The page holds the help of every command. `man " + tool +
        "` shows it once it is installed where man looks. The page is dated today, or the day "
        "$SOURCE_DATE_EPOCH names (whole seconds since 1970, in UTC) when a build sets it, so "
        "the same source gives the same page.\n\n" +
        examples({std::string(" man > ~/.local/share/man/man1/") + CLICommand::manualPage,
                  " man | mandoc -a                     # read it without installing"});
    spec.hidden = true;
    return spec;
}

// Works from the scene's environment, clock and zone, with no database. The tree is built afresh
// by quibCommand(), and the same text serves as plain output and as "page" in the JSON.
CommandOutput manBody(StandaloneScene& scene, const ParsedCommand&) {
    const std::string date = ManualPage::date(scene.environment, scene.now, scene.calendarZone);
    CommandOutput output;
    output.text = ManualPage::text(quibCommand(), date);
    Json page = Json::object();
    page["page"] = output.text;
    output.json = jsonOutput(std::move(page));
    return output;
}

}  // namespace quib::cli

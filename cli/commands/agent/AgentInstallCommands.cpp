/*
 * Puts an agent's hooks into a settings file or takes them out, and starts or ends the recording
 * that goes with them. Both runs resolve the agent, the installer and the recording in the same
 * way, collect their result in an Output and build the text and the JSON from it. Installer
 * failures pass through one wrapper that turns them into CLI errors. The removal ends sessions
 * only after it has checked whether the usual settings file still holds hooks.
 */
#include "cli/commands/agent/AgentInstallCommands.hpp"

#include <utility>
#include <vector>

#include "agents/AgentRecording.hpp"
#include "agents/ClaudeInstaller.hpp"
#include "cli/frame/CLIError.hpp"
#include "cli/frame/CommandBuilders.hpp"
#include "cli/frame/OptionGroups.hpp"
#include "cli/frame/ToolName.hpp"
#include "cli/lookup/AgentCommand.hpp"

namespace quib::cli {

namespace {

// The installer's failure, worded as it words it, for the user.
template <typename Step>
auto installerStep(Step&& step) -> decltype(step()) {
    // Only an InstallError is translated. Any other exception leaves as it was thrown, and a
    // successful step's result is handed back with the step's own return type.
    try {
        return step();
    } catch (const ClaudeCode::InstallError& error) {
        throw CLIError::unavailable(error.errorDescription());
    }
}

// Both specs share these arguments and differ only in the help for the settings option. The agent
// is required, while the settings file may be left out.
std::vector<ArgumentSpec> arguments(std::string settingsHelp) {
    auto settings = option("settings", {"settings"}, {}, std::move(settingsHelp));
    return {positional("agent", "The agent: claude.", true), std::move(settings)};
}

}  // namespace

Json AgentInstall::Output::toJson() const {
    Json json = {{"agent", agent},
                 {"installed", installed},
                 {"settings", settings},
                 {"company", company},
                 {"companyId", companyId.text()}};
    // The key is absent when the company is not archived, so a reader of the JSON must take a
    // missing key as false.
    if (archived) json["archived"] = true;
    return json;
}

Json AgentRemove::Output::toJson() const {
    return {{"agent", agent},
            {"installed", installed},
            {"removed", removed},
            {"settings", settings},
            {"ended", ended}};
}

CommandOutput AgentInstall::run(CLIContext& context, const std::string& named,
                                const std::optional<std::string>& settings) {
    const Agent agent = AgentCommand::agent(named);
    const ClaudeCode::Installer installer = AgentCommand::installer(context, settings);
    const AgentRecording recording = AgentCommand::recording(context);
    // Starting the recording is given the installer and returns the agent's company, so one
    // wrapped call covers the whole change. When it throws, no output is built and neither change
    // flag is set.
    const Company company =
        installerStep([&] { return recording.startRecording(agent, installer, context.now); });

    Output made;
    // The JSON carries the agent's id, while the sentences for the user carry its name.
    made.agent = agent.id;
    made.settings = installer.settingsURL.string();
    made.company = company.name;
    made.companyId = company.id;
    made.archived = company.isArchived;

    CommandOutput output;
    output.text = agent.name + " now reports to Quib. Its time lands under " + company.name +
                  ", apart from yours.\nHooks added to " + made.settings + ".";
    // An archived company does not stop the installation: the hooks are already in place here, and
    // the extra line tells the user why no time will appear yet.
    if (company.isArchived) {
        output.text +=
            "\n" + company.name + " is archived, so nothing is recorded until it is unarchived.";
    }
    output.json = jsonOutput(made.toJson());
    // Both flags are set on every successful run, without asking whether the hooks were there
    // before.
    output.didWrite = true;
    output.didChangeSettings = true;
    return output;
}

CommandOutput AgentRemove::run(CLIContext& context, const std::string& named,
                               const std::optional<std::string>& settings) {
    const Agent agent = AgentCommand::agent(named);
    const ClaudeCode::Installer installer = AgentCommand::installer(context, settings);
    const AgentRecording recording = AgentCommand::recording(context);

    Output made;
    made.agent = agent.id;
    made.settings = installer.settingsURL.string();
    // The removal has to come before the check of the usual file. When both are the same file,
    // checking first would still find the hooks and the sessions would be left recording.
    made.removed = installerStep([&] { return installer.remove(); });
    // The agent reads only its usual file on its own: while that still holds the hooks, the
    // sessions go on reporting and are left alone, whatever file this run cleaned.
    const std::optional<ClaudeCode::Installer> usual = AgentCommand::usualInstaller(context);
    // No usual installer counts as not installed, so sessions are ended in that case too. For
    // example, cleaning a project's file while the usual one still has hooks gives removed true,
    // installed true and ended 0.
    made.installed = usual && usual->isInstalled();
    if (!made.installed) made.ended = recording.endRecording(agent, context.now, context.calendar);

    CommandOutput output;
    if (made.removed) {
        output.text = agent.name +
                      " no longer reports to Quib. What it recorded is kept. Sessions already "
                      "open go on reporting until they are closed.";
    } else {
        // Even with no hooks found, sessions may have been ended, so the count picks the wording:
        // 0 gives "nothing was changed", 1 gives "one session was" and 3 gives "3 sessions were".
        output.text = agent.name + " was not reporting to Quib from " + made.settings + "; ";
        if (made.ended == 0) {
            output.text += "nothing was changed.";
        } else {
            output.text += "what " +
                           (made.ended == 1 ? std::string("one session was")
                                            : std::to_string(made.ended) + " sessions were") +
                           " still recording was ended.";
        }
    }
    output.json = jsonOutput(made.toJson());
    // The two flags are independent: ended sessions count as a write, removed hooks as a settings
    // change. Hooks removed with no session recording set only the second.
    output.didWrite = made.ended > 0;
    output.didChangeSettings = made.removed;
    return output;
}

CommandSpec agentInstallSpec() {
    auto spec =
        creating(database("install", "Have an agent report its sessions to Quib.",
                          arguments("Another settings file to install into, such as a project's "
                                    ".claude/settings.json.")));
    // The text states how many hooks and rules are added and where the settings file is looked
    // for, so it must be kept in step with the installer.
    spec.discussion =
        "For Claude Code this adds five hooks and one permission rule to its settings file "
        "(~/.claude/settings.json, or the one in $CLAUDE_CONFIG_DIR, or the file "
        "$QUIB_CLAUDE_SETTINGS names), beside whatever is there already, and makes the agent's "
        "company. Sessions started afterwards are recorded; one that is already open is not. "
        "The hooks run this " +
        tool +
        ", so run the command again after moving it. Nothing is recorded in a repository "
        "you have ignored (" +
        tool + " agent ignore).\n\n" +
        examples({" agent install claude",
                  " agent install claude --settings .claude/settings.json   # this project only"});
    return spec;
}

CommandSpec agentRemoveSpec() {
    auto spec = database(
        "remove", "Stop an agent reporting to Quib.",
        arguments("The settings file it was installed into, when it was not the usual one."));
    spec.discussion =
        "Takes out exactly what `" + tool +
        " agent install` put into the agent's settings and ends what its sessions are "
        "recording. Everything recorded so far stays: its company, its time, the copies made "
        "from it and the repository links. Where the settings hold nothing of Quib's it says "
        "so, and still ends what sessions were recording. An agent reads its hooks when a "
        "session starts, so sessions already open go on reporting until they are closed: one "
        "of them is recorded again from its next message.\n\n" +
        examples({" agent remove claude", " agent remove claude --settings .claude/settings.json"});
    return spec;
}

// A missing settings option is passed on as an empty optional, which leaves the choice of file to
// the installer lookup.
CommandOutput agentInstallBody(CLIContext& context, const ParsedCommand& command) {
    return AgentInstall::run(context, command.value("agent").value_or(""),
                             command.value("settings"));
}

CommandOutput agentRemoveBody(CLIContext& context, const ParsedCommand& command) {
    return AgentRemove::run(context, command.value("agent").value_or(""),
                            command.value("settings"));
}

}  // namespace quib::cli

#include "cli/frame/CommandBodies.hpp"

#include <map>
#include <stdexcept>

#include "cli/commands/about/About.hpp"
#include "cli/commands/agent/AgentCopyCommand.hpp"
#include "cli/commands/agent/AgentEventCommand.hpp"
#include "cli/commands/agent/AgentInstallCommands.hpp"
#include "cli/commands/agent/AgentLinks.hpp"
#include "cli/commands/agent/AgentListCommand.hpp"
#include "cli/commands/agent/AgentSessions.hpp"
#include "cli/commands/agent/AgentTime.hpp"
#include "cli/commands/agent/AgentToDoCommand.hpp"
#include "cli/commands/app/AppCommands.hpp"
#include "cli/commands/completion/Completion.hpp"
#include "cli/commands/config/ConfigCommands.hpp"
#include "cli/commands/conflict/ConflictCommands.hpp"
#include "cli/commands/crash/CrashList.hpp"
#include "cli/commands/crash/CrashSend.hpp"
#include "cli/commands/crash/CrashShow.hpp"
#include "cli/commands/data/DataCommands.hpp"
#include "cli/commands/entry/EntryCommands.hpp"
#include "cli/commands/export/ExportCommands.hpp"
#include "cli/commands/idle/IdleCommands.hpp"
#include "cli/commands/install/InstallCommand.hpp"
#include "cli/commands/install/UninstallCommand.hpp"
#include "cli/commands/levels/Archiving.hpp"
#include "cli/commands/levels/CompanyAddEdit.hpp"
#include "cli/commands/levels/Deleting.hpp"
#include "cli/commands/levels/LevelLists.hpp"
#include "cli/commands/levels/ProjectAddEdit.hpp"
#include "cli/commands/levels/Reordering.hpp"
#include "cli/commands/log/LogCommands.hpp"
#include "cli/commands/logo/LogoCommands.hpp"
#include "cli/commands/logsync/LogSyncCommands.hpp"
#include "cli/commands/machine/MachineCommands.hpp"
#include "cli/commands/man/ManCommand.hpp"
#include "cli/commands/notice/NoticeCommands.hpp"
#include "cli/commands/report/ReportCommand.hpp"
#include "cli/commands/seed/SampleDataCommand.hpp"
#include "cli/commands/sync/SyncCommands.hpp"
#include "cli/commands/timer/TimerCommands.hpp"
#include "cli/commands/todo/TodoAdd.hpp"
#include "cli/commands/todo/TodoCommands.hpp"
#include "cli/commands/todo/TodoDelete.hpp"
#include "cli/commands/todo/TodoDoneReopen.hpp"
#include "cli/commands/todo/TodoList.hpp"
#include "cli/commands/todo/TodoMove.hpp"
#include "cli/commands/todo/TodoRename.hpp"
#include "cli/commands/update/UpdateCommands.hpp"
#include "cli/frame/CLIError.hpp"
#include "cli/frame/ToolName.hpp"
#include "cli/frame/UpdateScene.hpp"
#include "settings/AppDefaults.hpp"
#include "settings/DefaultsValues.hpp"

namespace quib::cli {

namespace {

// Works from settings: the scene's environment picks the shared store, which is read again on each
// call, and the level names and billing switch go to aboutOutput beside the notices flag.
CommandOutput aboutBody(StandaloneScene& scene, const ParsedCommand& command) {
    const quib::Environment& environment = scene.environment;
    const DefaultsValues values = DefaultsValues::read(AppDefaults::sharedStore(environment));
    return aboutOutput(command.flag("notices"),
                       AboutSettings{values.levelNames.summary(), values.billingEnabled});
}

CommandOutput completionBody(StandaloneScene&, const ParsedCommand& command) {
    // A missing shell value becomes empty text here, so an omitted argument goes through the same
    // check as a typed one.
    const auto shell = completionShell(command.value("shell").value_or(""));
    // This check has to come before the return, which dereferences the result.
    if (!shell) throw CLIError::usage("Give the shell: zsh, bash or fish.");
    return completionOutput(*shell);
}

// The tables: one line per built command, by kind. Add a body here and nowhere else.

const std::map<std::string, DatabaseBody, std::less<>>& databaseBodies() {
    static const std::map<std::string, DatabaseBody, std::less<>> bodies = {
        {"status", statusBody},
        {"start", startBody},
        {"stop", stopBody},
        {"resume", resumeBody},
        {"todo list", todoListBody},
        {"todo add", todoAddBody},
        {"todo start", todoStartBody},
        {"todo stop", todoStopBody},
        {"todo done", todoDoneBody},
        {"todo reopen", todoReopenBody},
        {"todo rename", todoRenameBody},
        {"todo move", todoMoveBody},
        {"todo delete", todoDeleteBody},
        {"data checkpoint", dataCheckpointBody},
        {"company list", companyListBody},
        {"company add", companyAddBody},
        {"company edit", companyEditBody},
        {"company archive", companyArchiveBody},
        {"company unarchive", companyUnarchiveBody},
        {"company delete", companyDeleteBody},
        {"company reorder", companyReorderBody},
        {"project list", projectListBody},
        {"project add", projectAddBody},
        {"project edit", projectEditBody},
        {"project archive", projectArchiveBody},
        {"project unarchive", projectUnarchiveBody},
        {"project delete", projectDeleteBody},
        {"project reorder", projectReorderBody},
        {"idle show", idleShowBody},
        {"idle keep", idleKeepBody},
        {"idle discard", idleDiscardBody},
        {"notice list", noticeListBody},
        {"notice dismiss", noticeDismissBody},
        {"sync status", syncStatusBody},
        {"sync now", syncNowBody},
        {"logsync status", logSyncStatusBody},
        {"logsync now", logSyncNowBody},
        {"logsync set-aside", logSyncSetAsideBody},
        {"logsync leave", logSyncLeaveBody},
        {"log list", logListBody},
        {"log compact", logCompactBody},
        {"conflict list", conflictListBody},
        {"conflict show", conflictShowBody},
        {"conflict pick", conflictPickBody},
        {"machine list", machineListBody},
        {"machine rename", machineRenameBody},
        {"machine forget", machineForgetBody},
        {"machine rejoin", machineRejoinBody},
        {"app open", appOpenBody},
        {"app quit", appQuitBody},
        {"seed-sample-data", seedSampleDataBody},
        {"entry list", entryListBody},
        {"entry add", entryAddBody},
        {"entry edit", entryEditBody},
        {"entry duplicate", entryDuplicateBody},
        {"entry split", entrySplitBody},
        {"entry delete", entryDeleteBody},
        {"add-entry", entryAddBody},
        {"report", reportBody},
        {"agent list", agentListBody},
        {"agent install", agentInstallBody},
        {"agent remove", agentRemoveBody},
        {"agent todo", agentToDoBody},
        {"agent event", agentEventBody},
        {"agent sessions", agentSessionsBody},
        {"agent time", agentTimeBody},
        {"agent copy", agentCopyBody},
        {"agent links", agentLinksBody},
        {"agent link", agentLinkBody},
        {"agent ignore", agentIgnoreBody},
        {"agent unlink", agentUnlinkBody},
        {"export", exportBody},
        {"logo show", logoShowBody},
        {"logo set", logoSetBody},
        {"logo remove", logoRemoveBody},
    };
    // The returned reference stays valid because the map is static; an ordinary local would leave
    // it dangling.
    return bodies;
}

const std::map<std::string, SettingsBody, std::less<>>& settingsBodies() {
    // The four keys share configBody, so the function found here does not tell "config get" from
    // "config set"; that difference has to reach the body when it is called.
    static const std::map<std::string, SettingsBody, std::less<>> bodies = {
        {"config list", configBody},
        {"config get", configBody},
        {"config set", configBody},
        {"config unset", configBody},
    };
    return bodies;
}

const std::map<std::string, FolderBody, std::less<>>& folderBodies() {
    // "data path" sits here while "data checkpoint" is a database body: sharing a first word does
    // not put commands in the same table.
    static const std::map<std::string, FolderBody, std::less<>> bodies = {
        {"data path", dataPathBody},
    };
    return bodies;
}

const std::map<std::string, StandaloneBody, std::less<>>& standaloneBodies() {
    static const std::map<std::string, StandaloneBody, std::less<>> bodies = {
        {"about", aboutBody},     {"completion", completionBody},
        {"install", installBody}, {"uninstall", uninstallBody},
        {"man", manBody},
    };
    return bodies;
}

const std::map<std::string, CrashBody, std::less<>>& crashBodies() {
    static const std::map<std::string, CrashBody, std::less<>> bodies = {
        {"crash list", crashListBody},
        {"crash show", crashShowBody},
        {"crash send", crashSendBody},
    };
    return bodies;
}

const std::map<std::string, UpdateBody, std::less<>>& updateBodies() {
    static const std::map<std::string, UpdateBody, std::less<>> bodies = {
        {"update show", updateShowBody},
        {"update check", updateCheckBody},
    };
    return bodies;
}

// One search serves the six tables, with Body deduced from the table passed in. The maps use
// std::less<> so that find can compare a string_view with the stored strings directly; with the
// default comparator this call would not compile.
template <class Body>
Body lookUp(const std::map<std::string, Body, std::less<>>& table, std::string_view key) {
    if (auto found = table.find(key); found != table.end()) return found->second;
    // A miss means that a command's kind and its table disagree, which is a mistake in the program
    // and not in what the user typed, so it is not a CLIError. The key is copied into a
    // std::string to be joined with +.
    throw std::logic_error("`" + tool + " " + std::string(key) +
                           "` has no body in its kind's table.");
}

}  // namespace

std::string commandKey(const ParsedCommand& command) {
    std::string key;
    for (std::size_t i = 1; i < command.path.size(); ++i) {
        // Skipping the space at i = 1 keeps the key free of a leading blank, which would make the
        // lookup miss.
        if (i > 1) key += ' ';
        key += command.path[i];
    }
    return key;
}

// The kind matters as much as the key: "config get" throws here, though settingsBody finds it.
DatabaseBody databaseBody(std::string_view key) {
    return lookUp(databaseBodies(), key);
}
SettingsBody settingsBody(std::string_view key) {
    return lookUp(settingsBodies(), key);
}
FolderBody folderBody(std::string_view key) {
    return lookUp(folderBodies(), key);
}
StandaloneBody standaloneBody(std::string_view key) {
    return lookUp(standaloneBodies(), key);
}
CrashBody crashBody(std::string_view key) {
    return lookUp(crashBodies(), key);
}
UpdateBody updateBody(std::string_view key) {
    return lookUp(updateBodies(), key);
}

}  // namespace quib::cli

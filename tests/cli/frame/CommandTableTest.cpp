/*
 * Pins down the tool's command table: which commands exist, of what kind, with which switches,
 * arguments and order. The tests walk the tree from quibCommand() into a map from path to command,
 * filter it with a predicate and compare the resulting paths with literal lists. Adding a runnable
 * command fails the counts until they are raised. One test also looks up a body for each command
 * that is not a group.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>

#include "cli/frame/CommandBodies.hpp"
#include "cli/frame/QuibCommand.hpp"
#include "cli/frame/UpdateScene.hpp"

namespace quib::cli {
namespace {

using CommandKind = CommandSpec::Kind;

// Keys are names joined by spaces, such as `config list`, with the root left out and groups kept.
// The values point into the tree behind quibCommand(), not into the map, so they outlast the
// temporary maps used below but not the tree.
std::map<std::string, const CommandSpec*> commandsByPath() {
    std::map<std::string, const CommandSpec*> found;
    // A std::function, because the walk has to call itself: the lambda captures `visit` by
    // reference and reaches itself through it.
    std::function<void(const CommandSpec&, const std::string&)> visit =
        [&](const CommandSpec& c, const std::string& path) {
            // The empty path marks the root, and its children get no leading space.
            if (!path.empty()) found[path] = &c;
            for (const auto& child : c.subcommands)
                visit(child, path.empty() ? child.name : path + " " + child.name);
        };
    visit(quibCommand(), "");
    return found;
}

// The predicate also runs on groups, so a switch that is on for a group would show up in the
// result. Sets compare without regard to order, so the literal lists need not be sorted.
std::set<std::string> pathsWhere(const std::function<bool(const CommandSpec&)>& test) {
    std::set<std::string> paths;
    for (const auto& [path, command] : commandsByPath()) {
        if (test(*command)) paths.insert(path);
    }
    return paths;
}

TEST(CommandTable, DeclaresEveryDatabaseCommandWithItsSwitches) {
    const auto database =
        pathsWhere([](const CommandSpec& c) { return c.kind == CommandKind::database; });
    // 75 here plus 5 standalone, 1 folder, 4 settings, 3 crash and 2 update commands give the 90
    // bodies counted further down; a new database command raises both numbers.
    EXPECT_EQ(database.size(), 75u);

    // `writes` cannot be told from the name: logo set, notice dismiss and sync now are among the
    // commands without it. The other 75 - 26 = 49 database commands carry it.
    EXPECT_EQ(
        pathsWhere([](const CommandSpec& c) {
            return c.kind == CommandKind::database && !c.switches.writes;
        }),
        (std::set<std::string>{"agent list",   "agent time",    "agent links",    "company list",
                               "project list", "conflict list", "conflict show",  "entry list",
                               "logo show",    "logo set",      "logo remove",    "log list",
                               "machine list", "notice list",   "notice dismiss", "idle show",
                               "idle keep",    "sync status",   "sync now",       "logsync status",
                               "app open",     "app quit",      "status",         "todo list",
                               "report",       "export"}));
    EXPECT_EQ(pathsWhere([](const CommandSpec& c) { return c.switches.readOnlyWhenDryRun; }),
              (std::set<std::string>{"agent copy", "log compact", "machine rejoin"}));
    EXPECT_EQ(pathsWhere([](const CommandSpec& c) { return c.switches.createsDatabase; }),
              (std::set<std::string>{"agent install", "agent link", "agent ignore", "company add",
                                     "seed-sample-data"}));
    EXPECT_EQ(pathsWhere([](const CommandSpec& c) { return c.switches.skipsCompaction; }),
              (std::set<std::string>{"agent todo", "agent event"}));
    // Asked in the negative: `migrates` holds for every path but this one, groups and other kinds
    // included.
    EXPECT_EQ(pathsWhere([](const CommandSpec& c) { return !c.switches.migrates; }),
              (std::set<std::string>{"data checkpoint"}));
    // The reads of agent time, and of totals made from it, end what is due before they read.
    EXPECT_EQ(pathsWhere([](const CommandSpec& c) { return c.switches.showsAgentTime; }),
              (std::set<std::string>{"status", "report", "export", "entry list", "agent time",
                                     "agent list", "todo list", "project list"}));
    // Every database command takes --json and --data-dir.
    for (const auto& path : database) {
        const auto* command = commandsByPath().at(path);
        std::set<std::string> keys;
        for (const auto& a : command->arguments) keys.insert(a.key);
        EXPECT_TRUE(keys.count("json") && keys.count("dataDir")) << path;
    }
}

TEST(CommandTable, DeclaresTheOtherKinds) {
    EXPECT_EQ(pathsWhere([](const CommandSpec& c) { return c.kind == CommandKind::standalone; }),
              (std::set<std::string>{"about", "completion", "install", "uninstall", "man"}));
    EXPECT_EQ(pathsWhere([](const CommandSpec& c) { return c.kind == CommandKind::folder; }),
              (std::set<std::string>{"data path"}));
    EXPECT_EQ(pathsWhere([](const CommandSpec& c) { return c.kind == CommandKind::settings; }),
              (std::set<std::string>{"config list", "config get", "config set", "config unset"}));
    EXPECT_EQ(pathsWhere([](const CommandSpec& c) { return c.kind == CommandKind::crash; }),
              (std::set<std::string>{"crash list", "crash show", "crash send"}));
    EXPECT_EQ(pathsWhere([](const CommandSpec& c) { return c.kind == CommandKind::update; }),
              (std::set<std::string>{"update show", "update check"}));
    // Commands that take no database take no --data-dir either.
    for (const auto* path : {"about", "completion", "config list", "crash send", "update show"}) {
        for (const auto& a : commandsByPath().at(path)->arguments)
            EXPECT_NE(a.key, "dataDir") << path;
    }
    // Except the one that asks the app running on a database.
    const auto& check = commandsByPath().at("update check")->arguments;
    EXPECT_TRUE(std::any_of(check.begin(), check.end(),
                            [](const ArgumentSpec& a) { return a.key == "dataDir"; }));
}

// A command the parser can reach runs its body: none is left without one.
TEST(CommandTable, GivesEveryCommandABodyOfItsKind) {
    // One look-up per kind; the body it returns is dropped, since finding it is the test. A kind
    // without an entry here makes at() throw, which fails the check below too.
    const std::map<CommandKind, std::function<void(const std::string&)>> lookUps = {
        {CommandKind::database, [](const std::string& key) { databaseBody(key); }},
        {CommandKind::settings, [](const std::string& key) { settingsBody(key); }},
        {CommandKind::folder, [](const std::string& key) { folderBody(key); }},
        {CommandKind::standalone, [](const std::string& key) { standaloneBody(key); }},
        {CommandKind::crash, [](const std::string& key) { crashBody(key); }},
        {CommandKind::update, [](const std::string& key) { updateBody(key); }},
    };
    std::size_t checked = 0;
    for (const auto& [path, command] : commandsByPath()) {
        // Groups hold subcommands and have no look-up above, so at() would throw for them.
        if (command->kind == CommandKind::group) continue;
        EXPECT_NO_THROW(lookUps.at(command->kind)(path)) << path;
        ++checked;
    }
    // Guards against a walk that finds too little: with an empty map the loop would pass without a
    // single look-up.
    EXPECT_EQ(checked, 90u);
    // A body of one kind is not found under another.
    EXPECT_THROW(databaseBody("config list"), std::logic_error);
    EXPECT_THROW(standaloneBody("status"), std::logic_error);
}

TEST(CommandTable, ListsTheRootCommandsInHelpOrder) {
    // A vector, unlike the sets above, so the order counts. Hidden commands are listed as well:
    // man, add-entry and seed-sample-data.
    std::vector<std::string> names;
    for (const auto& c : quibCommand().subcommands) names.push_back(c.name);
    EXPECT_EQ(names, (std::vector<std::string>{"status",
                                               "start",
                                               "stop",
                                               "resume",
                                               "todo",
                                               "company",
                                               "project",
                                               "entry",
                                               "report",
                                               "export",
                                               "logo",
                                               "agent",
                                               "config",
                                               "crash",
                                               "update",
                                               "about",
                                               "idle",
                                               "sync",
                                               "logsync",
                                               "log",
                                               "machine",
                                               "conflict",
                                               "notice",
                                               "data",
                                               "app",
                                               "install",
                                               "uninstall",
                                               "completion",
                                               "man",
                                               "add-entry",
                                               "seed-sample-data"}));
    // `agent event` is hidden below the root, which is why it appears here and not in the list
    // above.
    EXPECT_EQ(pathsWhere([](const CommandSpec& c) { return c.hidden; }),
              (std::set<std::string>{"man", "add-entry", "seed-sample-data", "agent event"}));
}

}  // namespace
}  // namespace quib::cli

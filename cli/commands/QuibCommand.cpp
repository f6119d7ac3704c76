/*
 * Assembles the tree of commands that the parser walks, from the root down to verbs and their help
 * texts. The config, update, about, completion and data commands are described here; the rest come
 * from factories in the included headers. `build` makes a root and asks a predicate which
 * top-level commands to include. `quibCommand` uses it for the whole tree and `quibCommandFor` for
 * a root with one command, falling back to the whole tree when the word names none. Both hand out
 * references to roots that live until the process ends, so callers may keep pointers into them.
 */
#include "cli/frame/QuibCommand.hpp"

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "cli/commands/agent/AgentCommands.hpp"
#include "cli/commands/app/AppCommands.hpp"
#include "cli/commands/conflict/ConflictCommands.hpp"
#include "cli/commands/crash/CrashCommands.hpp"
#include "cli/commands/entry/EntryCommands.hpp"
#include "cli/commands/export/ExportCommands.hpp"
#include "cli/commands/idle/IdleCommands.hpp"
#include "cli/commands/install/InstallCommand.hpp"
#include "cli/commands/install/UninstallCommand.hpp"
#include "cli/commands/levels/LevelGroups.hpp"
#include "cli/commands/logo/LogoCommands.hpp"
#include "cli/commands/log/LogCommands.hpp"
#include "cli/commands/logsync/LogSyncCommands.hpp"
#include "cli/commands/machine/MachineCommands.hpp"
#include "cli/commands/man/ManCommand.hpp"
#include "cli/commands/notice/NoticeCommands.hpp"
#include "cli/commands/report/ReportCommand.hpp"
#include "cli/commands/seed/SampleDataCommand.hpp"
#include "cli/commands/sync/SyncCommands.hpp"
#include "cli/commands/timer/TimerCommands.hpp"
#include "cli/commands/todo/TodoCommands.hpp"
#include "cli/frame/CommandBuilders.hpp"
#include "cli/frame/OptionGroups.hpp"
#include "cli/frame/ToolName.hpp"
#include "support/BuildSettings.hpp"

namespace quib::cli {

namespace {

using CommandKind = CommandSpec::Kind;

// The key positional every config verb but list takes.
ArgumentSpec settingKey() {
    // The final `true` makes the key required. Each call returns a new spec, so get, set and unset
    // own separate copies and a change to one verb's key does not reach the others.
    return positional("key", "The setting, as `" + tool + " config list` names it.", true);
}

// Builds the four config verbs first and groups them last. Each verb's discussion has to be set
// before the verb is moved into the group, because the group keeps what it was given at that
// moment.
CommandSpec configGroup() {
    // Here the key is optional and may be repeated, unlike in the other verbs: no key gives the
    // table, while `config list week.start export.name` shows two settings in full. That is why
    // `settingKey` is not reused.
    auto keys = positional("keys", "Settings to show in full, instead of the table.", false, true);
    keys.valueName = "key";
    // The positional goes in first and the table options are appended after it. `keys` is spent
    // after this line, so its `valueName` has to be set above.
    std::vector<ArgumentSpec> listArguments = {std::move(keys)};
    append(listArguments, tableOptions());
    auto list = command("list", CommandKind::settings,
                        "List every setting: its value, what it does and what it takes.",
                        std::move(listArguments));
    list.discussion =
        "The Note column says (default) for a setting that was never changed. A narrow terminal "
        "cuts the descriptions short. Name a setting to see it in full: its value, what it does "
        "and what it takes.\n\n" +
        examples({" config list", " config list timers.idle-after       # one setting, in full",
                  " config list week.start export.name", " config list -j"});

    auto get = command("get", CommandKind::settings, "Print one setting's value.", {settingKey()});
    get.discussion =
        "Prints the value alone, so a script can read it. A setting that was never changed "
        "prints its default.\n\n" +
        examples({" config get week.start",
                  " config get timers.idle-after        # minutes, as a bare number",
                  " config get billing.enabled -j       # with its default and values"});

    // Both positionals are required and their order matters: the key comes first and the value
    // second, as in `config set week.start sunday`.
    auto set = command("set", CommandKind::settings, "Change a setting.",
                       {settingKey(), positional("value", "The new value.", true)});
    set.discussion =
        "`" + tool +
        " config list` shows what each setting takes. A switch takes on or off. A number of "
        "minutes may carry its unit: 5, 5m and \"5 minutes\" are the same. A value the setting "
        "does not take is refused, and nothing changes.\n\n" +
        examples({" config set week.start sunday", " config set timers.idle-after 10m",
                  " config set billing.enabled off", " config set export.name \"Jane Doe\""});

    auto unset = command("unset", CommandKind::settings, "Put a setting back on its default.",
                         {settingKey()});
    unset.discussion = "The reply names the default. `" + tool +
                       " config list` then marks the setting (default) again.\n\n" +
                       examples({" config unset week.start", " config unset timers.idle-after"});

    // The last argument names the verb that runs when none is given, so a bare `config` acts as
    // `config list`. It has to match the name of one of the verbs in the braces; rename both
    // together.
    auto spec = group("config", "Show or change Quib's settings.",
                      {std::move(list), std::move(get), std::move(set), std::move(unset)}, "list");
    spec.discussion =
        "With no verb it lists every setting with its value and what it takes. Settings belong "
        "to this Mac, not to a database, so config takes no --data-dir. The Quib app, when it is "
        "running, follows a change at once.\n\n" +
        examples({" config                              # every setting", " config get week.start",
                  " config set week.start sunday",
                  " config unset week.start             # back to its default"});
    return spec;
}

// Describes `show`, which reads stored settings, and `check`, which asks a running app. Both end
// up with the update kind, but `check` gets there by way of the folder kind.
CommandSpec updateGroup() {
    // Held as a std::string so that the host can be joined to the literals in the help texts with
    // `+`. Taking it from BuildSettings keeps the help in step with the host the build is set up
    // for.
    const std::string host(BuildSettings::webHost);
    auto show = command("show", CommandKind::update,
                        "Show the version, the daily check's switch and the last check.");
    show.discussion =
        "Read from this Mac's settings: no database is opened, no app need run, and nothing is "
        "fetched. `never` means no Quib app on this Mac has checked yet; only the app checks.\n\n" +
        examples({" update show", " update show -j          # \"version\", \"build\", \"feed\", "
                                  "\"check\", \"lastCheckedAt\", \"outcome\", \"error\", "
                                  "\"waiting\""});

    // The default of 20 and the limit of 600 are stated here only as help text; nothing in this
    // spec carries them as numbers. A change to either limit has to be made here as well as where
    // the value is applied.
    auto wait = option("wait", {"wait"}, {},
                       "Seconds to wait for the app's answer (default 20, at most 600).");
    // Built as a folder command for its options (--json and --data-dir: it asks the app of
    // one database), then run by the update runner.
    auto check =
        command("check", CommandKind::folder,
                "Ask the running Quib app to check for a newer Quib now.", {std::move(wait)});
    check.kind = CommandKind::update;
    // The exit codes and the JSON words listed here are a promise to scripts. Keep them in step
    // with the code that runs the command, since nothing ties this text to it.
    check.discussion =
        "The Quib app running on this database fetches the appcast from " + host +
        ", with the daily check on or off, and the command waits for its answer, up to --wait "
        "seconds, then prints what `" + tool +
        " update` prints. Nothing is installed: a build found is installed from the app's "
        "window. While a build the daily check found waits in the app, the app makes no new "
        "check and answers with that build (exit 0). Exit 3 when no Quib app runs on this "
        "database, or it quits before it answers; exit 1 when the check failed, could not start "
        "or was not answered in time. With -j the object adds \"answer\" (checked, waiting, "
        "declined, timed-out or app-quit) and \"declinedReason\".\n\n" +
        examples({" update check", " update check --wait 60", " update check -j"});

    // `show` is the default verb, so a bare `update` reads settings and does not contact the app;
    // asking the app takes the explicit `check`.
    auto spec =
        group("update", "Show the version and the last update check, or ask the app to check.",
              {std::move(show), std::move(check)}, "show");
    spec.discussion =
        "The Quib app checks " + host +
        " once a day for a newer Quib while updates.check is on, and shows a build it finds in "
        "its window, where it is installed. With no verb this shows the version, the switch and "
        "the last check, read from this Mac's settings; it needs no database and no running "
        "app. `check` asks the running app to check now, the switch on or off. Installing is "
        "done in the app.\n\n" +
        examples({" update                          # the version, the switch, the last check",
                  " update check                    # ask the running app to check now",
                  " update check --wait 60 -j",
                  " config set updates.check off    # no check unless you ask for one"});
    return spec;
}

// A standalone command with a single switch. `--notices` selects the licence texts in place of the
// page, and the same switch adds them to the JSON in `aboutOutput`.
CommandSpec aboutCommand() {
    auto spec = command("about", CommandKind::standalone,
                        "Show Quib's version, copyright, terms and the packages inside it.",
                        {flag("notices", {"notices"}, {},
                              "Print the licences of the packages Quib is built with, in full.")});
    spec.discussion =
        "What the app's About page shows: the version and its build number, the copyright line, "
        "what Quib does, the site's address and those of the privacy policy, the terms and "
        "support, and the open-source packages Quib is built with. Nothing is opened or fetched. "
        "With --notices it prints those packages' licences in full and nothing else. Needs no "
        "database.\n\n" +
        examples({" about", " about --notices    # the packages' licences, whole",
                  " about -j           # \"name\", \"version\", \"build\", \"copyright\", "
                  "\"summary\", \"links\", \"acknowledgements\""});
    return spec;
}

CommandSpec completionCommand() {
    auto shell = positional("shell", "The shell: zsh, bash or fish.", true);
    // The accepted shells are repeated in the help text above and in the command's summary below.
    // A new shell has to be added in all three places, and an example for it in the discussion.
    shell.allValues = {"zsh", "bash", "fish"};
    shell.caseInsensitive = true;
    auto spec =
        command("completion", CommandKind::standalone,
                "Print a shell completion script for zsh, bash or fish.", {std::move(shell)});
    // The file names in the examples follow what each shell looks for: zsh autoloads completion
    // functions from files that start with an underscore, bash-completion looks for a file named
    // after the command, and fish for the command's name with `.fish`. Building them from `tool`
    // keeps them right if the tool is renamed.
    spec.discussion =
        "The script completes commands, verbs and options when you press Tab. Save it in a "
        "folder your shell reads completions from (make the folder first if it is not there), "
        "then open a new shell.\n\n" +
        examples({" completion zsh > ~/.zsh/completions/_" + tool + "    # a folder on your $fpath",
                  " completion bash > ~/.local/share/bash-completion/completions/" + tool,
                  " completion fish > ~/.config/fish/completions/" + tool + ".fish"});
    return spec;
}

// The root with the top-level commands `wanted` takes, in their order: every one for the whole
// tree, or only the one a command line begins with, so a run builds just the part it uses.
CommandSpec build(const std::function<bool(std::string_view)>& wanted) {
    // The root is filled in by hand and gets no default verb here. Its name, usage and version
    // flag are set whatever `wanted` answers, so a root with one command still describes the tool
    // as the whole tree does.
    CommandSpec root;
    root.name = tool;
    root.kind = CommandKind::group;
    root.abstract = rootAbstract;
    root.usage = tool + " <command> [<options>]";
    root.discussion =
        "A timer runs on a to-do or on a project, and a project belongs to a company. Changes "
        "show in the app at once; the app does not have to be running.\n\n" +
        examples({" company add Acme          # the first one creates the database",
                  " project add Website -c Acme --rate 90",
                  " todo add \"Fix login bug\" -p Website", " start \"Fix login bug\"", " status",
                  " stop", " report week"});
    // This flag sits on the root rather than on a command, so it is present in both the whole tree
    // and the smaller roots.
    root.arguments = {flag("version", {"version"}, {'V'}, "Show the version.")};

    // The factory is called only after the name has been accepted, which is what saves the work:
    // for `report` the other factories are not run at all. `make` is a generic parameter so that
    // it takes plain functions as well as the lambda used for `data`. Both captures are by
    // reference, which holds because the lambda does not leave this function.
    const auto add = [&](std::string_view name, const auto& make) {
        if (wanted(name)) root.subcommands.push_back(make());
    };
    // The order of these calls is the order of the subcommands in the root. The string given here
    // is what the predicate sees, not the name inside the spec, so the two have to agree. If they
    // differ, the short root for that word is built with the wrong command or not at all, and the
    // lookup may fall back to the whole tree.
    add("status", statusCommand);
    add("start", startCommand);
    add("stop", stopCommand);
    add("resume", resumeCommand);
    add("todo", todoGroup);
    add("company", companyGroup);
    add("project", projectGroup);
    add("entry", entryGroup);
    add("report", reportCommand);
    add("export", exportCommand);
    add("logo", logoGroup);
    add("agent", agentGroup);
    add("config", configGroup);
    add("crash", crashGroup);
    add("update", updateGroup);
    add("about", aboutCommand);
    add("idle", idleGroup);
    add("sync", syncGroup);
    add("logsync", logSyncGroup);
    add("log", logGroup);
    add("machine", machineGroup);
    add("conflict", conflictGroup);
    add("notice", noticeGroup);
    // This small group is written in place, as its two verbs need no long help. The lambda
    // captures nothing, and like the other factories it runs only when `data` is wanted.
    add("data", [] {
        auto checkpoint = database(
            "checkpoint", "Fold recent changes into quib.sqlite, so a copy of that file has them.");
        // Set on the named spec before it is moved into the group below; after the move a change
        // to `checkpoint` would no longer reach the tree.
        checkpoint.switches.migrates = false;
        // `path` is the default verb, so a bare `data` just prints the folder, and folding changes
        // into the database file has to be asked for by name.
        return group(
            "data", "Show where the database is, or get it ready for a backup.",
            {command("path", CommandKind::folder, "Print the folder that holds quib.sqlite."),
             std::move(checkpoint)},
            "path");
    });
    add("app", appGroup);
    add("install", installCommand);
    add("uninstall", uninstallCommand);
    add("completion", completionCommand);
    add("man", manCommand);
    add("add-entry", addEntryCommand);
    add("seed-sample-data", seedSampleDataSpec);
    return root;
}

}  // namespace

// Gives the whole tree, built on the first call. Initialising a function-local static is
// thread-safe, so concurrent first calls still build it once and see the same object. The
// predicate accepts each name, which makes this the costly path that `quibCommandFor` avoids for a
// known command.
const CommandSpec& quibCommand() {
    // Never destroyed: taking the whole tree apart at exit cost a run more than most of
    // what it had done, and the process ends right after.
    static const CommandSpec* const root =
        new CommandSpec(build([](std::string_view) { return true; }));
    return *root;
}

// Gives a root holding only the command a line begins with. The match is exact: `log` brings in
// the log group but neither `logo` nor `logsync`. An empty word, an option such as `--version` or
// a misspelt command matches nothing and gets the whole tree, so help and error messages can still
// draw on the full set of commands. The root returned for a known word is a different object from
// the one `quibCommand` returns, so do not compare pointers between the two.
const CommandSpec& quibCommandFor(std::string_view firstWord) {
    // Each root is made once and never destroyed, like the whole tree: parsed commands point
    // into it for as long as the process runs.
    static std::mutex guard;
    // The transparent comparator `std::less<>` lets `find` take the string_view directly, without
    // making a std::string for each lookup. The map stores pointers, so a returned root stays
    // where it is while other words are added.
    static auto* const roots = new std::map<std::string, const CommandSpec*, std::less<>>();
    // Held through the search, the build and the insertion, so two threads asking for the same
    // word cannot both build a root for it. `quibCommand` may be called while the lock is held; it
    // does not take this mutex, so that cannot deadlock.
    const std::lock_guard<std::mutex> lock(guard);
    // A word seen before returns the same object as the first time, which keeps pointers from
    // earlier parses valid and equal.
    if (const auto found = roots->find(firstWord); found != roots->end()) return *found->second;
    // Capturing the view by value is enough, because the predicate is used only while `build` runs
    // and the caller's text outlives this call.
    CommandSpec root = build([firstWord](std::string_view name) { return name == firstWord; });
    // With no subcommand the word was unknown, and the small root is dropped in favour of the
    // shared whole tree, which is not copied. Otherwise the local root is moved to the heap, where
    // it stays for the rest of the process.
    const CommandSpec* made =
        root.subcommands.empty() ? &quibCommand() : new CommandSpec(std::move(root));
    // The key is copied into a string of its own, since `firstWord` only views text the caller may
    // free. Unknown words are stored too, all pointing to the one whole tree, so the map gains an
    // entry for each distinct word asked for.
    roots->emplace(std::string(firstWord), made);
    return *made;
}

}  // namespace quib::cli

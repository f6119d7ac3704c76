/*
 * Runs one parsed command and turns its output, or whatever it throws, into an exit code and the
 * text for standard output and standard error. Each runner gives its body what that kind of body
 * works on (a scene, a folder or an open database context), then renders what comes back. The
 * database run is the long one: it picks the folder and the access, opens the file, settles timers
 * and agent time, calls the body, may compact, sends notifications and renders. That order
 * matters, since later steps rely on what earlier ones opened, stopped or already announced.
 * Failures go through two shared mappings, one for database commands and one for the rest.
 */
#include "cli/frame/Runners.hpp"

#include "actionlog/AppDatabase.hpp"
#include "actionlog/StrictGuard.hpp"
#include "cli/frame/CLIContext.hpp"
#include "cli/frame/CLIError.hpp"
#include "cli/frame/CommandBodies.hpp"
#include "cli/frame/DataFolder.hpp"
#include "cli/frame/DueAgentEnds.hpp"
#include "cli/frame/FailureText.hpp"
#include "cli/frame/OutputText.hpp"
#include "cli/frame/ToolName.hpp"
#include "cli/output/JSONText.hpp"
#include "crash/CrashLogs.hpp"
#include "crash/CrashRedaction.hpp"
#include "crash/CrashReport.hpp"
#include "crash/CrashReportService.hpp"
#include "crash/ServiceLinks.hpp"
#include "database/DatabaseError.hpp"
#include "database/OpenError.hpp"
#include "export/Branding.hpp"
#include "model/JsonDecodeError.hpp"
#include "platform/HardwareIdentity.hpp"
#include "platform/HostFacts.hpp"
#include "platform/HttpsPost.hpp"
#include "services/DataServices.hpp"
#include "settings/AppDefaults.hpp"
#include "settings/AppInstanceLock.hpp"
#include "settings/ConfigError.hpp"
#include "settings/DefaultsValues.hpp"
#include "settings/LevelNames.hpp"
#include "settings/SyncConfig.hpp"
#include "settings/UserDefaults.hpp"
#include "support/Files.hpp"
#include "sync/CompactionEntry.hpp"
#include "timers/AppNotices.hpp"
#include "timers/TimerService.hpp"

namespace quib::cli {

namespace {

// Hands back a reference to the argument rather than a copy, so the result must not outlive the
// environment passed in.
const quib::Environment& coreEnvironment(const Environment& environment) {
    return environment;
}

// The rendered failure goes to standard error in JSON mode too, so a reader of standard output
// gets nothing from a failed run.
CLIResult failed(const std::string& message, std::int32_t code,
                 const std::vector<std::string>& candidates, bool json) {
    return {code, "", renderFailure(message, code, candidates, json)};
}

// A CLIError thrown by a body: its code, its message with the hint, its candidates.
CLIResult bodyFailure(const CLIError& error, bool json) {
    return {error.exitCode(), "",
            renderFailure(error.messageWithHint(), error.exitCode(), error.candidates(), json,
                          error.unlisted())};
}

// The folder --data-dir or $QUIB_DATA_DIR names, else the default one; the default is only
// looked up when it is the answer, so a missing home folder fails only those runs.
std::filesystem::path dataFolder(const ParsedCommand& command, const Environment& environment) {
    const auto option = command.value("dataDir");
    // The variable counts as soon as its name is present, even with an empty value, because count
    // doesn't look at the value. In that case, as when the option is given, resolveDataFolder
    // receives an empty fallback path.
    const bool usesDefault = !option && !environment.count("QUIB_DATA_DIR");
    const std::filesystem::path fallback =
        usesDefault ? AppDatabase::defaultDirectory(coreEnvironment(environment))
                    : std::filesystem::path();
    return resolveDataFolder(option, environment, fallback);
}

// The database runner's failure mapping; standard output stays empty.
CLIResult databaseFailure(std::exception_ptr thrown, bool json, const LevelNames& names,
                          const std::optional<std::filesystem::path>& databaseFile,
                          const ParsedCommand& command, const Environment& environment) {
    // Rethrowing lets the catch clauses sort the exception by type. The first clause that fits
    // wins, so the std::exception clause has to stay below the specific ones: higher up it would
    // take those that derive from it and give them its exit code.
    try {
        std::rethrow_exception(thrown);
    } catch (const CLIError& error) {
        // In JSON mode this one case carries data, the runs and their zone, which the general
        // failure rendering has no room for. In plain mode it falls through to bodyFailure like
        // any other CLIError.
        if (json && error.kind() == CLIError::Case::runningElsewhere) {
            return {ExitStatus::usage, "",
                    failureJSONLine(error.message(), error.runs(), error.zoneId())};
        }
        return bodyFailure(error, json);
    } catch (const OpenError& error) {
        std::string message = error.description();
        if (error.which() == OpenError::Case::missing) message += "\n" + missingDatabaseHint();
        return failed(message, ExitStatus::unavailable, {}, json);
    } catch (const DatabaseError& error) {
        std::string path;
        // The file is known only once the database has been opened. For an error raised during
        // opening, the path is worked out again from the command and the environment.
        if (databaseFile) {
            path = databaseFile->string();
        } else {
            // Finding the folder can itself throw, for instance when there is no home folder. That
            // second failure must not escape and hide the database error being reported, so a
            // placeholder path stands in.
            try {
                path = (dataFolder(command, environment) / AppDatabase::fileName).string();
            } catch (...) {
                path = noDatabasePath;
            }
        }
        const OpenError described = OpenError::fromDatabaseError(error, path);
        // An error that OpenError has no wording for gives an empty description; the database's
        // own text is used then, so the message isn't blank.
        const std::string message =
            described.description().empty() ? error.what() : described.description();
        return failed(message, ExitStatus::unavailable, {}, json);
    } catch (const LevelLabelledError& error) {
        // The names put the labels into the message. They are the freelancer ones until the run
        // has built its context, and the context's own after that.
        return failed(error.message(names), ExitStatus::usage, {}, json);
    } catch (const ConfigError& error) {
        // These errors word their sentence for the person at the terminal.
        return failed(error.what(), ExitStatus::usage, {}, json);
    } catch (const DefaultsStoreError& error) {
        return failed(error.what(), ExitStatus::usage, {}, json);
    } catch (const FileError& error) {
        return failed(error.what(), ExitStatus::usage, {}, json);
    } catch (const JsonDecodeError& error) {
        return failed(error.what(), ExitStatus::usage, {}, json);
    } catch (const UnscopedWrite& error) {
        return failed(error.what(), ExitStatus::usage, {}, json);
    } catch (const ChangeTooLarge& error) {
        return failed(error.what(), ExitStatus::usage, {}, json);
    } catch (const std::exception& error) {
        // An exception of no listed type ends with the unavailable code, whereas the named types
        // above, apart from the two about opening and the database, end with usage.
        return failed(error.what(), ExitStatus::unavailable, {}, json);
    } catch (...) {
        return failed("Something unexpected went wrong.", ExitStatus::unavailable, {}, json);
    }
}

// The standalone runner's rule for anything thrown: a CLIError by its case, anything else
// with the given code.
CLIResult thrownFailure(std::exception_ptr thrown, bool json, std::int32_t otherCode) {
    // otherCode has no say over a CLIError, which brings its own exit code. The folder runner
    // passes unavailable here; the standalone, settings and crash runners pass usage.
    try {
        std::rethrow_exception(thrown);
    } catch (const CLIError& error) {
        return bodyFailure(error, json);
    } catch (const std::exception& error) {
        return failed(error.what(), otherCode, {}, json);
    } catch (...) {
        return failed("Something unexpected went wrong.", otherCode, {}, json);
    }
}

}  // namespace

// The text is put together on the first call and kept for the life of the process, so the returned
// reference stays valid.
const std::string& missingDatabaseHint() {
    static const std::string hint = "Nothing has been tracked here yet. Run `" + tool +
                                    " company add <name>`, or open the Quib app, to create it; `" +
                                    tool + " data path` shows the folder " + tool + " looks in.";
    return hint;
}

CLIResult runStandaloneCommand(const ParsedCommand& command, const RunInputs& inputs) {
    const bool json = command.flag("json");
    const StandaloneBody body = standaloneBody(commandKey(command));
    try {
        StandaloneScene scene{inputs.environment, inputs.now, inputs.agentRuntime,
                              inputs.calendarZone,
                              inputs.linkService ? inputs.linkService : standardLinkService};
        const CommandOutput output = body(scene, command);
        // Rendering happens inside the try, so an output that can't be rendered is reported as a
        // failure of the command instead of escaping to the caller.
        return renderCommandOutput(output, json, inputs.calendarZone, OutputRules::standalone);
    } catch (...) {
        return thrownFailure(std::current_exception(), json, ExitStatus::usage);
    }
}

CLIResult runFolderCommand(const ParsedCommand& command, const RunInputs& inputs) {
    return runFolderCommand(command, folderBody(commandKey(command)), inputs);
}

CLIResult runFolderCommand(const ParsedCommand& command, FolderBody body, const RunInputs& inputs) {
    const bool json = command.flag("json");
    try {
        // Resolved inside the try: a folder that can't be determined becomes an ordinary failure
        // with the unavailable code, and the body isn't called.
        const std::filesystem::path folder = dataFolder(command, inputs.environment);
        const CommandOutput output = body(folder, command);
        return renderCommandOutput(output, json, inputs.calendarZone, OutputRules::standalone);
    } catch (...) {
        return thrownFailure(std::current_exception(), json, ExitStatus::unavailable);
    }
}

CLIResult runSettingsCommand(const ParsedCommand& command, const RunInputs& inputs) {
    return runSettingsCommand(command, settingsBody(commandKey(command)), inputs);
}

// Runs a settings body and renders its output. The notifier is called before rendering, so a write
// is announced even if rendering then throws; a body that throws announces nothing.
CLIResult settingsResult(const std::function<CommandOutput()>& body, bool json,
                         const std::string& zone, const std::function<void()>& settingsNotifier) {
    try {
        CommandOutput output = body();
        // Every write of the store reaches its file at once, so the app reads it already.
        if (output.didWrite && settingsNotifier) settingsNotifier();
        // Emptied before rendering, so a note set by a settings body is not shown.
        output.note.clear();
        return renderCommandOutput(output, json, zone, OutputRules::standalone);
    } catch (...) {
        return thrownFailure(std::current_exception(), json, ExitStatus::usage);
    }
}

CLIResult runSettingsCommand(const ParsedCommand& command, SettingsBody body,
                             const RunInputs& inputs) {
    const bool json = command.flag("json");
    try {
        // This try covers opening the store and building the scene. What the body throws is caught
        // inside settingsResult; both ways end in the same mapping with the usage code.
        UserDefaults store = AppDefaults::sharedStore(coreEnvironment(inputs.environment));
        SettingsScene scene{store, inputs.now, inputs.terminalColumns,
                            Terminal::showsBoxes(inputs.environment), inputs.environment};
        // The lambda borrows the scene and the command by reference, which holds because
        // settingsResult calls it before returning and doesn't keep it.
        return settingsResult([&] { return body(scene, command); }, json, inputs.calendarZone,
                              inputs.settingsNotifier);
    } catch (...) {
        return thrownFailure(std::current_exception(), json, ExitStatus::usage);
    }
}

// Builds its result by hand instead of through renderCommandOutput, because a crash body chooses
// its own exit code and can return text together with an error.
CLIResult runCrashCommand(const ParsedCommand& command, const RunInputs& inputs) {
    const bool json = command.flag("json");
    const CrashBody body = crashBody(commandKey(command));
    try {
        const quib::Environment& environment = coreEnvironment(inputs.environment);
        const HostFacts host = inputs.hostFacts.value_or(HostFacts());
        std::optional<UserDefaults> store;
        try {
            store = AppDefaults::sharedStore(environment);
        } catch (const std::exception&) {
            // Without the store nothing is read or remembered; listing and showing still work.
        }
        // The redaction is made only when a report is composed.
        CrashReportService service(CrashLogs::forEnvironment(environment),
                                   CrashReportService::RedactionMaker([environment, host] {
                                       // Called later, when a report is composed; the lambda
                                       // therefore holds its own copies of the environment and the
                                       // host facts.
                                       return CrashRedaction::system(environment, host);
                                   }),
                                   CrashReport::Facts::system(host),
                                   inputs.httpsPost ? inputs.httpsPost : HttpsPost::curl(),
                                   std::move(store));
        // Has to be set before the service is moved into the scene on the next statement; a change
        // to the local object after that would not reach the body.
        service.developmentBuild = inputs.isDevelopmentBuild;
        // Without a reader for piped input the scene gets PipedInput::none(), so the body always
        // receives a value.
        CrashScene scene{std::move(service), ServiceLinks::fromEnvironment(environment), inputs.now,
                         inputs.confirm,
                         inputs.pipedInput.read ? inputs.pipedInput : PipedInput::none()};
        const CrashOutput output = body(scene, command);
        // A send's transfer thread that answered ends before the run does.
        HttpsPost::joinAnswered();

        CLIResult result;
        result.exitCode = output.exitCode;
        // JSON mode prints the encoded value, or the plain text if the body gave none. The error
        // and the note are not written to standard error then; the exit code still tells of the
        // failure.
        if (json) {
            result.standardOutput = output.json ? encodeJSON(*output.json) : output.text;
        } else {
            result.standardOutput = output.text;
            if (output.error) {
                result.standardError = renderFailure(*output.error, output.exitCode, {}, false);
            }
            if (output.note) result.standardError += *output.note + "\n";
        }
        // Ends non-empty output with a newline without doubling one: "sent" becomes "sent\n",
        // "sent\n" stays as it is, and empty output stays empty.
        if (!result.standardOutput.empty() && result.standardOutput.back() != '\n') {
            result.standardOutput += '\n';
        }
        return result;
    } catch (...) {
        return thrownFailure(std::current_exception(), json, ExitStatus::usage);
    }
}

// Opens the database, runs the body and returns the result with the notice kept apart, leaving it
// to the caller whether the notice is shown.
DatabaseRun runDatabaseCommand(const ParsedCommand& command, DatabaseBody body,
                               const RunInputs& inputs) {
    const bool json = command.flag("json");
    DatabaseRun run;
    const DatabaseSwitches& switches = command.command->switches;
    // A dry run gives up write access only if the command's switches say so. With writes and
    // readOnlyWhenDryRun both set, --dry-run makes this false and the file is opened read-only;
    // with readOnlyWhenDryRun unset, the same flag leaves it true.
    const bool writes = switches.writes && !(switches.readOnlyWhenDryRun && command.flag("dryRun"));
    LevelNames names = LevelNames::freelancer();
    std::optional<std::filesystem::path> databaseFile;
    try {
        const quib::Environment environment = coreEnvironment(inputs.environment);
        const std::filesystem::path folder = dataFolder(command, inputs.environment);

        UserDefaults shared = AppDefaults::sharedStore(environment);
        std::optional<UserDefaults> store;
        // The shared store is always opened, but it is handed on as this folder's own store only
        // when the folder holds the app's state. For another folder the context gets an empty
        // store beside the shared one.
        if (AppDefaults::holdsState(folder, environment)) store = shared;

        AppDatabase::OpenOptions options;
        options.directory = folder;
        options.readOnly = !writes;
        options.createIfMissing =
            switches.createsDatabase ||
            (switches.createsDatabaseWhen && switches.createsDatabaseWhen(shared, environment));
        options.migrating = switches.migrates;
        options.singleConnection = true;
        options.strict = true;
        options.appRunningElsewhere = [folder] { return AppInstanceLock::isHeld(folder); };
        options.environment = environment;
        options.host = [] { return hardwareUUID(); };
        options.groupEndSteps = DataServices::groupEndSteps();
        options.dataSteps = DataServices::dataSteps();
        std::shared_ptr<AppDatabase> db = AppDatabase::onDisk(options);
        // A read of agent time shows the ends that are due, made before it reads. A writing
        // command's own steps reconcile where they need to.
        bool endedAgentTime = false;
        if (!writes && switches.showsAgentTime) {
            const AgentPresence presence = inputs.agentRuntime.presence
                                               ? inputs.agentRuntime.presence()
                                               : AgentPresence::unknown();
            DueAgentEnds due = DueAgentEnds::apply(db, options, inputs.now, presence);
            // The database handed back replaces the one opened above, so this must happen before
            // the context takes its pointer; otherwise the body would keep reading through the
            // earlier one.
            db = std::move(due.db);
            endedAgentTime = due.wrote;
        }

        CLIContext context(db, json, inputs.now, Calendar(inputs.calendarZone),
                           DefaultsValues::read(shared), store, shared, Branding(shared, false));
        context.terminalColumns = inputs.terminalColumns;
        context.boxDrawing = Terminal::showsBoxes(inputs.environment);
        context.confirm = inputs.confirm;
        context.ask = inputs.ask;
        context.environment = inputs.environment;
        context.calendarZone = inputs.calendarZone;
        context.agentRuntime = inputs.agentRuntime;
        context.drawPDF = inputs.drawPDF;
        // From here on the failure mapping words its messages with the level names the context
        // settled on.
        names = context.names;

        std::optional<std::filesystem::path> requestFolder;
        // A database without a file leaves both values empty; a request to the app is then not
        // sent, since there is no folder to name.
        if (db->fileURL()) {
            databaseFile = *db->fileURL();
            requestFolder = databaseFile->parent_path();
        }

        // Timers a crashed app left running end before anything writes beside them. The
        // notice is handed back even when the body then fails: the stop stands.
        bool notified = false;
        // Announced before the body runs, so the change is made known even if the body throws. The
        // flag then keeps the notifier from being called a second time at the end.
        if (endedAgentTime && inputs.notifier) {
            inputs.notifier();
            notified = true;
        }
        if (writes && switches.migrates) {
            // Starts nothing, so it needs no start zone: without an app lock file this
            // costs one failed open.
            const Instant now = inputs.now;
            // The clock is pinned to the run's own time, so the recovery and the body work from
            // the same instant.
            const std::vector<TimeEntry> stopped =
                TimerService(db)
                    .withClock([now] { return now; })
                    .recoverWithNoAppRunning(now, context.store, context.calendar);
            if (!stopped.empty()) {
                if (inputs.notifier) inputs.notifier();
                notified = true;
                run.notice = AppNotices::recoveryText(stopped, inputs.now, context.calendar);
            }
        }

        const CommandOutput output = body(context, command);

        // Compaction after a write, before anything is posted and before the log is folded
        // into the file for the exit: a fold left in the log of the connection kept open
        // till the end would stay out of the file. While the log's sync runs, its pass
        // folds instead.
        const bool logSyncing = context.settings && [&] {
            // Sync enabled with row sync off makes this true and holds compaction back. Sync off,
            // or row sync on, makes it false, as does a context without settings.
            const SyncConfig config = SyncConfig::stored(*context.settings);
            return config.enabled && !config.rowSyncOn;
        }();
        // A command that was allowed to write but changed nothing doesn't set off compaction, and
        // neither does "log compact".
        if (writes && switches.migrates && !switches.skipsCompaction && output.didWrite &&
            commandKey(command) != "log compact" && !logSyncing) {
            try {
                Compaction::compactIfDue(*db, inputs.now, false);
            } catch (...) {
                // The command's own result stands; the day's try records what failed.
            }
        }

        // Together with the flag set earlier, this keeps the notifier to one call per run, even
        // when timers were stopped and the body wrote as well.
        if (output.didWrite && !notified && inputs.notifier) inputs.notifier();
        if (output.didChangeSettings && inputs.settingsNotifier) inputs.settingsNotifier();
        if (output.appRequest && requestFolder && inputs.appNotifier) {
            inputs.appNotifier(*output.appRequest, *requestFolder);
        }
        run.result = renderCommandOutput(output, json, context.calendar.zoneId(),
                                         OutputRules::database, inputs.outputPieces);
        // Every commit is already on disk; once the log is folded into the file, closing
        // would only free the parsed schema, which the end of the process does faster. A log
        // that cannot be folded now is left to the close.
        if (inputs.leaveUntilExit && db->foldLogForExit()) inputs.leaveUntilExit(db);
    } catch (...) {
        // The run, the names and the file are declared outside the try so they survive to this
        // point: a notice set before the body failed is still returned beside the error.
        run.result = databaseFailure(std::current_exception(), json, names, databaseFile, command,
                                     inputs.environment);
    }
    return run;
}

CLIResult dispatchSubcommand(const ParsedCommand& command, const RunInputs& inputs) {
    return dispatchSubcommand(command, databaseBody(commandKey(command)), inputs);
}

CLIResult dispatchSubcommand(const ParsedCommand& command, DatabaseBody body,
                             const RunInputs& inputs) {
    DatabaseRun run = runDatabaseCommand(command, body, inputs);
    // The switch that skips compaction also makes a command quiet: a failure is turned into
    // success with no output at all, and a recovery notice is dropped. A successful result passes
    // through unchanged.
    const bool silent = command.command->switches.skipsCompaction;
    if (silent && run.result.exitCode != ExitStatus::ok) return {ExitStatus::ok, "", ""};
    if (!run.notice.empty() && !silent) {
        // The notice goes first and on standard error, so it doesn't mix with the command's
        // output: notice "A" and error text "B\n" give "A\nB\n". It is plain text in JSON mode
        // too.
        run.result.standardError = run.notice + "\n" + run.result.standardError;
    }
    return run.result;
}

}  // namespace quib::cli

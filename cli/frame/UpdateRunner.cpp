/*
 * Runs an update command and turns its output, or an exception from its body, into a CLIResult.
 * updateScene joins the settings store, the app's lock file and the run's clock, sleep and
 * notifier into one UpdateService; the body then works on that scene, and its calendar's zone is
 * used again when the JSON is written.
 */
#include <memory>

#include "app/UpdateService.hpp"
#include "cli/frame/CLIError.hpp"
#include "cli/frame/CommandBodies.hpp"
#include "cli/frame/FailureText.hpp"
#include "cli/frame/Runners.hpp"
#include "cli/frame/UpdateScene.hpp"
#include "cli/output/JSONText.hpp"
#include "settings/AppDefaults.hpp"
#include "settings/AppInstanceLock.hpp"
#include "settings/AppVersion.hpp"
#include "settings/DefaultsValues.hpp"

namespace quib::cli {

UpdateScene updateScene(const RunInputs& inputs) {
    const quib::Environment& environment = inputs.environment;
    UserDefaults store = AppDefaults::sharedStore(environment);
    const Calendar calendar = DefaultsValues::read(store).calendar(Calendar(inputs.calendarZone));

    UpdateService::Clock clock = inputs.clock;
    UpdateService::Sleep sleep = inputs.sleep;
    // Either one missing replaces both, because the two must share one time: a wait that sleeps
    // has to see the clock move by as much.
    if (!clock || !sleep) {
        // Time that passes only by sleeping: the wait ends after its polls, reading nothing.
        auto elapsed = std::make_shared<Instant>(inputs.now);
        // The time sits behind a shared pointer, so both functions, and any copies of them, move
        // and read the same value after this function has returned.
        clock = [elapsed] { return *elapsed; };
        // The added 0.5 rounds to the nearest millisecond: 0.2 s becomes 200.5, which is cut to
        // 200.
        sleep = [elapsed](double seconds) {
            *elapsed += Milliseconds{static_cast<std::int64_t>(seconds * 1000 + 0.5)};
        };
    }
    // The poster holds its own copy of the notifier; when the run has none, a post does nothing.
    const AppNotifier notifier = inputs.appNotifier;
    UpdateService::Poster post = [notifier](const std::filesystem::path& dataDir) {
        if (notifier) notifier(AppRequest::simple(AppRequest::Kind::checkForUpdates), dataDir);
    };
    UpdateService service(
        store, AppDefaults::suiteFile(environment), AppVersion::current, AppVersion::currentBuild,
        std::move(post),
        // A wait asks about the same folder every poll: its lock file's path is made once.
        [folder = std::filesystem::path(),
         lockFile = std::filesystem::path()](const std::filesystem::path& dataDir) mutable {
            // The empty lockFile marks the first call; testing the folder alone would miss a first
            // call with an empty folder, which equals the starting value.
            if (lockFile.empty() || folder != dataDir) {
                folder = dataDir;
                lockFile = dataDir / AppInstanceLock::fileName;
            }
            return AppInstanceLock::isHeldAt(lockFile);
        },
        std::move(clock), std::move(sleep), 0.2);
    return UpdateScene{inputs.environment, inputs.now, calendar, std::move(service)};
}

CLIResult runUpdateCommand(const ParsedCommand& command, const RunInputs& inputs) {
    const UpdateBody body = updateBody(commandKey(command));
    UpdateScene scene = updateScene(inputs);
    return runUpdateCommand(command, body, scene);
}

CLIResult runUpdateCommand(const ParsedCommand& command, UpdateBody body, UpdateScene& scene) {
    const bool json = command.flag("json");
    try {
        const UpdateOutput output = body(scene, command);
        CLIResult result;
        result.exitCode = output.exitCode;
        // A body that gives no JSON has its text written even under --json.
        if (json && output.json) {
            result.standardOutput = encodeJSON(*output.json, scene.calendar.zoneId());
        } else {
            result.standardOutput = output.text;
        }
        if (!json && output.error) {
            result.standardError = renderFailure(*output.error, output.exitCode, {}, false);
        }
        // Adds the closing newline only to output that lacks one; empty output stays empty, so no
        // blank line is printed.
        if (!result.standardOutput.empty() && result.standardOutput.back() != '\n') {
            result.standardOutput += '\n';
        }
        return result;
    } catch (const CLIError& error) {
        // A CLIError brings its own exit code, while whatever the two handlers below catch ends
        // with ExitStatus::usage.
        return {error.exitCode(), "", renderCLIError(error, json)};
    } catch (const std::exception& error) {
        return {ExitStatus::usage, "", renderFailure(error.what(), ExitStatus::usage, {}, json)};
    } catch (...) {
        return {ExitStatus::usage, "",
                renderFailure("Something unexpected went wrong.", ExitStatus::usage, {}, json)};
    }
}

}  // namespace quib::cli

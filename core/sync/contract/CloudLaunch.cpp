/*
 * Runs one of two one-shot jobs named by environment variables, a contract run against the cloud
 * store or the deletion of a single test zone, and turns the outcome into an exit code. The entry
 * point reads both variables, refuses the pair, and passes the value to the matching helper. Each
 * helper checks its input and the signing environment before it asks the factory for a store, so a
 * refused call never makes one. Text leaves through the two given writers, and errors thrown by
 * the store or by the report's file become a message and a code.
 */
#include "sync/contract/CloudLaunch.hpp"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "settings/ICloudAvailability.hpp"
#include "support/Files.hpp"

namespace quib {

namespace {

// The line feed is joined to the text first, so both go out in one write when the descriptor takes
// them whole. A short write is continued from where it stopped: of 10 bytes with 4 taken, the next
// call offers the last 6.
void writeWhole(int descriptor, std::string_view line) {
    std::string text(line);
    text += '\n';
    const char* at = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t written = ::write(descriptor, at, left);
        if (written < 0) {
            // A signal that came before any byte was taken leaves the position unchanged, so the
            // same bytes are offered again. Any other error drops the rest of the line without a
            // word to the caller.
            if (errno == EINTR) continue;
            return;
        }
        at += written;
        left -= static_cast<std::size_t>(written);
    }
}

// The length test keeps out the bare prefix: "QuibActions-test-" is no test zone,
// "QuibActions-test-1" is.
bool isTestZone(const std::string& name) {
    return name.starts_with(CloudLaunch::testZonePrefix) &&
           name.size() > CloudLaunch::testZonePrefix.size();
}

std::string unreachableSentence(const Environment& environment) {
    const auto answer = ICloudAvailability::forActionLog(environment);
    return "iCloud cannot be reached: " + answer.reason.value_or(ICloudAvailability::notSigned) +
           ".";
}

// Calling an empty std::function throws, so a missing factory is turned into a null store here,
// which both jobs report as iCloud being out of reach.
std::shared_ptr<CloudStore> launchStore(const CloudLaunch::MakeStore& makeStore) {
    return makeStore ? makeStore() : nullptr;
}

int runContract(const Environment& environment, const std::string& value,
                std::string_view cloudEnvironment, const CloudLaunch::MakeStore& makeStore,
                const CloudLaunch::Streams& streams, const CloudContract::Pause& pause) {
    // Checked before the contract starts, so the checks never run for a report that has no file to
    // go to.
    if (value.empty()) {
        streams.err("QUIB_CLOUDKIT_CONTRACT names no file for the report: nothing was done.");
        return CloudLaunch::refused;
    }
    // Stricter than the zone drop below, which also accepts "production".
    if (cloudEnvironment != "development") {
        streams.err(CloudLaunch::productionSentence);
        return CloudLaunch::unavailable;
    }
    const auto store = launchStore(makeStore);
    if (!store) {
        streams.err(unreachableSentence(environment));
        return CloudLaunch::unavailable;
    }
    CloudContract::Report report;
    // A throw here leaves no report to print or save, and gives the same code as a report that did
    // not pass.
    try {
        const auto& all = CloudContract::allChecks();
        report = CloudContract::run(*store, {all.begin(), all.end()}, std::nullopt, 5, 2.0,
                                    CloudContract::operation, pause);
    } catch (const std::exception& error) {
        streams.err(std::string("The contract could not run: ") + error.what() + ".");
        return CloudLaunch::failed;
    }
    // Printed before the file is written, so the results are still seen when the path cannot be
    // written.
    for (const auto& line : report.lines()) streams.out(line);
    const std::string path = expandTilde(value, environment);
    try {
        writeFileAtomically(path, report.json());
    } catch (const std::exception& error) {
        streams.err("The report could not be written to " + value + ": " + error.what());
        // This code takes the place of the run's own result: a report that did not pass and could
        // not be saved gives 4, not 1.
        return CloudLaunch::notWritten;
    }
    streams.out("Report written to " + path + ".");
    return report.passed ? CloudLaunch::done : CloudLaunch::failed;
}

int dropZone(const Environment& environment, const std::string& name,
             std::string_view cloudEnvironment, const CloudLaunch::MakeStore& makeStore,
             const CloudLaunch::Streams& streams) {
    const std::string prefix(CloudLaunch::testZonePrefix);
    // The name is judged before the environment and the store, so a wrong name gets the refusal
    // whatever the build is signed for.
    if (!isTestZone(name)) {
        streams.err(std::string(CloudLaunch::dropZoneKey) +
                    " deletes only a zone whose name starts " + prefix + "; \"" + name +
                    "\" was refused.");
        return CloudLaunch::refused;
    }
    if (cloudEnvironment != "development" && cloudEnvironment != "production") {
        streams.err(
            "The zone drop runs only in a build signed for iCloud's Development or "
            "Production environment; this build is signed for \"" +
            std::string(cloudEnvironment) + "\". Nothing was done.");
        return CloudLaunch::unavailable;
    }
    const auto store = launchStore(makeStore);
    if (!store) {
        streams.err(unreachableSentence(environment));
        return CloudLaunch::unavailable;
    }
    // Asked again where the deletion is made, so no later change above lets another through.
    if (!isTestZone(name)) {
        streams.err("Only a zone whose name starts " + prefix + " is deleted; \"" + name +
                    "\" was refused.");
        return CloudLaunch::refused;
    }
    try {
        store->deleteZone(name);
    } catch (const CloudError& error) {
        // A zone that is already gone is the wanted end state, so running the same drop twice
        // gives 0 both times.
        if (error.code() == CloudErrorCode::zoneNotFound) {
            streams.out("The zone " + name + " was already gone.");
            return CloudLaunch::done;
        }
        streams.err("The zone " + name +
                    " could not be deleted: " + CloudContract::errorText(error) + ".");
        return CloudLaunch::failed;
    } catch (const std::exception& error) {
        streams.err("The zone " + name +
                    " could not be deleted: " + CloudContract::errorText(error) + ".");
        return CloudLaunch::failed;
    }
    streams.out("Deleted the zone " + name + ".");
    return CloudLaunch::done;
}

}  // namespace

CloudLaunch::Streams CloudLaunch::Streams::standard() {
    return {[](std::string_view line) { writeWhole(STDOUT_FILENO, line); },
            [](std::string_view line) { writeWhole(STDERR_FILENO, line); }};
}

// Zero and negative waits return at once.
void CloudLaunch::realPause(double seconds) {
    if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

std::optional<int> CloudLaunch::exitCodeIfAsked(const Environment& environment,
                                                std::string_view cloudEnvironment,
                                                const MakeStore& makeStore, const Streams& streams,
                                                const CloudContract::Pause& pause) {
    const auto contract = environmentValue(environment, contractKey);
    const auto drop = environmentValue(environment, dropZoneKey);
    if (!contract && !drop) return std::nullopt;
    // With both variables set neither job starts, so there is no order between them to rely on.
    if (contract && drop) {
        streams.err(
            "Set QUIB_CLOUDKIT_CONTRACT or QUIB_CLOUDKIT_DROP_ZONE, not both: nothing was "
            "done.");
        return refused;
    }
    if (contract)
        return runContract(environment, *contract, cloudEnvironment, makeStore, streams, pause);
    return dropZone(environment, *drop, cloudEnvironment, makeStore, streams);
}

}  // namespace quib

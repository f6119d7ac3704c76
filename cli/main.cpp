#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agents/AgentRuntime.hpp"
#include "cli/frame/Notifiers.hpp"
#include "cli/frame/QuibCLI.hpp"
#include "cli/frame/Terminal.hpp"
#include "database/SqliteArena.hpp"
#include "model/RecordedZone.hpp"
#include "platform/CrashLogWriter.hpp"
#include "platform/Environment.hpp"
#include "platform/ObjectArena.hpp"
#include "platform/ProcessHeap.hpp"
#include "platform/SystemZoneWatch.hpp"
#include "settings/AppDefaults.hpp"
#include "settings/AppVersion.hpp"
#include "settings/DefaultsValues.hpp"
#include "settings/UserDefaults.hpp"
#include "support/Sanitizers.hpp"

extern char** environ;

namespace {

#if !defined(QUIB_ADDRESS_SANITIZER)
// The command's small objects, served on the thread that runs it once main has reserved the
// arena; anything else (objects made before main, other threads, large blocks) goes to the
// system allocator as before. A chunk another thread frees stays where it is.
constinit quib::ObjectArena objects;
constinit thread_local bool arenaThread = false;

void* allocateObject(std::size_t bytes) {
    if (arenaThread) {
        if (void* chunk = objects.allocate(bytes)) return chunk;
    }
    for (;;) {
        if (void* block = std::malloc(bytes == 0 ? 1 : bytes)) return block;
        std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) throw std::bad_alloc();
        handler();
    }
}

void releaseObject(void* chunk) noexcept {
    if (chunk == nullptr) return;
    if (objects.owns(chunk)) {
        if (arenaThread) objects.release(chunk);
        return;
    }
    std::free(chunk);
}
#endif

// This machine's own zone, TZ aside: where /etc/localtime points, else /etc/timezone. Read
// without loading any zone data, so a run that needs no dates pays nothing for it.
std::string hostZone() {
    return quib::SystemZoneWatch::hostZone();
}

// The zone days are cut in: TZ when it names one, else this machine's. A TZ that names its
// zone in another way (a zoneinfo path, other letters) is first set to the zone's own name,
// so the calendar and every new entry's recorded zone follow it; one that names no zone is
// reported at once, unless days are cut in a named zone anyway.
std::string adoptedZone(quib::cli::Environment& environment, int argc, char** argv) {
    const auto tz = environment.find("TZ");
    if (tz == environment.end() || tz->second.empty()) return hostZone();
    if (quib::RecordedZone::makesZone(tz->second)) return tz->second;
    const bool daysZoneIsNamed =
        (argc > 1 && std::string_view(argv[1]) == "config") ||
        quib::DefaultsValues::read(quib::AppDefaults::sharedStore(environment)).dayTimeZone;
    const std::string host = hostZone();
    const auto adoption = quib::RecordedZone::adoptTZ(environment, daysZoneIsNamed, host);
    if (adoption.warning) quib::cli::Terminal::write(*adoption.warning + "\n", STDERR_FILENO);
    quib::RecordedZone::applyTZ(adoption);
    if (!adoption.newTZ) return host;
    tz->second = *adoption.newTZ;
    return *adoption.newTZ;
}

}  // namespace

// The sanitizers' own allocator keeps watch over every object: it stays in charge there.
#if !defined(QUIB_ADDRESS_SANITIZER)
void* operator new(std::size_t bytes) {
    return allocateObject(bytes);
}

void* operator new[](std::size_t bytes) {
    return allocateObject(bytes);
}

void operator delete(void* chunk) noexcept {
    releaseObject(chunk);
}

void operator delete[](void* chunk) noexcept {
    releaseObject(chunk);
}

void operator delete(void* chunk, std::size_t) noexcept {
    releaseObject(chunk);
}

void operator delete[](void* chunk, std::size_t) noexcept {
    releaseObject(chunk);
}
#endif

// The only code that reads the process: arguments, environment, clock, terminal.
int main(int argc, char** argv) {
    // Each page the heap grows into would be a fault of its own: a first stretch, enough for
    // an everyday command, is put in place with one call.
    quib::prepareHeapForShortProcess(std::size_t{256} << 10);
    // The command's small objects: a bounded stretch, its first part in place at once; past
    // it, the system allocator serves.
#if !defined(QUIB_ADDRESS_SANITIZER)
    if (objects.reserve(std::size_t{64} << 20, std::size_t{128} << 10)) arenaThread = true;
#endif
    // One command, one thread, then the process ends: SQLite needs no statistics, no
    // mutexes and no general-purpose allocator.
    quib::configureSqliteForShortProcess();
    // Likewise the preferences: one read of the file serves every reader of this run.
    quib::UserDefaults::readOncePerProcess();
    quib::cli::RunInputs inputs;
    inputs.arguments.assign(argv + 1, argv + argc);
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string text = *entry;
        const auto equals = text.find('=');
        if (equals != std::string::npos) {
            inputs.environment[text.substr(0, equals)] = text.substr(equals + 1);
        }
    }
#if !defined(QUIB_ADDRESS_SANITIZER)
    // A crash of the tool leaves its log where the crash commands read them; the sanitizers'
    // runtimes keep their own handlers.
    if (const auto home = quib::homeFolder(inputs.environment)) {
        quib::CrashLogWriter::install(*home, quib::AppVersion::current,
                                      std::to_string(quib::AppVersion::currentBuild));
    }
#endif
    inputs.calendarZone = adoptedZone(inputs.environment, argc, argv);
    inputs.now = quib::toInstant(std::chrono::system_clock::now());
    inputs.terminalColumns = quib::cli::Terminal::columns(inputs.environment);
    inputs.confirm = quib::cli::Terminal::confirm();
    inputs.ask = quib::cli::Terminal::ask();
    inputs.pipedInput = quib::cli::PipedInput::standard();
    const quib::Environment& environment = inputs.environment;
    std::error_code noFolder;
    const auto startFolder = std::filesystem::current_path(noFolder);
    inputs.agentRuntime = quib::AgentRuntime::system(
        argc > 0 ? argv[0] : "", environment,
        quib::AgentRuntime::processFacts(noFolder ? std::string() : startFolder.string()));
    const auto notifiers = quib::cli::Notifiers::forSession(environment);
    inputs.notifier = notifiers.dataChanged();
    inputs.settingsNotifier = notifiers.settingsChanged();
    inputs.appNotifier = notifiers.appRequests();
    inputs.clock = [] { return quib::toInstant(std::chrono::system_clock::now()); };
    inputs.sleep = [](double seconds) {
        if (!(seconds > 0)) return;
        const auto whole = static_cast<std::time_t>(seconds);
        timespec pause{whole, static_cast<long>((seconds - static_cast<double>(whole)) * 1e9)};
        // A signal cuts the pause short; the rest is slept.
        while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
        }
    };
    // Never destroyed: what the run leaves here ends with the process.
    static auto* const leftBehind = new std::vector<std::shared_ptr<const void>>();
    inputs.leaveUntilExit = [](std::shared_ptr<const void> object) {
        leftBehind->push_back(std::move(object));
    };
    // A long output goes out as it is written, but only to a stdout open now: a closed one's
    // number could be handed to a file the run opens, and the pieces would land there.
    quib::cli::Terminal::StandardOutput standardOutput;
    if (::fcntl(STDOUT_FILENO, F_GETFD) != -1) {
        inputs.outputPieces.handOn = [&standardOutput](std::string_view piece) {
            standardOutput.piece(piece);
        };
    }
    return standardOutput.emit(quib::cli::QuibCLI::run(inputs));
}

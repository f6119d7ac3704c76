/*
 * Gathers what the agent commands need of the process into one object of values and functions. The
 * system runtime settles the command path, the folder and the resolver at once, but leaves
 * standard input, presence, processes and sleep to functions that run on demand; the empty runtime
 * answers these with nothing. The command path is sought from argument 0, then PATH, then the
 * running program's own link, and a relative path is made absolute because installed hooks run it
 * from other folders.
 */
#include "agents/AgentRuntime.hpp"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

#include "agents/ClaudeCode.hpp"
#include "agents/GitRepositoryResolver.hpp"
#include "platform/LastSleep.hpp"

namespace quib {

namespace {

constexpr const char* toolName = "quib-cli";
constexpr const char* gitPath = "/usr/bin/git";
constexpr double gitTimeout = 2.0;

std::optional<std::string> ownExecutable() {
    std::error_code error;
    const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || path.empty()) return std::nullopt;
    return path.string();
}

bool isExecutableFile(const std::string& path) {
    std::error_code error;
    // A folder can pass the access test too, so the file type is checked first; a path that cannot
    // be examined counts as not executable.
    return std::filesystem::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

bool AgentRuntime::isExecutable(const std::string& path) {
    return isExecutableFile(path);
}

const AgentRuntime& AgentRuntime::none() {
    static const AgentRuntime runtime{
        [] { return std::string(); },
        std::make_shared<GitRepositoryResolver>(gitPath, gitTimeout),
        toolName,
        std::nullopt,
        nowhere,
        [] { return AgentPresence::unknown(); },
        [] { return std::optional<AgentProcess>(); },
        [] { return std::optional<InstantRange>(); },
        [] { return std::optional<HookLaunch>(); },
    };
    return runtime;
}

AgentRuntime::ProcessFacts AgentRuntime::processFacts(std::string currentDirectory) {
    ProcessFacts facts;
    // An unknown folder becomes the empty one, so that system has an absolute folder to join a
    // relative command to.
    facts.currentDirectory =
        currentDirectory.empty() ? std::string(nowhere) : std::move(currentDirectory);
    facts.ownExecutable = ownExecutable;
    return facts;
}

AgentRuntime AgentRuntime::system(const std::string& argument0, const Environment& environment,
                                  const ProcessFacts& facts) {
    AgentRuntime runtime;
    const std::string zero = argument0.empty() ? std::string(toolName) : argument0;
    runtime.currentDirectory = facts.currentDirectory;
    runtime.command = commandPath(zero, searchPath(environment), facts.ownExecutable);
    // The hooks run in whatever folder the agent works in: a relative path there would run
    // a file planted in that repository, so only an absolute path or a bare name is kept.
    if (runtime.command.find('/') != std::string::npos && runtime.command.front() != '/') {
        // Started in /work/app, "./bin/quib-cli" becomes "/work/app/bin/quib-cli"; the dots are
        // removed as text, without asking the file system.
        runtime.command = (std::filesystem::path(runtime.currentDirectory) / runtime.command)
                              .lexically_normal()
                              .string();
    }
    runtime.readInput = [] { return readAtMost(0, inputLimit); };
    runtime.resolver = std::make_shared<GitRepositoryResolver>(gitPath, gitTimeout, environment,
                                                               runtime.currentDirectory);
    // Captured by value, since the lookup outlives this local runtime.
    const std::string folder = runtime.currentDirectory;
    runtime.claudeSettings =
        SettingsLookup([folder](const Environment& given) -> std::optional<std::filesystem::path> {
            // Without a home folder the lookup still runs, against a folder that holds nothing.
            const auto home = homeFolder(given).value_or(std::filesystem::path(nowhere));
            return ClaudeCode::settingsURL(given, home, folder);
        });
    auto idle = std::make_shared<SystemIdleSource>(SystemIdleSource::forEnvironment(environment));
    // One presence per run, so the idle time is read at most once whoever asks.
    auto presence = std::make_shared<std::optional<AgentPresence>>();
    runtime.presence = [idle, presence] {
        if (!*presence) presence->emplace(AgentPresence::system(idle));
        return **presence;
    };
    runtime.process = [] {
        const ProcessTable& table = SystemProcessTable::shared();
        return AgentProcess::agent(table.parentOfSelf(), table);
    };
    runtime.hookLaunched = [] { return AgentProcess::hookLaunched(SystemProcessTable::shared()); };
    runtime.lastSleep = [] {
        const std::optional<SleepSpan> slept = LastSleep::span();
        if (!slept) return std::optional<InstantRange>();
        return std::optional<InstantRange>(InstantRange{slept->start, slept->end});
    };
    return runtime;
}

std::string AgentRuntime::readAtMost(int fd, std::size_t limit) {
    std::string bytes;
    std::array<char, 65536> buffer{};
    while (true) {
        // Asks for at most one byte beyond the limit, which is enough to notice input that is too
        // long. With a limit of 10 and 10 bytes held, the next read asks for one: getting it means
        // an empty result, getting none means the 10 bytes are complete. The request never drops
        // to zero, which would look like the end of the input.
        const std::size_t want = std::min(buffer.size(), limit + 1 - bytes.size());
        const ssize_t got = ::read(fd, buffer.data(), want);
        if (got > 0) {
            bytes.append(buffer.data(), static_cast<std::size_t>(got));
            if (bytes.size() > limit) return std::string();
        } else if (got < 0 && errno == EINTR) {
            // A signal interrupted the read before any byte came, so it is simply repeated.
            continue;
        } else if (got < 0) {
            return std::string();
        } else {
            return bytes;
        }
    }
}

std::optional<std::string> AgentRuntime::searchPath(const Environment& environment) {
    if (auto found = environment.find("PATH"); found != environment.end()) return found->second;
    return std::nullopt;
}

std::string AgentRuntime::commandPath(const std::string& argument0,
                                      const std::optional<std::string>& path) {
    return commandPath(argument0, path, ownExecutable);
}

std::string AgentRuntime::commandPath(const std::string& argument0,
                                      const std::optional<std::string>& path,
                                      const ExecutableLookup& executable) {
    if (!argument0.empty() && argument0.front() == '/') return argument0;
    if (argument0.find('/') == std::string::npos && path) {
        std::size_t start = 0;
        while (start <= path->size()) {
            // A last piece without a colon ends at the string's end: "/usr/bin:/bin" gives
            // positions 0 to 8 and 9 to 13, then start is 14 and the loop stops.
            const std::size_t end = std::min(path->find(':', start), path->size());
            const std::string piece = path->substr(start, end - start);
            // Empty and relative pieces would depend on the current folder, so they are passed
            // over.
            if (!piece.empty() && piece.front() == '/') {
                const std::string candidate = piece + "/" + argument0;
                if (isExecutableFile(candidate)) return candidate;
            }
            start = end + 1;
        }
    }
    // Reached by a bare name not found in PATH and by a relative path with a slash, which is not
    // tried against PATH.
    if (executable) {
        if (auto own = executable()) return *own;
    }
    return argument0;
}

}  // namespace quib

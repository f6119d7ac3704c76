#include "agents/AgentRuntime.hpp"

#include <unistd.h>

#include <array>
#include <system_error>

namespace quib {

namespace {

constexpr const char* toolName = "quib-cli";

std::string readStandardInput() {
    std::string bytes;
    std::array<char, 65536> buffer{};
    while (true) {
        const ssize_t got = ::read(0, buffer.data(), buffer.size());
        if (got > 0) {
            bytes.append(buffer.data(), static_cast<std::size_t>(got));
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            return bytes;
        }
    }
}

std::optional<std::string> ownExecutable() {
    std::error_code error;
    const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || path.empty()) return std::nullopt;
    return path.string();
}

bool isExecutableFile(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

const AgentRuntime& AgentRuntime::none() {
    static const AgentRuntime runtime{
        [] { return std::string(); },
        toolName,
        std::nullopt,
        nowhere,
    };
    return runtime;
}

AgentRuntime AgentRuntime::system(const std::string& argument0, const Environment& environment) {
    AgentRuntime runtime;
    const std::string zero = argument0.empty() ? std::string(toolName) : argument0;
    runtime.command = commandPath(zero, searchPath(environment));
    std::error_code error;
    const auto here = std::filesystem::current_path(error);
    runtime.currentDirectory = error ? std::string(nowhere) : here.string();
    runtime.readInput = readStandardInput;
    return runtime;
}

std::optional<std::string> AgentRuntime::searchPath(const Environment& environment) {
    if (auto found = environment.find("PATH"); found != environment.end()) return found->second;
    return std::nullopt;
}

std::string AgentRuntime::commandPath(const std::string& argument0,
                                      const std::optional<std::string>& path) {
    if (!argument0.empty() && argument0.front() == '/') return argument0;
    if (argument0.find('/') == std::string::npos && path) {
        std::size_t start = 0;
        while (start <= path->size()) {
            const std::size_t end = std::min(path->find(':', start), path->size());
            const std::string piece = path->substr(start, end - start);
            if (!piece.empty() && piece.front() == '/') {
                const std::string candidate = piece + "/" + argument0;
                if (isExecutableFile(candidate)) return candidate;
            }
            start = end + 1;
        }
    }
    return ownExecutable().value_or(argument0);
}

}  // namespace quib

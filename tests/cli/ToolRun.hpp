// The real tool run as a user runs it from a script: with only the environment given, its
// standard input never a terminal, and its standard output and error kept apart.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/Environment.hpp"

namespace quib::testing {

struct ToolRun {
    int status = -1;
    std::string standardOutput;
    std::string standardError;
};

// `errorFile` holds the run's standard error until it is read back. `as`, when given, is a
// command line that runs what follows it as another user (setpriv with its options).
inline ToolRun runTool(const Environment& environment, const std::string& arguments,
                       const std::filesystem::path& errorFile, const std::string& as = {}) {
    std::string command = as.empty() ? "env -i" : as + " env -i";
    for (const auto& [name, value] : environment) command += " " + name + "='" + value + "'";
    command += " " QUIB_CLI_BINARY " " + arguments + " </dev/null 2>'" + errorFile.string() + "'";
    ToolRun ran;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return ran;
    std::array<char, 4096> buffer{};
    while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) {
        ran.standardOutput.append(buffer.data(), n);
    }
    ran.status = WEXITSTATUS(::pclose(pipe));
    if (FILE* error = std::fopen(errorFile.c_str(), "r")) {
        while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), error)) {
            ran.standardError.append(buffer.data(), n);
        }
        std::fclose(error);
    }
    return ran;
}

// Runs and expects exit 0; the run's standard output.
inline std::string runToolOk(const Environment& environment, const std::string& arguments,
                             const std::filesystem::path& errorFile) {
    const ToolRun ran = runTool(environment, arguments, errorFile);
    EXPECT_EQ(ran.status, 0) << arguments << "\n" << ran.standardError;
    return ran.standardOutput;
}

}  // namespace quib::testing

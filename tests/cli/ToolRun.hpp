// The real tool run as a user runs it from a script: with only the environment given, its
// standard input never a terminal, and its standard output and error kept apart.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <optional>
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

// libfaketime, which moves the wall clock of what it is preloaded into; none where it is not
// installed (scripts/install-deps installs it).
inline std::optional<std::filesystem::path> fakeTimeLibrary() {
    for (const char* folder :
         {"/usr/lib/x86_64-linux-gnu", "/usr/lib/aarch64-linux-gnu", "/usr/lib"}) {
        const std::filesystem::path library =
            std::filesystem::path(folder) / "faketime" / "libfaketime.so.1";
        if (std::filesystem::exists(library)) return library;
    }
    return std::nullopt;
}

// The environment that runs the tool with its wall clock set apart: `clock` as FAKETIME takes
// it ("+1d", "-600s", "2024-05-01 09:00:00"), the steady clock left real so that time-outs
// and waits keep their length. libfaketime answers its first clock call by looking up its own
// symbols, and a lookup that fails allocates; under the address sanitizer that first call can
// come from inside the allocator, which stamps each new region of memory with the steady
// clock, and the process then waits on itself for good. Without a release interval the
// allocator never reads the clock.
inline Environment withFakeClock(Environment environment, const std::string& clock) {
    environment["LD_PRELOAD"] = fakeTimeLibrary().value_or("").string();
    environment["FAKETIME"] = clock;
    environment["FAKETIME_DONT_FAKE_MONOTONIC"] = "1";
    environment["ASAN_OPTIONS"] = "allocator_release_to_os_interval_ms=-1";
    return environment;
}

// The environment that runs the tool at `clock` as if that much time had really passed: the
// boot clock, which tells real time from a step of the wall clock, reads the same as the wall
// clock in every run so set (libfaketime gives the steady clocks the faked time too), so from
// one such run to the next both have moved alike. Runs of one session must all be set so:
// the boot clock of a run left real reads far behind. At a fixed time the steady clocks stand
// still too, and processes' starts still count on the real boot clock, so a hook's launch
// tells nothing of when it was sent.
inline Environment withFakeTimePassing(Environment environment, const std::string& clock) {
    environment = withFakeClock(std::move(environment), clock);
    environment.erase("FAKETIME_DONT_FAKE_MONOTONIC");
    return environment;
}

}  // namespace quib::testing

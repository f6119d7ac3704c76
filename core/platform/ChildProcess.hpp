#pragma once
// Runs a program as a child with a time-out, for the short questions the core asks of tools
// such as git inside an agent's hook. No shell sees the arguments; the child gets only the
// environment it is given, the null device for its input and error, and a process group of its
// own, so that a time-out can end the child together with anything it started.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/Environment.hpp"

namespace quib {

struct ChildProcess {
    struct Outcome {
        int exitStatus = -1;  // the exit code; -1 when a signal ended the child
        std::string output;   // standard output, at most the limit given
    };

    // Starts `program` (an absolute path) with `arguments` after argument 0 and waits at most
    // `timeout` from the launch. On time-out the child's group gets SIGTERM and, after a short
    // grace, SIGKILL. The child is always reaped. None when it cannot be started or did not
    // finish in time.
    static std::optional<Outcome> run(const std::string& program,
                                      const std::vector<std::string>& arguments,
                                      const Environment& environment,
                                      std::chrono::milliseconds timeout,
                                      std::size_t outputLimit = 65536);
};

}  // namespace quib

#pragma once
// What an update command runs in and what it gives back to the update runner.
#include <cstdint>
#include <optional>
#include <string>

#include "app/UpdateService.hpp"
#include "cli/frame/ArgumentParser.hpp"
#include "cli/frame/QuibCLI.hpp"
#include "cli/output/CommandOutput.hpp"
#include "model/Calendar.hpp"
#include "support/Instant.hpp"

namespace quib::cli {

struct UpdateScene {
    Environment environment;
    Instant now{};
    // With the user's week start and days' zone.
    Calendar calendar;
    UpdateService service;
};

struct UpdateOutput {
    std::string text;
    std::optional<JSONOutput> json;
    std::int32_t exitCode = 0;
    // The failure sentence for standard error, without --json only.
    std::optional<std::string> error;
};

// An update command (`update show`, `update check`).
using UpdateBody = UpdateOutput (*)(UpdateScene& scene, const ParsedCommand& command);

// The scene of a run: the shared store and its suite file, this tool's version and build,
// the run's app requests, the app lock, the run's clock and sleep, polls every 0.2 s.
UpdateScene updateScene(const RunInputs& inputs);

// The body of an update command; throws std::logic_error as the other kinds' look-ups do.
UpdateBody updateBody(std::string_view key);

// The update runner with the body given.
CLIResult runUpdateCommand(const ParsedCommand& command, UpdateBody body, UpdateScene& scene);

}  // namespace quib::cli

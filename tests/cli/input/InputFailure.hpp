#pragma once
// The parsers of typed input refuse with a CLIError; the tests compare what it holds.
#include <functional>
#include <optional>

#include "cli/frame/CLIError.hpp"

namespace quib::cli::testing {

// The error the body throws, or none when it returns.
inline std::optional<CLIError> failure(const std::function<void()>& body) {
    try {
        body();
    } catch (const CLIError& error) {
        return error;
    }
    return std::nullopt;
}

}  // namespace quib::cli::testing

#pragma once
#include <string>
#include <vector>

namespace quib::cli {

struct CLIResult {
    int exitCode = 0;
    std::string standardOutput;
    std::string standardError;
};

// Until the command frame exists the tool answers only its version.
CLIResult runVersionOnly(const std::vector<std::string>& arguments);

}  // namespace quib::cli

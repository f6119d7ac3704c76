#include <cstdio>
#include <string>
#include <vector>

#include "cli/Version.hpp"

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    const auto result = quib::cli::runVersionOnly(arguments);
    std::fputs(result.standardOutput.c_str(), stdout);
    std::fputs(result.standardError.c_str(), stderr);
    return result.exitCode;
}

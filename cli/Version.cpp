/*
 * Answers a lone version flag with the tool's version on standard output and exit code 0, and
 * other arguments with an error and exit code 1.
 */
#include "cli/Version.hpp"

#include "settings/AppVersion.hpp"

namespace quib::cli {

CLIResult runVersionOnly(const std::vector<std::string>& arguments) {
    if (arguments.size() == 1 &&
        (arguments[0] == "--version" || arguments[0] == "-V" || arguments[0] == "-v")) {
        return {0, std::string("quib-cli ") + AppVersion::current + "\n", ""};
    }
    return {1, "", "error: this command is not built yet\n"};
}

}  // namespace quib::cli

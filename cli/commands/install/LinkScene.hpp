#pragma once
// What `install` and `uninstall` share: the link service made from the run, the home folder
// their texts show paths against, and the wording of the service's refusals. A path that came
// from the file system may hold any bytes another program put there: text shows it on one
// line, JSON carries it as it is.
#include <filesystem>
#include <string>

#include "cli/frame/CLIError.hpp"
#include "cli/frame/CommandBodies.hpp"
#include "settings/CLILinkService.hpp"

namespace quib::cli {

// "~" for the home folder itself, "~/…" beneath it, any other path as it is.
std::string homeRelative(const std::filesystem::path& path, const std::filesystem::path& home);

struct LinkScene {
    CLILinkService service;
    std::filesystem::path home;  // standardised
    std::filesystem::path currentDirectory;
    bool json = false;

    // The tool's own file from argument 0, PATH's folders and the home folder of the run.
    static LinkScene of(const StandaloneScene& scene, bool json);

    // A path as text shows it: home-relative, on one line.
    std::string shown(const std::filesystem::path& path) const;
    // A path shown in full (what a link names), on one line.
    static std::string full(const std::filesystem::path& path);
    // A typed folder: relative ones are read from the folder the tool started in; "~" is
    // not expanded, as the shell had its chance.
    std::filesystem::path folder(const std::string& typed) const;
    // The refusal as the command reports it: a file where a folder should be is a usage
    // error, anything else leaves the links unchanged and the command unavailable.
    CLIError failure(const CLILinkService::LinkError& error) const;
};

}  // namespace quib::cli

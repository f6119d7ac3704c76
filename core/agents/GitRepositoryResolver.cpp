/*
 * Names a folder's repository by running git at most twice: first for the URL of the remote called
 * origin, then, when that yields no identity, for the repository's common directory. Both runs go
 * through one helper that turns every failure into an empty answer, so a folder git knows nothing
 * about is still named, by its own path. The environment both runs use is prepared once, in the
 * constructor.
 */
#include "agents/GitRepositoryResolver.hpp"

#include <filesystem>

#include "support/Utf8Check.hpp"
#include "platform/ChildProcess.hpp"

namespace quib {

namespace {

constexpr std::size_t outputLimit = 65536;

}  // namespace

GitRepositoryResolver::GitRepositoryResolver(std::string gitPath, double timeout,
                                             Environment environment, std::string baseFolder)
    : gitPath_(std::move(gitPath)), timeout_(timeout), environment_(std::move(environment)) {
    place_.folder = std::move(baseFolder);
    // Git lets GIT_DIR override its search from the folder given with -C, so a value inherited
    // from a git hook would give every folder the same answer.
    environment_.erase("GIT_DIR");
    environment_.erase("GIT_WORK_TREE");
    environment_.erase("GIT_INDEX_FILE");
    // Makes git fail rather than wait for credentials typed at a terminal.
    environment_["GIT_TERMINAL_PROMPT"] = "0";
}

std::optional<std::string> GitRepositoryResolver::answer(
    const std::string& folder, const std::vector<std::string>& step) const {
    std::vector<std::string> arguments{"-C", folder};
    arguments.insert(arguments.end(), step.begin(), step.end());
    const auto limit = std::chrono::milliseconds(static_cast<long long>(timeout_ * 1000.0));
    const auto outcome = ChildProcess::run(gitPath_, arguments, environment_, limit, outputLimit);
    if (!outcome || outcome->exitStatus != 0 || !isValidUtf8(outcome->output)) {
        return std::nullopt;
    }
    std::string_view rest = outcome->output;
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        std::string_view line = rest.substr(0, end);
        // The last line may lack a newline; end is then rest.size(), and the inner min keeps
        // remove_prefix within the view.
        rest.remove_prefix(std::min(end + 1, rest.size()));
        if (line.empty()) continue;
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
        // Empty lines are skipped, but a line of only spaces or tabs ends the search with no
        // answer.
        if (line.empty()) return std::nullopt;
        return std::string(line);
    }
    return std::nullopt;
}

RepositoryIdentity GitRepositoryResolver::identity(std::string_view folderText) const {
    std::string folder(folderText);
    // git would take a relative folder from this process's own folder, not the run's.
    if (!folder.empty() && folder.front() != '/') folder = (place_.folder / folder).string();
    if (auto remote = answer(folder, {"config", "--get", "remote.origin.url"})) {
        if (auto identity = RepositoryIdentity::remote(*remote)) return *identity;
    }
    // Linked working trees share this directory. Without --path-format=absolute git may print a
    // relative path such as ".git", which would be the same for unrelated repositories.
    const auto common = answer(folder, {"rev-parse", "--path-format=absolute", "--git-common-dir"});
    // The home folder is looked up only here: every run builds a resolver, few ask it, and
    // without $HOME the lookup reads the password database.
    RepositoryIdentity::Place place = place_;
    place.home = homeFolder(environment_).value_or(std::filesystem::path());
    if (!common) return RepositoryIdentity::path(folder, place);
    std::filesystem::path location(*common);
    // "/src/app/.git" becomes "/src/app", while a bare repository such as "/srv/app.git" keeps its
    // full name.
    if (location.filename() == ".git") location = location.parent_path();
    return RepositoryIdentity::path(location.string(), place);
}

}  // namespace quib

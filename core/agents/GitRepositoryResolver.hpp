#pragma once
// Asks git for a folder's remote, else for the repository's common folder, so that every
// clone of one remote, and every working tree of one repository, gets the same name. Each git
// run is bounded by the time-out: a hook never waits on a hung git.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "agents/RepositoryResolving.hpp"
#include "platform/Environment.hpp"

namespace quib {

class GitRepositoryResolver : public RepositoryResolving {
public:
    // `environment` is the run's own (git sees it, less the variables that would point it at
    // another repository); `baseFolder` is where a relative folder is taken from.
    GitRepositoryResolver(std::string gitPath, double timeout, Environment environment = {},
                          std::string baseFolder = "/var/empty");

    const std::string& gitPath() const { return gitPath_; }
    double timeout() const { return timeout_; }

    RepositoryIdentity identity(std::string_view folder) const override;

private:
    // The first non-empty line of git's answer, trimmed of spaces and tabs; none for any
    // failure.
    std::optional<std::string> answer(const std::string& folder,
                                      const std::vector<std::string>& step) const;

    std::string gitPath_;
    double timeout_;
    Environment environment_;
    RepositoryIdentity::Place place_;
};

}  // namespace quib

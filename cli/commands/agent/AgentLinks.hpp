#pragma once
// `agent links`, `agent link`, `agent ignore` and `agent unlink`: the rule that decides where a
// repository's agent time goes (a link to a project of the user's, an ignore, or none), and
// the JSON record of one repository with its rule.
#include <optional>
#include <string>
#include <vector>

#include "cli/frame/ArgumentParser.hpp"
#include "cli/frame/CLIContext.hpp"
#include "cli/frame/CommandTree.hpp"
#include "cli/lookup/Catalogue.hpp"
#include "cli/output/CommandOutput.hpp"
#include "cli/output/Table.hpp"
#include "model/Project.hpp"
#include "services/AgentService.hpp"
#include "support/Json.hpp"
#include "support/Uuid.hpp"

namespace quib::cli {

struct RepositoryDTO {
    // The project of the user's that receives the repository's agent time.
    struct Target {
        Uuid id;
        std::string name;
        std::string company;  // "?" when the catalogue has no such company
        Uuid companyId;
        bool archived = false;  // the project or its company; written only when true

        static Target make(const Project& project, const Catalogue& catalogue);
        Json toJson() const;
        friend bool operator==(const Target&, const Target&) = default;
    };

    std::string repository;
    std::string name;
    std::vector<std::string> agents;
    bool ignored = false;
    std::optional<Target> project;  // none without a link, or when the project is gone

    static RepositoryDTO make(const AgentRepository& repository, const Catalogue& catalogue);
    Json toJson() const;
    friend bool operator==(const RepositoryDTO&, const RepositoryDTO&) = default;
};

struct AgentLinksCommand {
    TableOptions table;
    CommandOutput run(CLIContext& context) const;
    // Repository, Identity, Agents, Goes to.
    static std::vector<std::string> row(const RepositoryDTO& repository);
};

struct AgentLinkCommand {
    std::optional<std::string> repository;
    std::string project;
    std::optional<std::string> company;
    CommandOutput run(CLIContext& context) const;
};

struct AgentIgnoreCommand {
    std::optional<std::string> repository;
    CommandOutput run(CLIContext& context) const;
};

struct AgentUnlinkCommand {
    std::optional<std::string> repository;
    CommandOutput run(CLIContext& context) const;
};

CommandSpec agentLinksCommand();
CommandSpec agentLinkCommand();
CommandSpec agentIgnoreCommand();
CommandSpec agentUnlinkCommand();

CommandOutput agentLinksBody(CLIContext& context, const ParsedCommand& command);
CommandOutput agentLinkBody(CLIContext& context, const ParsedCommand& command);
CommandOutput agentIgnoreBody(CLIContext& context, const ParsedCommand& command);
CommandOutput agentUnlinkBody(CLIContext& context, const ParsedCommand& command);

}  // namespace quib::cli

/*
 * Shows and changes the rule that says where a repository's agent time goes. The list command
 * turns each repository into a DTO, from which both the table row and the JSON are made. The link
 * and ignore commands resolve the repository, write the rule, then read the list back so that
 * their JSON has the same form as an entry of the list. Unlinking answers with a smaller record
 * that says whether there was a rule to remove. Names of projects and companies come from a
 * catalogue loaded in the run.
 */
#include "cli/commands/agent/AgentLinks.hpp"

#include <utility>

#include "cli/frame/CommandBuilders.hpp"
#include "cli/frame/OptionGroups.hpp"
#include "cli/frame/ToolName.hpp"
#include "cli/lookup/RepositoryResolution.hpp"
#include "cli/output/TableStyle.hpp"

namespace quib::cli {

namespace {

constexpr const char* linkDot = " \u00B7 ";
constexpr const char* linkDash = "\u2014";

// The entry of the list with exactly this key, or the one the command just made.
AgentRepository listed(const CLIContext& context, const RepositoryIdentity& identity,
                       AgentRepository fallback) {
    // Called after the rule is written, so the reply carries what the list knows and the caller
    // does not, such as the agents that recorded there. The explicit move is needed because the
    // loop variable is a reference, which a plain return would copy.
    for (AgentRepository& repository : AgentService(context.db).repositories()) {
        if (repository.repository == identity.key) return std::move(repository);
    }
    return fallback;
}

// The argument is not marked as required: left out, it reaches the commands as an empty optional.
ArgumentSpec repositoryArgument() {
    return positional("repository",
                      "The repository: a folder, a remote address, or its name (default: the "
                      "current folder).");
}

}  // namespace

RepositoryDTO::Target RepositoryDTO::Target::make(const Project& project,
                                                  const Catalogue& catalogue) {
    Target target;
    target.id = project.id;
    target.name = project.name;
    target.companyId = project.companyId;
    // The company may be missing from the catalogue. The name then falls back to "?", and only the
    // project's own flag decides whether the target is archived.
    const Company* company = catalogue.company(project.companyId);
    target.company = company ? company->name : "?";
    target.archived = project.isArchived || (company && company->isArchived);
    return target;
}

Json RepositoryDTO::Target::toJson() const {
    Json json = {{"id", id.text()},
                 {"name", name},
                 {"company", company},
                 {"companyId", companyId.text()}};
    if (archived) json["archived"] = true;
    return json;
}

RepositoryDTO RepositoryDTO::make(const AgentRepository& repository, const Catalogue& catalogue) {
    RepositoryDTO dto;
    dto.repository = repository.repository;
    dto.name = repository.name;
    dto.agents = repository.agents;
    dto.ignored = repository.isIgnored;
    // Two things must hold for a target: the rule names a project, and the catalogue still has it.
    // A link to a project that is gone therefore looks like no link, both in the JSON, where the
    // key is left out, and in the table, where a dash stands.
    if (repository.projectId) {
        if (const Project* project = catalogue.project(*repository.projectId)) {
            dto.project = Target::make(*project, catalogue);
        }
    }
    return dto;
}

Json RepositoryDTO::toJson() const {
    Json json = {{"repository", repository},
                 {"name", name},
                 {"agents", Json(agents)},
                 {"ignored", ignored}};
    if (project) json["project"] = project->toJson();
    return json;
}

// The ignore is tested first, so it wins over a project should a record hold both. Otherwise a
// missing project gives a dash, and a present one gives its company and name with a dot between
// them, such as "Acme · Website".
std::vector<std::string> AgentLinksCommand::row(const RepositoryDTO& repository) {
    std::string agents;
    for (const std::string& agent : repository.agents) {
        // The separator goes in front of each name but the first, so two agents "a" and "b" give
        // "a, b" with nothing to trim at the end.
        agents += (agents.empty() ? "" : ", ") + agent;
    }
    std::string goesTo;
    if (repository.ignored) {
        goesTo = "ignored";
    } else if (!repository.project) {
        goesTo = linkDash;
    } else {
        goesTo = repository.project->company + linkDot + repository.project->name;
        if (repository.project->archived) goesTo += " (archived: nothing is copied)";
    }
    // A repository may have a rule before any agent has recorded in it, so the empty list of
    // agents shows as a dash.
    return {repository.name, repository.repository, agents.empty() ? linkDash : agents, goesTo};
}

CommandOutput AgentLinksCommand::run(CLIContext& context) const {
    // Loaded once and shared by all the records, so their names come from the same state and the
    // loop does not load it again.
    const Catalogue catalogue = Catalogue::load(context);
    std::vector<RepositoryDTO> records;
    for (const AgentRepository& repository : AgentService(context.db).repositories()) {
        records.push_back(RepositoryDTO::make(repository, catalogue));
    }

    CommandOutput output;
    // Only the text changes for an empty list. The JSON below is still written, as an empty array,
    // so a script can read the output the same way in both cases.
    if (records.empty()) {
        output.text = "No agent has recorded time yet, and no repository has a rule.";
    } else {
        Table listing;
        listing.header = {"Repository", "Identity", "Agents", "Goes to"};
        for (const RepositoryDTO& record : records) listing.rows.push_back(row(record));
        // These are zero-based column positions, here Repository, Identity and Goes to, leaving
        // out Agents. They must be changed along with the header and the row if a column is added
        // or moved.
        listing.text = {0, 1, 3};
        // The renderer takes a list of tables and returns a list of texts. One table goes in, so
        // the first text is the whole listing.
        output.text =
            renderTable({listing}, context.terminalColumns, context.boxDrawing, this->table).front();
    }
    Json list = Json::array();
    for (const RepositoryDTO& record : records) list.push_back(record.toJson());
    output.json = jsonOutput(std::move(list));
    return output;
}

CommandOutput AgentLinkCommand::run(CLIContext& context) const {
    // The repository and the project are both looked up before the link is written, so an
    // exception from either lookup leaves the earlier rule as it was.
    const RepositoryIdentity identity = resolveRepository(context, repository);
    const Catalogue catalogue = Catalogue::load(context);
    const Project target =
        catalogue.project(this->project, company, context.names, std::nullopt, true);
    AgentService(context.db).link(identity, target.id, context.now);

    // Stands in for the list entry should the list not contain this key. It holds what this run
    // knows, and its agents are left empty.
    AgentRepository fallback;
    fallback.repository = identity.key;
    fallback.name = identity.name;
    fallback.projectId = target.id;
    const AgentRepository entry = listed(context, identity, std::move(fallback));

    CommandOutput output;
    output.text = "Linked " + identity.name + " (" + identity.key + ") to " +
                  catalogue.projectLabel(target) + ".";
    output.json = jsonOutput(RepositoryDTO::make(entry, catalogue).toJson());
    output.didWrite = true;
    return output;
}

CommandOutput AgentIgnoreCommand::run(CLIContext& context) const {
    const RepositoryIdentity identity = resolveRepository(context, repository);
    AgentService(context.db).ignore(identity, context.now);

    AgentRepository fallback;
    fallback.repository = identity.key;
    fallback.name = identity.name;
    fallback.isIgnored = true;
    // Read back after the write, so agents that recorded here before the ignore still appear in
    // the reply.
    const AgentRepository entry = listed(context, identity, std::move(fallback));

    CommandOutput output;
    output.text =
        "Ignoring " + identity.name + " (" + identity.key + "): nothing is recorded there.";
    // The catalogue serves only the JSON here. Ignoring needs no project, so nothing is looked up
    // in it before the write.
    const Catalogue catalogue = Catalogue::load(context);
    output.json = jsonOutput(RepositoryDTO::make(entry, catalogue).toJson());
    output.didWrite = true;
    return output;
}

CommandOutput AgentUnlinkCommand::run(CLIContext& context) const {
    const RepositoryIdentity identity = resolveRepository(context, repository);
    // Only the key is passed, since removing a rule needs no name. The result tells a removed rule
    // from one that was never there, and neither case is an error.
    const bool removed = AgentService(context.db).unlink(identity.key);

    CommandOutput output;
    output.text = identity.name + " (" + identity.key + ") " +
                  (removed ? "has no rule now." : "had no rule; nothing was changed.");
    // The list is not read back here: a repository without recorded time is listed only for its
    // rule, so it may have no entry once that rule is gone.
    output.json = jsonOutput(
        Json{{"repository", identity.key}, {"name", identity.name}, {"removed", removed}});
    // Unlike linking and ignoring, which count as a write each time, this run reports one only
    // when a rule was taken away.
    output.didWrite = removed;
    return output;
}

CommandSpec agentLinksCommand() {
    auto spec = readOnly(database("links",
                                  "List the repositories agents recorded in and where their time "
                                  "goes.",
                                  tableOptions()));
    spec.discussion =
        "One row per repository: one an agent has recorded time in, and one you made a rule "
        "for before any did. \"Goes to\" is the project its agent time is copied to when the "
        "agent stops, \"ignored\" when nothing is recorded there, or nothing: the time then "
        "stays under the agent's company until you copy it.\n\n" +
        examples({" agent links", " agent links -j"});
    return spec;
}

CommandSpec agentLinkCommand() {
    // The project is an option that must be given. The company is optional and serves to tell
    // apart projects that share a name.
    auto project = option("project", {"project"}, {'p'},
                          "The project of yours its agent time goes to, by name or id.");
    project.required = true;
    auto spec =
        creating(database("link", "Send a repository's agent time to one of your projects.",
                          {repositoryArgument(), std::move(project),
                           option("company", {"company"}, {'c'},
                                  "That project's company, when two projects share the name.")}));
    spec.discussion =
        "From now on, whenever an agent's entry in that repository ends, a copy of it is put on "
        "the project, adding only the time the project does not already cover. Nobody reviews "
        "that copy first, unattended time included, so link a billable project with that in "
        "mind. The agent's own record stays under its company either way. Name the repository "
        "by its folder (a worktree counts as the repository it was made from), its remote "
        "address, or its name in `" +
        tool +
        " agent links`; with none it is the folder you are in. One link covers every clone. A "
        "link replaces the repository's earlier rule.\n\n" +
        examples({" agent link -p Website" + std::string(18, ' ') + "# the repository you are in",
                  " agent link ~/code/acme-site -p Website",
                  " agent link git@codehost.example:acme/site.git -p Website -c Acme"});
    return spec;
}

CommandSpec agentIgnoreCommand() {
    auto spec =
        creating(database("ignore", "Record nothing in a repository.", {repositoryArgument()}));
    spec.discussion =
        "From now on no agent's time is recorded in that repository. What was recorded there "
        "stays. Ignoring replaces the repository's link, if it had one; `" +
        tool + " agent unlink` takes the rule away again.\n\n" +
        examples({" agent ignore" + std::string(20, ' ') + "# the repository you are in",
                  " agent ignore ~/code/scratch"});
    return spec;
}

CommandSpec agentUnlinkCommand() {
    auto spec = database("unlink", "Remove a repository's link or ignore.", {repositoryArgument()});
    spec.discussion =
        "The repository goes back to having no rule: agents record in it, and their time stays "
        "under the agent's company until you copy it. Copies already made stay.\n\n" +
        examples({" agent unlink", " agent unlink ~/code/acme-site"});
    return spec;
}

CommandOutput agentLinksBody(CLIContext& context, const ParsedCommand& command) {
    return AgentLinksCommand{tableOptionsOf(command)}.run(context);
}

// The fields are filled by position. The repository and the company have the same type, so
// swapping them here or in the struct would still compile and link the wrong things.
CommandOutput agentLinkBody(CLIContext& context, const ParsedCommand& command) {
    return AgentLinkCommand{command.value("repository"), command.value("project").value_or(""),
                            command.value("company")}
        .run(context);
}

CommandOutput agentIgnoreBody(CLIContext& context, const ParsedCommand& command) {
    return AgentIgnoreCommand{command.value("repository")}.run(context);
}

// As with the other rule commands, a missing repository is passed on as an empty optional and left
// to the repository lookup.
CommandOutput agentUnlinkBody(CLIContext& context, const ParsedCommand& command) {
    return AgentUnlinkCommand{command.value("repository")}.run(context);
}

}  // namespace quib::cli

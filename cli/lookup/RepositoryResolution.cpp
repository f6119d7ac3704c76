/*
 * Turns typed text into a RepositoryIdentity by trying one reading after another, from the most
 * exact to the loosest; the first that fits wins, so the order of the steps decides what an
 * unclear text means. existingFolder turns a path into a directory and folderIdentity names it.
 * When nothing fits, the recorded repositories become the candidates of the error.
 */
#include "cli/lookup/RepositoryResolution.hpp"

#include <filesystem>
#include <system_error>
#include <vector>

#include "cli/frame/CLIError.hpp"
#include "cli/lookup/Lookup.hpp"
#include "model/CaseMapping.hpp"
#include "platform/Environment.hpp"
#include "services/AgentService.hpp"

namespace quib::cli {

namespace {

namespace fs = std::filesystem;

// Without a resolver the folder path itself is the key and its last part the name: "/work/site"
// gives the name "site".
RepositoryIdentity folderIdentity(const CLIContext& context, const std::string& folder) {
    const auto& resolver = context.agentRuntime.resolver;
    if (!resolver) return RepositoryIdentity(folder, fs::path(folder).filename().string());
    return resolver->identity(folder);
}

// The typed path as a folder: "~" from the context's environment, a relative path from the
// runtime's current folder, "." and ".." folded away. None when no directory is there.
std::optional<std::string> existingFolder(const CLIContext& context, const std::string& text) {
    fs::path path(expandTilde(text, context.environment));
    if (path.is_relative()) path = fs::path(context.agentRuntime.currentDirectory) / path;
    path = path.lexically_normal();
    // Normalizing keeps a trailing slash, and "/work/site/" has an empty filename, which would
    // leave folderIdentity without a name. Its parent path is "/work/site"; the root stays "/".
    if (path.has_parent_path() && !path.has_filename()) path = path.parent_path();
    std::error_code error;
    // With an error code passed in, a path that can't be examined counts as no directory instead
    // of throwing.
    if (!fs::is_directory(path, error)) return std::nullopt;
    return path.string();
}

}  // namespace

RepositoryIdentity resolveRepository(const CLIContext& context,
                                     const std::optional<std::string>& typed) {
    // Read before the blank check, so a read error reaches the caller even when the current folder
    // is meant.
    const std::vector<AgentRepository> repositories = AgentService(context.db).repositories();
    const std::string text = casemapping::trimWhitespaceAndNewlines(typed.value_or(""));
    if (text.empty()) return folderIdentity(context, context.agentRuntime.currentDirectory);

    for (const AgentRepository& repository : repositories) {
        if (repository.repository == text) return {repository.repository, repository.name};
    }

    const std::optional<RepositoryIdentity> remote = RepositoryIdentity::remote(text);
    // Text with neither mark could as well be a folder or a recorded name, so its remote reading
    // is held back until both have been tried.
    if (remote && (text.find(':') != std::string::npos || text.find("//") != std::string::npos)) {
        return *remote;
    }

    if (auto folder = existingFolder(context, text)) return folderIdentity(context, *folder);

    const std::string key = Lookup::matchKey(text);
    std::vector<const AgentRepository*> named;
    for (const AgentRepository& repository : repositories) {
        if (Lookup::matchKey(repository.name) == key) named.push_back(&repository);
    }
    // The answer carries the stored key and the stored spelling of the name, not the typed one.
    if (named.size() == 1) return {named.front()->repository, named.front()->name};
    if (named.size() > 1) {
        std::vector<std::string> keys;
        // The names match, so the keys are what tells the candidates apart.
        for (const AgentRepository* repository : named) keys.push_back(repository->repository);
        throw CLIError::ambiguous("\"" + text + "\" is the name of " +
                                      std::to_string(named.size()) +
                                      " repositories; give the address or the folder.",
                                  std::move(keys));
    }

    if (remote) return *remote;
    std::vector<std::string> candidates;
    for (const AgentRepository& repository : repositories) {
        candidates.push_back(repository.name + " \u00B7 " + repository.repository);
    }
    throw CLIError::notFound(
        "\"" + text + "\" is not a folder, a remote address or a repository an agent has "
                      "recorded in.",
        std::move(candidates));
}

}  // namespace quib::cli

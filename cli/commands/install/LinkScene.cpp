/*
 * Turns a run's argument 0, PATH, home and starting folder into one scene, and words paths and
 * errors against it. `LinkScene::of` does the gathering; the other members read what it stored.
 * Home is stripped of its trailing slash once, there, and the prefix test in `homeRelative`
 * depends on that. Plain text gets paths on one line, while errors for JSON keep their own wording
 * and bytes.
 */
#include "cli/commands/install/LinkScene.hpp"

#include <utility>

#include "agents/AgentRuntime.hpp"
#include "cli/frame/ToolName.hpp"
#include "cli/output/OneLineText.hpp"
#include "platform/Environment.hpp"

namespace quib::cli {

namespace {

namespace fs = std::filesystem;

fs::path standardisedFolder(const fs::path& path) {
    // lexically_normal keeps a trailing slash, so "/home/u/" is cut to "/home/u" below; the size
    // test keeps "/" from becoming empty.
    std::string text = path.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return fs::path(text);
}

}  // namespace

std::string homeRelative(const fs::path& path, const fs::path& home) {
    const std::string text = path.string();
    const std::string base = home.string();
    if (base.empty()) return text;
    if (text == base) return "~";
    if (base == "/") return text;
    // The character after the prefix must be a slash: with home "/home/u", "/home/u/bin" becomes
    // "~/bin", while "/home/user2" is left as it is.
    if (text.size() > base.size() && text.compare(0, base.size(), base) == 0 &&
        text[base.size()] == '/') {
        return "~" + text.substr(base.size());
    }
    return text;
}

LinkScene LinkScene::of(const StandaloneScene& scene, bool json) {
    const AgentRuntime& runtime = scene.agentRuntime;
    const fs::path started(runtime.currentDirectory.empty() ? std::string(AgentRuntime::nowhere)
                                                            : runtime.currentDirectory);
    // The runtime made argument 0 absolute; a bare name it could not find on PATH is read
    // from the starting folder rather than from wherever this process now is.
    fs::path executable = runtime.command.empty() ? fs::path(tool) : fs::path(runtime.command);
    if (executable.is_relative()) executable = started / executable;
    const fs::path home =
        standardisedFolder(homeFolder(scene.environment).value_or(fs::path(AgentRuntime::nowhere)));
    std::vector<std::string> path =
        CLILinkService::folders(environmentValue(scene.environment, "PATH"));
    return LinkScene{scene.linkService(executable, std::move(path), home), home, started, json};
}

std::string LinkScene::shown(const fs::path& path) const {
    return oneLineText(homeRelative(path, home));
}

std::string LinkScene::full(const fs::path& path) {
    return oneLineText(path.string());
}

fs::path LinkScene::folder(const std::string& typed) const {
    const fs::path given(typed);
    return given.is_absolute() ? given : currentDirectory / given;
}

CLIError LinkScene::failure(const CLILinkService::LinkError& error) const {
    using Kind = CLILinkService::LinkError::Kind;
    // JSON takes the error's own text. For plain text the error is rebuilt from its kind with the
    // path and description each put on one line, so `what()` words both the same way.
    const std::string message =
        json ? std::string(error.what())
             : std::string(CLILinkService::LinkError(error.kind(), oneLineText(error.path()),
                                                     oneLineText(error.description()))
                               .what());
    return error.kind() == Kind::notAFolder ? CLIError::usage(message)
                                            : CLIError::unavailable(message);
}

}  // namespace quib::cli

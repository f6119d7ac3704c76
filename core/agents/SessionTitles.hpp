#pragma once
// Titles for an agent session's to-do, made from the user's first message (with the git
// branch in front), from the agent's transcript file, and the branch of a working folder.
// Prompts arrive full of machine-made material (reminder blocks, command echoes, pasted text,
// terminal colour codes); most of the rules here strip it. Files named by outside input are
// opened without blocking and read only if they are regular files, within fixed limits.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Environment.hpp"

namespace quib {

struct SessionTitles {
    // The longest title made from a prompt, in characters, before the ellipsis.
    static constexpr std::size_t maxLength = 60;
    // How many bytes are read from the end of a transcript.
    static constexpr std::size_t transcriptTail = 262144;
    // The largest ".git" or "HEAD" file read when looking for the branch.
    static constexpr std::size_t smallFileLimit = 65536;

    static std::optional<std::string> fromPrompt(std::string_view prompt,
                                                 const std::optional<std::string>& branch);
    // The newest title the user set for the session in the transcript's tail, else the newest
    // generated one.
    static std::optional<std::string> fromTranscript(const std::string& path,
                                                     std::string_view session);
    // The current branch of the folder's repository; none for a plain branch ("main",
    // "master"), a detached head or no repository. "~" is expanded with the environment's home.
    static std::optional<std::string> branch(std::string_view folder,
                                             const Environment& environment = {});
};

}  // namespace quib

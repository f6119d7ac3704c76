/*
 * Finds a command's child by a typed word or as the declared default.
 */
#include "cli/frame/CommandTree.hpp"

namespace quib::cli {

// Children are tried in declared order, each by name and then aliases; the first match wins.
const CommandSpec* CommandSpec::subcommand(std::string_view word) const {
    for (const auto& child : subcommands) {
        if (child.name == word) return &child;
        for (const auto& alias : child.aliases) {
            if (alias == word) return &child;
        }
    }
    return nullptr;
}

const CommandSpec* CommandSpec::defaultChild() const {
    if (defaultSubcommand.empty()) return nullptr;
    for (const auto& child : subcommands) {
        if (child.name == defaultSubcommand) return &child;
    }
    return nullptr;
}

}  // namespace quib::cli

#pragma once
#include <string_view>

#include "cli/frame/CommandTree.hpp"

namespace quib::cli {

// The whole command tree of the tool, declared once and built on first use.
const CommandSpec& quibCommand();
// The root with only the top-level command `firstWord` names (not an alias), or the whole tree
// when it names none. A command line that parses into a command reads nothing else of the tree,
// and building all of it was most of what such a run spent outside its own work.
const CommandSpec& quibCommandFor(std::string_view firstWord);

// The abstract of the root command; the root help begins with it.
inline constexpr const char* rootAbstract =
    "Track time from the command line, on the same data as the Quib app.";

}  // namespace quib::cli

#pragma once
#include "cli/frame/CommandTree.hpp"

namespace quib::cli {

// The whole command tree of the tool, declared once and built on first use.
const CommandSpec& quibCommand();

// The abstract of the root command; the root help begins with it.
inline constexpr const char* rootAbstract =
    "Track time from the command line, on the same data as the Quib app.";

}  // namespace quib::cli

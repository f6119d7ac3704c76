#pragma once
// The `crash` group: list the crash logs of the app and the tool, print the problem report
// about one exactly as it would leave the machine, and send it once, after asking.
#include "cli/frame/CommandTree.hpp"

namespace quib::cli {

// `crash`, with `list` (the default), `show` and `send`.
CommandSpec crashGroup();

}  // namespace quib::cli

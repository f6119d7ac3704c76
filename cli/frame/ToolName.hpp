#pragma once
#include <string>
#include <string_view>

namespace quib::cli {

// The tool's own name, as it names itself in help, messages and scripts.
inline constexpr std::string_view toolName = "quib-cli";
// The same name as a string, so messages can be joined to it with `+`.
inline const std::string tool(toolName);

}  // namespace quib::cli

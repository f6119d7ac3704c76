#pragma once
#include <string_view>

namespace quib::cli {

// The tool's own name, as it names itself in help, messages and scripts.
inline constexpr std::string_view toolName = "quib-cli";

}  // namespace quib::cli

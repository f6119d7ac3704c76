#pragma once
// How a copy treats time the target project already has: `extend` copies only what the
// project's own time does not cover, `parallel` copies all of it alongside.
#include <optional>
#include <string_view>
#include <vector>

namespace quib {

enum class AgentCopyOverlap { extend, parallel };

std::string_view rawValue(AgentCopyOverlap overlap);
// Only the exact raw value gives a case.
std::optional<AgentCopyOverlap> agentCopyOverlapNamed(std::string_view raw);
const std::vector<AgentCopyOverlap>& allAgentCopyOverlaps();

}  // namespace quib

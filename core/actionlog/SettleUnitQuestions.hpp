#pragma once
// Which meetings of a unit's lines are asked about, and the question built from one.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "actionlog/SettleRun.hpp"
#include "actionlog/SettleUnitLines.hpp"

namespace quib::Settle {

// Only an entry's times and place, a project's money and a company's currency ask;
// never when every head was background work.
std::optional<Kind> questionKind(const Run& run, std::string_view table, std::string_view unit,
                                 const std::vector<std::size_t>& heads);

// Appends at most one question, with its members, from a meeting's lines: sides in the
// order of their forks, `provisional` at the winner's side.
void raiseQuestion(Run& run, const std::vector<Line>& lines, std::size_t winner, const Rec& rec,
                   const std::string& unit, std::optional<std::size_t> decision,
                   const std::optional<std::string>& chosen, bool closed);

}  // namespace quib::Settle

#pragma once
// When a label counts as cut short, and whether its card is to be shown, taken down or left.
#include <optional>

namespace quib {

struct CutLabel {
    // Half a point of overflow is measuring noise, not a cut.
    static constexpr double slack = 0.5;

    static bool isCut(double whole, double given) { return whole > given + slack; }
    // True: show this label's card; false: take it down; none: leave things as they are.
    static std::optional<bool> report(bool hovered, bool shown, double whole, double given);
};

}  // namespace quib

/*
 * Turns hovering and two measured sizes into the order to show, remove or leave a label's card.
 */
#include "reports/CutLabel.hpp"

namespace quib {

std::optional<bool> CutLabel::report(bool hovered, bool shown, double whole, double given) {
    if (hovered && isCut(whole, given)) return true;
    // Also reached while hovering, once the label is no longer cut.
    if (shown) return false;
    return std::nullopt;
}

}  // namespace quib

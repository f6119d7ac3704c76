#include "reports/CarryLean.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quib {

void CarryLean::move(double dx) {
    // A step that is not a number compares false both ways and leaves the side.
    if (dx >= turn)
        side_ = 1;
    else if (dx <= -turn)
        side_ = -1;
}

double CarryLean::degrees(double largest, bool reduceMotion) const {
    return reduceMotion ? 0 : largest * side_;
}

double CarryLean::angle(double largest, double width, double rise) {
    if (!(width > 0)) return largest;
    return std::min(std::atan(rise / (width * 0.5)) * 180 / std::numbers::pi, largest);
}

}  // namespace quib

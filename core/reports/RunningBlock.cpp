/*
 * Maps an elapsed time to a halo and dot size without keeping state, so the same moment and height
 * give the same picture.
 */
#include "reports/RunningBlock.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quib {

double RunningBlock::dot(double height) {
    return std::clamp(height - 6, 8.0, 10.0);
}

RunningBlock::Beacon RunningBlock::beacon(double elapsed, double height) {
    const double radius = dot(height) / 2;
    // An infinite elapsed time has no phase either.
    const double phase = elapsed >= 0 && std::isfinite(elapsed) ? std::fmod(elapsed, period) : 0;
    if (phase >= ripple) return {radius, 0, 1};
    // Runs from 1 down to 0. At phase 0.6 it is 0.5, and the halo has already grown 7.875 of its 9
    // points.
    const double p = 1 - phase / ripple;
    Beacon shown;
    shown.haloRadius = radius + (1 - p * p * p) * reach;
    shown.haloOpacity = std::pow(p, 1.6) * haloOpacity;
    shown.dotScale =
        phase < beatLength ? 1 + beatScale * std::sin(std::numbers::pi * phase / beatLength) : 1;
    return shown;
}

}  // namespace quib

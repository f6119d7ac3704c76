/*
 * Computes the popover's room, window frame and screen from plain rectangles, and the width a menu
 * bar item keeps while held. The functions hold no state and work on edges rather than raw
 * origins, so rectangles with negative sizes give the same answers. Several comparisons are
 * written in negated form, so that a NaN takes the fallback branch.
 */
#include "app/PopoverSpace.hpp"

#include <algorithm>
#include <cmath>

namespace quib {

double Rect::minX() const {
    return std::min(x, x + width);
}
double Rect::maxX() const {
    return std::max(x, x + width);
}
double Rect::minY() const {
    return std::min(y, y + height);
}
double Rect::maxY() const {
    return std::max(y, y + height);
}

bool Rect::intersects(const Rect& other) const {
    return minX() < other.maxX() && other.minX() < maxX() && minY() < other.maxY() &&
           other.minY() < maxY();
}

MenuBarWidthHold::Pick MenuBarWidthHold::pick(double fresh, std::optional<double> shown,
                                              bool holding) {
    // With 80 shown and held, fresh content of 95 gives shown and 60 gives padded(80). Equal
    // widths, or a NaN on either side, fail both comparisons and end at fresh.
    if (!holding || !shown) return Pick::fresh();
    if (fresh > *shown) return Pick::shown();
    if (*shown > fresh) return Pick::padded(*shown);
    return Pick::fresh();
}

double PopoverSpace::below(const Rect& screenFrame, const Rect& visibleFrame,
                           const std::optional<Rect>& statusWindowFrame, double fallbackBarHeight) {
    double bar = fallbackBarHeight;
    if (statusWindowFrame) {
        const double height = std::abs(statusWindowFrame->height);
        const double mid = statusWindowFrame->midX();
        // The status window's height replaces the fallback only when it is under a quarter of the
        // screen's height and the window is centred on this screen.
        if (height > 0 && height < 0.25 * std::abs(screenFrame.height) &&
            screenFrame.minX() <= mid && mid < screenFrame.maxX()) {
            bar = height;
        }
    }
    const double top = std::min(screenFrame.maxY() - bar, visibleFrame.maxY());
    const double free = top - visibleFrame.minY();
    return free > 0 ? free : 0;
}

double PopoverSpace::listHeight(double space, double chrome, double listFloor, double margin) {
    const double height = space - margin - chrome;
    return height >= listFloor ? height : listFloor;
}

std::optional<Rect> PopoverSpace::fittedWindowFrame(const Rect& window, double contentHeight,
                                                    double tolerance) {
    if (!std::isfinite(contentHeight) || !(contentHeight > 0)) return std::nullopt;
    const double height = std::ceil(contentHeight);
    // A NaN window height fails the inner comparison, so the negation returns none.
    if (!(std::abs(std::abs(window.height) - height) > tolerance)) return std::nullopt;
    // The top edge stays: a window at y 100 with height 300 and content of 249.2 becomes height
    // 250 at y 150.
    return Rect{window.minX(), window.maxY() - height, std::abs(window.width), height};
}

std::optional<std::size_t> PopoverSpace::screenIndex(const Rect& owningStatusWindow,
                                                     const std::vector<Rect>& screens) {
    const double mid = owningStatusWindow.midX();
    const double windowTop = owningStatusWindow.maxY();
    std::optional<std::size_t> best;
    double bestDistance = 0;
    for (std::size_t i = 0; i < screens.size(); ++i) {
        const Rect& screen = screens[i];
        const double top = screen.maxY();
        // The right edge is excluded, so a centre on the border of two adjoining screens belongs
        // to one of them.
        if (!(screen.minX() <= mid && mid < screen.maxX())) continue;
        if (!(owningStatusWindow.minY() <= top && top <= windowTop)) continue;
        const double distance = std::abs(top - windowTop);
        // Strictly less: of two equally near screens the first in the list wins.
        if (!best || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

bool PopoverSpace::statusItemIsOnMenuBar(const std::optional<Rect>& windowFrame,
                                         const Size& itemSize,
                                         const std::vector<Rect>& screenFrames) {
    if (!windowFrame || !(itemSize.width >= 1) || !(itemSize.height >= 1)) return false;
    if (screenIndex(*windowFrame, screenFrames)) return true;
    return std::any_of(screenFrames.begin(), screenFrames.end(),
                       [&](const Rect& screen) { return windowFrame->intersects(screen); });
}

}  // namespace quib

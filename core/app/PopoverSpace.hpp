#pragma once
// The geometry of the popover under the menu bar, and whether the status item keeps its width.
// Points in screen coordinates where y grows upward; a rectangle's edges are the smallest and
// largest of its x and y for any sign of its width and height, and a screen's top edge is
// where its menu bar is. Where an input is not a number the result is the documented
// fallback, never the outcome of a comparison with NaN.
#include <cstddef>
#include <optional>
#include <vector>

namespace quib {

struct Size {
    double width = 0;
    double height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double minX() const;
    double maxX() const;
    double minY() const;
    double maxY() const;
    double midX() const { return x + width / 2; }
    // Whether the two share some area.
    bool intersects(const Rect& other) const;
    friend bool operator==(const Rect&, const Rect&) = default;
};

struct MenuBarWidthHold {
    struct Pick {
        enum class Case { fresh, shown, padded };
        Case kind = Case::fresh;
        double width = 0;  // padded only

        static Pick fresh() { return {}; }
        static Pick shown() { return {Case::shown, 0}; }
        static Pick padded(double width) { return {Case::padded, width}; }
        friend bool operator==(const Pick&, const Pick&) = default;
    };

    // While held, the item keeps the width it shows: wider fresh content gives `shown`,
    // narrower is padded to it.
    static Pick pick(double fresh, std::optional<double> shown, bool holding);
};

struct PopoverSpace {
    // The height free between the menu bar's bottom and the visible area's bottom.
    static double below(const Rect& screenFrame, const Rect& visibleFrame,
                        const std::optional<Rect>& statusWindowFrame, double fallbackBarHeight);
    static double listHeight(double space, double chrome, double listFloor, double margin);
    // The window resized to the content's whole-point height, its top edge kept; none when
    // it is within `tolerance` already or the height is no finite positive number.
    static std::optional<Rect> fittedWindowFrame(const Rect& window, double contentHeight,
                                                 double tolerance);
    // The screen whose menu bar holds the status item's window.
    static std::optional<std::size_t> screenIndex(const Rect& owningStatusWindow,
                                                  const std::vector<Rect>& screens);
    static bool statusItemIsOnMenuBar(const std::optional<Rect>& windowFrame, const Size& itemSize,
                                      const std::vector<Rect>& screenFrames);
};

}  // namespace quib

#pragma once
// The side a block carried by the pointer leans to, turned only by a clear step sideways so
// that a trembling hand does not rock it.
#include <functional>

namespace quib {

class CarryLean {
public:
    // Points moved sideways in one step that turn the lean to that side.
    static constexpr double turn = 1.5;

    // A negative side leans left; anything else leans right.
    explicit CarryLean(int side = 1) : side_(side < 0 ? -1 : 1) {}

    int side() const { return side_; }
    void move(double dx);
    // The lean in degrees: 0 with reduced motion.
    double degrees(double largest, bool reduceMotion) const;
    // The tilt at which a block `width` wide, turned about its middle, raises an edge by
    // `rise`, never more than `largest`; `largest` itself for a block of no width.
    static double angle(double largest, double width, double rise);

    friend bool operator==(const CarryLean&, const CarryLean&) = default;

private:
    int side_ = 1;
};

}  // namespace quib

template <>
struct std::hash<quib::CarryLean> {
    std::size_t operator()(const quib::CarryLean& lean) const noexcept {
        return std::hash<int>{}(lean.side());
    }
};

#pragma once
// The beacon on a running entry's block: a dot that beats briefly and a halo that spreads
// from it and fades, once a cycle. Computed for a moment and a row height; the view only
// draws it.
namespace quib {

struct RunningBlock {
    static constexpr double period = 2;         // seconds per cycle
    static constexpr double ripple = 1.2;       // seconds the halo spreads in a cycle
    static constexpr double reach = 9;          // points the halo grows beyond the dot
    static constexpr double haloOpacity = 0.5;  // at the start of a cycle
    static constexpr double beatScale = 0.14;   // the dot swells to 1.14 times its size
    static constexpr double beatLength = 0.32;  // seconds the beat lasts
    static constexpr double refusalHold = 1.5;  // seconds a refused press's reason stays

    struct Beacon {
        double haloRadius = 0;
        double haloOpacity = 0;
        double dotScale = 1;

        // No halo, the dot at its own size.
        static constexpr Beacon still() { return {0, 0, 1}; }
        friend bool operator==(const Beacon&, const Beacon&) = default;
    };

    // The dot's diameter: the row height less 6, held between 8 and 10.
    static double dot(double height);
    // A negative elapsed time, or one that is not a number, is the start of a cycle.
    static Beacon beacon(double elapsed, double height);
};

}  // namespace quib

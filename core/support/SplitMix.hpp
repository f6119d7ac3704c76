#pragma once
// A split-mix step: a small, fast generator whose draws from one seed are the same on every
// build, for seeded ids in tests and generated benchmark data.
#include <cstdint>

namespace quib {

inline std::uint64_t nextSplitMix(std::uint64_t& state) {
    state += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

}  // namespace quib

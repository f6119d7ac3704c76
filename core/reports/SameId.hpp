#pragma once
// Whether two ids are one, compared as two words. The loops over a range's entries compare
// each entry's project or to-do with the one before, tens of thousands of times a report,
// where a call to compare bytes costs more than the rest of the comparison.
#include <cstdint>
#include <cstring>

#include "support/Uuid.hpp"

namespace quib {

[[gnu::always_inline]] inline bool sameId(const Uuid& a, const Uuid& b) {
    std::uint64_t x[2];
    std::uint64_t y[2];
    std::memcpy(x, a.bytes().data(), sizeof x);
    std::memcpy(y, b.bytes().data(), sizeof y);
    return ((x[0] ^ y[0]) | (x[1] ^ y[1])) == 0;
}

}  // namespace quib

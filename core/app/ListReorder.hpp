#pragma once
// The arithmetic of reordering a list by dragging rows. A gap is a position between rows:
// gap 0 before the first, gap n after the last of n rows. Source offsets are a set, so they
// are distinct and visited in ascending order.
#include <cstddef>
#include <set>
#include <vector>

namespace quib {

struct ListReorder {
    using Offsets = std::set<long>;

    // The index of the first midpoint above y (the list need not be sorted); a y on a
    // midpoint counts as past that row, and a y that is no number is past every row.
    static long gap(double y, const std::vector<double>& midpoints) {
        for (std::size_t i = 0; i < midpoints.size(); ++i)
            if (midpoints[i] > y) return static_cast<long>(i);
        return static_cast<long>(midpoints.size());
    }

    // Dropping a row in the gap just before or just after it leaves the order as it is.
    static bool moves(long from, long to) { return to != from && to != from + 1; }

    static bool isInBounds(const Offsets& source, long destination, long count) {
        for (long offset : source)
            if (offset < 0 || offset >= count) return false;
        return destination >= 0 && destination <= count;
    }

    // The rows before the gap, the moved rows, the rows after it; each run keeps its order.
    // Call only when isInBounds holds.
    template <class Element>
    static void move(std::vector<Element>& list, const Offsets& source, long destination) {
        std::vector<Element> result;
        result.reserve(list.size());
        for (long i = 0; i < static_cast<long>(list.size()) && i < destination; ++i)
            if (!source.contains(i)) result.push_back(std::move(list[static_cast<std::size_t>(i)]));
        for (long offset : source)
            result.push_back(std::move(list[static_cast<std::size_t>(offset)]));
        for (long i = destination; i < static_cast<long>(list.size()); ++i)
            if (!source.contains(i)) result.push_back(std::move(list[static_cast<std::size_t>(i)]));
        list = std::move(result);
    }
};

}  // namespace quib

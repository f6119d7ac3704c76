#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace quib {

// Moves `items` into the order `order` names (`order[i]` is the index of the item that goes
// to place i), cycle by cycle where they stand, so a long list is never held twice. `order`
// must be a permutation of the indexes of `items`.
template <typename T>
void putInOrder(std::vector<T>& items, const std::vector<std::size_t>& order) {
    std::vector<bool> placed(order.size(), false);
    for (std::size_t start = 0; start < order.size(); ++start) {
        if (placed[start]) continue;
        T first = std::move(items[start]);
        std::size_t at = start;
        while (true) {
            placed[at] = true;
            const std::size_t from = order[at];
            if (from == start) {
                items[at] = std::move(first);
                break;
            }
            items[at] = std::move(items[from]);
            at = from;
        }
    }
}

}  // namespace quib

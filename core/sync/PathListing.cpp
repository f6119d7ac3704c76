#include "sync/PathListing.hpp"

#include <algorithm>
#include <tuple>

namespace quib {

std::vector<Skipped> PathListing::skipped() const {
    std::vector<Skipped> all = foreign;
    all.insert(all.end(), waiting.begin(), waiting.end());
    for (const auto& [key, list] : copies) {
        for (const PathCopy& copy : list) all.push_back(copy.skipped);
    }
    return all;
}

void PathListing::sortEntries() {
    auto before = [](const PathEntry& a, const PathEntry& b) {
        return std::tie(a.first, a.last, a.name) < std::tie(b.first, b.last, b.name);
    };
    // A path listed in the order of its names mostly lists each key's batches in this order
    // already: those are only checked.
    for (auto& [key, entries] : batches) {
        if (!std::is_sorted(entries.begin(), entries.end(), before)) {
            std::sort(entries.begin(), entries.end(), before);
        }
    }
}

}  // namespace quib

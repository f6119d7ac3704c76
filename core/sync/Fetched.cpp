#include "sync/Fetched.hpp"

#include <algorithm>
#include <iterator>

#include "platform/ProcessHeap.hpp"

namespace quib {

namespace {

// The batches' lists freed since the heap was last handed back.
constexpr std::size_t handBackBytes = std::size_t{32} << 20;

}  // namespace

std::vector<ActionSync::Wire> Fetched::wires() const {
    std::vector<ActionSync::Wire> all;
    for (const FetchedBatch& fetched : batches) {
        all.insert(all.end(), fetched.batch.wires.begin(), fetched.batch.wires.end());
    }
    return all;
}

std::vector<ActionSync::Wire> Fetched::takeWires(std::vector<std::size_t>& counts) {
    std::size_t total = 0;
    for (const FetchedBatch& fetched : batches) total += fetched.batch.wires.size();
    // The one list is reserved whole but its pages are only taken as it fills; the batches'
    // lists go back to the system as it does, so that a long path is not held twice.
    std::vector<ActionSync::Wire> all;
    all.reserve(total);
    counts.clear();
    std::size_t freed = 0;
    for (FetchedBatch& fetched : batches) {
        std::vector<ActionSync::Wire>& wires = fetched.batch.wires;
        counts.push_back(wires.size());
        all.insert(all.end(), std::make_move_iterator(wires.begin()),
                   std::make_move_iterator(wires.end()));
        freed += wires.capacity() * sizeof(ActionSync::Wire);
        std::vector<ActionSync::Wire>().swap(wires);
        if (freed >= handBackBytes) {
            releaseFreedHeap();
            freed = 0;
        }
    }
    return all;
}

void Fetched::giveBackWires(std::vector<ActionSync::Wire> wires,
                            const std::vector<std::size_t>& counts) {
    std::size_t at = 0;
    for (std::size_t i = 0; i < batches.size() && i < counts.size(); ++i) {
        const std::size_t end = std::min(wires.size(), at + counts[i]);
        std::vector<ActionSync::Wire>& held = batches[i].batch.wires;
        held.assign(std::make_move_iterator(wires.begin() + static_cast<std::ptrdiff_t>(at)),
                    std::make_move_iterator(wires.begin() + static_cast<std::ptrdiff_t>(end)));
        at = end;
    }
}

bool Fetched::isEmpty() const {
    if (!batches.empty() || !chain.listed().empty() || !chain.claims().empty()) return false;
    for (const Skipped& item : skipped) {
        if (item.first || item.why == Skipped::Why::dataless) return false;
    }
    return true;
}

}  // namespace quib

#include "sync/Fetched.hpp"

#include <algorithm>
#include <iterator>

namespace quib {

std::vector<ActionSync::Wire> Fetched::wires() const {
    std::vector<ActionSync::Wire> all;
    for (const FetchedBatch& fetched : batches) {
        all.insert(all.end(), fetched.batch.wires.begin(), fetched.batch.wires.end());
    }
    return all;
}

void Fetched::handOverWires(const std::function<void(std::vector<ActionSync::Wire>&&)>& take) {
    for (FetchedBatch& fetched : batches) {
        std::vector<ActionSync::Wire> wires = std::move(fetched.batch.wires);
        fetched.batch.wires.clear();
        take(std::move(wires));
    }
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
        if (item.first || item.writer || item.why == Skipped::Why::dataless) return false;
    }
    return true;
}

}  // namespace quib

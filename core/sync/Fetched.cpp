#include "sync/Fetched.hpp"

namespace quib {

std::vector<ActionSync::Wire> Fetched::wires() const {
    std::vector<ActionSync::Wire> all;
    for (const FetchedBatch& fetched : batches) {
        all.insert(all.end(), fetched.batch.wires.begin(), fetched.batch.wires.end());
    }
    return all;
}

bool Fetched::isEmpty() const {
    if (!batches.empty() || !chain.listed().empty() || !chain.claims().empty()) return false;
    for (const Skipped& item : skipped) {
        if (item.first || item.why == Skipped::Why::dataless) return false;
    }
    return true;
}

}  // namespace quib

/*
 * Walks a fetch's wires in batch order from the two places they can lie: inside the batches, or in
 * `handed`, where `handedCounts` alone tells which batch a wire belongs to. Handing over and
 * giving back move only the batches' own wires, so the caller must keep their order and each
 * batch's count between the two calls.
 */
#include "sync/Fetched.hpp"

#include <algorithm>
#include <iterator>

namespace quib {

namespace {

// The wires handed over, each with its batch; none past what the counts name.
void forEachHanded(const Fetched& fetched,
                   const std::function<void(std::size_t, const ActionSync::Wire&)>& take) {
    const std::vector<std::size_t>& counts = fetched.handedCounts;
    std::size_t batch = 0;
    std::size_t left = counts.empty() ? 0 : counts.front();
    // With counts {2, 0, 1} the first two wires go to batch 0, the third passes the empty batch 1
    // and goes to batch 2, and a fourth is dropped.
    fetched.handed->forEach([&](const ActionSync::Wire& wire) {
        while (left == 0 && batch + 1 < counts.size()) left = counts[++batch];
        if (left == 0) return;
        --left;
        take(batch, wire);
    });
}

}  // namespace

std::vector<ActionSync::Wire> Fetched::wires() const {
    std::vector<ActionSync::Wire> all;
    for (const FetchedBatch& fetched : batches) {
        all.insert(all.end(), fetched.batch.wires.begin(), fetched.batch.wires.end());
    }
    if (handed) {
        all.reserve(all.size() + handed->size());
        forEachHanded(*this,
                      [&](std::size_t, const ActionSync::Wire& wire) { all.push_back(wire); });
    }
    return all;
}

void Fetched::forEachWire(
    const std::function<void(std::size_t, const ActionSync::Wire&)>& take) const {
    for (std::size_t batch = 0; batch < batches.size(); ++batch) {
        for (const ActionSync::Wire& wire : batches[batch].batch.wires) take(batch, wire);
    }
    if (handed) forEachHanded(*this, take);
}

void Fetched::handOverWires(const std::function<void(std::vector<ActionSync::Wire>&&)>& take) {
    for (FetchedBatch& fetched : batches) {
        std::vector<ActionSync::Wire> wires = std::move(fetched.batch.wires);
        // A moved-from vector has no promised content; clearing makes the batch surely empty.
        fetched.batch.wires.clear();
        take(std::move(wires));
    }
}

void Fetched::giveBackWires(std::vector<ActionSync::Wire> wires,
                            const std::vector<std::size_t>& counts) {
    std::size_t at = 0;
    for (std::size_t i = 0; i < batches.size() && i < counts.size(); ++i) {
        // The bound keeps a short list in range: five wires with counts {2, 4} give the batches
        // two and three.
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
        // A skipped item with none of these marks leaves the path empty.
        if (item.first || item.writer || item.why == Skipped::Why::dataless) return false;
    }
    return true;
}

}  // namespace quib

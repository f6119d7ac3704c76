#include "actionlog/SettleClocks.hpp"

#include <algorithm>
#include <limits>

namespace quib::Settle {

namespace {

struct Entry {
    std::int64_t seq;
    std::size_t position;
};

// The last entry whose seq does not exceed the bound.
const Entry* lastAtMost(const std::vector<Entry>& list, std::int64_t bound) {
    auto after = std::upper_bound(list.begin(), list.end(), bound,
                                  [](std::int64_t b, const Entry& e) { return b < e.seq; });
    if (after == list.begin()) return nullptr;
    return &*(after - 1);
}

}  // namespace

Clocks Clocks::build(const std::vector<Stamp>& stamps) {
    Clocks clocks;
    auto columnFor = [&](const std::string& machine) {
        auto [at, inserted] = clocks.column.emplace(machine, clocks.names.size());
        if (inserted) clocks.names.push_back(machine);
        return at->second;
    };
    std::vector<std::size_t> own(stamps.size());
    for (std::size_t i = 0; i < stamps.size(); ++i) own[i] = columnFor(stamps[i].machine);
    std::vector<std::vector<std::pair<std::size_t, std::int64_t>>> seen(stamps.size());
    for (std::size_t i = 0; i < stamps.size(); ++i) {
        seen[i].reserve(stamps[i].seen.size());
        for (const auto& [machine, seq] : stamps[i].seen) {
            seen[i].emplace_back(columnFor(machine), seq);
        }
    }
    const std::size_t width = clocks.names.size();

    std::vector<std::vector<Entry>> lists(width);
    for (std::size_t i = 0; i < stamps.size(); ++i) lists[own[i]].push_back({stamps[i].seq, i});
    for (auto& list : lists) {
        std::stable_sort(list.begin(), list.end(),
                         [](const Entry& a, const Entry& b) { return a.seq < b.seq; });
    }

    clocks.cells.assign(stamps.size() * width, 0);
    clocks.rowsWithoutColumns = width == 0 ? stamps.size() : 0;
    auto merge = [&](std::int64_t* row, std::size_t from) {
        const std::int64_t* other = clocks.cells.data() + from * width;
        for (std::size_t c = 0; c < width; ++c) row[c] = std::max(row[c], other[c]);
    };
    for (std::size_t i = 0; i < stamps.size(); ++i) {
        std::int64_t* row = clocks.cells.data() + i * width;
        const std::int64_t seq = stamps[i].seq;
        // A hostile seq of the smallest integer has no predecessor to name.
        if (seq > std::numeric_limits<std::int64_t>::min()) {
            if (const Entry* before = lastAtMost(lists[own[i]], seq - 1);
                before != nullptr && before->position < i) {
                merge(row, before->position);
            }
            row[own[i]] = std::max(row[own[i]], seq - 1);
        }
        for (const auto& [c, s] : seen[i]) {
            row[c] = std::max(row[c], s);
            if (const Entry* known = lastAtMost(lists[c], s);
                known != nullptr && known->position < i) {
                merge(row, known->position);
                row[c] = std::max(row[c], known->seq);
            }
        }
    }
    for (std::size_t i = 0; i < stamps.size(); ++i) clocks.index[stamps[i].id] = i;
    return clocks;
}

std::map<std::string, std::int64_t> Clocks::clock(std::size_t r) const {
    std::map<std::string, std::int64_t> result;
    if (width() == 0) return result;
    std::span<const std::int64_t> values = row(r);
    for (std::size_t c = 0; c < values.size(); ++c) {
        if (values[c] > 0) result.emplace(names[c], values[c]);
    }
    return result;
}

}  // namespace quib::Settle

#pragma once
// Companies and projects in the order their lists show them: by sort order, then by name as
// the database compares text (byte by byte), then by id. Two machines that share a history
// hold the same records but each in its own row order, so ties end on the one key they share.
#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace quib {

template <class Record>
bool inListOrder(const Record& a, const Record& b) {
    if (a.sortOrder != b.sortOrder) return a.sortOrder < b.sortOrder;
    if (a.name != b.name) return a.name < b.name;
    return a.id < b.id;
}

// The records in list order, the rows of one id in the order read. Sorted here rather than by
// the statement: no index serves the order, and SQLite's sorter would copy every row through a
// record of its own first. The positions are sorted, so each record moves once.
template <class Record>
std::vector<Record> sortedInListOrder(std::vector<Record> records) {
    std::vector<std::size_t> order(records.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return inListOrder(records[a], records[b]);
    });
    std::vector<Record> sorted;
    sorted.reserve(records.size());
    for (std::size_t i : order) sorted.push_back(std::move(records[i]));
    return sorted;
}

}  // namespace quib

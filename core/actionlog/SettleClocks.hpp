#pragma once
// Causal clocks: for each action, per machine, the highest sequence number known
// to precede it. Dense: one row of 64-bit integers per stamp, one column per machine.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quib::Settle {

struct Clocks {
    struct Stamp {
        std::string id;       // the action id
        std::string machine;  // canonical machine key
        std::int64_t seq = 0;
        std::vector<std::pair<std::string, std::int64_t>> seen;  // canonical key, seq
    };

    std::vector<std::string> names;   // machine key of every column
    std::vector<std::int64_t> cells;  // rows one after another, names.size() wide
    std::unordered_map<std::string, std::size_t> index;   // stamp id to its row
    std::unordered_map<std::string, std::size_t> column;  // machine key to its column

    // The stamps in log order: a row takes over the rows of earlier stamps only.
    static Clocks build(const std::vector<Stamp>& stamps);

    std::size_t width() const { return names.size(); }
    std::size_t rowCount() const {
        return width() == 0 ? rowsWithoutColumns : cells.size() / width();
    }
    std::span<const std::int64_t> row(std::size_t r) const {
        return {cells.data() + r * width(), width()};
    }
    // The row as machine key to value, values above 0 only.
    std::map<std::string, std::int64_t> clock(std::size_t r) const;
    std::optional<std::size_t> columnOf(const std::string& machine) const {
        auto at = column.find(machine);
        if (at == column.end()) return std::nullopt;
        return at->second;
    }

    std::size_t rowsWithoutColumns = 0;  // a build over stamps that name no machine at all
};

}  // namespace quib::Settle

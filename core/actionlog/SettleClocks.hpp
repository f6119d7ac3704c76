#pragma once
// Causal clocks: for each action, per machine, the highest sequence number known
// to precede it. Dense: one row of 64-bit integers per stamp, one column per machine.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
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
    std::unordered_map<std::string, std::size_t> column;  // machine key to its column

    // Stamp id to its row; a later stamp with the same id replaces an earlier one.
    std::optional<std::size_t> find(std::string_view id) const;

    // A stamp whose texts live elsewhere (a run's items), so none is copied to build.
    struct StampView {
        std::string_view id;
        std::string_view machine;
        std::int64_t seq = 0;
        std::span<const std::pair<std::string, std::int64_t>> seen;
    };

    // A view whose id is "<key>:<seq>", its key as written: a long log's stamps need no
    // id text each.
    struct KeyedStampView {
        std::string_view key;
        std::string_view machine;
        std::int64_t seq = 0;
        std::span<const std::pair<std::string, std::int64_t>> seen;
    };

    // The stamps in log order: a row takes over the rows of earlier stamps only.
    static Clocks build(const std::vector<Stamp>& stamps);
    static Clocks build(std::span<const StampView> stamps);
    static Clocks build(std::span<const KeyedStampView> stamps);

    std::size_t width() const { return names.size(); }
    std::size_t rowCount() const { return width() == 0 ? 0 : cells.size() / width(); }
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

private:
    // Both lists build alike; defined beside them.
    template <typename List>
    static Clocks buildFrom(const List& stamps);

    // The index by id without a text per stamp: an id "<key as written>:<seq>" is found
    // through its machine's column, its key as written and its seq. A million stamps
    // would otherwise hold a million id texts beside their rows.
    //
    // Per column, its machine's stamps sorted by seq (stable). A machine's seqs usually
    // run 1, 2, 3, … and its ids are written one way: then only the rows are held.
    struct ColumnIndex {
        std::vector<std::uint32_t> positions;
        std::vector<std::int64_t> seqs;       // empty when the k-th holds seq k + 1
        std::vector<std::uint32_t> written;   // which of `writtenKeys_`; empty when all
        std::uint32_t allWritten = 0;         // are this one

        std::int64_t seqAt(std::size_t k) const {
            return seqs.empty() ? static_cast<std::int64_t>(k) + 1 : seqs[k];
        }
        std::uint32_t writtenAt(std::size_t k) const {
            return written.empty() ? allWritten : written[k];
        }
    };
    std::vector<ColumnIndex> byColumn_;
    std::vector<std::string> writtenKeys_;
    // Ids not of the form above, found by their text.
    std::unordered_map<std::string, std::size_t> otherIds_;
};

}  // namespace quib::Settle

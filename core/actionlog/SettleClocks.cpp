/*
 * Builds a table that tells, for every stamp of a log, how far into each machine's sequence its
 * knowledge reaches, and finds a stamp's row again by id. buildFrom gives each named machine a
 * column, sorts the stamps of each column by seq, then fills the rows in log order, each taking
 * the maximum with the rows of the stamps it follows. The order matters, since a row not yet
 * filled holds only zeros. The sorted lists are then packed into byColumn_, which find searches
 * with the key and seq it splits from an id.
 */
#include "actionlog/SettleClocks.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <string>

#include "database/MachineChain.hpp"

namespace quib::Settle {

namespace {

// A stamp in its machine's list while the clocks are built.
struct ClockEntry {
    std::int64_t seq;
    // The stamp's row; a position at or past the row being filled means its values are not ready.
    std::uint32_t position;
    // Place in writtenKeys_, or the none value of buildFrom when the id is kept as text in
    // otherIds_.
    std::uint32_t written;
};

// Machine keys of one log mostly differ in their first bytes: those are compared in place
// before the whole texts.
bool sameMachineKey(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    if (a.size() >= 8) {
        // Copied with memcpy since a view's text need not be aligned for a 64-bit read; the equal
        // lengths checked above make eight bytes readable in both.
        std::uint64_t x = 0;
        std::uint64_t y = 0;
        std::memcpy(&x, a.data(), 8);
        std::memcpy(&y, b.data(), 8);
        if (x != y) return false;
    }
    return a == b;
}

// The key points into the text that was split, so a Split must not outlive that text.
struct Split {
    std::string_view key;
    std::int64_t seq;
};

// "<key>:<seq>" with a decimal seq after the last colon.
std::optional<Split> splitId(std::string_view id) {
    // Searching from the end lets the key hold colons itself: "a:b:7" gives key "a:b" and seq 7.
    std::size_t colon = id.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string_view digits = id.substr(colon + 1);
    std::int64_t seq = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), seq);
    // The whole rest must be a number that fits 64 bits: "a:7x", "a:" and an overflowing seq all
    // give none.
    if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) {
        return std::nullopt;
    }
    return Split{id.substr(0, colon), seq};
}

// The written key and seq a stamp's id names, none when it names them in no such form.
std::optional<Split> splitOf(const Clocks::Stamp& stamp) { return splitId(stamp.id); }
std::optional<Split> splitOf(const Clocks::StampView& stamp) { return splitId(stamp.id); }
std::optional<Split> splitOf(const Clocks::KeyedStampView& stamp) {
    return Split{stamp.key, stamp.seq};
}

std::string idText(const Clocks::Stamp& stamp) { return stamp.id; }
std::string idText(const Clocks::StampView& stamp) { return std::string(stamp.id); }
std::string idText(const Clocks::KeyedStampView& stamp) {
    return std::string(stamp.key) + ":" + std::to_string(stamp.seq);
}

// Gives the last entry whose seq is at most the bound, or null when there is none. The list must
// be sorted by seq.
template <typename List>
auto lastAtMost(const List& list, std::int64_t bound) -> decltype(&*list.begin()) {
    // A machine's sequence numbers usually run 1, 2, 3, …: the bound's own place first.
    if (bound >= 1 && static_cast<std::uint64_t>(bound) <= list.size()) {
        const std::size_t k = static_cast<std::size_t>(bound) - 1;
        // The next seq must be greater, or a repeat would be missed: with seqs 1, 2, 2, 3 and
        // bound 2 the guess lands on the first 2, and the search below gives the second.
        if (list[k].seq == bound && (k + 1 == list.size() || list[k + 1].seq > bound)) {
            return &list[k];
        }
    }
    auto after = std::upper_bound(list.begin(), list.end(), bound,
                                  [](std::int64_t b, const auto& e) { return b < e.seq; });
    if (after == list.begin()) return nullptr;
    return &*(after - 1);
}

}  // namespace

Clocks Clocks::build(const std::vector<Stamp>& stamps) { return buildFrom(stamps); }

Clocks Clocks::build(std::span<const StampView> stamps) { return buildFrom(stamps); }

Clocks Clocks::build(std::span<const KeyedStampView> stamps) { return buildFrom(stamps); }

template <typename List>
Clocks Clocks::buildFrom(const List& stamps) {
    Clocks clocks;
    // A log names a few machines: a glance along the names beats hashing a key per pair.
    auto columnFor = [&](std::string_view machine) -> std::size_t {
        if (clocks.names.size() <= 8) {
            for (std::size_t c = 0; c < clocks.names.size(); ++c) {
                if (sameMachineKey(clocks.names[c], machine)) return c;
            }
        } else if (auto at = clocks.column.find(std::string(machine)); at != clocks.column.end()) {
            return at->second;
        }
        // The map is filled from the first name on, though the lookup above turns to it only past
        // eight names; otherwise the earlier columns would be missing then.
        clocks.column.emplace(std::string(machine), clocks.names.size());
        clocks.names.emplace_back(machine);
        return clocks.names.size() - 1;
    };
    const std::size_t count = stamps.size();
    std::vector<std::size_t> own(count);
    for (std::size_t i = 0; i < count; ++i) own[i] = columnFor(stamps[i].machine);
    // Every stamp's seen pairs as (column, seq), one stamp after another.
    std::vector<std::size_t> seenStart(count + 1, 0);
    // Sizes 2, 0, 3 give starts 0, 2, 2, 5, so the pairs of stamp i run from seenStart[i] up to,
    // but not including, seenStart[i + 1].
    for (std::size_t i = 0; i < count; ++i) seenStart[i + 1] = seenStart[i] + stamps[i].seen.size();
    std::vector<std::pair<std::size_t, std::int64_t>> seen;
    seen.reserve(seenStart[count]);
    for (const auto& stamp : stamps) {
        for (const auto& [machine, seq] : stamp.seen) seen.emplace_back(columnFor(machine), seq);
    }
    // Taken only after the seen pairs are read: a machine named just there gets a column too, with
    // an empty list.
    const std::size_t width = clocks.names.size();

    // Per column, its machine's stamps by seq; equal seqs keep their order.
    std::vector<std::vector<ClockEntry>> lists(width);
    {
        std::vector<std::size_t> sizes(width, 0);
        for (std::size_t c : own) ++sizes[c];
        for (std::size_t c = 0; c < width; ++c) lists[c].reserve(sizes[c]);
    }
    constexpr std::uint32_t none = std::numeric_limits<std::uint32_t>::max();
    std::uint32_t lastWritten = none;
    std::vector<std::string> writtenCanonical;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t written = none;
        std::optional<Split> split = splitOf(stamps[i]);
        if (split && split->seq == stamps[i].seq && i < none) {
            if (lastWritten == none || !sameMachineKey(clocks.writtenKeys_[lastWritten], split->key)) {
                auto at = std::find_if(
                    clocks.writtenKeys_.begin(), clocks.writtenKeys_.end(),
                    [&](const std::string& key) { return sameMachineKey(key, split->key); });
                if (at == clocks.writtenKeys_.end()) {
                    clocks.writtenKeys_.emplace_back(split->key);
                    writtenCanonical.push_back(canonicalMachineKey(split->key));
                    at = clocks.writtenKeys_.end() - 1;
                }
                lastWritten = static_cast<std::uint32_t>(at - clocks.writtenKeys_.begin());
            }
            // find reaches a column through the canonical form of the written key, so a stamp
            // whose machine differs from that form could not be found there and keeps its id text
            // instead.
            if (writtenCanonical[lastWritten] == stamps[i].machine) written = lastWritten;
        }
        // Assignment overwrites, so a repeated id points at its latest stamp.
        if (written == none) clocks.otherIds_[idText(stamps[i])] = i;
        lists[own[i]].push_back({stamps[i].seq, static_cast<std::uint32_t>(i), written});
    }
    // A machine's stamps mostly come in seq order already.
    auto bySeq = [](const ClockEntry& a, const ClockEntry& b) { return a.seq < b.seq; };
    for (auto& list : lists) {
        if (!std::is_sorted(list.begin(), list.end(), bySeq)) {
            std::stable_sort(list.begin(), list.end(), bySeq);
        }
    }

    clocks.cells.assign(stamps.size() * width, 0);
    auto merge = [&](std::int64_t* row, std::size_t from) {
        const std::int64_t* other = clocks.cells.data() + from * width;
        for (std::size_t c = 0; c < width; ++c) row[c] = std::max(row[c], other[c]);
    };
    // Take A1, then B1 that saw A1, then C1 that saw B1, in columns A, B, C. The rows become 0 0
    // 0, then 1 0 0, then 1 1 0: C1 learns of A1 through the row of B1.
    for (std::size_t i = 0; i < stamps.size(); ++i) {
        std::int64_t* row = clocks.cells.data() + i * width;
        const std::int64_t seq = stamps[i].seq;
        // A hostile seq of the smallest integer has no predecessor to name.
        if (seq > std::numeric_limits<std::int64_t>::min()) {
            if (const ClockEntry* before = lastAtMost(lists[own[i]], seq - 1);
                before != nullptr && before->position < i) {
                merge(row, before->position);
            }
            // A machine's own earlier numbers count as known even when no stamp holds them: a lone
            // seq 5 gives 4.
            row[own[i]] = std::max(row[own[i]], seq - 1);
        }
        for (std::size_t k = seenStart[i]; k < seenStart[i + 1]; ++k) {
            const auto [c, s] = seen[k];
            row[c] = std::max(row[c], s);
            // The log may lack seq s itself; then the nearest lower stamp lends its row, while the
            // cell keeps s.
            if (const ClockEntry* known = lastAtMost(lists[c], s);
                known != nullptr && known->position < i) {
                merge(row, known->position);
                row[c] = std::max(row[c], known->seq);
            }
        }
    }

    // Kept for `find`, in the smallest form that says the same.
    clocks.byColumn_.resize(width);
    for (std::size_t c = 0; c < width; ++c) {
        std::vector<ClockEntry>& list = lists[c];
        ColumnIndex& index = clocks.byColumn_[c];
        index.positions.reserve(list.size());
        bool dense = true;
        bool oneWritten = true;
        for (std::size_t k = 0; k < list.size(); ++k) {
            index.positions.push_back(list[k].position);
            // One gap or repeat ends this: 1, 2, 4 is not dense, so its seqs are stored.
            dense = dense && list[k].seq == static_cast<std::int64_t>(k) + 1;
            oneWritten = oneWritten && list[k].written == list.front().written;
        }
        if (!dense) {
            index.seqs.reserve(list.size());
            for (const ClockEntry& entry : list) index.seqs.push_back(entry.seq);
        }
        if (oneWritten) {
            if (!list.empty()) index.allWritten = list.front().written;
        } else {
            index.written.reserve(list.size());
            for (const ClockEntry& entry : list) index.written.push_back(entry.written);
        }
        // Swapping with an empty vector gives the memory back at once, which clear would not, so a
        // column's list is gone before the next index is made.
        std::vector<ClockEntry>().swap(list);
    }
    return clocks;
}

std::optional<std::size_t> Clocks::find(std::string_view id) const {
    std::optional<std::size_t> found;
    if (!otherIds_.empty()) {
        // Not returned yet: the same id may also be held by column, and the later row must win.
        if (auto at = otherIds_.find(std::string(id)); at != otherIds_.end()) found = at->second;
    }
    std::optional<Split> split = splitId(id);
    if (!split) return found;
    auto written = std::find(writtenKeys_.begin(), writtenKeys_.end(), split->key);
    if (written == writtenKeys_.end()) return found;
    std::optional<std::size_t> c = columnOf(canonicalMachineKey(split->key));
    if (!c) return found;
    const ColumnIndex& list = byColumn_[*c];
    const std::size_t size = list.positions.size();
    std::size_t from = 0;
    // An empty column comes this way too; its size is 0, so the loop below does not run.
    if (list.seqs.empty()) {
        // Seq k + 1 at k: the seq's own place, or past the end when it is not held.
        from = split->seq >= 1 && static_cast<std::uint64_t>(split->seq) <= size
                   ? static_cast<std::size_t>(split->seq) - 1
                   : size;
    } else {
        from = static_cast<std::size_t>(
            std::lower_bound(list.seqs.begin(), list.seqs.end(), split->seq) - list.seqs.begin());
    }
    const auto index = static_cast<std::uint32_t>(written - writtenKeys_.begin());
    for (std::size_t k = from; k < size && list.seqAt(k) == split->seq; ++k) {
        const std::size_t position = list.positions[k];
        // Stamps of equal seq can come from differently written keys of one machine, so the key is
        // compared as well. Stamps kept in otherIds_ carry the none value, which matches no index.
        if (list.writtenAt(k) == index && (!found || position > *found)) found = position;
    }
    return found;
}

std::map<std::string, std::int64_t> Clocks::clock(std::size_t r) const {
    std::map<std::string, std::int64_t> result;
    if (width() == 0) return result;
    // r must be below rowCount(), as row does not check it.
    std::span<const std::int64_t> values = row(r);
    for (std::size_t c = 0; c < values.size(); ++c) {
        if (values[c] > 0) result.emplace(names[c], values[c]);
    }
    return result;
}

}  // namespace quib::Settle

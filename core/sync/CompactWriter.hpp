#pragma once
// The compact binary form the sync state keeps its caches in. Counts as seven bits a byte,
// low bits first, the top bit telling that more follow; signed numbers folded so that small
// negative ones stay short; reals as their eight bytes, low byte first. A text is written as
// the length it shares with the text written before it and the rest: maps and sets come
// sorted by file id, and neighbours share their key and most of their digits. A set that
// mostly repeats another one is written as which of that one's entries it holds.
// CompactReader reads it back.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "actionlog/CompactionHead.hpp"
#include "model/ColumnValue.hpp"

namespace quib {

class CompactWriter {
public:
    explicit CompactWriter(Blob& into) : out_(into) {}

    void number(std::uint64_t value);
    void integer(std::int64_t value);
    void byte(std::uint8_t value) { out_.push_back(value); }
    void flag(bool value) { byte(value ? 1 : 0); }
    void real(double value);
    void text(std::string_view value);

    template <class T, class F>
    void maybe(const std::optional<T>& value, F&& write) {
        flag(value.has_value());
        if (value) write(*value);
    }
    void maybeInteger(const std::optional<std::int64_t>& value);
    void maybeText(const std::optional<std::string>& value);
    void maybeReal(const std::optional<double>& value);

    template <class Range>
    void texts(const Range& values) {
        number(values.size());
        for (const auto& value : values) text(value);
    }
    void seqs(const std::map<std::string, std::int64_t>& values);
    // Which entries of `reference` the set holds, a bit each, then those it holds beyond.
    void subset(const std::set<std::string>& values, const std::set<std::string>& reference);
    void head(const Compaction::Head& value);

private:
    Blob& out_;
    std::string last_;
};

}  // namespace quib

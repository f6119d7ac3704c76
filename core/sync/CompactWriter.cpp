/*
 * Appends values to the caller's blob in the compact binary form, with no field names or type
 * marks, so the order of calls is itself the format. Composite writers such as seqs, subset and
 * head are built from number, integer and text. Every text is stored against the previous one in
 * last_, so a change to which texts are written, or when, must be matched in CompactReader.
 */
#include "sync/CompactWriter.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

namespace quib {

// 300 is written as 0xAC, its low seven bits with the top bit set, then 0x02. Zero still takes one
// byte.
void CompactWriter::number(std::uint64_t value) {
    while (value >= 0x80) {
        out_.push_back(static_cast<std::uint8_t>(value | 0x80));
        value >>= 7;
    }
    out_.push_back(static_cast<std::uint8_t>(value));
}

void CompactWriter::integer(std::int64_t value) {
    const auto bits = static_cast<std::uint64_t>(value);
    // The sign moves to the low bit: -3 becomes 5 and 3 becomes 6, so both fit in one byte.
    number((bits << 1) ^ (value < 0 ? ~std::uint64_t{0} : 0));
}

void CompactWriter::real(double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    for (int at = 0; at < 8; ++at) out_.push_back(static_cast<std::uint8_t>(bits >> (8 * at)));
}

// After "abcd", the text "abxy" is written as 2, 2 and "xy".
void CompactWriter::text(std::string_view value) {
    const std::size_t limit = std::min(value.size(), last_.size());
    std::size_t shared = 0;
    // Eight bytes at a time over the long prefixes sorted ids share, then byte by byte.
    while (shared + 8 <= limit) {
        std::uint64_t a = 0;
        std::uint64_t b = 0;
        std::memcpy(&a, value.data() + shared, 8);
        std::memcpy(&b, last_.data() + shared, 8);
        // The differing block is not counted; the byte loop below finds where in it the texts
        // part.
        if (a != b) break;
        shared += 8;
    }
    while (shared < limit && value[shared] == last_[shared]) ++shared;
    number(shared);
    number(value.size() - shared);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(value.data());
    out_.insert(out_.end(), bytes + shared, bytes + value.size());
    last_.assign(value);
}

void CompactWriter::maybeInteger(const std::optional<std::int64_t>& value) {
    maybe(value, [&](std::int64_t v) { integer(v); });
}

void CompactWriter::maybeText(const std::optional<std::string>& value) {
    maybe(value, [&](const std::string& v) { text(v); });
}

void CompactWriter::maybeReal(const std::optional<double>& value) {
    maybe(value, [&](double v) { real(v); });
}

void CompactWriter::seqs(const std::map<std::string, std::int64_t>& values) {
    number(values.size());
    for (const auto& [name, value] : values) {
        text(name);
        integer(value);
    }
}

// Walks both sorted sets once, side by side. For reference {a, b, c} and values {a, c, d}, bits 0
// and 2 are set, giving 5, and d follows as a text. Entries marked by a bit do not touch last_, on
// either side.
void CompactWriter::subset(const std::set<std::string>& values,
                           const std::set<std::string>& reference) {
    std::vector<std::uint8_t> bits((reference.size() + 7) / 8, 0);
    std::vector<const std::string*> beyond;
    auto at = reference.begin();
    std::size_t index = 0;
    for (const auto& value : values) {
        while (at != reference.end() && *at < value) {
            ++at;
            ++index;
        }
        if (at != reference.end() && *at == value) {
            bits[index / 8] = static_cast<std::uint8_t>(bits[index / 8] | (1u << (index % 8)));
        } else {
            beyond.push_back(&value);
        }
    }
    // The bit bytes go out without a length, since the reader works it out from its own reference.
    out_.insert(out_.end(), bits.begin(), bits.end());
    number(beyond.size());
    for (const std::string* value : beyond) text(*value);
}

// CompactReader::head reads these fields in this same order, so the two must change together.
void CompactWriter::head(const Compaction::Head& value) {
    text(value.key);
    integer(value.cut);
    text(value.maker);
    seqs(value.covers);
    seqs(value.walls);
    number(value.folded.size());
    for (const auto& [key, names] : value.folded) {
        text(key);
        texts(names);
    }
}

}  // namespace quib

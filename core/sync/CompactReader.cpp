/*
 * Decodes the compact binary form by moving one cursor through the bytes, throwing Malformed as
 * soon as a read would pass the end or break a limit. Larger values are built from number, integer
 * and text, so they must be read in exactly the order they were written. The reader also keeps the
 * last text, since each new one is stored relative to it; skipping or adding a text read garbles
 * those after it.
 */
#include "sync/CompactReader.hpp"

#include <cstring>
#include <utility>

namespace quib {

void CompactReader::need(std::uint64_t bytes) const {
    if (bytes > static_cast<std::uint64_t>(end_ - at_)) throw Malformed{};
}

// Seven bits a byte, low bits first: 0xAC 0x02 gives 44 + (2 << 7) = 300. A tenth byte that still
// promises more ends in Malformed.
std::uint64_t CompactReader::number() {
    std::uint64_t value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        need(1);
        const std::uint8_t next = *at_++;
        value |= static_cast<std::uint64_t>(next & 0x7f) << shift;
        if ((next & 0x80) == 0) return value;
    }
    throw Malformed{};
}

std::int64_t CompactReader::integer() {
    const std::uint64_t folded = number();
    // The low bit carries the sign: 5 becomes 2 xor all ones, which is -3, and 4 becomes 2.
    return static_cast<std::int64_t>((folded >> 1) ^ (~(folded & 1) + 1));
}

std::uint8_t CompactReader::byte(std::uint8_t most) {
    need(1);
    const std::uint8_t value = *at_++;
    if (value > most) throw Malformed{};
    return value;
}

double CompactReader::real() {
    need(8);
    std::uint64_t bits = 0;
    // Shifting the bytes into place gives the same bits whatever the byte order of the host.
    for (int at = 0; at < 8; ++at) bits |= static_cast<std::uint64_t>(at_[at]) << (8 * at);
    at_ += 8;
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The result refers to last_, so the next text read overwrites it; callers that keep a text copy
// it first.
const std::string& CompactReader::text() {
    const std::uint64_t shared = number();
    const std::uint64_t rest = number();
    if (shared > last_.size()) throw Malformed{};
    need(rest);
    last_.resize(shared);
    last_.append(reinterpret_cast<const char*>(at_), rest);
    at_ += rest;
    return last_;
}

std::uint64_t CompactReader::count(std::uint64_t least) {
    const std::uint64_t value = number();
    // Dividing avoids the overflow that multiplying a huge count could cause. With 10 bytes left
    // and entries of at least 3, a count of 4 is refused. least must not be 0.
    if (value > static_cast<std::uint64_t>(end_ - at_) / least) throw Malformed{};
    return value;
}

std::optional<std::int64_t> CompactReader::maybeInteger() {
    return maybe<std::int64_t>([&] { return integer(); });
}

std::optional<std::string> CompactReader::maybeText() {
    return maybe<std::string>([&] { return text(); });
}

std::optional<double> CompactReader::maybeReal() {
    return maybe<double>([&] { return real(); });
}

std::vector<std::string> CompactReader::textList() {
    std::vector<std::string> values;
    // A text takes at least two bytes, its shared length and its remaining length, even when
    // empty.
    const std::uint64_t n = count(2);
    values.reserve(n);
    for (std::uint64_t i = 0; i < n; ++i) values.push_back(text());
    return values;
}

std::set<std::string> CompactReader::textSet() {
    std::set<std::string> values;
    const std::uint64_t n = count(2);
    for (std::uint64_t i = 0; i < n; ++i) values.emplace_hint(values.end(), text());
    return values;
}

std::map<std::string, std::int64_t> CompactReader::seqs() {
    std::map<std::string, std::int64_t> values;
    const std::uint64_t n = count(3);
    for (std::uint64_t i = 0; i < n; ++i) {
        std::string name = text();
        values.emplace_hint(values.end(), std::move(name), integer());
    }
    return values;
}

// The bits carry no size or names, so reference must be the same set the writer used. For {a, b,
// c}, a byte of 5 selects a and c.
std::set<std::string> CompactReader::subset(const std::set<std::string>& reference) {
    const std::size_t bytes = (reference.size() + 7) / 8;
    need(bytes);
    const std::uint8_t* bits = at_;
    at_ += bytes;
    std::set<std::string> values;
    std::size_t index = 0;
    for (const auto& value : reference) {
        if ((bits[index / 8] >> (index % 8)) & 1) values.emplace_hint(values.end(), value);
        ++index;
    }
    const std::uint64_t n = count(2);
    // These may sort anywhere among the entries already taken, so no end hint is given.
    for (std::uint64_t i = 0; i < n; ++i) values.insert(text());
    return values;
}

Compaction::Head CompactReader::head() {
    Compaction::Head value;
    value.key = text();
    value.cut = integer();
    value.maker = text();
    value.covers = seqs();
    value.walls = seqs();
    const std::uint64_t keys = count(3);
    for (std::uint64_t i = 0; i < keys; ++i) {
        // Copied before the list is read, because the list's texts replace last_.
        std::string key = text();
        value.folded.emplace_hint(value.folded.end(), std::move(key), textList());
    }
    return value;
}

}  // namespace quib

#pragma once
// Reads what CompactWriter wrote. Anything cut short, out of range or promising more than
// the bytes left hold throws `Malformed`, which the caller turns into "no such form".
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "actionlog/CompactionHead.hpp"

namespace quib {

class CompactReader {
public:
    struct Malformed {};

    CompactReader(const std::uint8_t* at, const std::uint8_t* end) : at_(at), end_(end) {}

    bool done() const { return at_ == end_; }
    std::uint64_t number();
    std::int64_t integer();
    // A byte no larger than `most`.
    std::uint8_t byte(std::uint8_t most);
    bool flag() { return byte(1) == 1; }
    double real();
    // The text is made in place of the one before it: what they share stays.
    const std::string& text();
    // A count of entries each at least `least` bytes long: no count promises more than the
    // bytes left hold, so none reserves or loops past them.
    std::uint64_t count(std::uint64_t least);

    template <class T, class F>
    std::optional<T> maybe(F&& read) {
        if (!flag()) return std::nullopt;
        return std::optional<T>(read());
    }
    std::optional<std::int64_t> maybeInteger();
    std::optional<std::string> maybeText();
    std::optional<double> maybeReal();

    std::vector<std::string> textList();
    std::set<std::string> textSet();
    std::map<std::string, std::int64_t> seqs();
    // The entries of `reference`, in its order, that a subset holds, and those beyond it.
    std::set<std::string> subset(const std::set<std::string>& reference);
    Compaction::Head head();

private:
    void need(std::uint64_t bytes) const;

    const std::uint8_t* at_;
    const std::uint8_t* end_;
    std::string last_;
};

}  // namespace quib

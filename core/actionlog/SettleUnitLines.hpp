#pragma once
// Concurrent changes of one unit of a record: the changes arranged into lines of
// changes that followed one another, where the lines meet, and the line that stands.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "actionlog/SettleRun.hpp"

namespace quib::Settle {

// One history of a unit: ascending items, each having seen the one before. Its head is
// its last item.
struct Line {
    std::vector<std::size_t> chain;

    friend bool operator==(const Line&, const Line&) = default;
};

// Lines that met with different results, ascending by head, and the one that won there.
struct Meeting {
    std::vector<Line> lines;
    std::size_t winner = 0;
};

// Settles a unit whose live changes (ascending) are not a chain: drops the unit's fields
// of every change off the winning line, sets the unit's lineage, and asks where it
// matters.
void settleUnit(Run& run, const Rec& rec, const std::string& unit,
                const std::vector<std::size_t>& changes);

struct LinesBuilt {
    Line winner;  // empty when there were no items
    std::vector<Meeting> meetings;
};

// `free` is false when a decision chose `chosen` among the items.
LinesBuilt buildLines(const Run& run, const std::vector<std::size_t>& items,
                      const std::string& unit, std::optional<std::size_t> chosen, bool free);

// Records a meeting when two or more distinct lines leave different values.
std::optional<Line> pickLine(const Run& run, const std::vector<Line>& lines,
                             const std::string& unit, std::optional<std::size_t> chosen, bool free,
                             std::vector<Meeting>& meetings);

// The unit's field texts the line leaves, later items overwriting earlier ones.
Fields lineValues(const Run& run, const Line& line, const std::string& unit);
// The unit's fields the item still carries.
std::vector<std::string> liveFields(const Run& run, std::size_t item, const std::string& unit);

// The line's items that no other of the lines holds, in line order.
std::vector<std::size_t> ownItems(const std::vector<Line>& lines, std::size_t which);
// The line's first own item; its head when it has none.
std::size_t forkOf(const std::vector<Line>& lines, std::size_t which);

}  // namespace quib::Settle

#pragma once
// The unattended and waiting stretches inside an agent's time entry, and the
// one stored form of a list of them (the column time_entry.stretches).
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/TimeEntry.hpp"
#include "support/Instant.hpp"

namespace quib {

struct AgentStretch {
    enum class Kind { unattended, waiting };

    Kind kind = Kind::unattended;
    Instant start{};
    std::optional<Instant> end{};  // absent while the stretch is open

    // "unattended" or "waiting".
    static std::string_view rawValue(Kind kind);

    // None for an empty list; otherwise compact JSON with sorted keys, one
    // object {"e","k","s"} per stretch, ordered by start (stable).
    static std::optional<std::string> encode(const std::vector<AgentStretch>& stretches);
    // Never fails: text that does not read gives the empty list, objects that
    // do not make a stretch are skipped. Sorted by start (stable).
    static std::vector<AgentStretch> decode(const std::optional<std::string>& text);
    // Clipped to an entry from `start` to `end` (none while it runs); stretches
    // left without length are dropped; list order kept.
    static std::vector<AgentStretch> fitted(const std::vector<AgentStretch>& stretches,
                                            Instant start, std::optional<Instant> end);
    // Every start and present end moved by `seconds` (to the millisecond).
    static std::vector<AgentStretch> shifted(const std::vector<AgentStretch>& stretches,
                                             double seconds);

    // The stretches of an entry, read from its column.
    static std::vector<AgentStretch> of(const TimeEntry& entry) { return decode(entry.stretches); }
    // Stores the list's encoding in the entry (no text for an empty list).
    static void assign(TimeEntry& entry, const std::vector<AgentStretch>& stretches) {
        entry.stretches = encode(stretches);
    }
    // Clips an entry's stored stretches to its own start and end; an entry
    // without stretches is left alone.
    static void fitStretches(TimeEntry& entry);

    friend bool operator==(const AgentStretch&, const AgentStretch&) = default;
};

}  // namespace quib

template <>
struct std::hash<quib::AgentStretch> {
    std::size_t operator()(const quib::AgentStretch& stretch) const noexcept;
};

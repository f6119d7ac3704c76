#pragma once
// The other entries whose time a given entry shares, and the one-line warning
// that says how much time is counted twice.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/InstantRange.hpp"
#include "support/Uuid.hpp"

namespace quib {

class Calendar;

struct EntryOverlap {
    Uuid entryId{};         // the other entry
    InstantRange shared{};  // the time both cover

    const Uuid& id() const { return entryId; }
    double seconds() const;

    friend bool operator==(const EntryOverlap&, const EntryOverlap&) = default;
};

struct EntryOverlaps {
    std::vector<EntryOverlap> entries{};  // ordered by the other entries' starts
    std::string companyName{};
    std::string projectName{};
    std::optional<std::string> planItemTitle{};

    static const EntryOverlaps& empty();

    bool isEmpty() const { return entries.empty(); }
    double totalSeconds() const;
    // The to-do's title when there is one, else the project's name.
    const std::string& subject() const;

    // "Overlaps <what> on <subject> · <total> counted twice"; none without
    // entries. `timeRange` writes one shared range and is called at most once.
    std::optional<std::string> message(
        const std::function<std::string(const InstantRange&)>& timeRange) const;
    // The same with the range written in the locale's short time style.
    std::optional<std::string> message(const Calendar& calendar, std::string_view locale) const;

    friend bool operator==(const EntryOverlaps&, const EntryOverlaps&) = default;
};

}  // namespace quib

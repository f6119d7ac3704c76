#pragma once
// The card shown over a label cut short: its whole text and a few lines of detail. The names
// and cards of timeline lanes, entries, agent bands and agent rows are made here.
#include <string>
#include <string_view>
#include <vector>

#include "model/Calendar.hpp"
#include "settings/LevelNames.hpp"

namespace quib {

struct AgentBand;
struct AgentBandRow;
struct Report;
struct ReportEntry;
struct TimelineLane;

struct LabelCard {
    std::string title;
    std::vector<std::string> lines{};

    friend bool operator==(const LabelCard&, const LabelCard&) = default;
};

// "Design · Acme · Website"; the company is left out in a report of that company alone.
std::string rowName(const Report& report, const TimelineLane& lane);
LabelCard labelCard(const Report& report, const TimelineLane& lane);
// Titled by the to-do; lines for where the time came from or went, the note, and the clock
// of the zone it was recorded in when that differs from the shown one.
LabelCard labelCard(const Report& report, const ReportEntry& entry, const LevelNames& names,
                    const Calendar& calendar, std::string_view locale);
// "Coder 1h 35m", with "not in tracked" when the band is not counted.
LabelCard labelCard(const AgentBand& band);
LabelCard labelCard(const AgentBandRow& row);

}  // namespace quib

template <>
struct std::hash<quib::LabelCard> {
    std::size_t operator()(const quib::LabelCard& card) const noexcept;
};

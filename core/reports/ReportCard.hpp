#pragma once
// The card of a plain block of the report's day timeline, in the same form as the agent
// band's cards.
#include <string_view>

#include "reports/AgentBandCard.hpp"

namespace quib {

struct Report;
struct TimelineSegment;
struct TimelineLane;
struct LevelNames;

// The segment's to-do (or the lane's, or "No To-do"), its place (the project alone when the
// report shows one company and the lane is of it), its clock times and its length.
AgentBandCard card(const Report& report, const TimelineSegment& segment, const TimelineLane& lane,
                   const LevelNames& names, std::string_view locale);

}  // namespace quib

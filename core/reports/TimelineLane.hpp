#pragma once
// One row of a report's day timeline: non-overlapping blocks of one project,
// or of one to-do of a project, with the live copies shown in it.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/Company.hpp"
#include "model/Project.hpp"
#include "reports/LiveCopy.hpp"
#include "reports/TimelineSegment.hpp"
#include "support/Uuid.hpp"

namespace quib {

struct TimelineLaneID {
    Uuid projectId{};
    std::int64_t index = 0;
    std::optional<Uuid> planItemId{};
    std::optional<std::string> pendingTitle{};

    friend bool operator==(const TimelineLaneID&, const TimelineLaneID&) = default;
};

struct TimelineLane {
    Uuid projectId{};
    std::string label{};
    std::string colorHex{};
    Uuid companyId{};
    std::string companyName{};
    std::string projectName{};
    std::string companyColorHex{};
    std::optional<std::string> projectColorHex{};
    std::vector<TimelineSegment> segments{};  // ascending, none overlapping
    std::int64_t laneIndex = 0;               // row inside the lane's group
    std::optional<Uuid> planItemId{};
    std::optional<std::string> planItemTitle{};
    std::vector<LiveCopy> live{};
    // A to-do a live copy will create that does not exist yet.
    std::optional<std::string> pendingTitle{};

    TimelineLaneID id() const { return {projectId, laneIndex, planItemId, pendingTitle}; }
    bool isLiveOnly() const { return segments.empty() && !live.empty(); }
    // Live copies count nothing.
    double seconds() const;
    const std::string& plainColorHex() const {
        return projectColorHex ? *projectColorHex : companyColorHex;
    }

    // The to-do lanes with each live copy added to the first row of its
    // to-do, or to a new lane right after its project's lanes; a copy whose
    // project or company is unknown is dropped.
    static std::vector<TimelineLane> placing(const std::vector<LiveCopy>& copies,
                                             std::vector<TimelineLane> lanes,
                                             const std::unordered_map<Uuid, Project>& projects,
                                             const std::unordered_map<Uuid, Company>& companies);

    friend bool operator==(const TimelineLane&, const TimelineLane&) = default;
};

}  // namespace quib

template <>
struct std::hash<quib::TimelineLaneID> {
    std::size_t operator()(const quib::TimelineLaneID& id) const noexcept;
};

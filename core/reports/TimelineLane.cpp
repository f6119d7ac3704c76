/*
 * Adds up a lane's time and places live copies among the lanes. Placing works on its own copy of
 * the lanes and returns it, handling the copies in order, so a lane made for one copy can take in
 * the next. A match needs the same project, the first row and the same to-do; failing that, a new
 * lane is built from the project and company maps.
 */
#include "reports/TimelineLane.hpp"

#include "model/QuibFold.hpp"

namespace quib {

double TimelineLane::seconds() const {
    double sum = 0;
    for (const TimelineSegment& segment : segments) sum += segment.seconds();
    return sum;
}

std::vector<TimelineLane> TimelineLane::placing(
    const std::vector<LiveCopy>& copies, std::vector<TimelineLane> lanes,
    const std::unordered_map<Uuid, Project>& projects,
    const std::unordered_map<Uuid, Company>& companies) {
    for (const LiveCopy& copy : copies) {
        const bool pending = copy.isPending();
        // Worked out once per copy rather than once per lane. A pending copy must have a title, as
        // it is read unchecked.
        const std::optional<FoldKey> pendingKey =
            pending ? std::optional<FoldKey>(QuibFold::key(*copy.title)) : std::nullopt;
        TimelineLane* match = nullptr;
        for (TimelineLane& lane : lanes) {
            if (lane.projectId != copy.projectId || lane.laneIndex != 0) continue;
            // A to-do that does not exist yet has no id to compare, so its folded title stands in.
            // Otherwise ids are compared, and a copy without a to-do fits a lane without one.
            const bool fits =
                pending ? lane.pendingTitle && QuibFold::key(*lane.pendingTitle) == *pendingKey
                        : !lane.pendingTitle && lane.planItemId == copy.planItemId;
            if (fits) {
                match = &lane;
                break;
            }
        }
        if (match != nullptr) {
            match->live.push_back(copy);
            continue;
        }

        const auto project = projects.find(copy.projectId);
        if (project == projects.end()) continue;
        const auto company = companies.find(project->second.companyId);
        if (company == companies.end()) continue;

        std::optional<std::size_t> lastOfProject;
        for (std::size_t i = 0; i < lanes.size(); ++i) {
            // Runs to the end without stopping, as the last lane of the project is wanted.
            if (lanes[i].projectId == copy.projectId) lastOfProject = i;
        }
        TimelineLane lane;
        lane.projectId = copy.projectId;
        const std::optional<std::string> ownColour = project->second.ownColorHex();
        if (lastOfProject) {
            // Label and colour come from the project's existing lane, so its rows look alike.
            lane.label = lanes[*lastOfProject].label;
            lane.colorHex = lanes[*lastOfProject].colorHex;
        } else {
            lane.label = company->second.name + " · " + project->second.name;
            lane.colorHex = ownColour.value_or(company->second.colorHex);
        }
        lane.companyId = company->second.id;
        lane.companyName = company->second.name;
        lane.projectName = project->second.name;
        lane.companyColorHex = company->second.colorHex;
        // Stays empty when the project has no colour of its own, which lets plainColorHex fall
        // back to the company's.
        lane.projectColorHex = ownColour;
        lane.laneIndex = 0;
        lane.planItemId = copy.planItemId;
        lane.planItemTitle = copy.title;
        lane.live = {copy};
        if (pending) lane.pendingTitle = copy.title;
        const auto at = lastOfProject
                            ? lanes.begin() + static_cast<std::ptrdiff_t>(*lastOfProject + 1)
                            : lanes.end();
        lanes.insert(at, std::move(lane));
    }
    return lanes;
}

}  // namespace quib

std::size_t std::hash<quib::TimelineLaneID>::operator()(
    const quib::TimelineLaneID& id) const noexcept {
    std::size_t h = std::hash<quib::Uuid>{}(id.projectId);
    h = h * 31 + std::hash<std::int64_t>{}(id.index);
    // A missing value adds nothing; equal ids still hash alike, and equality settles any
    // collision.
    if (id.planItemId) h = h * 31 + std::hash<quib::Uuid>{}(*id.planItemId);
    if (id.pendingTitle) h = h * 31 + std::hash<std::string>{}(*id.pendingTitle);
    return h;
}

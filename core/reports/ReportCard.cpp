/*
 * Fills the card of one timeline block, taking times and length from the segment, the place from
 * the lane, and the title from whichever of them has one.
 */
#include "reports/ReportCard.hpp"

#include "model/DurationFormat.hpp"
#include "reports/Report.hpp"
#include "reports/ReportWording.hpp"
#include "reports/TimelineLane.hpp"
#include "reports/TimelineSegment.hpp"
#include "settings/LevelNames.hpp"

namespace quib {

AgentBandCard card(const Report& report, const TimelineSegment& segment, const TimelineLane& lane,
                   const LevelNames& names, std::string_view locale) {
    AgentBandCard card;
    // Presence decides, not content: an empty segment title still wins over the lane's.
    if (segment.planItemTitle) {
        card.title = *segment.planItemTitle;
    } else if (lane.planItemTitle) {
        card.title = *lane.planItemTitle;
    } else {
        card.title = ReportWording::noToDoText(names);
    }
    const std::optional<Uuid> sole = report.soleCompanyId();
    // A sole company is not enough; the lane must belong to it, or its company name is kept so
    // that the place stays clear.
    card.subtitle = sole && *sole == lane.companyId
                        ? lane.projectName
                        : lane.companyName + " \u00B7 " + lane.projectName;
    const std::string endText =
        segment.isRunning ? std::string("now")
                          : AgentBandCard::clockText(segment.end, report.calendar, locale);
    card.rangeText =
        AgentBandCard::clockText(segment.start, report.calendar, locale) + "\u2013" + endText;
    card.durationText = DurationFormat::shortText(segment.seconds());
    return card;
}

}  // namespace quib

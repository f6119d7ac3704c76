/*
 * Builds the title and lines of the cards for a report's lanes, entries, agent bands and band
 * rows. A lane's card is just its row name, while entries and bands add lines only where there is
 * something to tell. The hash covers the title and the lines.
 */
#include "reports/LabelCard.hpp"

#include <chrono>

#include "model/DurationFormat.hpp"
#include "model/EntrySheetCopy.hpp"
#include "reports/AgentBand.hpp"
#include "reports/Report.hpp"
#include "reports/ReportWording.hpp"
#include "reports/TimelineLane.hpp"

namespace quib {

std::string rowName(const Report& report, const TimelineLane& lane) {
    const std::optional<Uuid> sole = report.soleCompanyId();
    // When the report covers a single company, its name would repeat in each row and is left out:
    // "Studio · Website" becomes "Website", and with a to-do "Design · Website".
    const std::string base = sole && *sole == lane.companyId
                                 ? lane.projectName
                                 : lane.companyName + " \u00B7 " + lane.projectName;
    return lane.planItemTitle ? *lane.planItemTitle + " \u00B7 " + base : base;
}

LabelCard labelCard(const Report& report, const TimelineLane& lane) {
    return {rowName(report, lane), {}};
}

LabelCard labelCard(const Report&, const ReportEntry& entry, const LevelNames& names,
                    const Calendar& calendar, std::string_view locale) {
    LabelCard card{entry.planItemTitle ? *entry.planItemTitle : ReportWording::noToDoText(names),
                   {}};
    // At most one source line is added: agent time tells where it was copied to, other entries the
    // agent they came from, if they have one.
    std::optional<std::string> source;
    if (entry.isAgentTime) {
        source = ReportWording::copiedToText(entry.copiedTo);
    } else if (const std::optional<std::string> agent = entry.copySourceName(false)) {
        source = "From " + *agent;
    }
    if (source) card.lines.push_back(std::move(*source));
    // An empty note adds no line, so the card shows no blank one.
    if (entry.note && !entry.note->empty()) card.lines.push_back(*entry.note);
    if (std::optional<std::string> recorded =
            EntrySheetCopy::recordedTime(entry.startedAt, calendar, entry.startZone, locale))
        card.lines.push_back(std::move(*recorded));
    return card;
}

LabelCard labelCard(const AgentBand& band) {
    // Adds up the blocks alone, so gaps between them do not count: 20 and 25 minutes with a pause
    // between give 45. The sum stays in whole milliseconds and is turned into seconds once, at the
    // end.
    std::chrono::milliseconds total{0};
    for (const AgentBandBlock& block : band.blocks) total += block.end - block.start;
    LabelCard card{
        band.name + " " + DurationFormat::shortText(std::chrono::duration<double>(total).count()),
        {}};
    if (!band.isCounted) card.lines.emplace_back(AgentBand::notCountedNote);
    return card;
}

LabelCard labelCard(const AgentBandRow& row) {
    return {row.label(), {}};
}

}  // namespace quib

std::size_t std::hash<quib::LabelCard>::operator()(const quib::LabelCard& card) const noexcept {
    std::size_t h = std::hash<std::string>{}(card.title);
    // Multiplying before each addition makes the order of the lines matter; a card without lines
    // hashes as its title.
    for (const std::string& line : card.lines) h = h * 31 + std::hash<std::string>{}(line);
    return h;
}

// The cards of the agent band and the agent note of the report's table.
#include <chrono>

#include "model/DurationFormat.hpp"
#include "reports/AgentBand.hpp"
#include "reports/ReportEntry.hpp"
#include "reports/ReportWording.hpp"
#include "settings/LevelNames.hpp"

namespace quib {

// Builds the card from the block alone, except the subtitle, which puts the band's own name before
// the repository. A block without a title gets the wording for time with no to-do, which depends
// on the level names.
AgentBandCard AgentBand::card(const AgentBandBlock& block, const LevelNames& names,
                              const Calendar& calendar, std::string_view locale) const {
    AgentBandCard card;
    card.title = block.title ? *block.title : ReportWording::noToDoText(names);
    card.subtitle = name + " \u00B7 " + block.repositoryName;
    // A running block shows the word instead of a clock time, yet the duration below is still
    // measured up to block.end.
    const std::string endText = block.isRunning
                                    ? std::string("now")
                                    : AgentBandCard::clockText(block.end, calendar, locale);
    card.rangeText = AgentBandCard::clockText(block.start, calendar, locale) + "\u2013" + endText;
    card.durationText =
        DurationFormat::shortText(std::chrono::duration<double>(block.end - block.start).count());
    card.amounts = block.amounts;
    card.colorHex = block.colorHex;
    // The copy note goes in before the running note, so a running block that was copied shows both
    // in that order.
    if (std::optional<std::string> copied = block.copiedToText())
        card.notes.push_back(std::move(*copied));
    if (block.isRunning) card.notes.emplace_back(AgentBandCard::runningNote);
    return card;
}

// The note depends on the place because the bar is always laid out folded: there the way to more
// room is opening the band, while a row's strip can unfold.
AgentBandCard AgentBand::card(const AgentBandLayout::Fold& fold, bool inBar) {
    AgentBandCard card;
    card.title = std::to_string(fold.count()) + " more at the same time";
    card.notes.emplace_back(inBar ? "Open the band to see each one."
                                  : "Click to give each session its own lane.");
    return card;
}

// Built once on the first call and shared after that, so the returned reference stays valid. The
// values are positional and must follow the field order of AgentBandCard; the last one is the
// notes.
const AgentBandCard& AgentBand::foldAgainCard() {
    static const AgentBandCard card{"Show three lanes",
                                    std::nullopt,
                                    std::nullopt,
                                    std::nullopt,
                                    std::nullopt,
                                    std::nullopt,
                                    {"The rest fold back into one lane."}};
    return card;
}

// An agent entry tells where it was copied to, while any other entry names the source it was
// copied from, or gives nothing when it has none.
std::optional<std::string> agentNote(const Report&, const ReportEntry& entry) {
    if (entry.isAgentTime) return ReportWording::copiedToText(entry.copiedTo);
    std::optional<std::string> source = entry.copySourceName(false);
    if (!source) return std::nullopt;
    return fromText(*source);
}

}  // namespace quib

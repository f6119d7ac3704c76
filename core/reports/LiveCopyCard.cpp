/*
 * Turns a live copy into the texts of its card, and that card into an agent band's card or a
 * spoken line.
 */
#include "reports/LiveCopyCard.hpp"

#include "reports/LiveCopy.hpp"

namespace quib {

AgentBandCard LiveCopyCard::bandCard() const {
    AgentBandCard card;
    card.title = std::string(title);
    card.subtitle = place;
    card.rangeText = rangeText;
    // The slot for a duration holds the source text here, so the card shows no length.
    card.durationText = sourceText;
    card.notes = {note};
    return card;
}

std::string LiveCopyCard::spokenText() const {
    return place + ", " + rangeText + ", " + sourceText;
}

// Only the start is formatted; the copy's end has no part in the card.
LiveCopyCard LiveCopy::card(const Calendar& calendar, std::string_view locale) const {
    LiveCopyCard card;
    card.place = place();
    // Still "now" when the report's day clipped the end: the agent goes on working.
    card.rangeText = AgentBandCard::clockText(start, calendar, locale) + "\u2013now";
    card.sourceText = "from " + agentName;
    card.note = agentName + " is working in " + repositoryName + ", which is linked to " +
                companyName + " / " + projectName +
                ". The copy is made when the agent stops. Until then this counts in nothing and "
                "cannot be moved.";
    return card;
}

}  // namespace quib

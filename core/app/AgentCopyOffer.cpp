/*
 * Words the offer from its link state, the copied time and the place.
 */
#include "app/AgentCopyOffer.hpp"

#include "model/DurationFormat.hpp"

namespace quib {

std::string AgentCopyOffer::title() const {
    // A made link without a repository has no name to show, so it falls through to the text about
    // the copy.
    if (link == Link::made && repository) return repository->name + " is linked to " + place();
    std::string text = "Copied " + DurationFormat::shortText(seconds) + " to " + place();
    if (startedTimer) text += ", and your timer runs on there";
    return text;
}

std::optional<std::string> AgentCopyOffer::detail() const {
    if (!repository) return std::nullopt;
    switch (link) {
        case Link::offered:
            return repository->name + " has no repository link yet";
        case Link::notOffered:
            return std::nullopt;
        case Link::made:
            return std::string("Its agent time is copied there when each entry ends.");
    }
    // Reached only by a value outside the enumerators, as each case above returns.
    return std::nullopt;
}

}  // namespace quib

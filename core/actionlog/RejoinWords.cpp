/*
 * Picks the sentence a user reads for each reason to rejoin.
 */
#include "actionlog/RejoinWords.hpp"

namespace quib {

std::string_view RejoinWords::note(Rejoin::Reason reason) {
    switch (reason) {
        case Rejoin::Reason::forgotten:
            return "This Mac was forgotten on another Mac. What you do here stays here until it "
                   "rejoins.";
        // Both reasons mean a waiting snapshot went on without this Mac's work, so they share one
        // sentence.
        case Rejoin::Reason::overtaken:
        case Rejoin::Reason::rivalLost:
            return "Your other Macs moved on without this Mac's latest work. What you do here "
                   "stays here until it rejoins.";
        case Rejoin::Reason::behind:
            return "This Mac's data differs from what it sent. Rejoin to go on syncing.";
    }
    // Reached only by a value outside the enumerators.
    return "";
}

}  // namespace quib

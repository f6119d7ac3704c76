/*
 * Turns each refusal reason into its text and back, with the reverse lookup comparing against
 * reasonText itself so that both directions share one spelling.
 */
#include "actionlog/ActionSyncReceipt.hpp"

namespace quib::ActionSync {

std::string_view reasonText(Reason reason) {
    switch (reason) {
        case Reason::clash:
            return "clash";
        case Reason::forgotten:
            return "forgotten";
        case Reason::overtaken:
            return "overtaken";
    }
    return "clash";
}

std::optional<Reason> reasonNamed(std::string_view text) {
    // A reason missing from this list would still have a text but could not be read back from it.
    for (Reason reason : {Reason::clash, Reason::forgotten, Reason::overtaken}) {
        if (reasonText(reason) == text) return reason;
    }
    return std::nullopt;
}

}  // namespace quib::ActionSync

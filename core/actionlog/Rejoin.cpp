/*
 * Maps each rejoin reason to its raw text and back; the way back compares against rawValue, so
 * each text is spelled once.
 */
#include "actionlog/Rejoin.hpp"

namespace quib::Rejoin {

std::string_view rawValue(Reason reason) {
    switch (reason) {
        case Reason::forgotten:
            return "forgotten";
        case Reason::overtaken:
            return "overtaken";
        case Reason::rivalLost:
            return "rivalLost";
        case Reason::behind:
            return "behind";
    }
    return "";
}

std::optional<Reason> reasonFromRawValue(std::string_view raw) {
    // A new reason must join this list too, or its text reads back as none.
    for (Reason reason :
         {Reason::forgotten, Reason::overtaken, Reason::rivalLost, Reason::behind}) {
        if (rawValue(reason) == raw) return reason;
    }
    return std::nullopt;
}

}  // namespace quib::Rejoin

/*
 * Turns wait reasons into fixed names and back, the reverse lookup going through the forward one
 * so the spellings exist once.
 */
#include "sync/PathSyncOutcome.hpp"

namespace quib {

std::string_view PathSync::rawValue(WaitReason reason) {
    switch (reason) {
        case WaitReason::unreadable:
            return "unreadable";
        case WaitReason::snapshot:
            return "snapshot";
        case WaitReason::confirming:
            return "confirming";
    }
    // Reached only by a value outside the enumerators.
    return "unreadable";
}

std::optional<PathSync::WaitReason> PathSync::waitReasonNamed(std::string_view raw) {
    // A new reason must be listed here too, or its name reads back as none.
    for (WaitReason reason :
         {WaitReason::unreadable, WaitReason::snapshot, WaitReason::confirming}) {
        if (rawValue(reason) == raw) return reason;
    }
    return std::nullopt;
}

}  // namespace quib

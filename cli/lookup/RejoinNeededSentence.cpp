#include "cli/lookup/RejoinNeededSentence.hpp"

#include "cli/output/OneLineText.hpp"
#include "sync/RejoinWords.hpp"

namespace quib::cli {

std::string rejoinNeededSentence(Rejoin::Reason reason,
                                 const std::optional<std::string>& forgottenBy) {
    // A name given on another Mac may hold anything.
    return oneLineText(RejoinWords::neededSentence(reason, forgottenBy));
}

}  // namespace quib::cli
